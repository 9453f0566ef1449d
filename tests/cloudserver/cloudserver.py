#!/usr/bin/env python3
"""Loopback HTTPS stand-in for the colour-standards service, for tests and the demo.

It gives the answers the cloud client relies on: user details, the palette (library) list,
colour-data answers that name a file address, and the library files themselves as gzip-packed
CxF3 text with a UTF-8 byte-order mark, served from a folder of CxF3 files. It can be told to
fail in every way the client has to survive.

    cloudserver.py --workdir DIR [--libraries DIR] [--openssl PATH]
                   [--lifetime SECONDS] [--max-requests N] [--names SUBJECTALTNAME]

At start it makes a throw-away CA and a server certificate for 127.0.0.1 and localhost in DIR
(with the openssl tool), listens on 127.0.0.1 on a free port and prints one line

    READY <port> <path of the CA certificate>

It stops by itself after --lifetime seconds, after --max-requests requests, or as soon as its
standard input reaches end of file (the test that started it has gone).

What it serves is read from DIR/service.json before every request (absent: every user is
accepted and every *.cxf file of the library folder is one library, id and name its stem):

    {"users": {"alice": {"password": "secret", "state": "ok" | "not_activated"}},
     "libraries": [{"id": "a1", "name": "Alpha", "revision": 5, "status": 1,
                    "file": "alpha.cxf"}],
     "faults": [{"op": "details" | "list" | "colordata" | "file" | "any",
                 "id": "a1", "kind": "...", "code": 7, "times": 1, "delay": 0.3}]}

Fault kinds: "error" (an answer carrying ErrorCode code), "status" (HTTP status code with an
error page), "short" (body shorter than its Content-Length), "long" (body longer than its
Content-Length), "no_length" (no Content-Length), "chunked", "slow" (the body in pieces with
a pause of delay seconds), "hang" (nothing for delay seconds), "not_xml", "huge" (an element of
100 MB), "empty_list" (a successful listing without palettes), "empty_url", "no_fileurl",
"gzip_cut" (half the packed file), "not_cxf" (a packed file that is no CxF3 document),
"no_bom" (a packed file without byte-order mark), "empty" (a 200 answer with no body),
"redirect" (status code, 302 by default, to "location": a path on this server or a URL).
A fault with "id" applies to that library only; with "times" to that many requests only.

Every request is appended to DIR/requests.log as one JSON line (method, path, body).
This is a test fixture, never the service.
"""
import argparse
import base64
import gzip
import hashlib
import http.server
import json
import os
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from xml.sax.saxutils import escape

BOM = b"\xef\xbb\xbf"
MAX_BODY = 64 * 1024


def make_certificates(workdir, openssl, names):
    ca_key = os.path.join(workdir, "ca.key")
    ca_pem = os.path.join(workdir, "ca.pem")
    key = os.path.join(workdir, "server.key")
    csr = os.path.join(workdir, "server.csr")
    pem = os.path.join(workdir, "server.pem")
    ext = os.path.join(workdir, "server.ext")
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True, timeout=60)
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
    subprocess.run([openssl, "req", "-x509", *ec, "-keyout", ca_key, "-out", ca_pem, "-days", "2",
                    "-subj", "/CN=Quor loopback test CA"], **quiet)
    subprocess.run([openssl, "req", "-new", *ec, "-keyout", key, "-out", csr,
                    "-subj", "/CN=localhost"], **quiet)
    with open(ext, "w") as f:
        f.write("subjectAltName=%s\n" % names +
                "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n")
    subprocess.run([openssl, "x509", "-req", "-in", csr, "-CA", ca_pem, "-CAkey", ca_key,
                    "-CAcreateserial", "-out", pem, "-days", "2", "-extfile", ext], **quiet)
    return ca_pem, pem, key


