#!/usr/bin/env bash
# The local service: a 500-row page of bills, 50 counters filing at once (synced
# and not), and the health check while 32 clients guess passwords; then a
# PhonePe sync and list with 100 and 40,000 payments kept, the service as it
# stood at $old beside this one, in the same run.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cmake --build "$top/build" --target service_bench -j"$(nproc)" >/dev/null
bin=$(find "$top/build" -name service_bench -type f -perm -u+x | head -1)
"$bin"

old=58ba0e0
oldtop="$top/build/old-$old"
if [ ! -x "$oldtop/build/service/nurvo-service" ]; then
  rm -rf "$oldtop/src"
  mkdir -p "$oldtop/src"
  git -C "$top" archive "$old" | tar -x -C "$oldtop/src"
  cmake -S "$oldtop/src" -B "$oldtop/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$oldtop/build" --target nurvo-service -j3 >/dev/null
fi
"$bin" phonepe "$oldtop/build/service/nurvo-service"
