#!/usr/bin/env bash
# Runs every suite and closes with one line "N passed, N failed" over all of them.
set -uo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build"
logs="$build/test-logs"; mkdir -p "$logs"
passed=0; failed=0; status=0

count_ctest() { # "100% tests passed, 0 tests failed out of 12"
  local line; line=$(grep -E 'tests passed, [0-9]+ tests? failed out of' "$1" | tail -1)
  if [ -n "$line" ]; then
    local f t; f=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((passed + t - f)); failed=$((failed + f))
  fi
}
count_node() { # TAP summary lines "# pass N" / "# fail N"
  local p f; p=$(grep -E '^# pass [0-9]+' "$1" | tail -1 | awk '{print $3}')
  f=$(grep -E '^# fail [0-9]+' "$1" | tail -1 | awk '{print $3}')
  passed=$((passed + ${p:-0})); failed=$((failed + ${f:-0}))
}
# A node suite into its log: name, folder, how many files at once.
run_node_suite() {
  local files; files=$(find "$top/tests/$2" -name '*.test.js' 2>/dev/null | sort)
  [ -z "$files" ] && { : >"$logs/$2.tap"; echo 0 >"$logs/$2.rc"; return 0; }
  # shellcheck disable=SC2086
  node --test --test-reporter=tap --test-concurrency="$3" $files >"$logs/$2.tap" 2>&1
  echo $? >"$logs/$2.rc"
}
report_node_suite() { # name, folder
  echo "== $1 =="
  grep -E '^(not ok|# (pass|fail) )' "$logs/$2.tap"
  # A failed subtest's own block (indented) says what went wrong; the file's
  # line only says that something did.
  [ "$(cat "$logs/$2.rc")" != 0 ] && { status=1; grep -E -B2 -A30 '^ *not ok' "$logs/$2.tap" | head -200; }
  count_node "$logs/$2.tap"
}

# Each browser and desktop test starts its own service, browser or display on
# free ports, so the suites share nothing: the C++ and node suites run beside
# the browser suite, which itself runs a few files at once, and the desktop
# suite (one program at a time) runs beside them all.
cores=$(nproc)
at_once=$(( cores >= 8 ? 3 : cores >= 4 ? 2 : 1 ))
run_node_suite browser browser "$at_once" &
browser_job=$!
run_node_suite desktop desktop 1 &
desktop_job=$!
(cd "$build" && ctest --output-on-failure -j"$(( cores > 2 ? cores / 2 : 1 ))") >"$logs/ctest.log" 2>&1; ctest_rc=$?
run_node_suite web web 1
wait "$browser_job" "$desktop_job"

echo "== C++ suites (CTest) =="
[ $ctest_rc -ne 0 ] && status=1
grep -E 'tests passed|Failed|\*\*\*' "$logs/ctest.log" | head -40
count_ctest "$logs/ctest.log"
report_node_suite "Front end (node)" web
report_node_suite "Browser (headless Chromium)" browser
report_node_suite "Desktop program (Xvfb)" desktop

echo "$passed passed, $failed failed"
[ $failed -eq 0 ] && [ $status -eq 0 ] || exit 1
