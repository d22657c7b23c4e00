#!/usr/bin/python3
"""The device's HTTP side on Flask and Werkzeug, the stack a small
appliance's Python side most likely has: GET /ping, and POST /upload storing
the part "file" under FOLDER/DEST/NAME, NAME as Werkzeug's form parser
reports it (`request.files["file"].filename`).

    werkzeug_receiver.py FOLDER [--port 5050]
"""

import argparse
import logging
import os
import shutil

from flask import Flask, Response, request
from werkzeug.serving import make_server

import stored_upload


def application(folder):
    app = Flask(__name__)

    @app.get("/ping")
    def ping():
        return Response(stored_upload.PING_ANSWER, mimetype="application/json")

    @app.post("/upload")
    def upload():
        # Werkzeug drops a form it can't parse whole: then neither part is
        # there, and the refusal says so, as a handler that looks would.
        part = request.files.get("file")
        dest = request.form.get("dest")
        name = None if part is None else os.fsencode(part.filename)
        why = stored_upload.refusal(None if dest is None else os.fsencode(dest), name)
        if why:
            return Response(why, status=400, mimetype="text/plain")
        incoming = stored_upload.Incoming(folder)
        try:
            shutil.copyfileobj(part.stream, incoming.file, 1 << 20)
            incoming.keep(os.fsencode(dest), name)
        finally:
            incoming.drop()
        return Response(stored_upload.UPLOADED_ANSWER, mimetype="application/json")

    return app


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=5050)
    arguments = parser.parse_args()
    logging.getLogger("werkzeug").setLevel(logging.WARNING)
    make_server("0.0.0.0", arguments.port, application(arguments.folder), threaded=True).serve_forever()


if __name__ == "__main__":
    main()