class State:
    def __init__(self, workdir, libraries):
        self.workdir = workdir
        self.libraries = libraries
        self.lock = threading.Lock()
        self.config_stamp = None
        self.config = {}
        self.hits = {}
        self.packed = {}
        self.requests = 0
        self.port = 0

    def load(self):
        path = os.path.join(self.workdir, "service.json")
        try:
            st = os.stat(path)
            stamp = (st.st_mtime_ns, st.st_size, st.st_ino)
        except OSError:
            stamp = None
        with self.lock:
            if stamp != self.config_stamp:
                self.config_stamp = stamp
                self.hits = {}
                if stamp is None:
                    self.config = {}
                else:
                    with open(path, encoding="utf-8") as f:
                        self.config = json.load(f)
            return self.config

    def library_list(self, config):
        if "libraries" in config:
            return config["libraries"]
        found = []
        if self.libraries and os.path.isdir(self.libraries):
            for name in sorted(os.listdir(self.libraries)):
                if name.endswith(".cxf"):
                    stem = name[:-4]
                    found.append({"id": stem, "name": stem, "revision": 1, "status": 1, "file": name})
        return found

    def fault(self, config, op, lib_id=None):
        for index, f in enumerate(config.get("faults", [])):
            if f.get("op", "any") not in (op, "any"):
                continue
            if "id" in f and f["id"] != lib_id:
                continue
            with self.lock:
                used = self.hits.get(index, 0)
                if "times" in f and used >= f["times"]:
                    continue
                self.hits[index] = used + 1
            return f
        return None

    def packed_file(self, path, no_bom=False):
        st = os.stat(path)
        key = (path, st.st_mtime_ns, st.st_size, no_bom)
        with self.lock:
            if key in self.packed:
                return self.packed[key]
        with open(path, "rb") as f:
            raw = f.read()
        if no_bom:
            if raw.startswith(BOM):
                raw = raw[3:]
        elif not raw.startswith(BOM):
            raw = BOM + raw
        data = gzip.compress(raw, mtime=0)
        with self.lock:
            self.packed[key] = data
        return data


def error_answer(code, text):
    return ("<?xml version=\"1.0\" encoding=\"utf-8\"?><Response><ErrorCode>%d</ErrorCode>"
            "<ErrorText>%s</ErrorText></Response>" % (code, escape(text))).encode()


