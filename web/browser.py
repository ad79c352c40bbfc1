#!/usr/bin/env python3
"""Opens a photo page in headless Chromium as one of its users, the way a
person's browser shows it, over Chromium's DevTools pipe (no packages beyond
Python's own), and walks it as a person would.

  browser.py URL --user NAME --logins FILE [STEP]... [--screenshot PNG]
             [--timeout SECONDS] [--width W] [--height H] [--scale S] [--touch]
             [--hold PATTERN]...

The login (an "USER PASSWORD" line of FILE, as serve.sh reads them) goes in
an Authorization header of every request.  Once the page's document is
there (its images may still come), the steps run in the order given:

  --wait JS        evaluate JS until it is true (every 0.25 s, up to
                   --timeout seconds: exit status 3 when it never is)
  --print JS       print the value of JS on a line of its own (a string as
                   it is, any other value as JSON)
  --key KEY        press and release KEY (ArrowLeft, ArrowRight, Escape,
                   Tab, Enter)
  --click CSS      click the middle of the first element CSS selects
  --swipe DIR      drag a finger across the middle of the screen, to the
                   left or to the right (DIR)
  --open URL       go to URL
  --requests RE    print "STATUS SOURCE PATH" for every response to a
                   request whose path matches the regular expression RE
                   since the page was opened or the last --requests, in the
                   order the responses came; SOURCE is "network" or "cache"

window.__photosPageMark is true in a page that was not reloaded since the last --open (or
the first load).  With --screenshot the whole page is written as a PNG at
the end.  --scale
sets the screen's device pixels per CSS pixel, --touch makes it a phone's
touch screen.  --hold leaves every request whose URL matches PATTERN
(* for any characters) waiting for an answer that never comes.  Chromium is the one on PATH, or $IMR_CHROMIUM.
"""
import argparse
import base64
import fcntl
import json
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time
from urllib.parse import urlsplit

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


# Input.dispatchKeyEvent's fields for the keys a step may press
KEYS = {"ArrowLeft": 37, "ArrowRight": 39, "Escape": 27, "Tab": 9, "Enter": 13}
SWIPE_STEPS = 6


class Page:
    def __init__(self, browser, width, height, scale, touch):
        self.b = browser
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        for method in ("Page.enable", "Network.enable", "Runtime.enable"):
            self.call(method)
        self.call("Emulation.setDeviceMetricsOverride",
                  {"width": width, "height": height, "deviceScaleFactor": scale, "mobile": touch})
        if touch:
            self.call("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 1})
        self.size = (width, height)

    def call(self, method, params=None):
        return self.b.call(method, params, self.session)

    def hold(self, patterns):
        """Requests to these URLs wait for an answer that never comes."""
        if patterns:
            self.call("Fetch.enable", {"patterns": [{"urlPattern": p} for p in patterns]})

    def login(self, user, password):
        token = base64.b64encode(("%s:%s" % (user, password)).encode()).decode()
        self.call("Network.setExtraHTTPHeaders", {"headers": {"Authorization": "Basic " + token}})

    def open(self, url):
        # the document, not everything it loads: a held image would never let it load
        self.b.events = [e for e in self.b.events if e.get("method") != "Page.domContentEventFired"]
        self.call("Page.navigate", {"url": url})
        self.b.wait_event("Page.domContentEventFired", self.session)
        self.evaluate(MARK + " = true")

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate",
                           {"expression": expression, "returnByValue": True, "awaitPromise": True})
        if "exceptionDetails" in result:
            raise Failure("%s: %s" % (expression, result["exceptionDetails"].get("text")))
        return result["result"].get("value")

    def wait_for(self, expression, seconds):
        deadline = time.monotonic() + seconds
        while True:
            try:
                if self.evaluate("Boolean(%s)" % expression):
                    return True
            except Failure:
                pass  # a page on its way to the next one has no scripts to run
            if time.monotonic() > deadline:
                return False
            time.sleep(0.25)

    def key(self, name):
        if name not in KEYS:
            raise Failure("no key %s (keys: %s)" % (name, ", ".join(KEYS)))
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", {"type": kind, "key": name, "code": name,
                                                 "windowsVirtualKeyCode": KEYS[name]})

    def click(self, selector):
        where = self.evaluate(
            "(() => { const e = document.querySelector(%s); if (!e) return null;"
            " e.scrollIntoView({block: 'center'}); const r = e.getBoundingClientRect();"
            " return [r.left + r.width / 2, r.top + r.height / 2]; })()" % json.dumps(selector))
        if not where:
            raise Failure("nothing to click: %s" % selector)
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent",
                      {"type": kind, "x": where[0], "y": where[1], "button": "left", "clickCount": 1})

    def swipe(self, direction):
        if direction not in ("left", "right"):
            raise Failure("a swipe goes left or right, not %s" % direction)
        width, height = self.size
        start, end = (0.8 * width, 0.2 * width) if direction == "left" else (0.2 * width, 0.8 * width)
        y = height / 2
        self.call("Input.dispatchTouchEvent", {"type": "touchStart", "touchPoints": [{"x": start, "y": y}]})
        for step in range(1, SWIPE_STEPS + 1):
            x = start + (end - start) * step / SWIPE_STEPS
            self.call("Input.dispatchTouchEvent", {"type": "touchMove", "touchPoints": [{"x": x, "y": y}]})
        self.call("Input.dispatchTouchEvent", {"type": "touchEnd", "touchPoints": []})

    def responses(self, pattern):
        """"STATUS SOURCE PATH" lines of the responses since the last call."""
        self.evaluate("0")  # takes in the events Chromium sent meanwhile
        ours = [e for e in self.b.events
                if e.get("sessionId") == self.session and e.get("method", "").startswith("Network.")]
        self.b.events = [e for e in self.b.events if not any(e is o for o in ours)]
        cached = set()
        lines = []
        for event in ours:
            params = event.get("params", {})
            if event.get("method") == "Network.requestServedFromCache":
                cached.add(params.get("requestId"))
            elif event.get("method") == "Network.responseReceived":
                response = params["response"]
                target = urlsplit(response["url"])
                path = target.path + ("?" + target.query if target.query else "")
                if not re.search(pattern, path):
                    continue
                from_cache = (response.get("fromDiskCache") or response.get("fromPrefetchCache")
                              or params.get("requestId") in cached)
                lines.append("%d %s %s" % (response["status"], "cache" if from_cache else "network", path))
        return lines

    def screenshot(self, path):
        size = self.call("Page.getLayoutMetrics")["cssContentSize"]
        clip = {"x": 0, "y": 0, "width": size["width"], "height": size["height"], "scale": 1}
        shot = self.call("Page.captureScreenshot", {"format": "png", "clip": clip, "captureBeyondViewport": True})
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot["data"]))


