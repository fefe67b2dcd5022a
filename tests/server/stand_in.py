#!/usr/bin/env python3
"""Local HTTPS stand-in for the maker's web services, for the tests and the demo.

One process serves, on 127.0.0.1 only:
  main       the user-profile path "/api/user/info" and the statistics path "/api/common_json_post/"
  enu/ger/jpn the three regional API hosts (one port each)
  test       the single test API host
  wrongca    a certificate from an authority nobody trusts
  wronghost  a certificate of the test authority for another host name
It makes a fresh test authority and certificates at every start.

Sessions keep parallel tests apart: a request to "/t/<session>/<path>" belongs to that
session; any other request to the session "default". A test may write
"sessions/<session>.json" before its requests:
  {"modes":   {"/api/user/info": "reset", "@ger": "reset", "*": "ok"},
   "answers": {"/api/user/info": "<body>" or ["<first body>", "<second body>", ...]}}
Modes (looked up by path, then "@<listener>", then "*"; a list gives one per request):
ok, reset, stall, trickle, garbage, huge, status:<code>. Every request is appended, before it is answered, as one
JSON line to "sessions/<session>.jsonl" (multipart parts and ZIP entries decoded).

Commands:
  stand_in.py start --dir DIR   make certificates, start the server in the background,
                                wait until it listens, print the environment for clients
  stand_in.py stop --dir DIR    stop the server that start began
  stand_in.py serve --dir DIR   run the server in the foreground (Ctrl+C ends it)
The server also ends by itself after IDLE_SECONDS without a request or MAX_SECONDS in all.
"""

import argparse
import base64
import email.parser
import email.policy
import http.server
import io
import json
import os
import re
import select
import signal
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time
import zipfile

IDLE_SECONDS = 900
MAX_SECONDS = 3600
FAULT_SECONDS = 120          # longest a stall, trickle or huge answer is kept up
TRICKLE_INTERVAL = 2.0       # one byte every two seconds: below any sensible low-speed limit
HUGE_BYTES = 1 << 30
LABELS = ("main", "enu", "ger", "jpn", "test", "wrongca", "wronghost")

DEFAULT_USER_INFO = {
    "cscode": 0,
    "msg": "ok",
    "data": {"api_version": 1, "user_info": {"token_id": "stand-in-token-0001", "email": ""}, "token_list": []},
}
DEFAULT_ACCEPT = {"result": {"res": True, "msg": "ok"}}
SESSION_RE = re.compile(r"^/t/([A-Za-z0-9_-]{1,64})(/.*)$")


# ---- certificates ----------------------------------------------------------------------------

def run_openssl(*args, cwd):
    subprocess.run(["openssl", *args], cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_authority(folder, name, subject):
    run_openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.pem",
                "-days", "30", "-subj", subject, "-addext", "basicConstraints=critical,CA:TRUE",
                "-addext", "keyUsage=critical,keyCertSign,cRLSign", cwd=folder)


def make_server_cert(folder, name, authority, alt_names):
    ext = os.path.join(folder, f"{name}.ext")
    with open(ext, "w") as f:
        f.write(f"subjectAltName={alt_names}\nbasicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    run_openssl("req", "-newkey", "rsa:2048", "-nodes", "-keyout", f"{name}.key", "-out", f"{name}.csr",
                "-subj", "/CN=stand-in", cwd=folder)
    run_openssl("x509", "-req", "-in", f"{name}.csr", "-CA", f"{authority}.pem", "-CAkey", f"{authority}.key",
                "-CAcreateserial", "-out", f"{name}.pem", "-days", "30", "-extfile", ext, cwd=folder)


def make_certificates(folder):
    make_authority(folder, "ca", "/CN=Stand-in Test Authority")
    make_authority(folder, "rogue-ca", "/CN=Stand-in Unknown Authority")
    make_server_cert(folder, "server", "ca", "IP:127.0.0.1,DNS:localhost")
    make_server_cert(folder, "rogue", "rogue-ca", "IP:127.0.0.1,DNS:localhost")
    make_server_cert(folder, "wronghost", "ca", "DNS:elsewhere.invalid")


# ---- sessions and recording ------------------------------------------------------------------

class Sessions:
    def __init__(self, folder):
        self.folder = folder
        self.lock = threading.Lock()
        self.counts = {}

    def config(self, session):
        try:
            with open(os.path.join(self.folder, session + ".json"), encoding="utf-8") as f:
                return json.load(f)
        except (OSError, ValueError):
            return {}

    def next_index(self, session, path):
        with self.lock:
            key = (session, path)
            self.counts[key] = self.counts.get(key, 0) + 1
            return self.counts[key] - 1

    def record(self, session, entry):
        line = json.dumps(entry, ensure_ascii=False) + "\n"
        with self.lock:
            with open(os.path.join(self.folder, session + ".jsonl"), "a", encoding="utf-8") as f:
                f.write(line)


def text_of(data):
    return data.decode("utf-8", errors="replace")


