#!/usr/bin/python3
"""Renders a face template with Python's Jinja2, the reference for our template engine, as the app would:
the kit under kit/, the app's three filters, and imports that see the context (ours always do; Jinja2's
need "with context").

  jinja2_page.py FACE_DIR KIT_DIR TEMPLATE CONTEXT.json > PAGE.html
"""
import json
import os
import re
import sys

import jinja2

face_dir, kit_dir, template, context_file = sys.argv[1:5]


class FaceLoader(jinja2.BaseLoader):
    def get_source(self, environment, name):
        path = os.path.join(kit_dir, name[4:]) if name.startswith("kit/") else os.path.join(face_dir, name)
        if not os.path.isfile(path):
            raise jinja2.TemplateNotFound(name)
        with open(path, encoding="utf-8") as f:
            source = f.read()
        source = re.sub(r"({%-?\s*import\s+\"[^\"]+\"\s+as\s+\w+)(\s*-?%})", r"\1 with context\2", source)
        return source, path, lambda: True


def ago(minutes):
    minutes = int(minutes)
    if minutes < 0:
        raise ValueError("ago takes whole minutes")
    if minutes == 0:
        return "<1m"
    return f"{minutes}m" if minutes < 60 else f"{minutes // 60}h{minutes % 60:02d}m"


env = jinja2.Environment(loader=FaceLoader(), keep_trailing_newline=False)
env.filters["ago"] = ago
env.filters["money"] = lambda v: f"${float(v):.2f}"
env.filters["kilo"] = lambda v: f"{float(v) / 1000:.0f}k"
with open(context_file, encoding="utf-8") as f:
    context = json.load(f)
sys.stdout.write(env.get_template(template).render(**context))
