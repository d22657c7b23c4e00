#!/usr/bin/python3
"""The device's HTTP side on aiohttp: GET /ping, and POST /upload read part
by part with aiohttp's multipart reader, storing the part "file" under
FOLDER/DEST/NAME as it streams in, NAME as the reader reports it
(`BodyPartReader.filename`; a byte that is not UTF-8 comes as a surrogate
escape, stored as the byte).

    aiohttp_receiver.py FOLDER [--port 5050]
"""

import argparse
import os

from aiohttp import web

import stored_upload


def application(folder):
    async def ping(request):
        return web.Response(body=stored_upload.PING_ANSWER, content_type="application/json")

    async def upload(request):
        dest = name = incoming = None
        try:
            reader = await request.multipart()
            while (part := await reader.next()) is not None:
                if part.name == "dest":
                    dest = os.fsencode(await part.text())
                elif part.name == "file" and incoming is None:
                    name = None if part.filename is None else os.fsencode(part.filename)
                    incoming = stored_upload.Incoming(folder)
                    while chunk := await part.read_chunk(1 << 20):
                        incoming.write(chunk)
            why = stored_upload.refusal(dest, name)
            if why:
                return web.Response(status=400, text=why)
            incoming.keep(dest, name)
            return web.Response(body=stored_upload.UPLOADED_ANSWER, content_type="application/json")
        finally:
            if incoming:
                incoming.drop()

    app = web.Application()
    app.router.add_get("/ping", ping)
    app.router.add_post("/upload", upload)
    return app


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=5050)
    arguments = parser.parse_args()
    web.run_app(application(arguments.folder), host="0.0.0.0", port=arguments.port, print=None, access_log=None)


if __name__ == "__main__":
    main()
