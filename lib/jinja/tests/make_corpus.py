#!/usr/bin/python3
"""Writes data/corpus.json: templates and contexts with the output Python's Jinja2 gives for them.

Run with Debian's python (/usr/bin/python3 has jinja2). Each case: a name, its templates (the first is rendered),
a JSON context and the expected output, or "error": true when Jinja2 fails on it.
"""
import json
import os
import sys

import jinja2

SESSIONS = [
    {"agent": "claude", "agent_id": "a1", "host": "", "project": "lumetra", "title": "Fix the login",
     "branch": "main", "status": "needs-you", "label": "Needs you", "since_mins": 3, "cost_usd": 1.5,
     "out_tokens": 48200, "log": ["built", "tested"]},
    {"agent": "codex", "agent_id": "b2", "host": "box", "project": "", "title": "Refactor <parser>",
     "branch": "dev", "status": "working", "label": "Working", "since_mins": 65, "cost_usd": 0.25,
     "out_tokens": 999, "log": []},
    {"agent": "other", "agent_id": "c3", "host": "", "project": "tv", "title": "Idle one",
     "branch": "", "status": "idle", "label": "Idle", "since_mins": 1441, "cost_usd": 0, "out_tokens": 0,
     "log": ["x"]},
]

CTX = {
    "clock": "10:42", "clock_period": "AM", "style": "main", "width": 1280, "height": 720,
    "options": {"accent": "green", "appearance": "auto", "weather_mark": False},
    "data": {"weather": {"temp": 21, "unit": "C", "city": "Oslo", "symbol": "rain",
                         "hourly": [{"time": "Now", "temp": 21}, {"time": "11", "temp": 22}]}},
    "sessions": SESSIONS, "n": 7, "f": 2.5, "neg": -3, "s": "Hello World", "e": "", "items": [3, 1, 2],
    "words": ["b", "A", "c", "a"], "html": "<b>x</b> & 'y'", "nested": {"b": 2, "a": 1, "C": 3},
    "big": 18446744073709551615, "t": True, "none": None,
}

CASES = []


def case(name, template, ctx=None, others=None):
    templates = {"main.html": template}
    templates.update(others or {})
    CASES.append({"name": name, "templates": templates, "context": CTX if ctx is None else ctx})


# ---- expressions
case("arith", "{{ 1 + 2 }} {{ 7 - 10 }} {{ 3 * 4 }} {{ 7 / 2 }} {{ 7 // 2 }} {{ -7 // 2 }} {{ 7 % 3 }} {{ -7 % 3 }} {{ 2 ** 10 }} {{ 2 ** -1 }}")
case("arith_float", "{{ 1.5 + 2 }} {{ 0.1 + 0.2 }} {{ 1e20 }} {{ 1.0 }} {{ 7.5 // 2 }} {{ -7.5 % 2 }} {{ 1/3 }} {{ 2.0 ** 0.5 }}")
case("arith_mixed", "{{ n + f }} {{ n * 2 }} {{ neg - n }} {{ true + 1 }} {{ 'ab' * 3 }} {{ [1] * 2 }} {{ [1] + [2] }} {{ 'a' + 'b' }}")
case("concat", "{{ 'a' ~ 1 ~ none ~ missing ~ true }}")
case("compare", "{{ 1 < 2 < 3 }} {{ 1 < 3 < 2 }} {{ 'a' < 'b' }} {{ 2 == 2.0 }} {{ 1 != 1 }} {{ [1,2] < [1,3] }} {{ n >= 7 }} {{ n <= 6 }}")
case("in", "{{ 1 in [1,2] }} {{ 'ell' in s }} {{ 'a' in nested }} {{ 'z' not in nested }} {{ 3 not in items }} {{ 'x' in missing }}")
case("logic", "{{ true and 'x' }} {{ false or 'y' }} {{ not none }} {{ e or 'Untitled' }} {{ s and n }} {{ 0 or '' or 'last' }}")
case("condexpr", "{{ 'yes' if n > 3 else 'no' }} {{ 'yes' if missing }}|{{ 'a' if false else 'b' if true else 'c' }}")
case("literals", "{{ [1, 'two', 3.0, none, true] }} {{ (1, 2) | list }} {{ {'a': 1, 'b': [1, 2]} }} {{ 'it\\'s' }} {{ \"q\\\"\" }} {{ 'a\\tb\\n' | length }}")
case("string_repr", "{{ ['it\\'s', \"both ' \\\"\", 'tab\\t'] }}")
case("attr_item", "{{ data.weather.temp }} {{ data['weather']['city'] }} {{ sessions[0].title }} {{ sessions[-1]['project'] }} {{ items.1 }} {{ s[0] }} {{ s[-1] }}")
case("slices", "{{ items[:2] }} {{ items[1:] }} {{ items[::-1] }} {{ s[:5] }} {{ s[::2] }} {{ sessions[:2] | map(attribute='agent') | join(',') }} {{ items[5:] }} {{ s[-3:] }}")
case("unary", "{{ -n }} {{ +n }} {{ -f }} {{ not n }} {{ - 2 ** 2 }} {{ -(items | length) }}")
case("err_unary_minus_list", "{{ -items | length }}")
case("precedence", "{{ 1 + 2 * 3 }} {{ (1 + 2) * 3 }} {{ 2 * 3 ~ 4 }} {{ 'x' ~ 2 * 3 }} {{ 'a' ~ 1 == 'a1' }} {{ not 1 == 2 }} {{ 10 - 2 - 3 }} {{ 2 ** 3 ** 2 }}")
case("big_ints", "{{ big }} {{ big - 1 }} {{ 9223372036854775807 + 1 }} {{ big > 1 }} {{ -9223372036854775807 - 1 }}")
case("big_ints_exact", "{{ 10**20 }} {{ 2**63 }} {{ 2**64 }} {{ 2 ** 128 }} {{ (-2) ** 65 }} {{ -(2**64) }} {{ 3 ** 200 }} {{ big * big }} {{ big + 1 }} {{ -9223372036854775807 - 2 - big }}")
case("big_ints_division", "{{ 2**100 // 3 }} {{ 2**100 % 7 }} {{ -(2**100) // 7 }} {{ -(2**100) % 7 }} {{ 2**100 // -(3**50) }} {{ 2**100 % -(3**50) }} {{ 2**100 / 2**98 }} {{ (2**100 + 1) // 2**100 }}")
case("big_ints_mixed", "{{ 2**70 + 0.5 }} {{ 2**100 > 2**99 }} {{ -(2**100) < 5 }} {{ 2**64 == 18446744073709551616 }} {{ 2**64 == 2.0**64 }} {{ (10**300) * 1.0 }} {% if 2**70 %}t{% endif %} {{ 2**70 - 2**70 }} {{ (2**70 - 2**70) is integer }} {{ 0 ** (2**70) }} {{ 1 ** (2**70) }} {{ (-1) ** (2**70 + 1) }}")
case("big_ints_filters", "{{ [2**70, 5, -(2**80)]|sort }} {{ [2**70, 5]|max }} {{ (-(2**70))|abs }} {{ (2**70) is odd }} {{ (2**70 + 1) is odd }} {{ (2**70) is integer }} {{ (2**70) is number }} {{ (2**70)|string }} {{ (2**70)|tojson }} {{ [2**70] }} {{ 2**70 ~ '' }} {{ (2**70)|float }} {{ (2**70)|round }} {{ (2**64)|filesizeformat }} {{ [2**70, 1]|sum }}")
case("big_ints_conversions", "{{ '%d %x %X %o %+d' % (2**70, 2**70, 2**70 + 10, 2**70, -(2**70)) }} {{ '99999999999999999999'|int }} {{ '-99999999999999999999'|int }} {{ 1e30|int }} {{ (2**70)|int }} {{ '0x10000000000000000'|int(0, 16) }}")
case("undefined_lenient", "[{{ missing }}][{{ data.nope }}][{{ missing | length }}][{% for x in missing %}x{% endfor %}][{% if missing %}y{% else %}n{% endif %}][{{ options.nope is defined }}]")
case("methods", "{{ s.upper() }} {{ s.lower() }} {{ s.split() }} {{ 'a,b'.split(',') }} {{ s.startswith('He') }} {{ s.endswith(('x', 'ld')) }} {{ s.replace('l', 'L') }} {{ '  x '.strip() }} {{ '{} and {}'.format(1, 'b') }} {{ nested.get('a') }} {{ nested.get('z', 0) }} {{ nested.keys() | list }} {{ s.count('l') }} {{ s.find('W') }} {{ 'hi there'.title() }} {{ 'ab'.capitalize() }}")
case("dict_items_loop", "{% for k, v in nested.items() %}{{ k }}={{ v }};{% endfor %}")
case("percent_format", "{{ '%s-%d' % ('a', 3) }} {{ '%.2f' % 3.14159 }} {{ '%5s|%-5s|' % ('x', 'y') }} {{ '%03d' % 7 }} {{ '%s' % none }} {{ '%(a)s' % {'a': 1} }} {{ '100%%' % () }}")

