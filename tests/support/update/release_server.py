#!/usr/bin/env python3
"""A release server on loopback for the updater's tests, over TLS with the test's certificate.

Serves the files of --root. A path's first step may ask for a misbehaviour:
  /none/...        answers 204 No Content
  /hang/...        never answers
  /cut/<file>      announces the whole file, sends half and closes
  /stall/<file>    sends half and then nothing
  /unsized/<file>  sends the file without a Content-Length (chunked)
  /redirect-http/<file>  redirects to the same file over plain http
  /endless/<anything>    sends bytes without end (without a Content-Length), until the client
                         goes or a minute has passed
  /drip/<file>    sends the file one byte every 0.2 s, until the client goes or a minute has
                  passed
Prints "PORT <n>" once it listens; ends when its standard input closes.
"""
import argparse
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--root", required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--port", type=int, default=0)
    args = ap.parse_args()
    root = os.path.realpath(args.root)

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *a):
            pass

        def file(self, rel):
            path = os.path.realpath(os.path.join(root, rel))
            if not path.startswith(root + os.sep) or not os.path.isfile(path):
                return None
            with open(path, "rb") as f:
                return f.read()

        def do_GET(self):
            parts = self.path.lstrip("/").split("/", 1)
            mode, rest = (parts[0], parts[1]) if len(parts) == 2 else ("", parts[0])
            if mode not in ("none", "hang", "cut", "stall", "unsized", "redirect-http", "endless",
                            "drip"):
                mode, rest = "", self.path.lstrip("/")
            if mode == "none":
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if mode == "hang":
                time.sleep(3600)
                return
            if mode == "redirect-http":
                self.send_response(302)
                self.send_header("Location", "http://127.0.0.1:%d/%s" % (self.server.server_port, rest))
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            if mode == "endless":
                self.send_response(200)
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                chunk = b"\0" * 65536
                stop = time.monotonic() + 60
                try:
                    while time.monotonic() < stop:
                        self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                except OSError:
                    pass
                self.close_connection = True
                return
            body = self.file(rest)
            if body is None:
                self.send_response(404)
                self.send_header("Content-Length", "0")
                self.end_headers()
                return
            self.send_response(200)
            if mode == "unsized":
                self.send_header("Transfer-Encoding", "chunked")
                self.end_headers()
                for i in range(0, len(body), 65536):
                    chunk = body[i:i + 65536]
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                self.wfile.write(b"0\r\n\r\n")
                return
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if mode == "drip":
                stop = time.monotonic() + 60
                try:
                    for i in range(len(body)):
                        if time.monotonic() > stop:
                            break
                        self.wfile.write(body[i:i + 1])
                        self.wfile.flush()
                        time.sleep(0.2)
                except OSError:
                    pass
                self.close_connection = True
                return
            if mode in ("cut", "stall"):
                self.wfile.write(body[: len(body) // 2])
                self.wfile.flush()
                if mode == "stall":
                    time.sleep(3600)
                self.close_connection = True
                return
            self.wfile.write(body)

    server = ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print("PORT %d" % server.server_port, flush=True)
    sys.stdin.read()
    os._exit(0)


if __name__ == "__main__":
    main()
