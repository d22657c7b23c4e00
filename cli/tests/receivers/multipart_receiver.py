#!/usr/bin/python3
"""The device's HTTP side on python-multipart (the form parser under
Starlette and FastAPI) behind the standard library's HTTP server: GET /ping,
and POST /upload fed to python-multipart's FormParser as it is read,
storing the part "file" under FOLDER/DEST/NAME, NAME the bytes that the
parser reports (`File.file_name`).

    multipart_receiver.py FOLDER [--port 5050]
"""

import argparse
import os
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import multipart

import stored_upload


class StoredFile:
    """python-multipart's file class for a part with a file name, writing
    its bytes straight into the receiver's folder."""

    def __init__(self, file_name, field_name=None, config=None):
        self.file_name = file_name
        self.field_name = field_name
        self.incoming = stored_upload.Incoming(config["RECEIVER_FOLDER"])

    def write(self, data):
        self.incoming.write(data)
        return len(data)

    def finalize(self):
        pass

    def close(self):
        pass


def handler(folder):
    class Handler(BaseHTTPRequestHandler):
        def answer(self, status, body, content_type="application/json"):
            self.send_response(status)
            self.send_header("Content-Type", content_type)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_GET(self):
            if self.path == "/ping":
                self.answer(200, stored_upload.PING_ANSWER)
            else:
                self.answer(404, b"not found", "text/plain")

        def do_POST(self):
            if self.path != "/upload":
                self.answer(404, b"not found", "text/plain")
                return
            fields, files = {}, []
            content_type, options = multipart.multipart.parse_options_header(self.headers.get("Content-Type", ""))
            parser = multipart.FormParser(
                content_type.decode("latin-1"),
                lambda field: fields.setdefault(field.field_name, field.value),
                files.append,
                boundary=options.get(b"boundary"),
                FileClass=StoredFile,
                config={"RECEIVER_FOLDER": folder})
            left = int(self.headers.get("Content-Length", "0"))
            try:
                while left > 0:
                    chunk = self.rfile.read(min(left, 1 << 20))
                    if not chunk:
                        break
                    parser.write(chunk)
                    left -= len(chunk)
                parser.finalize()
                part = next((f for f in files if f.field_name == b"file"), None)
                name = None if part is None else part.file_name
                why = stored_upload.refusal(fields.get(b"dest"), name)
                if why:
                    self.answer(400, why.encode(), "text/plain")
                    return
                part.incoming.keep(fields[b"dest"], name)
                self.answer(200, stored_upload.UPLOADED_ANSWER)
            finally:
                for f in files:
                    f.incoming.drop()

        def log_message(self, *arguments):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=5050)
    arguments = parser.parse_args()
    ThreadingHTTPServer(("0.0.0.0", arguments.port), handler(os.fsencode(arguments.folder))).serve_forever()


if __name__ == "__main__":
    main()
