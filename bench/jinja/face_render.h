// The face-sized template the benchmark renders (a kit import, three macros, loops over 20 sessions, about
// 30 KB of output) and its context as JSON; bench/jinja/python_time.py times Python's Jinja2 on the same.
#pragma once

// The names set here at top level are what the face template reaches through its import: kit.t,
// kit.status, kit.STATUS_NAME and the macros. Renaming one breaks that template. A status missing
// from the map draws its mark in #888, and a mark of size 28 gets the radius 28 / 3 rounded to
// 9.3. The text must not contain a closing parenthesis directly followed by a double quote, which
// would end the raw string.
inline constexpr const char* kKitTemplate =
    R"({%- set LOOKS = {'dark': {'bg': '#0b0d10', 'text': '#f2f4f7', 'text2': '#9aa4b2', 'surface': '#161a20'}, 'light': {'bg': '#f5f6f8', 'text': '#11151a', 'text2': '#4a5566', 'surface': '#ffffff'}} -%}
{%- set mode = 'light' if options.appearance == 'light' else 'dark' -%}
{%- set t = LOOKS[mode] -%}
{%- set status = {'needs-you': '#f97316', 'working': '#3b82f6', 'done': '#22c55e', 'idle': '#6b7280'} -%}
{%- set STATUS_NAME = {'needs-you': 'Needs you', 'working': 'Working', 'done': 'Done', 'idle': 'Idle'} -%}
{%- macro time(size, weight=none) -%}
<span class="clock" style="font-size:{{ size }}px;font-weight:{{ weight or 600 }};color:{{ t.text }}">{{ clock }}</span>{% if clock_period %}<span class="period">{{ clock_period }}</span>{% endif %}
{%- endmacro -%}
{%- macro status_mark(st, size) -%}
<svg width="{{ size }}" height="{{ size }}" viewBox="0 0 24 24"><circle cx="12" cy="12" r="{{ (size / 3)|round(1) }}" fill="{{ status[st]|default('#888') }}"/></svg>
{%- endmacro -%}
{%- macro agent_mark(session, size, color=none) -%}
<span class="agent {{ session.agent }}" style="width:{{ size }}px;color:{{ color or t.text2 }}">{{ session.agent|upper|truncate(8) }}</span>
{%- endmacro -%})";

// Covers the costly parts of a real face: macro calls, nested loops, slices and filters for each
// session. For session 3, 3702 tokens become 3.702, then 4, printed as 4k, and the cost prints as
// $3.25. The else branch of the sessions loop is rendered only when the list is empty, which the
// context below doesn't cause.
inline constexpr const char* kFaceTemplate = R"({% import "kit/v1.html" as kit %}
<div class="face" style="width:1280px;height:720px;background:{{ kit.t.bg }};color:{{ kit.t.text }}">
  <header>{{ kit.time(168) }} <span class="date">{{ date }}</span></header>
  {%- if data.weather %}
  <div class="weather">{{ data.weather.temp }}°{{ data.weather.unit }} {{ data.weather.condition }}
    {%- for h in data.weather.hourly[:6] %}<span class="hour">{{ h.time }} {{ h.temp }}°</span>{% endfor %}</div>
  {%- endif %}
  <section class="sessions">
  {%- for s in sessions[:20] %}
    <div class="row {{ s.status }}{{ ' first' if loop.first }}" style="background:{{ kit.t.surface }};border-left:4px solid {{ kit.status[s.status] }}">
      {{ kit.status_mark(s.status, 28) }}
      <span class="project">{{ s.project or "Untitled" }}</span>
      <span class="title">{{ s.title|truncate(40) }}</span>
      <span class="state" style="color:{{ kit.status[s.status] }}">{{ kit.STATUS_NAME[s.status] }} · {{ s.label }}</span>
      {{ kit.agent_mark(s, 26) }}
      <span class="meta">{{ s.since_mins }}m · ${{ '%.2f'|format(s.cost_usd) }} · {{ (s.out_tokens / 1000)|round|int }}k · {{ loop.index }}/{{ loop.length }}</span>
      {%- for line in s.log[-8:] %}
      <p class="log {{ loop.cycle('odd', 'even') }}">{{ line|e }}</p>
      {%- endfor %}
    </div>
  {%- else %}
    <div class="empty">No agents running</div>
  {%- endfor %}
  </section>
  <footer>{{ needs_you }} need you · {{ working }} working · {{ sessions|selectattr('status', 'equalto', 'done')|list|length }} done</footer>
</div>
)";

// The context: 20 sessions of 12 fields each with six log lines, and a little weather.
inline std::string face_context_json() {
  // The JSON is joined by hand with nothing escaped, so text added here must hold no bare quotes,
  // backslashes or control characters.
  std::string sessions;
  // These must be keys of the kit's status and STATUS_NAME maps, which the face looks up without a
  // default.
  const char* statuses[] = {"needs-you", "working", "done", "idle"};
  for (int i = 0; i < 20; ++i) {
    std::string log;
    // Eight lines are as many as the template's s.log[-8:] shows, so each one is rendered: 160
    // paragraphs for 20 sessions.
    for (int k = 0; k < 8; ++k) {
      log += std::string(k ? "," : "") + "\"step " + std::to_string(k) + ": compiled module number " +
             std::to_string(i * 10 + k) + " of the build, tests pending <ok> and then some\"";
    }
    // Sessions 0, 5, 10 and 15 have an empty project, which takes the template's "Untitled" path.
    // The titles are longer than 40 characters, so truncate has work to do.
    sessions += std::string(i ? "," : "") + "{\"agent\":\"" + (i % 2 ? "codex" : "claude") +
                "\",\"agent_id\":\"a" + std::to_string(i) + "\",\"host\":\"\",\"project\":\"" +
                (i % 5 ? "project-" + std::to_string(i) : "") + "\",\"title\":\"Session number " +
                std::to_string(i) +
                " doing something rather long to truncate here\",\"branch\":\"main\",\"status\":\"" +
                statuses[i % 4] + "\",\"label\":\"label " + std::to_string(i) +
                "\",\"since_mins\":" + std::to_string(i * 7) + ",\"cost_usd\":" + std::to_string(i) +
                ".25,\"out_tokens\":" + std::to_string(i * 1234) + ",\"log\":[" + log + "]}";
  }
  // needs_you and working are written out, not counted: 20 sessions over four statuses give 5 of
  // each. Change them together with the loop or the status list. The done count comes from the
  // template itself.
  return "{\"face\":\"bench\",\"style\":\"main\",\"options\":{\"appearance\":\"dark\"},\"data\":{\"weather\":"
         "{\"temp\":21,"
         "\"unit\":\"C\",\"condition\":\"Rain\",\"hourly\":[{\"time\":\"Now\",\"temp\":21},{\"time\":\"11\","
         "\"temp\":22},"
         "{\"time\":\"12\",\"temp\":23}]}},\"images\":{},\"clock\":\"10:42\",\"clock_period\":\"AM\","
         "\"time\":\"10:42\","
         "\"date\":\"Wednesday 14 October\",\"width\":1280,\"height\":720,\"sessions\":[" +
         sessions + "],\"needs_you\":5,\"working\":5}";
}
