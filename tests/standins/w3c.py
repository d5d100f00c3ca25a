"""A bare W3C WebDriver client over urllib, for tests that look at the
stand-in pages in a real headless Chromium."""

from __future__ import annotations

import json
import os
import socket
import subprocess
import time
import urllib.error
import urllib.request

ELEMENT = "element-6066-11e4-a52e-4f735466cecf"
CHROME_ARGS = ["--headless=new", "--no-sandbox", "--ignore-certificate-errors",
               "--disable-background-networking", "--disable-component-update",
               "--disable-gpu", "--window-size=1280,900"]


class WebDriverError(RuntimeError):
    def __init__(self, error: str, message: str):
        super().__init__(f"{error}: {message}")
        self.error = error


def _call(url: str, method: str = "GET", body=None, timeout: float = 60):
    data = json.dumps(body).encode() if body is not None else None
    req = urllib.request.Request(url, data=data, method=method,
                                 headers={"Content-Type": "application/json"})
    try:
        with urllib.request.urlopen(req, timeout=timeout) as r:
            value = json.loads(r.read() or b"{}").get("value")
    except urllib.error.HTTPError as e:
        value = json.loads(e.read() or b"{}").get("value") or {}
        raise WebDriverError(value.get("error", str(e.code)), value.get("message", "")) from None
    return value


class Driver:
    """A chromedriver process on a free loopback port."""

    def __init__(self, binary: str = "/usr/bin/chromedriver"):
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.url = f"http://127.0.0.1:{self.port}"
        self.proc = subprocess.Popen([binary, f"--port={self.port}"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while True:
            try:
                if _call(self.url + "/status", timeout=2).get("ready"):
                    break
            except (OSError, WebDriverError):
                pass
            if time.monotonic() > deadline:
                self.stop()
                raise RuntimeError("chromedriver did not start")
            time.sleep(0.1)

    def session(self, args=CHROME_ARGS) -> "Session":
        caps = {"capabilities": {"alwaysMatch": {"goog:chromeOptions": {
            "binary": os.environ.get("CHROME_BINARY", "/usr/bin/chromium"), "args": list(args)}}}}
        value = _call(self.url + "/session", "POST", caps)
        return Session(f"{self.url}/session/{value['sessionId']}")

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Session:
    def __init__(self, url: str):
        self.url = url

    def cmd(self, method: str, path: str, body=None):
        return _call(self.url + path, method, body)

    def quit(self):
        self.cmd("DELETE", "")

    def get(self, url: str):
        self.cmd("POST", "/url", {"url": url})

    def current_url(self) -> str:
        return self.cmd("GET", "/url")

    def find(self, xpath: str) -> list[str]:
        found = self.cmd("POST", "/elements", {"using": "xpath", "value": xpath})
        return [e[ELEMENT] for e in found]

    def click(self, el: str):
        self.cmd("POST", f"/element/{el}/click", {})

    def send_keys(self, el: str, text: str):
        self.cmd("POST", f"/element/{el}/value", {"text": text})

    def text(self, el: str) -> str:
        return self.cmd("GET", f"/element/{el}/text")

    def attr(self, el: str, name: str):
        return self.cmd("GET", f"/element/{el}/attribute/{name}")

    def rect(self, el: str) -> dict:
        return self.cmd("GET", f"/element/{el}/rect")

    def active(self) -> str:
        return self.cmd("GET", "/element/active")[ELEMENT]

    def script(self, js: str, *args):
        return self.cmd("POST", "/execute/sync", {"script": js, "args": list(args)})

    def frame(self, el: str | None):
        self.cmd("POST", "/frame", {"id": {ELEMENT: el} if el else None})

    def cookies(self) -> list[dict]:
        return self.cmd("GET", "/cookie")

    def add_cookie(self, cookie: dict):
        self.cmd("POST", "/cookie", {"cookie": cookie})

    def delete_cookies(self):
        self.cmd("DELETE", "/cookie")

    def pointer(self, *steps):
        """Performs one mouse action chain; a move step may name an element
        as its origin (offsets count from the element's centre here)."""
        actions = []
        for s in steps:
            s = dict(s)
            if isinstance(s.get("origin"), str) and s["origin"] not in ("viewport", "pointer"):
                s["origin"] = {ELEMENT: s["origin"]}
            actions.append(s)
        self.cmd("POST", "/actions", {"actions": [
            {"type": "pointer", "id": "mouse", "parameters": {"pointerType": "mouse"}, "actions": actions}]})

    def wait_for(self, xpath: str, seconds: float = 10) -> list[str]:
        deadline = time.monotonic() + seconds
        while True:
            found = self.find(xpath)
            if found or time.monotonic() > deadline:
                return found
            time.sleep(0.1)


def arg(el: str) -> dict:
    """An element id as a script argument."""
    return {ELEMENT: el}
