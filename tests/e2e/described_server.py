"""A stand-in for a console that speaks only the described HTTP exam protocol (no extension of
ours), written from the protocol's table and not from our server: a loopback HTTP/1.1 server,
one request per connection, that answers the described commands from a small roster and test
list, keeps every request it receives, and answers any other path as a missing web-folder file
(404) -- which is what such a console does with our saved-answer extension.

Booth tests use it to check that a booth against a described console stops using the extension
after its first 404 and otherwise sends exactly the described requests:

    with DescribedServer(roster={"0001": "张三"}, tests=[("t.zip", QID, KEY)],
                         test_folder=folder) as server:
        ... run the booth against 127.0.0.1:server.port ...
        assert len(extension_requests(server.requests())) <= 1
        described_only(server.requests())  # raises on any other undescribed request
"""
import http.server
import os
import threading
import time
import urllib.parse

RESULT_CONTENT_TYPE = "text/invalid"
# The commands of the described protocol (paths compared ignoring letter case).
DESCRIBED_COMMANDS = ("/FreeUser", "/Check", "/login", "/Image", "/TestFile", "/WorkDisk",
                      "/GetFTPPort", "/GetTQInfo", "/GetTestKey", "/ShowMicAdjustHint", "/Wait",
                      "/Start", "/Work", "/ListenAnswer", "/Upload", "/UploadFile",
                      "/UploadOver", "/Over", "/RecordFail")
# Our own extension: never described, so answered 404 here.
EXTENSION_COMMANDS = ("/SaveAnswer", "/SavedAnswer")


def _path_of(target):
    return urllib.parse.urlsplit(target).path


def extension_requests(requests):
    """The targets of the requests that used our extension."""
    return [r["target"] for r in requests
            if _path_of(r["target"]).lower() in [c.lower() for c in EXTENSION_COMMANDS]]


def described_only(requests, allow_paths=()):
    """Raises AssertionError naming the first request that is neither a described command, a
    /session page nor one of `allow_paths` (web-folder files a test expects); the extension's
    requests count as undescribed."""
    described = [c.lower() for c in DESCRIBED_COMMANDS] + [p.lower() for p in allow_paths]
    for r in requests:
        path = _path_of(r["target"]).lower()
        if path not in described and not path.startswith("/session"):
            raise AssertionError("undescribed request: %s %s" % (r["method"], r["target"]))