# ---- statements
case("if_elif", "{% for i in [1, 2, 3, 4] %}{% if i == 1 %}one{% elif i == 2 %}two{% elif i == 3 %}three{% else %}many{% endif %} {% endfor %}")
case("for_loop_vars", "{% for x in items %}{{ loop.index }}/{{ loop.index0 }}/{{ loop.revindex }}/{{ loop.revindex0 }}/{{ loop.first }}/{{ loop.last }}/{{ loop.length }}/{{ loop.depth }}|{% endfor %}")
case("for_prev_next", "{% for x in items %}[{{ loop.previtem }}<{{ x }}>{{ loop.nextitem }}]{% endfor %}")
case("for_cycle_changed", "{% for w in ['a', 'a', 'b', 'b', 'a'] %}{{ loop.cycle('odd', 'even') }}{% if loop.changed(w) %}*{{ w }}{% endif %} {% endfor %}")
case("for_else", "{% for x in [] %}x{% else %}empty{% endfor %} {% for x in missing %}x{% else %}none here{% endfor %}")
case("for_filter", "{% for x in range(10) if x is odd %}{{ x }}{{ ',' if not loop.last }}{% endfor %} ({{ loop is defined }})")
case("for_filter_lazy", "{% set ns = namespace(found=none) %}{% for s in sessions if ns.found is none %}{% set ns.found = s.project %}[{{ s.project }}]{% endfor %}{{ ns.found }}")
case("for_filter_lookahead", "{% set ns = namespace(n=0) %}{% for x in items if x > ns.n %}{% set ns.n = ns.n + 1 %}{{ x }}/{{ loop.length }}/{{ loop.last }} {% endfor %}")
case("for_filter_else", "{% for x in items if x > 5 %}{{ x }}{% else %}none above five{% endfor %}")
case("for_unpack", "{% for a, b in [[1, 2], [3, 4]] %}{{ a }}+{{ b }} {% endfor %}{% for (a, b) in [('x', 'y')] %}{{ a }}{{ b }}{% endfor %}")
case("for_dict", "{% for k in nested %}{{ k }}{% endfor %} {% for c in 'abc' %}{{ c }}.{% endfor %}")
case("for_nested", "{% for s in sessions %}{% for l in s.log %}{{ loop.index }}:{{ l }} {% endfor %}({{ loop.index }}){% endfor %}")
case("for_recursive", "{% for n in [{'v': 1, 'c': [{'v': 2, 'c': [{'v': 3, 'c': []}]}]}, {'v': 4, 'c': []}] recursive %}<{{ n.v }}@{{ loop.depth }}{{ loop(n.c) }}>{% endfor %}")
case("for_scope", "{% set x = 1 %}{% for i in [1, 2] %}{% set x = i * 10 %}{{ x }}{% endfor %} {{ x }}")
case("set", "{% set a = 1 %}{% set b, c = [2, 3] %}{{ a }}{{ b }}{{ c }}{% set d = a + b %} {{ d }}")
case("set_block", "{% set block %}Hi {{ s }}!{% endset %}[{{ block }}]{% set up | upper %}shout{% endset %}{{ up }}")
case("namespace", "{% set ns = namespace(count=0, found=false) %}{% for x in items %}{% set ns.count = ns.count + x %}{% if x == 2 %}{% set ns.found = true %}{% endif %}{% endfor %}{{ ns.count }} {{ ns.found }}")
case("with", "{% with a = 1, b = 'two' %}{{ a }} {{ b }}{% endwith %}[{{ a }}]{% with %}{% set inner = 5 %}{{ inner }}{% endwith %}[{{ inner }}]")
case("macro", "{% macro greet(name, greeting='Hello', punct='!') %}{{ greeting }}, {{ name }}{{ punct }}{% endmacro %}{{ greet('Ann') }} {{ greet('Bo', 'Hi') }} {{ greet(punct='?', name='Cy') }} {{ greet() }}")
case("macro_varargs", "{% macro m(a) %}{{ a }}|{{ varargs }}|{{ kwargs }}{% endmacro %}{{ m(1, 2, 3, x=4) }}")
case("macro_recursion", "{% macro count(n) %}{% if n > 0 %}{{ n }} {{ count(n - 1) }}{% endif %}{% endmacro %}{{ count(5) }}")
case("macro_scope", "{% set outer = 'o' %}{% macro m() %}{{ outer }}{{ late }}{% endmacro %}{% set late = 'L' %}{{ m() }}")
case("call_block", "{% macro box(title) %}<div>{{ title }}:{{ caller() }}</div>{% endmacro %}{% call box('T') %}inside {{ s }}{% endcall %}")
case("call_block_args", "{% macro rows(items) %}{% for i in items %}{{ caller(i, loop.index) }}{% endfor %}{% endmacro %}{% call(item, n) rows(['a', 'b']) %}[{{ n }}={{ item }}]{% endcall %}")
case("filter_block", "{% filter upper %}hello {{ s }}{% endfilter %} {% filter replace('a', 'o') | title %}banana man{% endfilter %}")
case("raw", "{% raw %}{{ not evaluated }} {% if %}{% endraw %}!")
case("comments", "a{# comment {{ x }} #}b{#- strip -#}  c")
case("whitespace", "a  {%- if true -%}  b  {%- endif -%}  c\n{{- ' d ' -}}\n e {%+ if true %}f{% endif +%} g")
case("whitespace_lines", "<ul>\n{% for x in items %}\n  <li>{{ x }}</li>\n{% endfor %}\n</ul>\n")
case("whitespace_trim_lines", "<ul>\n{%- for x in items %}\n  <li>{{ x }}</li>\n{%- endfor %}\n</ul>\n\n")
case("include", "A{% include 'part.html' %}B{% include 'missing.html' ignore missing %}C{% include ['nope.html', 'part.html'] %}",
     others={"part.html": "[{{ s }}{{ local }}]"})
case("include_sees_locals", "{% set local = '!' %}{% for i in [1] %}{% include 'part.html' %}{% endfor %}",
     others={"part.html": "[{{ s }}{{ local }}{{ i }}]"})
case("import_as", "{% import 'lib.html' as lib with context %}{{ lib.hello('x') }} {{ lib.version }} {{ lib.greeting }}",
     others={"lib.html": "{% set version = 2 %}{% set greeting = 'hi ' ~ clock %}{% macro hello(n) %}Hello {{ n }} at {{ clock }}{% endmacro %}ignored output"})
case("from_import", "{% from 'lib.html' import hello, version as v with context %}{{ hello('y') }} {{ v }}",
     others={"lib.html": "{% set version = 3 %}{% macro hello(n) %}Hi {{ n }} {{ s }}{% endmacro %}"})
case("import_macro_caller", "{% import 'lib.html' as lib with context %}{% call lib.wrap() %}body{% endcall %}",
     others={"lib.html": "{% macro wrap() %}<{{ caller() }}>{% endmacro %}"})

# ---- tests
case("tests_types", "{% for v in [1, 1.5, 'x', none, true, [1], {'a': 1}] %}{{ v is number }}{{ v is integer }}{{ v is float }}{{ v is string }}{{ v is none }}{{ v is boolean }}{{ v is sequence }}{{ v is mapping }}{{ v is iterable }}{{ v is true }}{{ v is false }} {% endfor %}")
case("tests_values", "{{ 3 is odd }} {{ 4 is even }} {{ 9 is divisibleby 3 }} {{ 9 is divisibleby(4) }} {{ 'abc' is lower }} {{ 'ABC' is upper }} {{ 'aB' is lower }} {{ n is defined }} {{ nope is undefined }} {{ none is none }} {{ 2 is in [1, 2] }} {{ 'x' is in 'xyz' }}")
case("tests_compare", "{{ 1 is eq 1 }} {{ 1 is equalto 2 }} {{ 1 is ne 2 }} {{ 1 is lt 2 }} {{ 2 is le 2 }} {{ 3 is gt 2 }} {{ 3 is ge 4 }} {{ 3 is greaterthan 2 }} {{ 1 is lessthan 2 }}")
case("tests_misc", "{{ 'upper' is filter }} {{ 'nofilter' is filter }} {{ 'odd' is test }} {{ 'notatest' is test }} {{ range is callable }} {{ s is callable }} {{ none is sameas none }} {{ true is sameas true }} {{ html is escaped }} {{ html|e is escaped }} {{ n is not odd }} {{ items is not none }}")

