"""Headless Chromium for the comparison tools: one run of it, and the figures a page's measuring script
leaves in the DOM dump, read in a viewport of the window's size."""

import json
import re
import subprocess
import sys
import tempfile
import time


def chromium(args, width, height, env=None):
    """Chromium run with `args` in a width × height window; its result and the seconds it took."""
    with tempfile.TemporaryDirectory(prefix="compare-chromium-profile-") as profile:
        command = ["/usr/bin/chromium", "--headless", "--no-sandbox", "--disable-gpu",
                   "--disable-background-networking", "--disable-component-update", "--disable-sync",
                   "--no-first-run", "--hide-scrollbars", "--user-data-dir=" + profile,
                   "--window-size=%d,%d" % (width, height), "--virtual-time-budget=5000"] + args
        started = time.monotonic()
        result = subprocess.run(command, capture_output=True, text=True, timeout=120, env=env)
        return result, time.monotonic() - started


def chromium_version():
    """What the installed Chromium says of its version, as "Chromium 156.0.8078.149"."""
    result = subprocess.run(["/usr/bin/chromium", "--version"], capture_output=True, text=True, timeout=120)
    words = result.stdout.split()
    return " ".join(words[:2]) if len(words) >= 2 else result.stdout.strip()


def dumped_figures(result, pre_id, tool):
    """What the measuring script wrote as JSON into <pre id=pre_id> in Chromium's dump of the page."""
    match = re.search(r'<pre id="%s"[^>]*>(.*?)</pre>' % re.escape(pre_id), result.stdout, re.S)
    if not match:
        sys.exit("%s: chromium reported no boxes: %s" % (tool, result.stderr[-2000:]))
    return json.loads(match.group(1).replace("&quot;", '"').replace("&amp;", "&"))


def in_full_viewport(figures, dump, width, height, pre_id, tool):
    """`figures` (with "viewport": [innerWidth, innerHeight]) as measured in a width × height viewport,
    `dump(window_width, window_height)` running Chromium's DOM dump again when they were not."""
    # Headless Chromium lays the page out at load in a viewport shorter than its window (by the height of a
    # window frame it doesn't draw), and lays it out again at the window's size for a screenshot. Boxes
    # that follow the viewport (vh, fixed, the initial containing block) then differ from the picture, so
    # they are measured again in a window grown by what was missing.
    short = (width - figures["viewport"][0], height - figures["viewport"][1])
    if short == (0, 0):
        return figures
    figures = dumped_figures(dump(width + short[0], height + short[1]), pre_id, tool)
    if figures["viewport"] != [width, height]:
        sys.exit("%s: chromium measured the boxes in a viewport of %dx%d, not %dx%d"
                 % (tool, *figures["viewport"], width, height))
    return figures
