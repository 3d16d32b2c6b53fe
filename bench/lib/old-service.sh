#!/usr/bin/env bash
# The service as it stood at a commit, for a benchmark's old-beside-new:
# built once under build/old-<commit> of the tree at $1; prints its path.
set -euo pipefail
top="$1"
old="$2"
oldtop="$top/build/old-$old"
if [ ! -x "$oldtop/build/service/nurvo-service" ]; then
  rm -rf "$oldtop/src"
  mkdir -p "$oldtop/src"
  git -C "$top" archive "$old" | tar -x -C "$oldtop/src"
  cmake -S "$oldtop/src" -B "$oldtop/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$oldtop/build" --target nurvo-service -j3 >/dev/null
fi
echo "$oldtop/build/service/nurvo-service"
