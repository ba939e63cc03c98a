#!/usr/bin/env python3
"""A data server for the uploader's tests, on loopback.

usage: dataserver.py SCRIPT LOG
Prints its port on the first line. Each POST takes the first line of SCRIPT as its
reply (the rest stays for the next request; an empty script answers Result=True&Bind=Ready):
  STALL   answers nothing for a long time
  CUT     announces a longer body than it sends and closes
  500     HTTP 500 with the body Result=True
  ENDLESS Result=True followed by padding without end, until the client hangs up
  else    the line itself, as HTTP 200 ("\\n" in it stands for a line end)
Each request's body goes to LOG as one JSON line: {"raw": body, "form": decoded}.
"""
import json
import sys
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

SCRIPT, LOG = sys.argv[1], sys.argv[2]


DEFAULT = "Result=True&Bind=Ready"


def next_reply():
    try:
        with open(SCRIPT) as f:
            lines = f.read().split("\n")
    except FileNotFoundError:
        return DEFAULT
    if not lines or lines == [""]:
        return DEFAULT
    with open(SCRIPT, "w") as f:
        f.write("\n".join(lines[1:]))
    return lines[0].replace("\\n", "\n")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode("latin-1")
        form = urllib.parse.parse_qs(body, keep_blank_values=True)
        with open(LOG, "a") as f:
            f.write(json.dumps({"path": self.path, "raw": body, "form": form}) + "\n")
        reply = next_reply()
        if reply == "STALL":
            time.sleep(30)
            return
        if reply == "ENDLESS":
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            self.wfile.write(b"Result=True&Pad=")
            deadline = time.monotonic() + 30
            try:
                while time.monotonic() < deadline:
                    self.wfile.write(b"x" * 1024)
                    self.wfile.flush()
            except OSError:
                pass
            return
        status, text = (500, "Result=True") if reply == "500" else (200, reply)
        data = text.encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(data) + (20 if reply == "CUT" else 0)))
        self.end_headers()
        self.wfile.write(data[: len(data) // 2] if reply == "CUT" else data)
        if reply == "CUT":
            self.close_connection = True


server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