# ---- filters
case("f_abs_round", "{{ -3|abs }} {{ -2.5|abs }} {{ 2.5|round }} {{ 3.5|round }} {{ 2.675|round(2) }} {{ 2.1|round(method='ceil') }} {{ 2.9|round(0, 'floor') }} {{ 5|round }} {{ 1234.5678|round(-2) }} {{ 0.5|round }} {{ -0.5|round }}")
case("f_int_float", "{{ '42'|int }} {{ '3.7'|int }} {{ 'x'|int }} {{ 'x'|int(7) }} {{ 3.9|int }} {{ '0x1A'|int(0, 16) }} {{ '1A'|int(base=16) }} {{ '2.5'|float }} {{ 'x'|float }} {{ 3|float }} {{ true|int }} {{ none|int }}")
case("f_default", "{{ missing|default('dflt') }} {{ e|default('empty') }} {{ e|default('empty', true) }} {{ none|default('n') }} {{ missing|d('d') }} {{ missing|default }}|{{ n|default(1) }}")
case("f_case", "{{ s|upper }} {{ s|lower }} {{ 'hello WORLD'|title }} {{ 'hello WORLD'|capitalize }} {{ \"they're bill's-friends (ok)\"|title }}")
case("f_length", "{{ items|length }} {{ s|length }} {{ nested|length }} {{ items|count }} {{ 'héllo'|length }} {{ sessions|length }}")
case("f_join", "{{ items|join }} {{ items|join(', ') }} {{ sessions|join('/', attribute='agent') }} {{ [1, none, 'x']|join('-') }}")
case("f_replace_trim", "{{ s|replace('o', '0') }} {{ s|replace('l', 'L', 2) }} {{ '  pad  '|trim }}|{{ 'xxhixx'|trim('x') }} {{ 'abc'|replace('', '-') }}")
case("f_truncate", "{{ 'The quick brown fox jumps over the lazy dog'|truncate(20) }}|{{ 'The quick brown fox jumps'|truncate(10, true) }}|{{ 'short'|truncate(3, leeway=0) }}|{{ 'The quick brown fox'|truncate(15, end='>') }}|{{ 'hello world'|truncate(9, leeway=3) }}")
case("f_format", "{{ '%s is %d'|format('n', 3) }} {{ '%(a)s/%(b)s'|format(a=1, b=2) }} {{ '%.1f%%'|format(12.345) }}")
case("f_first_last", "{{ items|first }} {{ items|last }} {{ 'abc'|first }} {{ 'abc'|last }} [{{ []|first }}] {{ nested|first }}")
case("f_list", "{{ 'abc'|list }} {{ nested|list }} {{ range(3)|list }} {{ items|list }}")
case("f_sort", "{{ items|sort }} {{ items|sort(reverse=true) }} {{ words|sort }} {{ words|sort(case_sensitive=true) }} {{ sessions|sort(attribute='since_mins', reverse=true)|map(attribute='agent')|join(',') }} {{ sessions|sort(attribute='status,agent')|map(attribute='agent')|join(',') }}")
case("f_map", "{{ sessions|map(attribute='project')|list }} {{ words|map('upper')|join }} {{ [1.26, 2.71]|map('round', 1)|list }} {{ sessions|map(attribute='host', default='local')|list }}")
case("f_select", "{{ range(10)|select('odd')|list }} {{ range(10)|reject('odd')|list }} {{ [0, 1, '', 'x', none]|select|list }} {{ range(10)|select('divisibleby', 3)|list }} {{ [1, 5, 9]|select('gt', 4)|list }}")
case("f_selectattr", "{{ sessions|selectattr('project')|map(attribute='agent')|list }} {{ sessions|rejectattr('project')|map(attribute='agent')|list }} {{ sessions|selectattr('status', 'equalto', 'working')|map(attribute='agent')|join }} {{ sessions|selectattr('since_mins', 'gt', 10)|list|length }}")
case("f_batch", "{% for row in range(7)|batch(3) %}{{ row }}{% endfor %} {% for row in range(5)|batch(2, 'x') %}{{ row }}{% endfor %}")
case("f_slice", "{% for col in range(7)|slice(3) %}{{ col }}{% endfor %} {% for col in range(5)|slice(3, 0) %}{{ col }}{% endfor %}")
case("f_escape_safe", "{{ html|e }} {{ html|escape }} {{ html|safe }} {{ '<i>'|safe|e }} {{ '<i>'|forceescape }} {{ 5|e }}")
case("f_wordcount", "{{ s|wordcount }} {{ 'one, two; three-four_five'|wordcount }} {{ ''|wordcount }}")
case("f_min_max_sum", "{{ items|min }} {{ items|max }} {{ words|min }} {{ words|max(case_sensitive=true) }} {{ items|sum }} {{ sessions|sum(attribute='since_mins') }} {{ [1.5, 2]|sum(start=10) }} {{ sessions|max(attribute='since_mins')|attr_dummy if false else (sessions|max(attribute='since_mins')).agent }} [{{ []|max }}]")
case("f_unique", "{{ [1, 2, 1, 3, 2]|unique|list }} {{ ['a', 'A', 'b']|unique|list }} {{ ['a', 'A', 'b']|unique(case_sensitive=true)|list }} {{ sessions|unique(attribute='host')|map(attribute='agent')|list }}")
case("f_dictsort_items", "{{ nested|dictsort }} {{ nested|dictsort(true) }} {{ nested|dictsort(by='value') }} {{ nested|dictsort(reverse=true) }} {{ nested|items|list }} {{ missing|items|list }}")
case("f_tojson", "{{ nested|tojson }} {{ [1, 'a<b>&\\'', none, true, 1.5]|tojson }} {{ {'é': 'ü', 'k': [1, {'z': 0}]}|tojson }} {{ {'b': 1, 'a': [1, 2]}|tojson(indent=2) }}")
case("f_indent", "{{ 'a\\nb\\n\\nc'|indent }}|{{ 'a\\nb'|indent(2, true) }}|{{ 'a\\n\\nb'|indent(2, blank=true) }}|{{ 'x\\ny'|indent('> ') }}")
case("f_center", "[{{ 'ab'|center(7) }}][{{ 'abc'|center(8) }}][{{ 'abcdef'|center(3) }}][{{ 'x'|center }}]")
case("f_striptags", "{{ '<p>Hello <b>world</b>!</p>  <!-- c -->  &amp; more'|striptags }}|{{ '<a href=\"x\">link</a>\\n\\ttext'|striptags }}")
case("f_reverse", "{{ 'abc'|reverse }} {{ items|reverse|list }} {{ nested|reverse|list }}")
case("f_string", "{{ 1|string ~ 2 }} {{ none|string }} {{ [1]|string }} {{ true|string|length }}")
case("f_groupby", "{% for g in sessions|groupby('host') %}[{{ g.grouper }}:{{ g.list|map(attribute='agent')|join(',') }}]{% endfor %} {% for key, group in [{'k': 'b'}, {'k': 'a'}, {'k': 'b'}]|groupby('k') %}{{ key }}{{ group|length }}{% endfor %}")
case("f_map_path", "{{ sessions|map(attribute='log.0')|list }}")
case("f_attr", "[{{ nested|attr('a') }}] [{{ s|attr('x') }}] [{{ none|attr('x') }}] [{{ sessions[0]|attr('title') }}]")
case("m_pad", "{{ 'ab'.ljust(5, '-') }}|{{ 'ab'.rjust(5) }}|{{ 'ab'.center(5, '*') }}|{{ 'ab'.center(6) }}|{{ 'é'.ljust(3, '·') }}|{{ 'abc'.rjust(-2) }}|{{ s.center(3) }}")
case("m_zfill", "{{ '-42'.zfill(6) }} {{ '42'.zfill(5) }} {{ '+'.zfill(3) }} {{ '+7'.zfill(3) }} {{ 'ab'.zfill(1) }} {{ ''.zfill(2) }}")
case("m_splitlines", "{{ 'a\\nb\\r\\nc\\rd\\x0be\\x0cf'.splitlines() }} {{ 'a\\nb\\n'.splitlines(true) }} {{ 'a\\r\\n\\nb'.splitlines(keepends=true) }} {{ ''.splitlines() }} {{ '\\n'.splitlines() }} {{ 'x\u2028y'.splitlines()|length }}")
case("err_ljust_fill", "{{ 'ab'.ljust(5, '--') }}")
case("err_wordwrap_zero", "{{ 'a b'|wordwrap(0) }}")
case("f_filesizeformat", "{{ 100|filesizeformat }} {{ 1|filesizeformat }} {{ 1500|filesizeformat }} {{ 1048576|filesizeformat(true) }} {{ 3000000000|filesizeformat }}")
case("f_urlencode", "{{ 'a b/c?d=é'|urlencode }} {{ {'a': 1, 'b': 'x y'}|urlencode }}")
case("f_xmlattr", "<div{{ {'class': 'a b', 'id': none, 'data-x': '<\">'}|xmlattr }}></div><p{{ {'x': 1}|xmlattr(false) }}>")
case("f_wordwrap", "{{ 'The quick brown fox jumps over the lazy dog'|wordwrap(10) }}|{{ 'aaaaaaaaaaaa bb'|wordwrap(5) }}|{{ 'one two three'|wordwrap(7, wrapstring='<br>') }}")
case("f_pprint", "{{ [1, 'a']|pprint }} {{ 'x'|pprint }}")
case("globals", "{{ range(3)|list }} {{ range(1, 10, 3)|list }} {{ range(5, 0, -2)|list }} {{ dict(a=1, b=2) }} {% set c = cycler('x', 'y') %}{{ c.next() }}{{ c.next() }}{{ c.next() }}{{ c.current }} {% set j = joiner('|') %}{% for i in items %}{{ j() }}{{ i }}{% endfor %}")

