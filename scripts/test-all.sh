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
run_node_suite() { # name, folder
  local files; files=$(find "$top/tests/$2" -name '*.test.js' 2>/dev/null | sort)
  [ -z "$files" ] && return 0
  echo "== $1 =="
  # shellcheck disable=SC2086
  node --test --test-reporter=tap --test-concurrency=1 $files >"$logs/$2.tap" 2>&1; local rc=$?
  grep -E '^(not ok|# (pass|fail) )' "$logs/$2.tap"
  [ $rc -ne 0 ] && { status=1; grep -B2 -A25 '^not ok' "$logs/$2.tap" | head -120; }
  count_node "$logs/$2.tap"
}

echo "== C++ suites (CTest) =="
(cd "$build" && ctest --output-on-failure -j"$(nproc)") >"$logs/ctest.log" 2>&1 || status=1
grep -E 'tests passed|Failed|\*\*\*' "$logs/ctest.log" | head -40
count_ctest "$logs/ctest.log"

run_node_suite "Front end (node)" web
run_node_suite "Browser (headless Chromium)" browser
run_node_suite "Desktop program (Xvfb)" desktop

echo "$passed passed, $failed failed"
[ $failed -eq 0 ] && [ $status -eq 0 ] || exit 1
