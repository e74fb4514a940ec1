"""Loopback HTTPS server for JSON web-API tests, with a throw-away CA.

Usage: https_json_server.py <folder>

Makes a CA and a server certificate for 127.0.0.1, ::1 and localhost (valid
for one day), writes the CA to <folder>/ca.pem and prints "ready". Then it
takes one command per line on its standard input and answers each with one
line on its standard output:

  listen serve|stall   opens a listener on 127.0.0.1 at a port the system
                       picks -> "port <n>". "serve" answers every POST with
                       its next queued reply (else its default reply);
                       "stall" reads the request and never answers.
  reply <port> <b64>   queues a reply body for that listener -> "ok"
  default <port> <b64> sets the listener's default reply -> "ok"
  requests             -> "count <n>", then n lines
                       "req <port> <b64 method> <b64 target> <b64 headers> <b64 body>"
                       (headers as received, "Name: value" lines, in order)
  clear                forgets the requests so far -> "ok"
  listen raw           a TLS listener without HTTP -> "port <n>": on each
                       connection it reads bytes until a blank line
                       ("\r\n\r\n") or the client's close, records them,
                       sends the listener's file (if any) and closes.
  file <port> <path>   the file a raw listener sends -> "ok"
  raw                  -> "count <n>", then n lines "raw <port> <b64 bytes>"

Every request is recorded before it is answered. The server ends when its
standard input closes, so it never outlives the test that started it.
"""
import base64
import collections
import datetime
import http.server
import ipaddress
import os
import socket
import ssl
import sys
import threading

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

folder = sys.argv[1]
lock = threading.Lock()
records = []
queues = collections.defaultdict(collections.deque)
defaults = {}
raw_records = []
raw_files = {}
DEFAULT_REPLY = b'{"code":0,"body":[]}'


def make_certificates():
    now = datetime.datetime.utcnow()
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Vyr test CA")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name)
          .public_key(ca_key.public_key()).serial_number(x509.random_serial_number())
          .not_valid_before(now - datetime.timedelta(minutes=5))
          .not_valid_after(now + datetime.timedelta(days=1))
          .add_extension(x509.BasicConstraints(ca=True, path_length=0), critical=True)
          .add_extension(x509.KeyUsage(digital_signature=True, content_commitment=False,
                                       key_encipherment=False, data_encipherment=False,
                                       key_agreement=False, key_cert_sign=True, crl_sign=True,
                                       encipher_only=False, decipher_only=False), critical=True)
          .sign(ca_key, hashes.SHA256()))
    key = ec.generate_private_key(ec.SECP256R1())
    cert = (x509.CertificateBuilder()
            .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "127.0.0.1")]))
            .issuer_name(ca_name).public_key(key.public_key())
            .serial_number(x509.random_serial_number())
            .not_valid_before(now - datetime.timedelta(minutes=5))
            .not_valid_after(now + datetime.timedelta(days=1))
            .add_extension(x509.SubjectAlternativeName([
                x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
                x509.IPAddress(ipaddress.ip_address("::1")),
                x509.DNSName("localhost")]), critical=False)
            .add_extension(x509.BasicConstraints(ca=False, path_length=None), critical=True)
            .add_extension(x509.ExtendedKeyUsage([x509.oid.ExtendedKeyUsageOID.SERVER_AUTH]),
                           critical=False)
            .sign(ca_key, hashes.SHA256()))
    pem = serialization.Encoding.PEM
    with open(os.path.join(folder, "ca.pem"), "wb") as f:
        f.write(ca.public_bytes(pem))
    with open(os.path.join(folder, "server.pem"), "wb") as f:
        f.write(cert.public_bytes(pem))
    with open(os.path.join(folder, "server.key"), "wb") as f:
        f.write(key.private_bytes(pem, serialization.PrivateFormat.PKCS8,
                                  serialization.NoEncryption()))