# ---- face-like templates
KIT = """{%- set version = 1 -%}
{%- set LOOKS = {'dark': {'bg': '#0b0d10', 'text': '#f2f4f7', 'text2': '#9aa4b2', 'surface': '#161a20', 'radius': 20},
                 'light': {'bg': '#f5f6f8', 'text': '#11151a', 'text2': '#4a5566', 'surface': '#ffffff', 'radius': 20}} -%}
{%- set appearance = options.appearance | default('dark') -%}
{%- if appearance == 'light' or (appearance == 'auto' and data.sun and data.sun.is_day) -%}
  {%- set mode = 'light' -%}
{%- else -%}
  {%- set mode = 'dark' -%}
{%- endif -%}
{%- set t = LOOKS[mode] -%}
{%- set ACCENTS = {'blue': '#3b82f6', 'green': '#22c55e', 'teal': '#14b8a6'} -%}
{%- set accent = ACCENTS[options.accent] if options.accent in ACCENTS else ACCENTS.blue -%}
{%- set status = {'needs-you': '#f97316', 'working': accent, 'done': '#22c55e', 'idle': '#6b7280'} -%}
{%- set STATUS_NAME = {'needs-you': 'Needs you', 'working': 'Working', 'done': 'Done', 'idle': 'Idle'} -%}
{%- macro clock(size, weight=none, color=none, period=none) -%}
<span style="font-size:{{ size }}px;font-weight:{{ weight or 600 }};color:{{ color or t.text }}">{{ clock }}</span>
{%- if clock_period %}<span style="font-size:{{ (size * 0.3)|round|int }}px;color:{{ t.text2 }}">{{ period or clock_period }}</span>{% endif -%}
{%- endmacro -%}
{%- macro status_mark(st, size) -%}
<i class="mark {{ st }}" style="width:{{ size }}px;color:{{ status[st] | default('#888') }}"></i>
{%- endmacro -%}
{%- macro attribution(mark=false, size=18, color=none) -%}
{%- if data.weather -%}
<span style="font-size:{{ size }}px;color:{{ color or t.text2 }}">Weather data by Open-Meteo.com{% if data.weather.city %} · {{ data.weather.city }}{% endif %}</span>
{%- endif -%}
{%- endmacro -%}"""

FACE = """{% import "kit/v1.html" as kit with context %}
{%- set w = data.weather -%}
<div class="face" style="background:{{ kit.t.bg }};color:{{ kit.t.text }}">
  <div class="top">{{ kit.clock(168) }}
  {%- if w %}
    <div class="weather">{{ w.temp }}°{{ w.unit }} {{ kit.attribution() }}</div>
    {%- for h in w.hourly[:4] %}<span>{{ h.time }} {{ h.temp }}</span>{% endfor %}
  {%- else %}
    <div class="weather none">No weather</div>
  {%- endif %}
  </div>
  <div class="sessions">
  {%- for s in sessions[:5] %}
    <div class="row{{ ' urgent' if s.status == 'needs-you' }}" style="border-color:{{ kit.status[s.status] }}">
      {{ kit.status_mark(s.status, 28) }}<b>{{ s.project or "Untitled" }}</b> {{ kit.STATUS_NAME[s.status] }}
      <span>{{ s.title|truncate(12) }}</span> <em>{{ loop.index }}/{{ loop.length }}</em>
      {%- if s.log %} <small>{{ s.log|last }}</small>{% endif %}
    </div>
  {%- else %}
    <div class="empty">No agents running</div>
  {%- endfor %}
  {%- if sessions|length > 5 %}<div>+{{ sessions|length - 5 }} more</div>{% endif %}
  </div>
  <footer>{{ kit.version }} {{ kit.mode }} {{ kit.accent }} {{ (data.calendar.today if data.calendar else [])|length }}</footer>
</div>
"""
case("face_full", FACE, others={"kit/v1.html": KIT})
case("face_empty", FACE, ctx={"clock": "9:05", "clock_period": "", "options": {}, "data": {}, "sessions": []},
     others={"kit/v1.html": KIT})
case("face_light", FACE, ctx={"clock": "13:00", "clock_period": "PM", "options": {"appearance": "auto", "accent": "teal"},
                              "data": {"sun": {"is_day": True}}, "sessions": SESSIONS * 3},
     others={"kit/v1.html": KIT})

# ---- corners
case("numbers_print", "{{ 0.1 * 3 }} {{ 1e-7 }} {{ 123456789012345678.0 }} {{ 2 ** 63 }} {{ 10 // 3 * 2 }} {{ -7.5 // 2 }} {{ 'abc' ~ 1.50 }} {{ 1 if 0 }}| {{ 3 / 1 }} {{ 1_000 }}")
case("string_escapes", "{{ '\\u00e9\\x41' }} {{ 'a\\\\b' }} {{ 'multi' 'part' }}")
case("unicode_case", "{{ 'mié éé ñ'|upper }} {{ 'ÀÉÎ ΑΒΓ АБВ'|lower }} {{ 'élan vital'|title }} {{ 'über'|capitalize }} {{ 'straße'|upper }} {{ 'ΣΊΣΥΦΟΣ'|lower }}")
case("macro_in_loop_closure", "{% for i in [1, 2] %}{% macro show() %}[{{ i }}]{% endmacro %}{{ show() }}{% endfor %}")
case("nested_macro", "{% macro outer(x) %}{% macro inner(y) %}{{ x }}{{ y }}{% endmacro %}{{ inner(2) }}{% endmacro %}{{ outer(1) }}")
case("caller_optional", "{% macro m() %}{% if caller %}{{ caller() }}{% else %}none{% endif %}{% endmacro %}{{ m() }} {% call m() %}given{% endcall %}")
case("missing_key_of_module_map", "{% import 'lib.html' as lib with context %}[{{ lib.colors['nope'] }}][{{ lib.colors.red }}][{{ lib.nothing }}]",
     others={"lib.html": "{% set colors = {'red': '#f00'} %}"})
case("none_compare", "{{ none == none }} {{ none != 0 }} {{ [] == [] }} {{ {'a': 1} == {'a': 1} }} {{ 'a' == 'a' }} {{ 1 == true }}")
case("loop_changed_args", "{% for a, b in [[1, 1], [1, 2], [1, 2]] %}{{ loop.changed(a, b) }} {% endfor %}")
case("sorted_loop", "{% for a in items|sort %}{{ loop.index }}{{ a }}{% endfor %} {{ range(3)|join(',') }} {{ items[1:]|sum }}")
case("dict_literal_order", "{{ {'b': 1, 'a': 2, 'b': 3} }} {{ {1: 'x', 'k': none}|length }}")
case("whitespace_raw_strip", "a {%- raw -%}  {{ x }}  {%- endraw -%} b")
case("set_in_if_leaks", "{% if true %}{% set y = 5 %}{% endif %}{{ y }}")
case("include_without_context", "{% set local = 1 %}{% include 'p.html' without context %}", others={"p.html": "[{{ local }}{{ s }}]"})
# A face's parts import the kit its main template imported: the second import must give what running the kit
# again gives, whatever changed between the two.
KIT = ("{% set stamp = 'at ' ~ clock %}{% set look = {'bg': '#000', 'fg': s ~ '!'} %}"
       "{% macro c(x=1) %}{{ clock }}/{{ x }}/{{ look.fg }}{% endmacro %}")
