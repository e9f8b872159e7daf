"""Chromium's picture and boxes of a comparison page, kept in the tree so that the comparison tests run
without Chromium: each in <references>/<page name>/ as chromium.png, boxes.json and reference.json, which
records the Chromium version and what was measured (the page's hash, the size, the fonts and aliases)."""

import concurrent.futures
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

from headless import chromium_version

TREE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FONT_SUFFIXES = (".ttf", ".otf", ".woff", ".woff2")
# A picture measured again must match the kept one this closely (RMSE of channels 0..1); Chromium draws
# the same page the same way, so only a change of Chromium, fonts or page moves it.
MOST_RMSE = 0.0005
MOST_BOX_DIFFERENCE = 0.01
REFRESH = "COMPARE_CHROMIUM_REFRESH"


def sha256_of(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


class Setup:
    """What a page is measured with."""

    def __init__(self, page, font_dir, width, height, aliases):
        self.page = os.path.abspath(page)
        self.name = os.path.splitext(os.path.basename(page))[0]
        self.width, self.height, self.aliases = width, height, list(aliases)
        self.fonts = []
        for root, _, files in os.walk(font_dir, followlinks=True):
            for name in sorted(files):
                if name.lower().endswith(FONT_SUFFIXES):
                    path = os.path.realpath(os.path.join(root, name))
                    self.fonts.append({"file": name, "path": path, "sha256": sha256_of(path)})
        self.fonts.sort(key=lambda font: font["file"])

    def record(self):
        return {"page": in_tree(self.page), "page_sha256": sha256_of(self.page),
                "width": self.width, "height": self.height, "aliases": self.aliases,
                "fonts": [{"file": f["file"], "sha256": f["sha256"]} for f in self.fonts]}


def in_tree(path):
    """The path relative to the tree when it is inside it (the same in every clone), else as it is."""
    path = os.path.realpath(path)
    return os.path.relpath(path, TREE) if path.startswith(TREE + os.sep) else path


def tracked(path):
    """Whether the file is one of the tree's own, kept by git."""
    result = subprocess.run(["git", "-C", TREE, "ls-files", "--error-unmatch", os.path.realpath(path)],
                            capture_output=True)
    return result.returncode == 0


def from_tree(path):
    return os.path.join(TREE, path)


def read_json(path):
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def kept_record(folder, name):
    return read_json(os.path.join(folder, name, "reference.json"))


def kept_font_path(kept, font):
    return from_tree(kept.get("font_paths", {}).get(font["file"], ""))


def how_to_refresh(name):
    return (f"measure it again in the installed Chromium by running the comparison with {REFRESH}=1 (as "
            f"`{REFRESH}=1 ctest --test-dir build/asan -R chromium`, or compare-chromium --reference DIR "
            f"--refresh), look at {name}/chromium.png, and commit it with the change")


def differences(kept, wanted):
    """What differs between a kept reference's record and the one wanted, in words."""
    said = []
    if kept.get("page_sha256") != wanted["page_sha256"]:
        said.append("the page changed since it was measured")
    for key in ("width", "height", "aliases"):
        if kept.get(key) != wanted[key]:
            said.append(f"it was measured with {key} {kept.get(key)}, not {wanted[key]}")
    if kept.get("fonts") != wanted["fonts"]:
        said.append("it was measured with other fonts")
    return said


def refreshing():
    return os.environ.get(REFRESH) == "1"


def load(folder, setup):
    """The kept picture's path and boxes for the setup; exits with what to do when there is none that fits."""
    place = os.path.join(folder, setup.name)
    try:
        kept = kept_record(folder, setup.name)
        boxes = read_json(os.path.join(place, "boxes.json"))["boxes"]
    except (OSError, ValueError, KeyError) as error:
        sys.exit(f"compare-chromium: no Chromium reference of {setup.name} is kept in {folder} ({error}): "
                 + how_to_refresh(setup.name))
    said = differences(kept, setup.record())
    if said:
        sys.exit(f"compare-chromium: the kept Chromium reference of {setup.name} doesn't fit: "
                 + "; ".join(said) + ": " + how_to_refresh(setup.name))
    return os.path.join(place, "chromium.png"), boxes


def keep(folder, setup, png, boxes):
    place = os.path.join(folder, setup.name)
    os.makedirs(place, exist_ok=True)
    shutil.copyfile(png, os.path.join(place, "chromium.png"))
    with open(os.path.join(place, "boxes.json"), "w", encoding="utf-8") as f:
        json.dump({"boxes": boxes}, f, indent=1)
        f.write("\n")
    record = setup.record()
    # A page made by a test (not one of the tree's files) is kept beside its reference, for measuring it
    # again.
    if not tracked(setup.page):
        shutil.copyfile(setup.page, os.path.join(place, "page.html"))
        record["page"] = in_tree(os.path.join(place, "page.html"))
    record["chromium"] = chromium_version()
    record["font_paths"] = {f["file"]: in_tree(f["path"]) for f in setup.fonts}
    with open(os.path.join(place, "reference.json"), "w", encoding="utf-8") as f:
        json.dump(record, f, indent=1)
        f.write("\n")
    print(f"compare-chromium: kept Chromium's picture and boxes of {setup.name} in {place}")


def box_difference(a, b):
    ours, theirs = {x["id"]: x for x in a}, {x["id"]: x for x in b}
    if set(ours) != set(theirs):
        return float("inf")
    return max([abs(ours[k][d] - theirs[k][d]) for k in ours for d in ("x", "y", "width", "height")] + [0])


def check_one(folder, name, measure, difference_tool, version):
    """None when the reference still matches what the installed Chromium draws, else what differs. Its
    page and fonts are those it was measured with (check_all looked)."""
    place = os.path.join(folder, name)
    kept = kept_record(folder, name)
    kept_boxes = read_json(os.path.join(place, "boxes.json"))["boxes"]
    page = from_tree(kept["page"])
    with tempfile.TemporaryDirectory(prefix="compare-chromium-check-") as work:
        font_dir = os.path.join(work, "fonts")
        os.makedirs(font_dir)
        for font in kept["fonts"]:
            os.symlink(kept_font_path(kept, font), os.path.join(font_dir, font["file"]))
        with open(page, encoding="utf-8") as f:
            html = f.read()
        png, boxes, _ = measure(page, html, font_dir, kept["width"], kept["height"], kept["aliases"], work)
        result = subprocess.run([difference_tool, png, os.path.join(place, "chromium.png")], capture_output=True,
                                text=True)
        if result.returncode != 0:
            return "picture-difference failed: " + result.stderr[-500:]
        rmse = json.loads(result.stdout)["rmse"]
        moved = box_difference(boxes, kept_boxes)
    if rmse <= MOST_RMSE and moved <= MOST_BOX_DIFFERENCE:
        return None
    return (f"{version} draws it otherwise than the kept reference ({kept.get('chromium')}): boxes "
            f"up to {moved:.2f} px apart, pictures at RMSE {rmse:.4f}")


def to_measure(folder, names, version, every):
    """The references to measure again: all those measured with another Chromium, or `every`; when none
    are, the first of each measuring setup (size, fonts, aliases), which shows the kept ones still match,
    since Chromium draws the same page with the same fonts the same way."""
    if every:
        return names
    records = {name: kept_record(folder, name) for name in names}
    changed = [n for n in names if records[n].get("chromium") != version]
    if changed:
        return changed
    first_of_setup = {}
    for name in names:
        r = records[name]
        first_of_setup.setdefault(json.dumps([r["width"], r["height"], r["aliases"], r["fonts"]]), name)
    return sorted(first_of_setup.values())


def check_all(folder, names, measure, difference_tool, every=False):
    """Exit status: 0 when the kept references (or the named ones) match the installed Chromium."""
    if not difference_tool:
        return "compare-chromium: --check-references needs --picture-difference"
    version = chromium_version()
    names = names or sorted(n for n in os.listdir(folder) if os.path.exists(os.path.join(folder, n, "reference.json")))
    # A page or a font changed since its reference was kept is found without Chromium.
    unfit = {}
    for name in names:
        kept = kept_record(folder, name)
        page = from_tree(kept["page"])
        if not os.path.exists(page):
            unfit[name] = f"its page {kept['page']} is gone"
        elif sha256_of(page) != kept["page_sha256"]:
            unfit[name] = "the page changed since it was measured"
        else:
            for font in kept["fonts"]:
                path = kept_font_path(kept, font)
                if not os.path.isfile(path) or sha256_of(path) != font["sha256"]:
                    unfit[name] = f"its font {font['file']} changed or is gone"
                    break
    measured = to_measure(folder, [n for n in names if n not in unfit], version, every)
    # Each check is a Chromium process; two at once keep a small machine's cores busy without crowding it.
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        found = dict(zip(measured, pool.map(lambda n: check_one(folder, n, measure, difference_tool, version),
                                            measured)))
    stale = dict(unfit)
    stale.update({name: said for name, said in found.items() if said})
    for name in names:
        if name in stale:
            print(f"!!{name}: {stale[name]}")
        elif name in found:
            print(f"  {name}: measured again, matches {version}")
        else:
            print(f"  {name}: page and fonts as measured with {version}")
    if stale:
        return (f"compare-chromium: {len(stale)} of {len(names)} kept Chromium references no longer match: "
                + how_to_refresh("<page name>"))
    return 0
