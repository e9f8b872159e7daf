#!/usr/bin/python3
"""Times Python's Jinja2 on the benchmark's face template, for comparison with kirova_jinja_bench.

Usage: kirova_jinja_bench --write-inputs DIR && /usr/bin/python3 python_time.py DIR
Also checks that Jinja2's page equals ours (the import is given "with context", which is our default).
"""
import json
import os
import sys
import timeit

import jinja2

d = sys.argv[1]
read = lambda name: open(os.path.join(d, name), encoding="utf-8").read()
main = read("main.html").replace('as kit %}', 'as kit with context %}', 1)
env = jinja2.Environment(loader=jinja2.DictLoader({"kit/v1.html": read("kit.html"), "main.html": main}))
context = json.loads(read("context.json"))
template = env.get_template("main.html")
page = template.render(**context)
print("pages equal:", page == read("page.html"), f"({len(page.encode())} bytes)")
n = 300
seconds = min(timeit.repeat(lambda: template.render(**context), number=n, repeat=5))
print(f"Jinja2 {jinja2.__version__}: {seconds / n * 1e6:.0f} us per render")