case("import_again_from_a_part",
     "{% import 'kit.html' as kit with context %}{% import 'parts.html' as parts with context %}"
     "{{ kit.stamp }} {{ kit.c(2) }} {{ parts.row() }} {{ kit.look.bg }}",
     others={"kit.html": KIT, "parts.html": "{% import 'kit.html' as kit with context %}"
                                            "{% macro row() %}[{{ kit.stamp }} {{ kit.c(3) }}]{% endmacro %}"})
case("import_again_after_a_set",
     "{% import 'kit.html' as a with context %}{% set clock = 'later' %}{% import 'kit.html' as b with context %}"
     "{% from 'kit.html' import stamp with context %}{{ a.stamp }}|{{ b.stamp }}|{{ stamp }}",
     others={"kit.html": KIT})
case("import_again_in_a_loop",
     "{% for clock in ['x', 'y'] %}{% import 'kit.html' as k with context %}{{ k.stamp }} {% endfor %}",
     others={"kit.html": KIT})
case("import_again_keeps_namespaces_apart",
     "{% import 'kit.html' as a with context %}{% import 'parts.html' as parts with context %}"
     "{{ a.bump() }}{{ a.bump() }}{{ parts.bump() }}",
     others={"kit.html": "{% set ns = namespace(n=0) %}{% macro bump() %}{% set ns.n = ns.n + 1 %}{{ ns.n }}{% endmacro %}",
             "parts.html": "{% import 'kit.html' as kit with context %}{% macro bump() %}{{ kit.bump() }}{% endmacro %}"})
case("err_unpack", "{% for a, b in [1, 2] %}{% endfor %}")
case("err_undefined_item", "{{ missing['x'] }}")
case("err_none_attr_item", "{{ none + 1 }}")

