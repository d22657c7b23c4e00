"""What the Python receivers share: where an upload is stored and what is
refused. An upload is written to a file of its own in the receiver's folder
as it comes, and takes its place FOLDER/DEST/NAME only once it is whole, so
a file seen there arrived whole. NAME is the name the receiver's parser
reported, as bytes; a name or a folder that is not one plain component of a
path is refused, as no receiver should write outside its folder."""

import os
import tempfile

PING_ANSWER = b'{"status": "ok"}'
UPLOADED_ANSWER = b'{"status": "ok"}'


def refusal(dest, name):
    """Why (dest, name) can't be stored, or None. Both are bytes or None."""
    if dest is None:
        return 'no "dest" field in the form'
    if name is None:
        return 'no "file" part in the form'
    for what, value in (("dest", dest), ("file name", name)):
        if value in (b"", b".", b"..") or b"/" in value or b"\0" in value:
            return f"the {what} {value!r} is not a plain name"
    return None


class Incoming:
    """The file being received, under a name of the receiver's own until
    `keep` moves it to FOLDER/DEST/NAME."""

    def __init__(self, folder):
        self.folder = os.fsencode(folder)
        handle, self.path = tempfile.mkstemp(prefix=b".incoming-", dir=self.folder)
        self.file = os.fdopen(handle, "wb")

    def write(self, data):
        self.file.write(data)

    def keep(self, dest, name):
        self.file.close()
        folder = os.path.join(self.folder, dest)
        os.makedirs(folder, exist_ok=True)
        os.replace(self.path, os.path.join(folder, name))
        self.path = None

    def drop(self):
        self.file.close()
        if self.path is not None:
            os.unlink(self.path)
            self.path = None