def describe_body(content_type, body):
    """What a test wants to see of a request body: the text, or the multipart parts."""
    if not content_type.lower().startswith("multipart/form-data"):
        return {"body": text_of(body)}
    raw = b"Content-Type: " + content_type.encode("latin-1") + b"\r\n\r\n" + body
    message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(raw)
    parts = []
    for part in message.iter_parts():
        data = part.get_payload(decode=True) or b""
        entry = {"name": part.get_param("name", header="content-disposition"), "size": len(data)}
        filename = part.get_filename()
        if filename is not None:
            entry["filename"] = filename
            try:
                with zipfile.ZipFile(io.BytesIO(data)) as archive:
                    entry["zip_entries"] = [{"name": info.filename, "text": text_of(archive.read(info))}
                                            for info in archive.infolist()]
            except zipfile.BadZipFile:
                entry["text"] = text_of(data)
        else:
            entry["text"] = text_of(data)
        parts.append(entry)
    return {"parts": parts}


# ---- the handler -----------------------------------------------------------------------------

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "StandIn/1"

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        self.handle_request()

    def do_POST(self):
        self.handle_request()

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    return body
                body += self.rfile.read(size)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else b""

    def handle_request(self):
        server = self.server
        server.touch()
        target, _, query = self.path.partition("?")
        match = SESSION_RE.match(target)
        session, path = (match.group(1), match.group(2)) if match else ("default", target)
        config = server.sessions.config(session)
        modes = config.get("modes", {})
        mode = modes.get(path) or modes.get("@" + server.label) or modes.get("*") or "ok"
        if isinstance(mode, list):  # one mode per request, the last one repeating
            index = server.sessions.next_index(session, "mode " + path + " @" + server.label)
            mode = mode[min(index, len(mode) - 1)]
        body = self.read_body()
        entry = {"host": server.label, "method": self.command, "path": path, "query": query, "mode": mode,
                 "headers": {k.lower(): v for k, v in self.headers.items()}}
        try:
            entry.update(describe_body(self.headers.get("Content-Type", ""), body))
        except Exception as error:  # a malformed body is recorded, not fatal
            entry["body_error"] = str(error)
        server.sessions.record(session, entry)
        self.close_connection = True

        if mode == "reset":
            # An abortive close: the client sees its connection reset, no answer.
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
        elif mode == "stall":
            self.stall()
        elif mode == "garbage":
            self.wfile.write(b"\x00\x01this is not an answer\r\n\r\n")
        elif mode == "trickle":
            self.trickle()
        elif mode == "huge":
            self.huge(session)
        else:
            status = int(mode.split(":", 1)[1]) if mode.startswith("status:") else 200
            self.answer(status, self.answer_body(config, session, path))

    def answer_body(self, config, session, path):
        answers = config.get("answers", {})
        if path in answers:
            chosen = answers[path]
            if isinstance(chosen, list):
                index = self.server.sessions.next_index(session, path)
                chosen = chosen[min(index, len(chosen) - 1)]
            return chosen.encode("utf-8")
        default = DEFAULT_USER_INFO if path.endswith("/user/info") else DEFAULT_ACCEPT
        return json.dumps(default).encode("utf-8")

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def client_gone(self, timeout):
        readable, _, _ = select.select([self.connection], [], [], timeout)
        if not readable:
            return False
        try:
            return self.connection.recv(1) == b""
        except (OSError, ssl.SSLError):
            return True

    def stall(self):
        deadline = time.monotonic() + FAULT_SECONDS
        while time.monotonic() < deadline and not self.client_gone(0.5):
            pass

    def trickle(self):
        self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 100000\r\n\r\n{")
        deadline = time.monotonic() + FAULT_SECONDS
        try:
            while time.monotonic() < deadline:
                time.sleep(TRICKLE_INTERVAL)
                self.wfile.write(b" ")
        except (OSError, ssl.SSLError):
            pass

    def huge(self, session):
        chunk = b" " * 65536
        sent = 0
        deadline = time.monotonic() + FAULT_SECONDS
        try:
            self.wfile.write(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                             b"Content-Length: %d\r\n\r\n" % HUGE_BYTES)
            while sent < HUGE_BYTES and time.monotonic() < deadline:
                self.wfile.write(chunk)
                sent += len(chunk)
        except (OSError, ssl.SSLError):
            pass
        self.server.sessions.record(session, {"event": "huge_end", "host": self.server.label, "sent": sent})


class Listener(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, label, context, sessions, activity):
        super().__init__(("127.0.0.1", 0), Handler)
        self.label = label
        self.context = context
        self.sessions = sessions
        self.activity = activity

    def touch(self):
        self.activity["last"] = time.monotonic()

    def get_request(self):
        sock, address = self.socket.accept()
        # The handshake happens on the handler's thread, so a client that never
        # finishes it cannot hold the accept loop.
        return self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address

    def handle_error(self, request, client_address):
        pass  # refused handshakes and vanished clients are part of the tests


def server_context(folder, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, f"{name}.pem"), os.path.join(folder, f"{name}.key"))
    return context