# ---- round two: scoping, wrapping, formatting, str methods, case, macros, calls
case("loop_scope_set", "{% set x = 1 %}{% for i in [1, 2] %}{% set x = x + i %}{{ x }}{% endfor %}|{{ x }}")
case("loop_scope_nested", "{% set x = 0 %}{% for i in [1, 2] %}{% for j in [10, 20] %}{% set x = x + j %}{{ x }},{% endfor %}{% set x = x + i %}[{{ x }}]{% endfor %}{{ x }}")
case("loop_scope_first_pass_reads_outer", "{% set x = 5 %}{% for i in range(3) %}{{ x }}{% set x = i %}{{ x }};{% endfor %}{{ x }}")
case("loop_scope_namespace", "{% set ns = namespace(t=0) %}{% for i in [1, 2, 3] %}{% set ns.t = ns.t + i %}{% endfor %}{{ ns.t }}")
case("loop_scope_unset_outer", "{% for i in [1, 2] %}{% if i == 2 %}{{ y is defined }}{% endif %}{% set y = i %}{% endfor %}{{ y is defined }}")
case("loop_scope_recursive", "{% for n in [{'v': 1, 'c': [{'v': 2, 'c': []}]}] recursive %}{% set d = n.v * 10 %}{{ d }}{{ loop(n.c) }}{{ d }}{% endfor %}")
case("loop_scope_rebinds_target", "{% for a, b in [[1, 2], [3, 4]] %}{{ a }}{{ b }}{{ c is defined }}{% set a = 9 %}{% set c = a %}{{ a }}{{ c }};{% endfor %}")
case("loop_scope_kept_by_macro", "{% for i in [1, 2, 3] %}{% set j = i * 10 %}{% macro m() %}{{ i }}{{ j }}{% endmacro %}{% set k = m %}{{ k() }}{{ loop.index }};{% endfor %}")
case("loop_scope_filtered_tuple_target", "{% for a, b in [[1, 2], [3, 4], [5, 6]] if a > 1 %}{{ a }}{{ b }}{{ loop.length }}{% set z = a %}{% endfor %}{{ z is defined }}")
case("loop_over_range_and_tuple", "{% for i in range(2, 5) %}{{ i }}{{ loop.last }}{% endfor %}{% for t in (1, 'x') %}{{ t }}{{ loop.revindex }}{% endfor %}{% for c in [] %}no{% else %}empty{% endfor %}")
case("loop_cycle_counts", "{% for i in range(7) %}{{ loop.cycle('a') }}{{ loop.cycle('x', 'y', 'z') }}{{ loop.cycle(1, 2, 3, 4) }}{{ loop.cycle(*'pqrst') }};{% endfor %}")
case("loop_scope_rebinds_single_target", "{% for x in [1, 2, 3] %}{{ x }}{% set x = x * 10 %}{{ x }}{% set y = x %};{% endfor %}{{ x is defined }}{% for x in [[1, 2]] %}{{ x }}{% endfor %}")
case("with_scope", "{% set x = 1 %}{% with %}{% set x = 2 %}{{ x }}{% endwith %}{{ x }}{% with y = x + 1 %}{% set x = y %}{{ x }}{% endwith %}{{ x }}")
case("macro_scope", "{% set x = 1 %}{% macro m() %}{% set x = x + 1 %}{{ x }}{% endmacro %}{{ m() }}{{ m() }}{{ x }}")
case("call_scope", "{% set x = 1 %}{% macro w() %}[{{ caller() }}]{% endmacro %}{% call w() %}{% set x = 7 %}{{ x }}{% endcall %}{{ x }}")
case("if_scope", "{% set x = 1 %}{% if true %}{% set x = 2 %}{% endif %}{{ x }}")
case("wordwrap_hyphens", "{{ 'state-of-the-art dashboards are well-known'|wordwrap(10) }}")
case("wordwrap_hyphens_wrapstring", "{{ 'state-of-the-art dashboards are well-known'|wordwrap(10, wrapstring='<br>') }}")
case("wordwrap_no_hyphens", "{{ 'state-of-the-art dashboards are well-known'|wordwrap(10, break_on_hyphens=false) }}")
case("wordwrap_long", "{{ ('a' * 25)|wordwrap(10) }}|{{ ('a' * 25)|wordwrap(10, false) }}|{{ 'x ' ~ 'b' * 12 ~ ' y'|wordwrap(5) }}")
case("wordwrap_long_hyphen", "{{ 'abc-defghijklmnop-qrs'|wordwrap(8) }}|{{ '---abcdefghijk'|wordwrap(5) }}|{{ 'a--b c---d e -- f'|wordwrap(3) }}")
case("wordwrap_paragraphs", "{{ 'one two three\nfour five\n\nsix seven eight nine'|wordwrap(9) }}|{{ 'a\r\nb\rc  d\t e'|wordwrap(3) }}")
case("wordwrap_spaces", "{{ '  lead   and   trail  '|wordwrap(6) }}|{{ 'über-große Straßen-Bahn schön'|wordwrap(7) }}|{{ 'x1-y2 ab-12 12-ab'|wordwrap(4) }}")
case("wordwrap_emdash", "{{ 'word--word and--so on, right!--ok'|wordwrap(6) }}")
case("percent_full", "{{ '%c|%c|%u|%*d|%-*d|%.*f' % (65, 'é', 5, 4, 3, -4, 3, 2, 3.14159) }} {{ '%#o %#x %#X %#.3o %+05d % d %.3d %-5d|' % (8, 255, 255, 8, 3, 3, 5, 3) }}")
case("percent_floats", "{{ '%e %E %g %G %#g %F %05.1f %+.2e %10.3f|' % (1e10, 1e-10, 1e-5, 1e20, 1.0, 1.5, -2.5, 12345.678, 3.14159) }}")
case("percent_strings", "{{ '%r %a %5.2s| %-6s| %05s|' % ('it', 'é', 'abc', 'x', 'y') }} {{ '%(a)s %(a)r %(b)05d' % {'a': 'x', 'b': 3} }} {{ '%s' % [1, 2] }} {{ 'x' % [] }} {{ '%s' % (items,) }}")
case("percent_big", "{{ '%d %x %o %i' % (big, big, big, 2.9) }} {{ '%d' % 1e30 }} {{ '%.0f' % 0.5 }} {{ '%s|%r' % (none, missing) }}")
case("format_filter_full", "{{ '%c%s'|format(72, 'i') }} {{ '%(x)s-%(y)d'|format(x='a', y=2) }} {{ '%#o'|format(8) }} {{ '%u'|format(7) }}")
case("str_methods_split", "{{ 'a.b.c'.rsplit('.', 1) }} {{ 'a b  c'.rsplit() }} {{ ' a b '.rsplit(None, 1) }} {{ 'a.b.c'.partition('.') }} {{ 'a.b.c'.rpartition('.') }} {{ 'abc'.partition('x') }} {{ 'abc'.rpartition('x') }} {{ 'l1\nl2\r\nl3'.splitlines() }} {{ 'l1\nl2\n'.splitlines(true) }}")
case("str_methods_find", "{{ 'abcabc'.rfind('b') }} {{ 'abcabc'.index('c') }} {{ 'abcabc'.rindex('a') }} {{ 'abcabc'.find('c', 3) }} {{ 'abcabc'.find('c', 3, 4) }} {{ 'abcabc'.count('b', 2) }} {{ 'héllo'.find('l') }} {{ 'héllo'.rfind('l', -2) }}")
case("str_methods_case", "{{ 'Hello World'.swapcase() }} {{ 'Straße'.casefold() }} {{ 'ǅungla'.swapcase() }} {{ 'hello world'.title() }} {{ \"they're bill's\".title() }} {{ 'ab1cd'.title() }} {{ 'ßa'.title() }} {{ 'ßa'.capitalize() }} {{ 'ΣΑΣ'.lower() }} {{ 'ΣΑΣ ΟΣ'.title() }}")
case("str_methods_affix", "{{ 'prefix-body'.removeprefix('prefix-') }} {{ 'body.txt'.removesuffix('.txt') }} {{ 'x'.removeprefix('y') }} {{ 'a\tb\tc'.expandtabs() }}|{{ 'a\tbc\td'.expandtabs(4) }}|{{ 'ab\n\tc'.expandtabs(2) }}")
case("str_methods_pad", "{{ 'ab'.center(7, '*') }} {{ 'ab'.ljust(5, '.') }}| {{ 'ab'.rjust(5) }} {{ '42'.zfill(5) }} {{ '-42'.zfill(5) }} {{ '+x'.zfill(4) }}")
case("str_methods_tests", "{{ 'abc'.isalpha() }} {{ 'a1'.isalnum() }} {{ '12'.isdecimal() }} {{ '²'.isdigit() }} {{ '½'.isnumeric() }} {{ 'ab'.isidentifier() }} {{ '1a'.isidentifier() }} {{ ' \t'.isspace() }} {{ 'Ab Cd'.istitle() }} {{ 'ab'.isascii() }} {{ 'é'.isascii() }} {{ 'ab\x07'.isprintable() }} {{ 'ÉA'.isupper() }} {{ 'éa'.islower() }}")
case("str_methods_misc", "{{ '-'.join(['a', 'b']) }} {{ 'a,b,,c'.split(',', 2) }} {{ 'xxhixx'.strip('x') }} {{ 'Abc'.startswith('b', 1) }} {{ 'Abc'.endswith('b', 0, 2) }} {{ 'a{0}b{x}'.format(1, x=2) }} {{ 'aaa'.replace('a', 'b', 2) }}")
case("case_filters_unicode", "{{ 'ß'|upper }} {{ 'ß'|title }} {{ 'ß straße'|capitalize }} {{ 'ŉ'|upper }} {{ 'ﬁsh'|title }} {{ 'ǆ'|capitalize }} {{ 'ΐ'|upper }} {{ 'İ'|lower|length }} {{ 'ΟΔΟΣ'|lower }} {{ 'ԱԲ'|lower }} {{ 'ꭰ'|upper }} {{ 'აბ'|upper }} {{ 'ΣΑΣ'|title }}")
case("macro_attributes", "{% macro m(a, b=2) %}{{ varargs }}{{ kwargs }}{% endmacro %}{% macro c() %}{{ caller() }}{% endmacro %}{% macro plain(x) %}{% endmacro %}{{ m.name }}|{{ m.arguments|join(',') }}|{{ m.catch_kwargs }}|{{ m.catch_varargs }}|{{ m.caller }}|{{ c.caller }}|{{ plain.catch_kwargs }}|{{ plain.arguments }}")
case("macro_attributes_import", "{% import 'lib.html' as lib %}{{ lib.hello.name }} {{ lib.hello.arguments }}", others={"lib.html": "{% macro hello(n, greeting='hi') %}{{ greeting }} {{ n }}{% endmacro %}"})
case("call_star_args", "{% macro m(a, b=2, c=3) %}{{ a }}-{{ b }}-{{ c }}{% endmacro %}{{ m(*[1, 5]) }} {{ m(**{'a': 7, 'c': 9}) }} {{ m(0, *items[:1], c=4) }} {{ m(*(1,), **{'b': 8}) }}")
case("call_star_varargs", "{% macro m() %}{{ varargs }}|{{ kwargs|dictsort }}{% endmacro %}{{ m(*items, **nested) }} {{ m(1, *[2, 3]) }}")
case("call_star_builtin", "{{ range(*[1, 4]) | list }} {{ dict(**nested) | dictsort }} {{ '{}-{}'.format(*items) }} {{ 'a-b-c'.split(*['-', 1]) }} {{ items|join(*[',']) }}")
case("range_print", "{{ range(3) }} {{ range(1, 5) }} {{ range(0, 10, 3) }} {{ range(5, 0, -2) }} {{ [range(2)] }} {{ range(3)|list }} {{ range(3)|length }} {{ range(3)[1] }}")
case("striptags_unclosed", "{{ ('<!--' * 5 ~ 'x <b>y</b> z')|striptags }}|{{ ('<' * 5 ~ 'x')|striptags }}|{{ 'a <!-- b --> c <!-- d'|striptags }}|{{ 'a <b x>c< d'|striptags }}")
case("range_slices", "{{ range(10)[2:5] }} {{ range(10)[::2] }} {{ range(10)[::-1] }} {{ range(0, 10, 3)[::-1] }} {{ range(5)[10:] }} {{ range(1, 20, 4)[1:-1:2] }} {{ range(5, 0, -1)[1:3] }} {{ range(10)[-3:] }} {{ range(10)[2:5]|list }} {{ range(10)[2:5]|length }} {{ range(10)[::3][1:] }} {{ [range(4)[1:]] }}")
case("striptags_entities", "{{ 'caf&eacute; &hellip; &rarr; &Ccedil;&#231;&#xE7;'|striptags }}|{{ '&notit; &amp &ampx &lt3 &AMP; &nbsp;x'|striptags }}|{{ '&#128; &#x9F; &#0; &#13; &#xD800; &#1114112; &#99999999999; &#1;x &#xFFFE;y'|striptags }}|{{ '&#; &#x; &; & ; &nosuchname; &unknown &frac12 &fjlig; &NotNestedGreaterGreater;'|striptags }}|{{ '<b>&lt;tag&gt;</b> &quot;q&quot; &apos;a&apos;'|striptags }}")
case("unicode_whitespace", "{{ 'a\u3000b\x1cc\x85d\u2028e\xa0f g'.split() }} {{ '\u2003 a b \u2003'.split(None, 1) }} {{ ' a b  c  '.split(None, 1) }} {{ '  a b  c \u3000'.rsplit(None, 1) }} {{ 'x\u3000y'.rsplit() }} {{ '\u3000 pad \xa0'.strip()|length }} {{ '\u2002x\u2002'.lstrip()|length }} {{ '\u2002x\u2002'.rstrip()|length }} {{ '\u3000 trim\x1f'|trim }}| {{ '<p>a\u3000\u3000b</p>'|striptags }} {{ '\u3000 42 \u2002'|int }} {{ '\xa01.5\u3000'|float }} {{ 'xéxy'.strip('xé') }}")
case("string_repr_unicode", "{{ ['\u2003', '\x85', '\xa0', 'é', '\U0001F600', '\u200b', '\ue000', '\u2028', 'a\x7fb', '\U000e0001'] }}")
case("import_module_names", "{% import 'lib.html' as lib %}{{ lib.a }} {{ lib.b }} {{ lib.c }} {{ lib.d }} {{ lib.twice }} {{ lib.m(1) }} {{ lib.n is defined }} {% from 'lib.html' import a as x, m %}{{ x }}{{ m(2) }}", others={"lib.html": "{% set a, b = 1, 2 %}{% if true %}{% set c = 'c' %}{% else %}{% set n = 0 %}{% endif %}{% set twice = 1 %}{% set twice = twice + 1 %}{% set d %}block{% endset %}{% macro m(v) %}<{{ v }}>{% endmacro %}"})
case("truncate_edges", "{{ 'hello world foo'|truncate(11) }}|{{ 'hello world foo'|truncate(12, leeway=0) }}|{{ 'héllo wörld foo'|truncate(9, true, '…', 0) }}|{{ 'abc'|truncate(3, leeway=0) }}")

