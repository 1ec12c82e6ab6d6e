"""A small HTTP server of the test suite's own, on 127.0.0.1 only.

    from httpserver import TestServer
    with TestServer() as server:            # serves on a free port in a thread
        url = server.url("/size/1000")      # http://127.0.0.1:PORT/size/1000
        server.requests                      # every request seen: method, path, headers, body

As a program (for tests in other languages and benchmarks):
    python3 httpserver.py [--port N]
prints the port on the first line of standard output and serves until its standard
input closes.

Routes (query parameters in brackets):
    /size/N                 N bytes of a fixed pattern, with Content-Length
    /status/N               status N with a short text body
    /slow[?delay=S]         waits S seconds (default 5) before any answer
    /drip/N[?pieces=K&interval=S&length=0]
                            N bytes in K pieces S seconds apart; with Content-Length,
                            or chunked without one when length=0
    /setcookie[?cookie=...&hex=...&to=PATH]
                            one Set-Cookie field per "cookie" parameter (its escapes
                            are bytes, sent as they are) and per "hex" parameter (the
                            field's bytes in hexadecimal), body "ok"; with "to", a 302
                            to PATH
    /echo[/anything]        a JSON body describing the request (method, path, query,
                            headers, body)
    /redirect?to=PATH       302 to PATH
    /close                  closes the connection without answering
    /nothttp                a reply that is not HTTP (a line of another protocol)
    /bigheader/N            200 with a header field N bytes long
"""

import json
import os
import socket
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PATTERN = bytes(range(256)) * 4096  # 1 MiB


def pattern_bytes(n):
    """The first n bytes every /size and /drip response sends."""
    whole, rest = divmod(n, len(PATTERN))
    return PATTERN * whole + PATTERN[:rest]


class _Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):  # quiet
        pass

    def _record(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        parsed = urllib.parse.urlsplit(self.path)
        entry = {
            "method": self.command,
            "target": self.path,
            "path": parsed.path,
            "query": parsed.query,
            "headers": {k: v for k, v in self.headers.items()},
            "body": body.decode("utf-8", errors="replace"),
        }
        self.server.requests.append(entry)
        return parsed, urllib.parse.parse_qs(parsed.query), entry

    def _send(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def _handle(self):
        parsed, query, entry = self._record()
        parts = [p for p in parsed.path.split("/") if p]
        route = parts[0] if parts else ""
        if route == "size" and len(parts) == 2:
            n = int(parts[1])
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Length", str(n))
            self.end_headers()
            if self.command != "HEAD":
                block = memoryview(PATTERN)
                sent = 0
                while sent < n:
                    piece = block[: min(len(PATTERN), n - sent)]
                    self.wfile.write(piece)
                    sent += len(piece)
        elif route == "status" and len(parts) == 2:
            status = int(parts[1])
            self._send(status, ("status %d" % status).encode())
        elif route == "slow":
            time.sleep(float(query.get("delay", ["5"])[0]))
            self._send(200, b"late")
        elif route == "drip" and len(parts) == 2:
            self._drip(int(parts[1]), int(query.get("pieces", ["4"])[0]), float(query.get("interval", ["0.05"])[0]),
                       query.get("length", ["1"])[0] != "0")
        elif route == "setcookie":
            # Percent-escapes stand for bytes, sent as they are (no UTF-8 decoding).
            raw = urllib.parse.parse_qs(parsed.query, encoding="latin-1")
            fields = [("Set-Cookie", c) for c in raw.get("cookie", [])]
            fields += [("Set-Cookie", bytes.fromhex(h).decode("latin-1")) for h in raw.get("hex", [])]
            if "to" in raw:
                self._send(302, b"", fields + [("Location", raw["to"][0])])
            else:
                self._send(200, b"ok", fields)
        elif route == "echo":
            self._send(200, json.dumps(entry).encode(), [("Content-Type", "application/json")])
        elif route == "redirect":
            self._send(302, b"", [("Location", query.get("to", ["/"])[0])])
        elif route == "close":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
        elif route == "nothttp":
            self.close_connection = True
            self.wfile.write(b"SSH-2.0-OpenSSH_9.2p1\r\n")
            self.wfile.flush()
            self.connection.shutdown(socket.SHUT_RDWR)
        elif route == "bigheader" and len(parts) == 2:
            self._send(200, b"ok", [("X-Big", "a" * int(parts[1]))])
        else:
            self._send(404, b"no such route")

    def _drip(self, n, pieces, interval, with_length):
        data = pattern_bytes(n)
        self.send_response(200)
        if with_length:
            self.send_header("Content-Length", str(n))
        else:
            self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        size = max(1, -(-n // max(1, pieces)))
        for i, start in enumerate(range(0, n, size)):
            if i:
                time.sleep(interval)
            piece = data[start:start + size]
            if with_length:
                self.wfile.write(piece)
            else:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.flush()
        if not with_length:
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()

    def do_GET(self):
        self._handle()

    do_POST = do_PUT = do_DELETE = do_PATCH = do_HEAD = do_GET


class _Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def handle_error(self, request, client_address):
        # A client that gives up in the middle of an answer (tests do) is no fault here.
        if isinstance(sys.exc_info()[1], (ConnectionResetError, BrokenPipeError)):
            return
        super().handle_error(request, client_address)


class TestServer:
    def __init__(self, port=0):
        self.httpd = _Server(("127.0.0.1", port), _Handler)
        self.httpd.requests = []
        self.port = self.httpd.server_address[1]
        self._thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    @property
    def requests(self):
        return self.httpd.requests

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def start(self):
        self._thread.start()
        return self

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False


def free_port():
    """A port on 127.0.0.1 that nothing listens on (for refused connections)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main(argv):
    port = 0
    if "--port" in argv:
        port = int(argv[argv.index("--port") + 1])
    server = TestServer(port).start()
    sys.stdout.write("%d\n" % server.port)
    sys.stdout.flush()
    try:
        sys.stdin.read()
    finally:
        server.stop()
        os._exit(0)


if __name__ == "__main__":
    main(sys.argv[1:])