def free_closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def serve(folder):
    folder = os.path.abspath(folder)
    sessions_dir = os.path.join(folder, "sessions")
    os.makedirs(sessions_dir, exist_ok=True)
    make_certificates(folder)
    sessions = Sessions(sessions_dir)
    activity = {"last": time.monotonic()}
    contexts = {"wrongca": server_context(folder, "rogue"), "wronghost": server_context(folder, "wronghost")}
    good = server_context(folder, "server")
    listeners = {label: Listener(label, contexts.get(label, good), sessions, activity) for label in LABELS}
    for listener in listeners.values():
        threading.Thread(target=listener.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True).start()

    state = {
        "pid": os.getpid(),
        "ports": {label: listener.server_address[1] for label, listener in listeners.items()},
        "closed_port": free_closed_port(),
        "ca": os.path.join(folder, "ca.pem"),
        "rogue_ca": os.path.join(folder, "rogue-ca.pem"),
        "sessions": sessions_dir,
    }
    temporary = os.path.join(folder, "state.json.tmp")
    with open(temporary, "w") as f:
        json.dump(state, f, indent=1)
    os.replace(temporary, os.path.join(folder, "state.json"))

    stop = threading.Event()
    signal.signal(signal.SIGTERM, lambda *_: stop.set())
    started = time.monotonic()
    try:
        while not stop.wait(1.0):
            now = time.monotonic()
            if now - activity["last"] > IDLE_SECONDS or now - started > MAX_SECONDS:
                break
    except KeyboardInterrupt:
        pass
    for listener in listeners.values():
        listener.shutdown()
        listener.server_close()
    try:
        os.remove(os.path.join(folder, "state.json"))
    except OSError:
        pass


# ---- start / stop ----------------------------------------------------------------------------

def read_state(folder):
    try:
        with open(os.path.join(folder, "state.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def is_our_server(pid):
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            words = f.read().split(b"\0")
    except OSError:
        return False
    return any(w.endswith(b"stand_in.py") for w in words) and b"serve" in words


def stop(folder):
    state = read_state(folder)
    if state and is_our_server(state["pid"]):
        os.kill(state["pid"], signal.SIGTERM)
        for _ in range(50):
            if not is_our_server(state["pid"]):
                break
            time.sleep(0.1)
        else:
            os.kill(state["pid"], signal.SIGKILL)
    try:
        os.remove(os.path.join(folder, "state.json"))
    except OSError:
        pass


def wine_path(path):
    return "Z:" + path.replace("/", "\\")


def environment(state):
    ports = state["ports"]
    base = "https://localhost:%d"  # Schannel matches host names, not addresses
    return {
        "TAVRIX_USER_INFO_URL": (base % ports["main"]) + "/api/user/info",
        "TAVRIX_USER_INFO_TEST_URL": (base % ports["main"]) + "/api/user/info",
        "TAVRIX_STATS_API_URL": (base % ports["main"]) + "/api/common_json_post/",
        "TAVRIX_API_ENU_URL": (base % ports["enu"]) + "/api/",
        "TAVRIX_API_GER_URL": (base % ports["ger"]) + "/api/",
        "TAVRIX_API_JPN_URL": (base % ports["jpn"]) + "/api/",
        "TAVRIX_API_TEST_URL": (base % ports["test"]) + "/api/",
        "TAVRIX_CA_BUNDLE": wine_path(state["ca"]),
    }


def start(folder):
    folder = os.path.abspath(folder)
    os.makedirs(folder, exist_ok=True)
    stop(folder)
    sessions_dir = os.path.join(folder, "sessions")
    if os.path.isdir(sessions_dir):
        for name in os.listdir(sessions_dir):
            os.remove(os.path.join(sessions_dir, name))
    log = open(os.path.join(folder, "server.log"), "ab")
    process = subprocess.Popen([sys.executable, os.path.abspath(__file__), "serve", "--dir", folder],
                               stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
    for _ in range(300):
        state = read_state(folder)
        if state and state["pid"] == process.pid:
            for name, value in environment(state).items():
                print(f"export {name}='{value}'")
            return 0
        if process.poll() is not None:
            break
        time.sleep(0.1)
    print("stand-in server did not start; see " + os.path.join(folder, "server.log"), file=sys.stderr)
    if process.poll() is None:
        process.kill()
    return 1


def main():
    parser = argparse.ArgumentParser(description="local HTTPS stand-in for the maker's web services")
    parser.add_argument("command", choices=("start", "stop", "serve"))
    parser.add_argument("--dir", required=True, help="folder for certificates, state and recordings")
    args = parser.parse_args()
    if args.command == "start":
        return start(args.dir)
    if args.command == "stop":
        stop(os.path.abspath(args.dir))
        return 0
    serve(args.dir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