case("f_int_float_text", "{{ ['nan', ' NaN ', '-nan', 'Infinityx', '0x1p3', 'nan(1)', '1_0', '1__0', '_1', '1_', '+_1', '0x_1f', '0b101', '010', '+8', '- 8', '1e5', '1_0.5', '.5', '5.', '.', '0x10', '', '-0'] | map('int', 7) | join(',') }}|{{ '0x_1f'|int(0, 16) }} {{ '0x0x1'|int(0, 16) }} {{ '0X1F'|int(0, 0) }} {{ '0o17'|int(0, 0) }} {{ '010'|int(0, 0) }} {{ '0_0'|int(0, 0) }} {{ '0b12'|int(5, 2) }} {{ 'z_Z'|int(0, 36) }} {{ '12'|int(0, 50) }} {{ '0b1'|int(0, 16) }} {{ '99999999999999999999999'|int(0, 16) }} {{ '-0x8000000000000000'|int(0, 16) }}|{{ ['0x1p3', 'nan(1)', '1_0.5', 'infx', '1e', '.5e1', '+infinity', '-Infinity', 'NAN', '1e400', '-1e-400', '1_e5', '1e5_0', '1._5', '1.e2', '.e1', '1e+', '+.5', '-5.'] | map('float', 7) | join(',') }}|{{ ['nan']|map('float')|map('int', 3)|join }} {{ [0.0]|map('int', 3)|join }}")

# ---- Jinja2 errors: our engine must fail too
case("err_attr_of_undefined", "{{ data.nope.deeper }}")
case("err_call_undefined", "{{ nope() }}")
case("err_int_of_undefined", "{{ missing|int }}")
case("err_int_of_undefined_default", "{{ missing|int(5) }}")
case("err_float_of_undefined", "{{ data.nope|float }}")
case("err_big_int_too_long_to_print", "{{ 10**5000 }}")
case("err_big_int_to_float", "{{ (10**400) * 1.0 }}")
case("err_add_str_int", "{{ 'a' + 1 }}")
case("err_divide_zero", "{{ 1 / 0 }}")
case("err_unknown_filter", "{{ 1|nosuchfilter }}")
case("err_unknown_test", "{{ 1 is nosuchtest }}")
case("err_macro_too_many", "{% macro m(a) %}{{ a }}{% endmacro %}{{ m(1, 2) }}")
case("err_compare", "{{ 1 < 'a' }}")
case("err_length_int", "{{ 5|length }}")
case("err_percent_x_float", "{{ '%x' % 1.5 }}")
case("err_percent_c_long", "{{ '%c' % 'ab' }}")
case("err_percent_c_range", "{{ '%c' % 1114112 }}")
case("err_percent_unsupported", "{{ '%z' % 1 }}")
case("err_percent_star", "{{ '%*d' % ('a', 1) }}")
case("err_percent_leftover", "{{ 'hello' % 5 }}")
case("err_percent_tuple_leftover", "{{ '%s' % (1, 2) }}")
case("err_str_index_missing", "{{ 'abc'.index('z') }}")
case("err_star_args_not_iterable", "{% macro m(a) %}{% endmacro %}{{ m(*5) }}")
case("err_double_star_not_mapping", "{% macro m(a) %}{% endmacro %}{{ m(**[1]) }}")
case("err_wordwrap_width", "{{ 'a'|wordwrap(0) }}")
case("err_int_of_infinite_text", "{{ 'inf'|int(3) }}")
case("err_int_of_large_exponent_text", "{{ ' -1e400 '|int }}")
case("err_int_of_infinite_float", "{{ ['-inf']|map('float')|map('int', 3)|join }}")

# ---- template inheritance
BASE = ('<{% block title %}Title{% endblock %}|{% block body %}Body{% endblock %}|{{ x }}|'
        '{% for i in [1, 2] %}{% block item %}[{{ i }}]{% endblock %}{% endfor %}>')
case("extends_blocks", 'before{% extends "base.html" %}after{% set x = 5 %}{% block title %}t{{ super() }}{{ x }}{% endblock %}',
     others={"base.html": BASE})
case("extends_unscoped_loop_block", '{% extends "base.html" %}{% block item %}({{ i }}){% endblock %}', others={"base.html": BASE})
case("extends_scoped_block", '{% extends "base.html" %}{% block item %}({{ i }}){% endblock %}',
     others={"base.html": "{% for i in [1, 2] %}{% block item scoped %}[{{ i }}]{% endblock %}{% endfor %}"})
case("block_alone", "{% block a %}A{% endblock %}{{ self.a() }}{% block b scoped %}B{% endblock b %}")
case("block_nested_override", '{% extends "base.html" %}{% block inner %}i{% endblock %}',
     others={"base.html": "{% block outer %}O{% block inner %}I{% endblock %}o{% endblock %}"})
case("super_of_super", '{% extends "middle.html" %}{% block a %}C{{ super() }}{% endblock %}',
     others={"middle.html": '{% extends "base.html" %}{% block a %}M{{ super() }}{% endblock %}',
             "base.html": "{% block a %}B{% endblock %}"})
case("extends_variable", '{% extends layout %}{% block a %}c{% endblock %}',
     ctx={"layout": "base.html"}, others={"base.html": "P{% block a %}{% endblock %}"})
case("extends_in_untaken_if", '{% if false %}{% extends "base.html" %}{% endif %}{% block a %}A{% endblock %}',
     others={"base.html": "P{% block a %}{% endblock %}"})
case("extends_in_taken_if", '{% if true %}{% extends "base.html" %}{% endif %}{% block a %}A{% endblock %}',
     others={"base.html": "P{% block a %}{% endblock %}"})
case("extends_child_macro_and_set", '{% extends "base.html" %}{% macro m() %}M{% endmacro %}{% set y = 3 %}'
     '{% block a %}{{ m() }}{{ y }}{% endblock %}', others={"base.html": "{{ m() }}{{ y }}{% block a %}{% endblock %}"})
case("extends_base_set_seen_by_child_block", '{% extends "base.html" %}{% block a %}{{ z }}{% endblock %}',
     others={"base.html": "{% set z = 2 %}{% block a %}{% endblock %}"})
case("self_in_base", '{% extends "base.html" %}{% block a %}x{% endblock %}',
     others={"base.html": "{{ self.a() }}{% block a %}{% endblock %}"})
case("required_block_given", '{% extends "base.html" %}{% block a %}x{% endblock %}',
     others={"base.html": "[{% block a required %}{% endblock %}]"})
case("include_with_its_own_base", 'I{% include "page.html" %}',
     others={"page.html": '{% extends "base.html" %}{% block a %}p{% endblock %}', "base.html": "<{% block a %}{% endblock %}>"})
case("face_styles", '{% extends "layout.html" %}{% block card %}<b>{{ s.title }}</b>{% endblock %}',
     ctx={"sessions": SESSIONS},
     others={"layout.html": '{% for s in sessions %}<div class="{{ s.status }}">{% block card scoped %}{{ s.title }}'
                            '{% endblock %}</div>{% endfor %}'})
case("err_required_block_missing", '{% extends "base.html" %}', others={"base.html": "{% block a required %}{% endblock %}"})
case("err_required_block_with_content", "{% block a required %}x{% endblock %}")
case("err_extends_twice", '{% extends "base.html" %}{% extends "base.html" %}', others={"base.html": "x"})
case("err_block_twice", "{% block a %}1{% endblock %}{% block a %}2{% endblock %}")
case("err_endblock_other_name", "{% block a %}1{% endblock b %}")
case("err_extends_missing", '{% extends "nope.html" %}')
case("err_super_without_parent", '{% extends "base.html" %}', others={"base.html": "{% block a %}{{ super() }}{% endblock %}"})
case("err_super_outside_block", "{{ super() }}")

# ---- lookups, none, numbers and unpacking as Jinja2 has them
case("dot_call_is_the_method_first", "{{ foo.items() | list }} {{ foo['items'] }} {{ foo.get('items') }}",
     ctx={"foo": {"items": 42}})
case("filters_over_none", "{{ none | map('upper') | list }} {{ none | select | list }} {{ none | reject | list }} "
     "{{ none | selectattr('a') | list }} {{ none | rejectattr('a') | list }}")