def password_of(logins, user):
    try:
        with open(logins) as f:
            for line in f:
                parts = line.rstrip("\n").split(" ", 1)
                if len(parts) == 2 and parts[0] == user:
                    return parts[1]
    except OSError as e:
        raise Failure("cannot read the logins: %s" % e)
    raise Failure("no login for %s in %s" % (user, logins))


class Step(argparse.Action):
    """Keeps the steps in the order of the command line."""

    def __call__(self, parser, namespace, value, option=None):
        namespace.steps = (namespace.steps or []) + [(self.dest, value)]


def run(page, step, value, timeout):
    """Runs one step; False when a --wait timed out."""
    if step == "wait":
        if not page.wait_for(value, timeout):
            print("timed out after %g s waiting for: %s" % (timeout, value), file=sys.stderr)
            return False
    elif step == "print":
        value = page.evaluate(value)
        print(value if isinstance(value, str) else json.dumps(value))
    elif step == "requests":
        for line in page.responses(value):
            print(line)
    elif step == "open":
        page.open(value)
    else:
        getattr(page, step)(value)
    sys.stdout.flush()
    return True


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("url")
    parser.add_argument("--user", required=True)
    parser.add_argument("--logins", required=True)
    for step in ("wait", "print", "key", "click", "swipe", "open", "requests"):
        parser.add_argument("--" + step, dest=step, action=Step)
    parser.add_argument("--screenshot")
    parser.add_argument("--timeout", type=float, default=60)
    parser.add_argument("--width", type=int, default=1280)
    parser.add_argument("--height", type=int, default=800)
    parser.add_argument("--scale", type=float, default=1)
    parser.add_argument("--touch", action="store_true")
    parser.add_argument("--hold", action="append", default=[])
    parser.set_defaults(steps=[])
    args = parser.parse_args()
    browser = Browser(timeout=args.timeout + 30)
    try:
        page = Page(browser, args.width, args.height, args.scale, args.touch)
        page.login(args.user, password_of(args.logins, args.user))
        page.hold(args.hold)
        page.open(args.url)
        for step, value in args.steps:
            if not run(page, step, value, args.timeout):
                return 3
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
