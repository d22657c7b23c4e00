"""A pseudo-terminal of a given size for a program's standard error, and the
screen a terminal would show of what came through it, for the end-to-end
tests of what the commands draw:

    terminal = Terminal(columns=80)
    program = subprocess.Popen(..., stderr=terminal.secondary)
    terminal.read_until(program.poll, 20)   # everything it drew
    terminal.screen.rows()

The screen keeps the cursor as a terminal does: a character takes the
columns a terminal gives it (two for East Asian Wide and Fullwidth, none
for marks and format characters), a line that reaches the last column wraps
at the next character, "\\r" goes back to the row's start and "\\n" down a
row. Of the escape sequences it takes those that Wine's console sends to
the terminal it runs on (moving the cursor, erasing, the cursor's and the
text's looks); each one is kept in `escapes`, and any other control in
`controls`, for a test of the Linux program, which sends none, to refuse."""

import codecs
import fcntl
import os
import pty
import select
import struct
import termios
import threading
import time
import unicodedata


def columns_of(character):
    code = ord(character)
    if code == 0xAD:
        return 1
    if 0x1160 <= code <= 0x11FF or unicodedata.category(character) in ("Mn", "Me", "Cf"):
        return 0
    if unicodedata.east_asian_width(character) in ("W", "F") or 0x20000 <= code <= 0x3FFFD:
        return 2
    return 1


class Screen:
    def __init__(self, columns):
        self.columns = columns
        self._rows = [[]]
        self.row = 0
        self.column = 0  # `columns` once the last column is written: the next character wraps
        self.wraps = 0
        self.controls = []  # controls other than "\r", "\n" and escape sequences
        self.escapes = []
        self._escape = ""  # a sequence begun in one piece and ended in the next

    def _cells(self):
        while len(self._rows) <= self.row:
            self._rows.append([])
        cells = self._rows[self.row]
        while len(cells) < self.columns:
            cells.append(" ")
        return cells

    def _number(self, parameters, default):
        first = parameters.lstrip("?").split(";")[0]
        return int(first) if first.isdigit() else default

    def _sequence(self, sequence):
        self.escapes.append(sequence)
        if not sequence.startswith("\x1b["):
            return
        parameters, final = sequence[2:-1], sequence[-1]
        n = self._number(parameters, 1)
        column = min(self.column, self.columns - 1)
        if final == "K":
            cells = self._cells()
            how = self._number(parameters, 0)
            span = {0: range(column, self.columns), 1: range(0, column + 1)}.get(how, range(self.columns))
            for at in span:
                cells[at] = " "
        elif final == "X":
            cells = self._cells()
            for at in range(column, min(column + n, self.columns)):
                cells[at] = " "
        elif final == "C":
            self.column = min(column + n, self.columns - 1)
        elif final == "D":
            self.column = max(column - n, 0)
        elif final == "G":
            self.column = min(max(n - 1, 0), self.columns - 1)
        elif final == "A":
            self.row = max(self.row - n, 0)
        elif final == "B":
            self.row += n
        elif final in "Hf":
            numbers = (parameters.split(";") + ["", ""])[:2]
            self.row = int(numbers[0]) - 1 if numbers[0].isdigit() else 0
            self.column = min(int(numbers[1]) - 1 if numbers[1].isdigit() else 0, self.columns - 1)
        elif final == "J" and self._number(parameters, 0) == 2:
            self._rows = [[]]

    def feed(self, text):
        for character in text:
            if self._escape:
                self._escape += character
                ended = len(self._escape) == 2 and character != "[" or (
                    len(self._escape) > 2 and 0x40 <= ord(character) <= 0x7E)
                if ended:
                    sequence, self._escape = self._escape, ""
                    self._sequence(sequence)
                continue
            if character == "\x1b":
                self._escape = character
            elif character == "\r":
                self.column = 0
            elif character == "\n":
                self.row += 1
            elif ord(character) < 0x20 or 0x7F <= ord(character) <= 0x9F:
                self.controls.append(character)
            else:
                width = columns_of(character)
                if width == 0:
                    if self.column > 0:
                        self._cells()[self.column - 1] += character
                    continue
                if self.column + width > self.columns:
                    self.row += 1
                    self.column = 0
                    self.wraps += 1
                cells = self._cells()
                cells[self.column] = character
                if width == 2:
                    cells[self.column + 1] = ""
                self.column += width

    def rows(self):
        """Each row as it shows, without its trailing blanks; none after the
        last that holds anything."""
        shown = ["".join(cells).rstrip() for cells in self._rows]
        while shown and not shown[-1]:
            shown.pop()
        return shown


class Terminal:
    """A pseudo-terminal whose secondary side a program writes to, with the
    screen of what it drew."""

    def __init__(self, columns=80, rows=24):
        self.primary, self.secondary = pty.openpty()
        fcntl.ioctl(self.secondary, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        self.screen = Screen(columns)
        self.drawn = ""  # everything that came, as text
        # A character may come in two reads.
        self._decoder = codecs.getincrementaldecoder("utf-8")("replace")

    def write(self, data):
        """What another program would write to the same terminal (`tee`)."""
        os.write(self.secondary, data)

    def _take(self, piece):
        text = self._decoder.decode(piece)
        self.drawn += text
        self.screen.feed(text)

    def read_until(self, ended, bound):
        """Reads what comes until `ended()` is true and nothing more comes for
        a moment; fails when that takes more than `bound` seconds."""
        deadline = time.monotonic() + bound
        quiet_since = None
        while True:
            if time.monotonic() > deadline:
                raise TimeoutError(f"the terminal was still busy after {bound} s")
            ready, _, _ = select.select([self.primary], [], [], 0.05)
            if ready:
                try:
                    piece = os.read(self.primary, 65536)
                except OSError:
                    piece = b""
                if piece:
                    self._take(piece)
                    quiet_since = None
                    continue
            if ended():
                quiet_since = quiet_since or time.monotonic()
                if time.monotonic() - quiet_since >= 0.2:
                    return

    def close(self):
        os.close(self.secondary)
        os.close(self.primary)

    def watch(self, program, tee=False, bound=20):
        """Reads what `program` (started with its standard output on a pipe)
        writes until it has ended: its standard output, which with `tee` is
        copied on to this terminal as it comes, as `| tee run.log` does, and
        what it drew here. Closes the terminal; kills the program and raises
        TimeoutError past `bound` seconds. Returns the output's bytes."""
        out = []

        def copy():
            while piece := os.read(program.stdout.fileno(), 65536):
                out.append(piece)
                if tee:
                    self.write(piece)

        copier = threading.Thread(target=copy)
        copier.start()
        try:
            self.read_until(lambda: program.poll() is not None and not copier.is_alive(), bound)
        except TimeoutError:
            program.kill()
            raise
        finally:
            copier.join(10)
            self.close()
        return b"".join(out)
