"""The X display as a client outside the program sees it: the program's
window, and the windows mapped on the display."""

from Xlib import X, display as xdisplay, error as xerror, protocol as xprotocol

from .common import wait_for


class XWindow:
    """The program's window as an X client outside the program sees it.
    There is no window manager on the virtual display: messages go straight
    to the window, with no event mask, so X hands them to its owner."""

    TITLE = "QEL VARDEK GATE"

    def __init__(self, connection, window):
        self.connection = connection
        self.window = window

    @staticmethod
    def mapped_windows(connection):
        """(window, title, owner's pid or None) of each top-level window
        shown. One may go between the listing and the questions about it."""
        pid_atom = connection.intern_atom("_NET_WM_PID")
        shown = []
        for child in connection.screen().root.query_tree().children:
            try:
                if child.get_attributes().map_state != X.IsViewable:
                    continue
                owner = child.get_full_property(pid_atom, X.AnyPropertyType)
                pid = owner.value[0] if owner is not None and len(owner.value) else None
                shown.append((child, child.get_wm_name(), pid))
            except (xerror.BadWindow, xerror.BadDrawable):
                continue
        return shown

    @classmethod
    def mapped_titles(cls, connection):
        return [title for _, title, _ in cls.mapped_windows(connection)]

    @classmethod
    def of_process(cls, pid):
        connection = xdisplay.Display()
        found = []

        def look():
            found[:] = [window for window, title, owner in cls.mapped_windows(connection)
                        if owner == pid and title == cls.TITLE]
            return len(found) == 1

        wait_for("the program's window on the display", look)
        return cls(connection, found[0])

    def send_delete(self):
        message = xprotocol.event.ClientMessage(
            window=self.window, client_type=self.connection.intern_atom("WM_PROTOCOLS"),
            data=(32, [self.connection.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        self.window.send_event(message, event_mask=0)
        self.connection.flush()

    def mapped(self):
        return self.window.get_attributes().map_state == X.IsViewable

    def wm_class(self):
        """(instance, class) of WM_CLASS, as xprop shows them."""
        return self.window.get_wm_class()

    def has_focus(self):
        return self.connection.get_input_focus().focus == self.window

    def take_focus_away(self):
        """Gives the focus to nobody, as of the window's last activation.
        X ignores a focus request older than the last change, and the
        program asks with the time of the last event it saw, which may be
        older than now: so this change must not be dated now."""
        user_time = self.window.get_full_property(self.connection.intern_atom("_NET_WM_USER_TIME"),
                                                  X.AnyPropertyType)
        since = user_time.value[0] if user_time is not None and len(user_time.value) else 1
        self.connection.set_input_focus(X.NONE, X.RevertToNone, since)
        self.connection.sync()

    def disconnect(self):
        self.connection.close()


class MapWatch:
    """Notes every window mapped on the display from now on."""

    def __init__(self):
        self.connection = xdisplay.Display()
        self.connection.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        self.connection.sync()

    def mapped(self):
        self.connection.sync()
        windows = []
        while self.connection.pending_events():
            event = self.connection.next_event()
            if event.type == X.MapNotify:
                windows.append(event.window)
        return windows

    def close(self):
        self.connection.close()
