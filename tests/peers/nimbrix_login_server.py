"""Loopback HTTPS server for the cloud login tests.

Usage: nimbrix_login_server.py <folder>

Makes a throw-away CA and a certificate for 127.0.0.1 in <folder> (ca.pem),
serves HTTPS on 127.0.0.1 at a port it picks and prints "<port>" once ready.
Each request is recorded byte for byte as it arrived (request line, header
lines in order, blank line, body) in <folder>/request-<n>.raw, n from 1, and
answered from <folder>/reply.json, read afresh each time:
  {"status": 200, "body": "...", "gzip": false, "stall": 0, "close": false,
   "size": 0}
status and body are sent as given (body gzip-compressed with
Content-Encoding: gzip when "gzip"); "stall" seconds pass first; "close"
drops the connection without an answer; "size" > 0 sends that many bytes of
"x" instead of body.
"""
import gzip
import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time

folder = sys.argv[1]
lock = threading.Lock()
count = [0]


def make_certificates():
    def run(*args):
        subprocess.run(["openssl", *args], cwd=folder, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    curve = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    run("req", "-x509", *curve, "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=Vyr login test CA",
        "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("req", *curve, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "ext.cnf"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,IP:::1\nbasicConstraints=CA:FALSE\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key",
        "-CAcreateserial", "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *a):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(min(length, 4 << 20)) if length > 0 else b""
        raw = self.raw_requestline
        for name, value in self.headers.items():
            raw += ("%s: %s\r\n" % (name, value)).encode("latin-1")
        raw += b"\r\n" + body
        with lock:
            count[0] += 1
            n = count[0]
        path = os.path.join(folder, "request-%d.raw" % n)
        with open(path + ".tmp", "wb") as f:
            f.write(raw)
        os.rename(path + ".tmp", path)

        try:
            with open(os.path.join(folder, "reply.json")) as f:
                reply = json.load(f)
        except (OSError, ValueError):
            reply = {"status": 500, "body": ""}
        if reply.get("stall", 0):
            time.sleep(reply["stall"])
        if reply.get("close"):
            self.close_connection = True
            try:
                self.connection.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            return
        data = reply.get("body", "").encode("utf-8")
        if reply.get("size", 0) > 0:
            data = b"x" * reply["size"]
        self.send_response(reply.get("status", 200))
        if reply.get("gzip"):
            data = gzip.compress(data)
            self.send_header("Content-Encoding", "gzip")
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        try:
            self.wfile.write(data)
        except OSError:
            pass


make_certificates()
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
server.socket = context.wrap_socket(server.socket, server_side=True)
print(server.server_address[1], flush=True)
# Stop when the test that started us goes away (stdin closes).
threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
server.serve_forever()
