#!/usr/bin/env python3
"""Times a warm headless Chromium drawing pages as JPEGs at quality 88, the way the casting engine draws
a frame: a page is set, then screenshotted, frame after frame in one browser.

  chromium_frame.py FONT_DIR PAGE.html [PAGE.html ...] [--runs=N] [--warm=PAGE.html] [--width=1280]
                    [--height=720]

The browser is warmed with three frames of the warm page (by default the first page), then draws `runs`
frames, frame i drawing page i modulo the number of pages: one page again and again, or as many distinct
pages as runs, each drawn once. Prints one line: "chromium: median <ms> ms wall, <ms> ms cpu per frame
over <n> frames of <p> pages". The CPU time is that of every Chromium process, read from /proc, so it can
be set beside the renderer's own CPU time.
The browser is driven over --remote-debugging-pipe (file descriptors 3 and 4), which needs no
WebSocket library.
"""
import argparse
import importlib.machinery
import importlib.util
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
COMPARE = os.path.join(HERE, "..", "..", "tools", "compare-chromium", "compare-chromium")


def compare_tool():
    """The comparison tool's font rules and page helpers, so the fonts reach Chromium the same way."""
    loader = importlib.machinery.SourceFileLoader("compare_chromium", COMPARE)
    spec = importlib.util.spec_from_loader("compare_chromium", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


class Browser:
    def __init__(self, width, height):
        self.profile = tempfile.mkdtemp(prefix="chromium-frame-profile-")
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        command = ["/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--no-first-run", "--hide-scrollbars", "--remote-debugging-pipe",
                   "--user-data-dir=" + self.profile, "--window-size=%d,%d" % (width, height), "about:blank"]

        def own_ends_at_3_and_4():  # the browser reads commands on fd 3 and writes replies on fd 4
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.process = subprocess.Popen(command, pass_fds=(3, 4), preexec_fn=own_ends_at_3_and_4,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.buffer = b""

    def call(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            reply = self.read()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})

    def wait_event(self, name):
        while True:
            event = self.read()
            if event.get("method") == name:
                return event

    def read(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError("chromium closed its debugging pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def cpu_seconds(self):
        """User and system time of the browser and every process below it."""
        ticks = os.sysconf("SC_CLK_TCK")
        total = 0
        pending = [self.process.pid]
        while pending:
            pid = pending.pop()
            try:
                with open("/proc/%d/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                total += int(fields[11]) + int(fields[12])
                # A child is listed under the thread that started it, and Chromium starts its
                # processes from a launcher thread: every thread's children count.
                for task in os.listdir("/proc/%d/task" % pid):
                    with open("/proc/%d/task/%s/children" % (pid, task)) as f:
                        pending += [int(c) for c in f.read().split()]
            except (FileNotFoundError, ProcessLookupError):
                continue
        return total / ticks

    def close(self):
        self.process.kill()
        self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)
        shutil.rmtree(self.profile, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("fonts")
    parser.add_argument("pages", nargs="+")
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--warm")
    parser.add_argument("--width", type=int, default=1280)
    parser.add_argument("--height", type=int, default=720)
    args = parser.parse_args()

    tool = compare_tool()
    rules = tool.font_face_rules(args.fonts)

    def page_html(path):
        with open(path, encoding="utf-8") as f:
            return tool.with_fonts(f.read(), rules)

    htmls = [page_html(path) for path in args.pages]
    warm_html = page_html(args.warm) if args.warm else htmls[0]
    with tempfile.NamedTemporaryFile("w", suffix=".html", delete=False, encoding="utf-8") as f:
        f.write(warm_html)
        page_file = f.name

    browser = Browser(args.width, args.height)
    try:
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        browser.call("Page.enable", session=session)
        browser.call("Emulation.setDeviceMetricsOverride",
                     {"width": args.width, "height": args.height, "deviceScaleFactor": 1, "mobile": False},
                     session=session)

        # The page's own file first, so its font URLs load; each frame then sets the page anew.
        browser.call("Page.navigate", {"url": "file://" + page_file}, session=session)
        browser.wait_event("Page.loadEventFired")
        frame_id = browser.call("Page.getFrameTree", session=session)["frameTree"]["frame"]["id"]

        def frame(html):
            browser.call("Page.setDocumentContent", {"frameId": frame_id, "html": html}, session=session)
            browser.call("Runtime.evaluate", {"expression": "document.fonts.ready.then(() => 1)",
                                              "awaitPromise": True}, session=session)
            browser.call("Page.captureScreenshot", {"format": "jpeg", "quality": 88}, session=session)

        for _ in range(3):  # warm: fonts, caches, compiled code
            frame(warm_html)
        walls, cpus = [], []
        for run in range(args.runs):
            html = htmls[run % len(htmls)]
            wall, cpu = time.monotonic(), browser.cpu_seconds()
            frame(html)
            walls.append((time.monotonic() - wall) * 1000)
            cpus.append((browser.cpu_seconds() - cpu) * 1000)
    finally:
        browser.close()
        os.unlink(page_file)
    print("chromium: median %.1f ms wall, %.1f ms cpu per frame over %d frames of %d pages"
          % (statistics.median(walls), statistics.median(cpus), args.runs, len(htmls)))


if __name__ == "__main__":
    sys.exit(main())
