"""Local stand-ins of the outside services, for tests and the sandbox.

`Standin` is a small HTTP server on loopback that plays scripted replies per
(method, path) and records every request it gets. The version feed, the two
coin services and the video site build on it.
"""

from __future__ import annotations

import base64
import json
import threading
import urllib.parse
from dataclasses import dataclass, field
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


@dataclass
class Request:
    method: str
    path: str
    query: dict
    headers: dict
    body: bytes
    form: dict = field(default_factory=dict)


@dataclass
class Reply:
    status: int = 200
    body: bytes | str | dict | list = b""
    headers: list = field(default_factory=list)
    # Bytes of the body sent before the connection is closed, while the
    # headers announce the whole body; None sends it whole.
    sent: int | None = None

    def encoded(self) -> bytes:
        if isinstance(self.body, (dict, list)):
            return json.dumps(self.body).encode()
        if isinstance(self.body, str):
            return self.body.encode()
        return self.body


class Standin:
    """A loopback HTTP server with scripted replies.

    script(method, path, *replies): the replies are given in order, the last
    one again and again. A reply may also be a callable taking the Request.
    """

    def __init__(self, host: str = "127.0.0.1", port: int = 0):
        self.requests: list[Request] = []
        self._routes: dict[tuple[str, str], list] = {}
        self._lock = threading.Lock()
        standin = self

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def _serve(self):
                parsed = urllib.parse.urlsplit(self.path)
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length else b""
                req = Request(self.command, parsed.path, urllib.parse.parse_qs(parsed.query, keep_blank_values=True),
                              {k.lower(): v for k, v in self.headers.items()}, body)
                if self.headers.get("Content-Type", "").startswith("application/x-www-form-urlencoded"):
                    req.form = urllib.parse.parse_qs(body.decode(), keep_blank_values=True)
                reply = standin._reply_for(req)
                data = reply.encoded()
                self.send_response(reply.status)
                for k, v in reply.headers:
                    self.send_header(k, v)
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                if reply.sent is None:
                    self.wfile.write(data)
                else:  # the connection breaks off mid-reply
                    self.wfile.write(data[:reply.sent])
                    self.wfile.flush()
                    self.close_connection = True

            do_GET = do_POST = do_DELETE = _serve

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer((host, port), Handler)
        self.server.daemon_threads = True
        self.port = self.server.server_address[1]
        self.base = f"http://{host}:{self.port}"
        self._thread = threading.Thread(target=self.server.serve_forever, daemon=True)

    def start(self) -> "Standin":
        self._thread.start()
        return self

    def stop(self):
        self.server.shutdown()
        self.server.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()

    def script(self, method: str, path: str, *replies):
        with self._lock:
            self._routes[(method, path)] = list(replies)

    def _reply_for(self, req: Request) -> Reply:
        with self._lock:
            self.requests.append(req)
            queue = self._routes.get((req.method, req.path))
            if not queue:
                return Reply(404, "no such stand-in page")
            reply = queue.pop(0) if len(queue) > 1 else queue[0]
        return reply(req) if callable(reply) else reply

    def received(self, method: str, path: str) -> list[Request]:
        with self._lock:
            return [r for r in self.requests if r.method == method and r.path == path]


VERSION_OWNER = "tavix-dev"
VERSION_PATH = f"/repos/{VERSION_OWNER}/corvane-cloud/contents/version.txt"


def version_reply(text: str) -> Reply:
    """The repository service's answer for a version file holding text
    (its Base64 content broken into lines, as that service sends it)."""
    return Reply(200, {"name": "version.txt", "encoding": "base64",
                       "content": base64.encodebytes(text.encode()).decode()})


def version_feed(text: str = "2.2.1") -> Standin:
    feed = Standin()
    feed.script("GET", VERSION_PATH, version_reply(text))
    return feed


def version_env(feed: Standin) -> dict:
    return {"TAVIX_UPDATE_API_BASE": feed.base, "TAVIX_UPDATE_REPO_OWNER": VERSION_OWNER}
