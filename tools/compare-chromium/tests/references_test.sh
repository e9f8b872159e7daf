#!/bin/bash
# Every kept Chromium reference against the installed Chromium. Skipped (exit 77) when Chromium isn't
# installed.
set -euo pipefail
[ -x /usr/bin/chromium ] || { echo "chromium isn't installed"; exit 77; }
exec /usr/bin/python3 "$(dirname "$0")/../compare-chromium" --check-references "$1" --picture-difference "$2"