ERROR_TEXTS = {4: "Password change required", 5: "Registration not approved", 6: "User locked out",
               7: "Wrong ID or password", 11: "No access", 13: "Account not activated"}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "QuorLoopbackService/1.0"
    sys_version = ""

    def setup(self):
        self.request.settimeout(30)
        # Headers and body go out as separate writes: without this, Nagle's algorithm and the
        # client's delayed acknowledgement hold every small answer back for some 40 ms.
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.request.do_handshake()
        super().setup()

    def log_message(self, *args):
        pass

    # ---- sending -------------------------------------------------------------------------
    def send(self, body, status=200, content_type="text/xml; charset=utf-8", fault=None):
        kind = fault.get("kind") if fault else None
        if kind == "status":
            status = int(fault.get("code", 404))
            body = (b"<html><head><title>%d</title></head><body><h1>Not Found</h1>"
                    b"<p>The requested resource is not here.</p></body></html>" % status)
            content_type = "text/html"
        elif kind == "error":
            code = int(fault.get("code", 7))
            body = error_answer(code, fault.get("text", ERROR_TEXTS.get(code, "Error")))
        elif kind == "not_xml":
            body = b"This answer is not XML at all { \"json\": maybe }"
        elif kind == "empty":
            body = b""
        elif kind == "hang":
            time.sleep(float(fault.get("delay", 5)))
        if kind == "huge":
            return self.send_huge()
        if kind == "redirect":
            location = fault.get("location", "/")
            if location.startswith("/"):
                location = "https://127.0.0.1:%d%s" % (STATE.port, location)
            self.send_response(int(fault.get("code", 302)))
            self.send_header("Location", location)
            self.send_header("Connection", "close")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        # A sound answer leaves the connection open for the client's next call, as a real
        # service does; a faulty one closes it, so that its fault cannot spill into the next.
        if kind is not None:
            self.send_header("Connection", "close")
        if kind == "chunked":
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for i in range(0, len(body), 1000):
                part = body[i:i + 1000]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
            self.wfile.write(b"0\r\n\r\n")
            return
        if kind == "no_length":
            self.end_headers()
            self.wfile.write(body)
            return
        announced = len(body)
        if kind == "short":
            announced = len(body) + 1000
        self.send_header("Content-Length", str(announced))
        self.end_headers()
        if kind == "long":
            self.wfile.write(body + b"<Extra>" + b"x" * 4096 + b"</Extra>")
        elif kind == "slow":
            delay = float(fault.get("delay", 0.25))
            pieces = 6
            step = max(1, (len(body) + pieces - 1) // pieces)
            for i in range(0, len(body), step):
                self.wfile.write(body[i:i + step])
                self.wfile.flush()
                time.sleep(delay)
        else:
            self.wfile.write(body)
        self.wfile.flush()

    def send_huge(self):
        size = 100 * 1024 * 1024
        head = b"<?xml version=\"1.0\"?><PaletteList><Palette><Name>"
        tail = b"</Name></Palette></PaletteList>"
        self.send_response(200)
        self.send_header("Content-Type", "text/xml")
        self.send_header("Connection", "close")
        self.send_header("Content-Length", str(len(head) + size + len(tail)))
        self.end_headers()
        try:
            self.wfile.write(head)
            block = b"a" * 65536
            for _ in range(size // len(block)):
                self.wfile.write(block)
            self.wfile.write(tail)
        except OSError:
            pass

    # ---- requests ------------------------------------------------------------------------
    def record(self, body):
        entry = {"method": self.command, "path": self.path, "body": body.decode("latin-1"),
                 "content_type": self.headers.get("Content-Type", ""),
                 "user_agent": self.headers.get("User-Agent", "")}
        with STATE.lock:
            STATE.requests += 1
            with open(os.path.join(STATE.workdir, "requests.log"), "a", encoding="utf-8") as f:
                f.write(json.dumps(entry) + "\n")

    def do_GET(self):
        self.record(b"")
        config = STATE.load()
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path)
        if not path.startswith("/files/") or not path.endswith(".cxf.gz"):
            return self.send(b"", fault={"kind": "status", "code": 404})
        lib_id = path[len("/files/"):-len(".cxf.gz")]
        lib = next((l for l in STATE.library_list(config) if l["id"] == lib_id), None)
        if lib is None:
            return self.send(b"", fault={"kind": "status", "code": 404})
        fault = STATE.fault(config, "file", lib_id)
        kind = fault.get("kind") if fault else None
        source = os.path.join(STATE.libraries, lib["file"])
        if kind == "not_cxf":
            data = gzip.compress(BOM + b"<html><body>This is a web page, not a colour library.</body></html>", mtime=0)
        else:
            data = STATE.packed_file(source, no_bom=(kind == "no_bom"))
        if kind == "gzip_cut":
            data = data[:len(data) // 2]
        if kind in ("not_cxf", "no_bom", "gzip_cut"):
            fault = None
        self.send(data, content_type="application/x-gzip", fault=fault)

    def do_POST(self):
        length = self.headers.get("Content-Length")
        if length is None or not length.isdigit() or int(length) > MAX_BODY:
            self.record(b"")
            return self.send(b"", fault={"kind": "status", "code": 400})
        body = self.rfile.read(int(length))
        self.record(body)
        config = STATE.load()
        form = urllib.parse.parse_qs(body.decode("latin-1"), keep_blank_values=True, encoding="latin-1")
        field = lambda name: form.get(name, [""])[0]
        parts = [p for p in urllib.parse.urlsplit(self.path).path.split("/") if p != ""]
        if len(parts) < 3 or parts[0] != "3":
            return self.send(b"", fault={"kind": "status", "code": 404})
        resource, operation = parts[1], parts[2]
        ident = urllib.parse.unquote(parts[3]) if len(parts) > 3 else ""

        users = config.get("users")
        user = None
        if users is not None:
            user = users.get(field("UserID"))
            digest = ""
            if user is not None:
                digest = base64.b64encode(hashlib.md5(user["password"].encode("utf-8")).digest()).decode()
            if user is None or field("Password") != digest:
                return self.send(error_answer(7, ERROR_TEXTS[7]), fault=STATE.fault(config, "auth"))

        if resource == "User":
            fault = STATE.fault(config, "details")
            if user is not None and user.get("state") == "not_activated":
                return self.send(error_answer(13, ERROR_TEXTS[13]), fault=fault)
            name = escape(field("UserID"))
            if operation.endswith("JSON"):
                return self.send(json.dumps({"UserID": field("UserID")}).encode(), content_type="application/json", fault=fault)
            return self.send(("<?xml version=\"1.0\" encoding=\"utf-8\"?><User><UserID>%s</UserID>"
                              "<ErrorCode>0</ErrorCode></User>" % name).encode(), fault=fault)
        if resource in ("Palette", "Library"):
            if operation.startswith("ListCXF"):
                return self.colour_data(config, ident)
            return self.palette_list(config, operation)
        # The catalogue lists: a small list naming the resource and the identifier asked for.
        fault = STATE.fault(config, "catalogue")
        return self.send(("<?xml version=\"1.0\" encoding=\"utf-8\"?><List><%s><OID>%s</OID></%s></List>"
                          % (resource, escape(ident), resource)).encode(), fault=fault)

    def palette_list(self, config, operation):
        fault = STATE.fault(config, "list")
        libs = [] if fault and fault.get("kind") == "empty_list" else STATE.library_list(config)
        if fault and fault.get("kind") == "empty_list":
            fault = None
        if operation.endswith("JSON"):
            return self.send(json.dumps({"Palettes": libs}).encode(), content_type="application/json", fault=fault)
        out = ["<?xml version=\"1.0\" encoding=\"utf-8\"?><PaletteList><ErrorCode>0</ErrorCode>"]
        for l in libs:
            out.append("<Palette><Status>%d</Status><Name>%s</Name><PaletteOID>%s</PaletteOID>"
                       "<CreationDate>%s</CreationDate><ModificationDate>%s</ModificationDate>"
                       "<LibraryRevisionNumber>%d</LibraryRevisionNumber></Palette>"
                       % (int(l.get("status", 1)), escape(l["name"]), escape(l["id"]),
                          l.get("created", "2015-10-23T08:15:00.000Z"),
                          l.get("modified", "2016-01-04T10:00:00.000Z"), int(l.get("revision", 1))))
        out.append("</PaletteList>")
        return self.send("".join(out).encode("utf-8"), fault=fault)

    def colour_data(self, config, ident):
        fault = STATE.fault(config, "colordata", ident)
        kind = fault.get("kind") if fault else None
        lib = next((l for l in STATE.library_list(config) if l["id"] == ident), None)
        if lib is None:
            return self.send(error_answer(11, "Library not found"), fault=fault)
        url = "https://127.0.0.1:%d/files/%s.cxf.gz" % (STATE.port, urllib.parse.quote(ident, safe=""))
        if kind == "empty_url":
            url, fault = "", None
        if kind == "no_fileurl":
            return self.send(b"<?xml version=\"1.0\"?><ColorData><Other>x</Other></ColorData>")
        return self.send(("<?xml version=\"1.0\" encoding=\"utf-8\"?><ColorData><FileURL>%s</FileURL>"
                          "</ColorData>" % escape(url)).encode(), fault=fault)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass


def main():
    global STATE
    parser = argparse.ArgumentParser()
    parser.add_argument("--workdir", required=True)
    parser.add_argument("--libraries", default="")
    parser.add_argument("--openssl", default="openssl")
    parser.add_argument("--lifetime", type=float, default=600)
    parser.add_argument("--max-requests", type=int, default=20000)
    parser.add_argument("--names", default="IP:127.0.0.1,DNS:localhost",
                        help="subjectAltName of the server certificate")
    args = parser.parse_args()

    os.makedirs(args.workdir, exist_ok=True)
    ca_pem, pem, key = make_certificates(args.workdir, args.openssl, args.names)
    STATE = State(args.workdir, args.libraries)

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(pem, key)
    httpd = Server(("127.0.0.1", 0), Handler)
    httpd.socket = context.wrap_socket(httpd.socket, server_side=True, do_handshake_on_connect=False)
    httpd.timeout = 0.2
    STATE.port = httpd.server_address[1]

    stop = threading.Event()

    def watch_stdin():
        try:
            while sys.stdin.buffer.read(4096):
                pass
        except OSError:
            pass
        stop.set()

    threading.Thread(target=watch_stdin, daemon=True).start()
    print("READY %d %s" % (STATE.port, ca_pem), flush=True)
    deadline = time.monotonic() + args.lifetime
    while not stop.is_set() and time.monotonic() < deadline and STATE.requests < args.max_requests:
        httpd.handle_request()
    httpd.server_close()


if __name__ == "__main__":
    main()
