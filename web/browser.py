#!/usr/bin/env python3
"""Opens a photo page in headless Chromium as one of its users, the way a
person's browser shows it, over Chromium's DevTools pipe (no packages beyond
Python's own).

  browser.py URL --user NAME --logins FILE [--wait JS] [--print JS]...
             [--screenshot PNG] [--timeout SECONDS] [--width W] [--height H]

The login (an "USER PASSWORD" line of FILE, as serve.sh reads them) goes in
an Authorization header of every request.  After the page has loaded it
evaluates --wait until it is true (every 0.25 s, up to --timeout seconds:
exit status 3 when it never is), then prints "document: same" when the
page was never reloaded meanwhile ("document: reloaded" otherwise), then
the value of each --print expression on a line of its own, then writes the
whole page as a PNG.  Chromium is the one on PATH, or $IMR_CHROMIUM.
"""
import argparse
import base64
import fcntl
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

FLAGS = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--disable-dev-shm-usage", "--hide-scrollbars", "--remote-debugging-pipe"]
MARK = "window.__photosPageMark"


class Failure(Exception):
    pass


class Browser:
    """Chromium with a fresh profile, spoken to over fds 3 (in) and 4 (out)."""

    def __init__(self, timeout):
        exe = os.environ.get("IMR_CHROMIUM") or shutil.which("chromium") or "/usr/bin/chromium"
        self.profile = tempfile.mkdtemp(prefix="photos-browser-")
        flags = FLAGS + ["--user-data-dir=" + self.profile]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")  # Chromium refuses to start as root otherwise
        to_chrome, self.out = os.pipe()
        self.inp, from_chrome = os.pipe()
        # the ends for the child, out of the way of 3 and 4
        child_in = fcntl.fcntl(to_chrome, fcntl.F_DUPFD_CLOEXEC, 10)
        child_out = fcntl.fcntl(from_chrome, fcntl.F_DUPFD_CLOEXEC, 10)
        for fd in (to_chrome, from_chrome):
            os.close(fd)

        def pipes():
            os.dup2(child_in, 3)
            os.dup2(child_out, 4)

        self.log = open(os.path.join(self.profile, "chromium.log"), "wb")
        self.proc = subprocess.Popen([exe] + flags + ["about:blank"], preexec_fn=pipes, close_fds=False,
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        os.close(child_in)
        os.close(child_out)
        self.timeout = timeout
        self.next_id = 0
        self.buffer = b""
        self.events = []

    def _read_message(self, deadline):
        while b"\0" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure("Chromium did not answer in time")
            ready, _, _ = select.select([self.inp], [], [], left)
            if ready:
                chunk = os.read(self.inp, 1 << 16)
                if not chunk:
                    raise Failure("Chromium ended")
                self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.out, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + self.timeout
        while True:
            reply = self._read_message(deadline)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise Failure("%s: %s" % (method, reply["error"].get("message")))
                return reply.get("result", {})
            self.events.append(reply)

    def wait_event(self, method, session):
        deadline = time.monotonic() + self.timeout
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == method and event.get("sessionId") == session:
                    del self.events[i]
                    return event
            self.events.append(self._read_message(deadline))

    def close(self):
        try:
            self.call("Browser.close")
        except Failure:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        shutil.rmtree(self.profile, ignore_errors=True)


class Page:
    def __init__(self, browser, width, height):
        self.b = browser
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for method in ("Page.enable", "Network.enable", "Runtime.enable"):
            self.call(method)
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": False})

    def call(self, method, params=None):
        return self.b.call(method, params, self.session)

    def login(self, user, password):
        token = base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
        self.call("Network.setExtraHTTPHeaders", {"headers": {"Authorization": "Basic " + token}})

    def open(self, url):
        self.call("Page.navigate", {"url": url})
        self.b.wait_event("Page.loadEventFired", self.session)
        self.evaluate(MARK + " = true")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate",
                           {"expression": expression, "returnByValue": True, "awaitPromise": True})
        if "exceptionDetails" in result:
            raise Failure("%s: %s" % (expression, result["exceptionDetails"].get("text")))
        return result["result"].get("value")

    def wait_for(self, expression, seconds):
        deadline = time.monotonic() + seconds
        while not self.evaluate("Boolean(%s)" % expression):
            if time.monotonic() > deadline:
                return False
            time.sleep(0.25)
        return True

    def screenshot(self, path):
        size = self.call("Page.getLayoutMetrics")["cssContentSize"]
        clip = {"x": 0, "y": 0, "width": size["width"], "height": size["height"], "scale": 1}
        shot = self.call("Page.captureScreenshot", {"format": "png", "clip": clip, "captureBeyondViewport": True})
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))


def password_of(logins, user):
    with open(logins) as f:
        for line in f:
            parts = line.rstrip("\n").split(" ", 1)
            if len(parts) == 2 and parts[0] == user:
                return parts[1]
    raise Failure("no login for %s in %s" % (user, logins))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("url")
    parser.add_argument("--user", required=True)
    parser.add_argument("--logins", required=True)
    parser.add_argument("--wait", default="true")
    parser.add_argument("--print", dest="prints", action="append", default=[])
    parser.add_argument("--screenshot")
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--width", type=int, default=1280)
    parser.add_argument("--height", type=int, default=800)
    args = parser.parse_args()
    browser = Browser(timeout=args.timeout + 30)
    try:
        page = Page(browser, args.width, args.height)
        page.login(args.user, password_of(args.logins, args.user))
        page.open(args.url)
        if not page.wait_for(args.wait, args.timeout):
            print("timed out after %g s waiting for: %s" % (args.timeout, args.wait), file=sys.stderr)
            return 3
        print("document: " + ("same" if page.evaluate(MARK + " === true") else "reloaded"))
        for expression in args.prints:
            print(page.evaluate(expression))
        if args.screenshot:
            page.screenshot(args.screenshot)
        return 0
    except Failure as e:
        print("browser.py: %s" % e, file=sys.stderr)
        return 1
    finally:
        browser.close()


if __name__ == "__main__":
    sys.exit(main())
