#!/usr/bin/python3
"""Times Python's Jinja2 on one of the benchmark's templates, for comparison with kirova_jinja_bench.

Usage: kirova_jinja_bench --compare (which writes DIR and runs /usr/bin/python3 python_time.py DIR).
DIR holds templates.json (name to text, the last rendered as main.html), context.json and page.html, our
page; imports are given "with context", which is our default. Also says whether Jinja2's page equals ours.
"""
import json
import os
import re
import sys
import time
import timeit

import jinja2

d = sys.argv[1]
read = lambda name: open(os.path.join(d, name), encoding="utf-8").read()
templates = {name: re.sub(r"(\{%-?\s*import\s+\S+\s+as\s+\w+)(\s*-?%\})", r"\1 with context\2", text)
             for name, text in json.loads(read("templates.json")).items()}
env = jinja2.Environment(loader=jinja2.DictLoader(templates))
# Stand-ins for the app's own filters, as kirova_jinja_bench defines them.
env.filters.update(ago=lambda v: f"{v}m", money=lambda v: f"{v}$", kilo=lambda v: f"{v}k")
context = json.loads(read("context.json"))
template = env.get_template("main.html")
page = template.render(**context)
print("pages equal:", page == read("page.html"), f"({len(page.encode())} bytes)")
n = 300
# CPU time, as kirova_jinja_bench counts its own: on a shared machine wall time counts the waits for a core.
seconds = min(timeit.repeat(lambda: template.render(**context), number=n, repeat=5, timer=time.process_time))
print(f"Jinja2 {jinja2.__version__}: {seconds / n * 1e6:.1f} us per render")