case("number_literals", "{{ 0x1F }} {{ 0o17 }} {{ 0b101 }} {{ 1_000 }} {{ 1_000.5 }} {{ 12345678901234567890123 }} "
     "{{ 0xFF + 1 }} {{ 1e3 }} {{ 1_0e1_0 }}")
case("nested_unpacking", "{% for op, (a, b) in [('+', (1, 2)), ('-', (5, 3))] %}{{ a }}{{ op }}{{ b }} {% endfor %}"
     "{% with (a, b, (c,)) = (1, 2, (3,)) %}{{ a }}{{ b }}{{ c }}{% endwith %}"
     "{% set (x, (y, z)), w = ((1, (2, 3)), 4) %}{{ x }}{{ y }}{{ z }}{{ w }}"
     "{% for (k) in [[7]] %}{{ k }}{% endfor %}"
     "{% with p = 1, q = 2 %}{{ p }}{{ q }}{% endwith %}")
case("err_for_trailing_comma_before_in", "{% for k, in [[8]] %}{{ k }}{% endfor %}")
case("err_nested_unpacking_count", "{% for a, (b, c) in [(1, (2, 3, 4))] %}{% endfor %}")
case("err_number_trailing_underscore", "{{ 10_ }}")
case("list_dot_index_and_methods", "{{ [1, 2, 3].0 }}{{ [3, 1].index(1) }}{{ [1, 1].count(1) }}")
case("err_int_of_infinity", '{{ "1e10000"|int }}')
case("endraw_plus", "{% raw %}a{% endraw +%}  b")
case("int_of_exponent_and_base", '{{ "1e3"|int }}{{ "0x1A"|int(0, 16) }}')
case("err_assign_to_constant", "{% set true = 42 %}{{ true }}")
case("err_for_over_constant", "{% for none in [1] %}{% endfor %}")
case("err_with_constant", "{% with False = 1 %}{% endwith %}")
case("err_for_loop_target", "{% for loop in [1] %}{{ loop }}{% endfor %}")
case("err_chained_tests", "{{ s is string is sequence }}")
case("set_loop_outside_for", "{% set loop = 1 %}{{ loop }} {{ n is divisibleby(3) is sameas false }}")

case("err_range_times", "{{ range(3) * 3 }}")
case("err_range_plus_list", "{{ range(3) + [1] }}")
case("range_values", "{{ range(3) }} {{ range(1, 5, 2) }} {{ range(3)[1] }} {{ range(3) == [0, 1, 2] }} {{ range(3)|length }} {{ range(3)|list * 2 }} {{ range(5)[1:3]|list }} {{ 2 in range(3) }}")
case("tuples_and_lists", "{{ (1, 2) == [1, 2] }} {{ (1, 2) + (3,) }} {{ (1, 2) * 2 }} {{ [1] + [2] }} {{ range(2) == range(0, 2) }} {{ (1, 2) in [[1, 2]] }} {{ [1, 2] in [(1, 2)] }}")
case("err_list_plus_tuple", "{{ [1] + (2,) }}")
case("markup_plus_text", "{{ html|safe + '<' }} {{ '<' + html|safe }} {{ (html|safe + '<')|length }} {{ html|safe ~ '<' }}")
case("err_test_extra_argument", "{{ 4 is even(42) }}")
case("err_macro_caller_without_default",
     "{% macro x(caller) %}{{ caller() }}{% endmacro %}{% call x() %}hi{% endcall %}")
case("macro_caller_param_unused", "{% macro x(a, caller) %}{{ a }}{% endmacro %}{{ x(1) }}"
     "{% macro y(caller=none) %}[{{ caller() }}]{% endmacro %}{% call y() %}hi{% endcall %}")
case("err_namespace_of_number", "{{ namespace(42) }}")
case("caller_attributes",
     "{% macro m() %}{{ caller.name }}|{{ caller.arguments }}|{{ caller.catch_kwargs }}{% endmacro %}"
     "{% call m() %}{% endcall %}{% macro n(a, b=2) %}{% endmacro %}|{{ n.name }}|{{ n.arguments }}")
case("dict_of_pairs_and_keywords", "{{ dict([('a', 1)], b=2) }} {{ dict({'a': 1}) }} {{ dict(nested, z=0) }}")
case("list_and_dict_copy", "{{ items.copy() }} {{ nested.copy() }} {{ (items.copy() + [9])|length }} {{ items }}")
case("urlize_words",
     "{{ 'see www.example.com or http://a.b/c?d=1 and mail@x.org'|urlize }}\n"
     "{{ 'a www.x.org, (http://foo.com/bar). <b>'|urlize }}\n"
     "{{ 'x@y.z a@b.com, <http://a.com> mailto:me@a.com tel:1'|urlize }}\n"
     "{{ 'Look: example.com example.org/path example.net. a.io a.example.com ex.info x.edu:80/q' |urlize }}\n"
     "{{ 'https://[::1]:80/ 1.2.3.4 http://1.2.3.4/x http://localhost:8080 HTTP://X.COM www.xn--bcher-kva.ch' |urlize }}\n"
     "{{ '(www.a.com) ((www.b.com/x_(y))) www.c.com&gt; &lt;www.d.com&gt;, www.e.com.),' |urlize }}")
case("urlize_options",
     "{{ 'http://averyveryverylongurl.com/path'|urlize(15) }}\n"
     "{{ 'www.a.com'|urlize(nofollow=true, target='_blank', rel='x y') }}\n"
     "{{ 'ftp://x.com tel:123 ftp://'|urlize(extra_schemes=['ftp://', 'tel:']) }}\n"
     "{{ none|urlize }} {{ 42|urlize }} {{ missing|urlize }} {{ 'a\n\twww.b.com  c'|urlize }}")
case("err_urlize_bad_scheme", "{{ 'x'|urlize(extra_schemes=['x']) }}")
case("autoescape_blocks",
     "{% autoescape true %}{{ html }}{% autoescape false %}{{ html }}{% endautoescape %}{{ html|safe }}"
     "{% endautoescape %}{{ html }}{% set v = true %}{% autoescape v %}{{ html }}{% endautoescape %}"
     "{% autoescape true %}{% set x = 1 %}{% endautoescape %}[{{ x }}]")
case("autoescape_macros",
     "{% autoescape true %}{% macro m(x) %}{{ x }}{% endmacro %}{% autoescape false %}{{ m(html) }}|"
     "{{ m(html)|length }}{% endautoescape %}{% endautoescape %}|"
     "{% macro n(x) %}{{ x }}{% endmacro %}{% autoescape true %}{{ n(html) }}|{{ n(html)|length }}{% endautoescape %}|"
     "{% macro c() %}{{ caller() }}{% endmacro %}{% autoescape true %}{% call c() %}{{ html }}{% endcall %}"
     "{% filter upper %}{{ html }}{% endfilter %}{% endautoescape %}")
case("autoescape_filters",
     "{% autoescape true %}{{ ['<a>', html]|join('<br>') }}|{{ html|e }}|{{ html|urlize }}|{{ 'x'|indent }}"
     "{% set t %}<b>{{ html }}</b>{% endset %}{{ t }}|{{ html ~ '<' }}{{ html|safe ~ '<' }}{{ '%s<' % html }}"
     "{{ html|replace('x', '<') }}{{ html|safe|replace('x', '<') }}{{ html|replace('x'|safe, '<') }}|"
     "{{ {'a': html}|xmlattr }}{{ html|striptags }}{{ html|forceescape }}{{ html|escape|escape }}{% endautoescape %}"
     "{{ {'a': html}|xmlattr|e }}")
case("autoescape_include", "{% autoescape true %}{% include 'i.html' %}{% import 'm.html' as m %}{{ m.q(html) }}"
     "{% endautoescape %}",
     others={"i.html": "{{ html }}", "m.html": "{% macro q(x) %}{{ x }}{% endmacro %}"})
case("err_autoescape_unclosed", "{% autoescape true %}x")


class Lenient(jinja2.Undefined):
    pass


def main():
    out = []
    for c in CASES:
        env = jinja2.Environment(loader=jinja2.DictLoader(c["templates"]), undefined=Lenient)
        record = dict(c)
        try:
            record["expected"] = env.get_template("main.html").render(**c["context"])
        except Exception as e:  # noqa: BLE001 - any Jinja2 failure marks the case as an error case
            record["error"] = True
            record["python_error"] = f"{type(e).__name__}: {e}"
        out.append(record)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "corpus.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(out, f, ensure_ascii=False, indent=1)
        f.write("\n")
    print(f"{len(out)} cases written to {path}", file=sys.stderr)


if __name__ == "__main__":
    main()
