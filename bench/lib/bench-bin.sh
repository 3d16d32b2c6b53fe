#!/usr/bin/env bash
# A C++ benchmark of this tree, built under build/ of the tree at $1 (target
# $2, $3 jobs); prints its path.
set -euo pipefail
top="$1"
target="$2"
cmake --build "$top/build" --target "$target" -j"${3:-3}" >/dev/null
find "$top/build" -name "$target" -type f -perm -u+x | head -1