class DescribedServer:
    """The stand-in console. `roster`: {exam number: name}; `tests`: [(file, QId, DKey)], the
    first is assigned; `test_folder`: where /TestFile reads; `started`: what /Start says (the
    attribute may be changed while it runs); uploads land in `uploads` ({name: bytes})."""

    def __init__(self, roster=None, tests=(), test_folder=None, started=False,
                 address="127.0.0.1", ftp_port="21"):
        self.roster = dict(roster or {})
        self.tests = list(tests)
        self.test_folder = test_folder
        self.started = started
        self.ftp_port = ftp_port
        self.uploads = {}
        self.status = {}
        self._requests = []
        self._lock = threading.Lock()
        handler = self._handler_class()
        self._httpd = http.server.ThreadingHTTPServer((address, 0), handler)
        self.port = self._httpd.server_address[1]
        self._thread = threading.Thread(target=self._httpd.serve_forever, daemon=True)

    def requests(self):
        """Every request so far: {"method", "target", "client", "time"} in order of arrival."""
        with self._lock:
            return list(self._requests)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self._httpd.shutdown()
        self._httpd.server_close()
        self._thread.join()
        return False

    def _record(self, method, target, client):
        with self._lock:
            self._requests.append({"method": method, "target": target, "client": client,
                                   "time": time.monotonic()})

    def _handler_class(self):
        owner = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def _answer(self, status=200, headers=(), body=b"", content_type=RESULT_CONTENT_TYPE):
                self.send_response(status)
                self.send_header("Connection", "close")
                self.send_header("Content-Type", content_type)
                for name, value in headers:
                    if value != "":
                        self.send_header(name, value.encode("gbk").decode("latin-1"))
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)
                self.close_connection = True

            def _serve(self):
                body = b""
                length = int(self.headers.get("Content-Length") or 0)
                if length:
                    body = self.rfile.read(length)
                owner._record(self.command, self.path, self.client_address[0])
                split = urllib.parse.urlsplit(self.path)
                query = {k.lower(): v for k, v in urllib.parse.parse_qsl(
                    split.query, keep_blank_values=True, encoding="gbk")}
                command = next((c for c in DESCRIBED_COMMANDS if c.lower() == split.path.lower()),
                               None)
                user = query.get("user", "").strip()
                if command is None:
                    if split.path.lower().startswith("/session"):
                        return self._answer(body=b"<html><body></body></html>",
                                            content_type="text/HTML")
                    return self._answer(404, [("FTPAcount", "USER")],
                                        b"<html><body><h1>Not Found</h1></body></html>",
                                        "text/html")
                if command == "/Check":
                    headers = [("id", "Star")] if owner.started else (
                        [("id", user), ("name", owner.roster[user]),
                         ("status", owner.status.get(user, ""))] if user in owner.roster else [])
                    return self._answer(headers=headers + [
                        ("WorkDisk", "c:"), ("Debug", "false"), ("Testing", "false"),
                        ("CheckSize", "102400"), ("CheckZipSize", "102400"),
                        ("MICPosition", "-1"), ("AnswerEncrypt", "false")])
                if command == "/login":
                    headers = []
                    if user in owner.roster and owner.tests:
                        efile, qid, dkey = owner.tests[0]
                        headers = [("Id", user), ("Name", owner.roster[user]),
                                   ("Status", owner.status.get(user, "")), ("EFile", efile),
                                   ("QId", qid), ("DKey", dkey)]
                        owner.status.setdefault(user, "已经登陆")
                    return self._answer(headers=headers + [
                        ("Replay", "false"), ("Rewrite", "false"), ("UDPActive", "false"),
                        ("UDPSendTQ", "false"), ("FileServer", "HTTP"),
                        ("FtpPort", owner.ftp_port), ("Usemp3format", "false"),
                        ("SampleRate", "16000"), ("nosoundrate", "0.5"), ("Random", "0"),
                        ("AllServerResponse", "false")])
                if command == "/TestFile":
                    name = os.path.basename(query.get("file", ""))
                    path = os.path.join(owner.test_folder or "", name)
                    if owner.test_folder and name and os.path.isfile(path):
                        with open(path, "rb") as f:
                            return self._answer(body=f.read(),
                                                content_type="application/octet-stream")
                    return self._answer()
                if command == "/Start":
                    return self._answer(headers=[("Start", "OK" if owner.started else "NO")])
                if command == "/FreeUser":
                    return self._answer()
                if command == "/UploadFile":
                    name = query.get("file", "")
                    if name:
                        owner.uploads[name] = body
                    return self._answer()
                if command == "/GetTestKey":
                    key = next((t[2] for t in owner.tests
                                if t[0].lower() == query.get("filename", "").lower()), "")
                    return self._answer(headers=[("Key", key)])
                if command == "/GetTQInfo":
                    return self._answer(headers=[("TQInfo", "".join(t[0] + ";"
                                                                    for t in owner.tests))])
                if command == "/WorkDisk":
                    return self._answer(headers=[("WorkDisk", "c:")])
                if command == "/GetFTPPort":
                    return self._answer(headers=[("FTPPort", owner.ftp_port)])
                statuses = {"/Wait": "等待开始", "/Work": "正在考试", "/Upload": "上传答案",
                            "/UploadOver": "上传完毕", "/Over": "考试完毕"}
                if command in statuses and user:
                    owner.status[user] = statuses[command]
                return self._answer()

            do_GET = _serve
            do_POST = _serve
            do_HEAD = _serve

        return Handler