def b64(data):
    return base64.b64encode(data).decode("ascii")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # answers "Expect: 100-continue" at once

    def log_message(self, *a):
        pass

    def do_POST(self):
        port = self.server.server_address[1]
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        header_text = "".join("%s: %s\r\n" % (k, v) for k, v in self.headers.items())
        with lock:
            records.append((port, self.command.encode(), self.path.encode(),
                            header_text.encode("latin-1"), body))
            reply = queues[port].popleft() if queues[port] else defaults.get(port, DEFAULT_REPLY)
        if self.server.mode == "stall":
            # Hold the exchange open until the client gives up (or 60 s pass).
            self.connection.settimeout(60)
            try:
                self.rfile.read(1)
            except OSError:
                pass
            self.close_connection = True
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(reply)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(reply)
        self.close_connection = True

    do_GET = do_POST


class TlsServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, mode, context):
        super().__init__(("127.0.0.1", 0), Handler)
        self.mode = mode
        self.context = context

    def finish_request(self, request, client_address):
        # The handshake runs on the request's own thread, so a client that
        # stalls or refuses the certificate holds up nobody else.
        request.settimeout(60)
        try:
            tls = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        try:
            self.RequestHandlerClass(tls, client_address, self)
        finally:
            try:
                tls.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            tls.close()

    def handle_error(self, request, client_address):
        pass


class RawServer:
    """TLS without HTTP: records what the client sends up to a blank line,
    then sends a file and closes."""

    def __init__(self, context):
        self.context = context
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]

    def serve_forever(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            threading.Thread(target=self.handle, args=(conn,), daemon=True).start()

    def handle(self, conn):
        conn.settimeout(60)
        try:
            tls = self.context.wrap_socket(conn, server_side=True)
        except (ssl.SSLError, OSError):
            conn.close()
            return
        data = b""
        try:
            while b"\r\n\r\n" not in data and len(data) < 65536:
                chunk = tls.recv(4096)
                if not chunk:
                    break
                data += chunk
            with lock:
                raw_records.append((self.port, data))
                path = raw_files.get(self.port)
            if path:
                with open(path, "rb") as f:
                    while True:
                        block = f.read(65536)
                        if not block:
                            break
                        tls.sendall(block)
            try:
                tls.unwrap()
            except (ssl.SSLError, OSError):
                pass
        except (ssl.SSLError, OSError):
            pass
        finally:
            tls.close()


def answer(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def main():
    make_certificates()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    answer("ready")
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        cmd = words[0]
        if cmd == "listen" and len(words) == 2 and words[1] == "raw":
            server = RawServer(context)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            answer("port %d" % server.port)
        elif cmd == "file" and len(words) == 3:
            with lock:
                raw_files[int(words[1])] = words[2]
            answer("ok")
        elif cmd == "raw":
            with lock:
                snapshot = list(raw_records)
            out = ["count %d" % len(snapshot)]
            for port, data in snapshot:
                out.append("raw %d %s" % (port, b64(data) or "-"))
            answer("\n".join(out))
        elif cmd == "listen" and len(words) == 2 and words[1] in ("serve", "stall"):
            server = TlsServer(words[1], context)
            threading.Thread(target=server.serve_forever, daemon=True).start()
            answer("port %d" % server.server_address[1])
        elif cmd in ("reply", "default") and len(words) in (2, 3):
            body = base64.b64decode(words[2]) if len(words) == 3 else b""
            with lock:
                if cmd == "reply":
                    queues[int(words[1])].append(body)
                else:
                    defaults[int(words[1])] = body
            answer("ok")
        elif cmd == "requests":
            with lock:
                snapshot = list(records)
            out = ["count %d" % len(snapshot)]
            for port, method, target, headers, body in snapshot:
                out.append("req %d %s %s %s %s" % (port, b64(method), b64(target), b64(headers) or "-",
                                                   b64(body) or "-"))
            answer("\n".join(out))
        elif cmd == "clear":
            with lock:
                records.clear()
            answer("ok")
        else:
            answer("error unknown command")


if __name__ == "__main__":
    main()
