// The remote script's template and how it is filled in. The script keeps to POSIX sh and to the options GNU,
// BSD and BusyBox tools share; `stat -f %m` is the BSD fallback of `stat -c %Y`.
#include "sessions/remote/script.h"

#include <fmt/format.h>

#include "sessions/remote/quote.h"

namespace kirova::sessions::remote {

namespace {

// Civil date from days over 400-year eras with years starting in March, in shell integer arithmetic.
constexpr std::string_view UTC_DAY = R"SH(utc_day() {
  z=$(( $1 / 86400 + 719468 ))
  era=$(( z / 146097 ))
  doe=$(( z - era * 146097 ))
  yoe=$(( (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365 ))
  doy=$(( doe - (365 * yoe + yoe / 4 - yoe / 100) ))
  mp=$(( (5 * doy + 2) / 153 ))
  fd=$(( doy - (153 * mp + 2) / 5 + 1 ))
  if [ "$mp" -lt 10 ]; then fm=$(( mp + 3 )); else fm=$(( mp - 9 )); fi
  fy=$(( yoe + era * 400 ))
  if [ "$fm" -le 2 ]; then fy=$(( fy + 1 )); fi
})SH";

// Claude Code's live state files on the host, each as it is: one whose pid answers a signal check and, where
// /proc shows it, has the start time the file names goes as "L <length>"; one whose process is gone (the CLI
// takes its file back on a clean exit, so it was killed) goes as "L <length> ended".
constexpr std::string_view CLAUDE_LIVE = R"SH(claude_live() {
  set +f
  for f in "$HOME"/.claude/sessions/*.json; do
    set -f
    [ -f "$f" ] || continue
    body=$(head -c 65536 "$f" 2>/dev/null; printf x)
    body=${body%x}
    pid=${body#*'"pid":'}
    [ "$pid" = "$body" ] && continue
    pid=${pid%%[!0-9]*}
    [ -n "$pid" ] || continue
    ended=
    if kill -0 "$pid" 2>/dev/null; then
      start=${body#*'"procStart":"'}
      if [ "$start" != "$body" ] && [ -r "/proc/$pid/stat" ]; then
        start=${start%%'"'*}
        now_start=$(sed 's/.*) //' "/proc/$pid/stat" 2>/dev/null | cut -d' ' -f20)
        [ "$now_start" = "$start" ] || ended=' ended'
      fi
    else
      ended=' ended'
    fi
    printf 'L %s%s\n' "${#body}" "$ended"
    printf '%s' "$body"
  done
  set -f
})SH";

// Codex's saved command rules, the files one after another (each ended by a line feed) as "R <length>", at
// most 64 KiB: a command they allow runs without asking the person.
constexpr std::string_view CODEX_RULES = R"SH(codex_rules() {
  set +f
  body=$(for f in "$HOME"/.codex/rules/*.rules; do
    [ -f "$f" ] && cat "$f" 2>/dev/null && echo
  done | head -c 65536; printf x)
  set -f
  body=${body%x}
  [ -n "$body" ] || return 0
  printf 'R %s\n' "${#body}"
  printf '%s' "$body"
})SH";

// Positional parameters hold the paths `find` looks through, so paths with spaces stay whole. File names
// holding a line feed are left out by `find`, since `wc` prints them over two lines.
constexpr std::string_view TEMPLATE = R"SH(set -f
LC_ALL=C
export LC_ALL
nl='
'
tab=$(printf '\t')
mins=__MINS__
max=__MAX__
sweep=__SWEEP__
maxf=__MAX_FOLLOWED__
roots=__ROOTS__
seen="$nl"__SEEN__
__UTC_DAY__
swept=
__CLAUDE_LIVE__
__CODEX_RULES__
printf '%s\n' '__HELLO__'
while :; do
  now=$(date +%s 2>/dev/null)
  case $now in ''|*[!0-9]*) now= ;; esac
  partial=0
  if [ -n "$now" ] && [ -n "$swept" ] && [ "$now" -ge "$swept" ] && [ $((now - swept)) -lt "$sweep" ]; then
    partial=1
    utc_day $((now - mins * 60 - 86400))
  elif [ -n "$now" ]; then
    swept=$now
  fi
  next=$nl
  more=0
  IFS=$nl
  for root in $roots; do
    agent=${root%% *}; rest=${root#* }
    depth=${rest%% *}; rest=${rest#* }
    dated=${rest%% *}; dir=$HOME/${rest#* }
    [ -d "$dir" ] || continue
    set --
    if [ "$partial" = 1 ] && [ "$dated" = 1 ]; then
      under=$dir
      level=0
      while [ "$level" -le 2 ]; do
        case $level in 0) want=$fy ;; 1) want=$fm ;; *) want=$fd ;; esac
        down=
        set +f
        for e in "$under"/* "$under"/.[!.]* "$under"/..?*; do
          set -f
          [ -e "$e" ] || continue
          [ -h "$e" ] && continue
          name=${e##*/}
          num=
          if [ -d "$e" ]; then
            case $level:$name in
              0:[0-9][0-9][0-9][0-9] | [12]:[0-9][0-9]) num=${name#0} ;;
            esac
          fi
          if [ -z "$num" ] || [ "$num" -gt "$want" ] || { [ "$num" -eq "$want" ] && [ "$level" = 2 ]; }; then
            set -- "$@" "$e"
          elif [ "$num" -eq "$want" ]; then
            down=$e
          fi
        done
        set -f
        [ -n "$down" ] || break
        under=$down
        level=$((level + 1))
      done
      count=0
      for line in $seen; do
        p=${line%"$tab"*}
        case $p in "$dir"/*) set -- "$@" "$p"; count=$((count + 1)) ;; esac
      done
      [ "$count" -gt "$maxf" ] && set -- "$dir"
      [ $# -gt 0 ] || continue
    else
      set -- "$dir"
    fi
    if [ "$depth" -gt 0 ]; then
      deep=$dir/
      i=0
      while [ "$i" -lt "$depth" ]; do deep="$deep*/"; i=$((i + 1)); done
    else
      deep=$nl
    fi
    list=$(find -H "$@" -type f -name '*.jsonl' ! -path "$deep*" ! -path "*$nl*" -mmin "-$mins" -exec wc -c {} + 2>/dev/null)
    for line in $list; do
      line=${line#"${line%%[! ]*}"}
      size=${line%% *}
      path=${line#* }
      case $path in /*) ;; *) continue ;; esac
      case $path in *"$tab"*) continue ;; esac
      case $next in *"$nl$path$tab"*) continue ;; esac
      off=0
      case $seen in *"$nl$path$tab"*) off=${seen#*"$nl$path$tab"}; off=${off%%"$nl"*} ;; esac
      case $off in ''|*[!0-9]*) off=0 ;; esac
      case $size in ''|*[!0-9]*) size= ;; esac
      if [ -z "$size" ] || [ "$size" -lt "$off" ]; then off=0; fi
      if [ -n "$size" ] && [ "$size" -gt "$off" ]; then
        len=$((size - off))
        if [ "$len" -gt "$max" ]; then len=$max; more=1; fi
        mt=$(stat -c %Y "$path" 2>/dev/null) || mt=$(stat -f %m "$path" 2>/dev/null) || mt=0
        case $mt in ''|*[!0-9]*) mt=0 ;; esac
        data=$(tail -c "+$((off + 1))" "$path" 2>/dev/null | head -c "$len" 2>/dev/null; printf x)
        data=${data%x}
        n=${#data}
        if [ "$n" -gt 0 ]; then
          printf 'D %s %s %s %s %s\n' "$agent" "$off" "$n" "$mt" "$path"
          printf '%s' "$data"
          off=$((off + n))
        fi
      fi
      next="$next$path$tab$off$nl"
    done
  done
  seen=$next
  case "$nl$roots" in *"${nl}claude_code "*) claude_live ;; esac
  case "$nl$roots" in *"${nl}codex "*) codex_rules ;; esac
  printf 'H %s\n' "$more"
  [ "$more" = 1 ] || sleep __INTERVAL__
done
)SH";

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
}

}  // namespace

std::string roots_text(const std::vector<const AgentAdapter*>& adapters) {
  std::string out;
  for (const AgentAdapter* adapter : adapters) {
    out += fmt::format("{} {} {} {}\n", adapter->id(), adapter->depth().value_or(0), adapter->dated() ? 1 : 0,
                       adapter->folder().string());
  }
  return out;
}

std::string seen_text(const std::vector<std::pair<std::string, std::uint64_t>>& files) {
  std::string out;
  for (const auto& [path, offset] : files) {
    if (path.find_first_of("\t\n") != std::string::npos) continue;
    out += fmt::format("{}\t{}\n", path, offset);
  }
  return out;
}

std::string fill_script(std::chrono::nanoseconds window, std::string_view roots, std::string_view seen) {
  std::string script(TEMPLATE);
  replace_all(script, "__UTC_DAY__", UTC_DAY);
  replace_all(script, "__CLAUDE_LIVE__", CLAUDE_LIVE);
  replace_all(script, "__CODEX_RULES__", CODEX_RULES);
  const std::int64_t seconds = std::max<std::int64_t>(0, window.count() / 1'000'000'000);
  replace_all(script, "__MINS__", std::to_string((seconds + 59) / 60 + 1));
  replace_all(script, "__MAX__", "1048576");
  replace_all(script, "__INTERVAL__", "2");
  replace_all(script, "__SWEEP__", "10");
  replace_all(script, "__MAX_FOLLOWED__", "1000");
  replace_all(script, "__HELLO__", HELLO);
  replace_all(script, "__ROOTS__", shell_quote(roots));
  replace_all(script, "__SEEN__", shell_quote(seen));
  return script;
}

std::string_view utc_day_function() { return UTC_DAY; }

}  // namespace kirova::sessions::remote
