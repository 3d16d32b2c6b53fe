#!/usr/bin/env bash
# Publishes a new version on the local service: signs FILE with this
# machine's update key and writes the feed beside it.
#   scripts/publish-update.sh FILE VERSION [NOTES] [FOLDER]
# FOLDER defaults to the one `./nurvo run` serves; the package is then offered
# to every program built on this machine whose version is older than VERSION.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: scripts/publish-update.sh FILE VERSION [NOTES] [FOLDER]"; exit 2; }
file="$1" version="$2" notes="${3:-}"
data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
folder="${4:-$data_home/nurvo-pharmacy/updates}"
key="$data_home/nurvo-service/update-key/update.key"
server="${NURVO_SERVER_URL:-http://127.0.0.1:${NURVO_SERVICE_PORT:-47615}}"
[ -f "$file" ] || { echo "There is no file $file to publish."; exit 1; }
[ -f "$key" ] || { echo "There is no update key at $key: run scripts/setup.sh first."; exit 1; }
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+(-[0-9A-Za-z.-]+)?$ ]] \
  || { echo "\"$version\" is not a version of the form 2.7.105."; exit 1; }

# Only a program this computer runs: an x86-64 Linux executable (ELF header,
# 64-bit, little-endian, executable or position-independent, machine 62).
FILE="$file" python3 - <<'PY' || { echo "$file is not an x86-64 Linux program, so it was not published."; exit 1; }
import os, struct, sys
with open(os.environ["FILE"], "rb") as f:
    head = f.read(20)
ok = len(head) == 20 and head[:4] == b"\x7fELF" and head[4] == 2 and head[5] == 1 \
    and struct.unpack("<H", head[16:18])[0] in (2, 3) and struct.unpack("<H", head[18:20])[0] == 62
sys.exit(0 if ok else 1)
PY

# The build's own version, from the line it carries ("nurvo-pharmacy version
# 2.7.105"): a build published under another version would install and then
# be offered again at every start.
built="$(FILE="$file" python3 - <<'PY'
import os, re
with open(os.environ["FILE"], "rb") as f:
    found = set(re.findall(rb"\nnurvo-pharmacy version ([0-9A-Za-z.+-]+)\n", f.read()))
print(found.pop().decode() if len(found) == 1 else "")
PY
)"
[ -n "$built" ] || { echo "$file does not say which version it is, so it was not published."; exit 1; }
[ "$built" = "$version" ] || {
  echo "$file is version $built, not $version, so it was not published. Publish it as $built, or build $version."
  exit 1
}

mkdir -p "$folder"
name="nurvo-pharmacy-$version"
cp "$file" "$folder/$name.part" && mv "$folder/$name.part" "$folder/$name"
minisign -S -s "$key" -m "$folder/$name" -x "$folder/$name.minisig" \
  -t "nurvo-pharmacy $version" >/dev/null
signature="$(base64 -w0 "$folder/$name.minisig")"
SIZE="$(stat -c %s "$folder/$name")" VERSION="$version" NOTES="$notes" URL="$server/pharmacy/updates/$name" SIG="$signature" python3 - >"$folder/latest.json.part" <<'PY'
import datetime, json, os
print(json.dumps({
    "version": os.environ["VERSION"],
    "notes": os.environ["NOTES"],
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {"linux-x86_64": {"url": os.environ["URL"], "signature": os.environ["SIG"], "size": int(os.environ["SIZE"])}},
}, indent=2))
PY
mv "$folder/latest.json.part" "$folder/latest.json"
echo "Published $version at $server/pharmacy/updates/latest.json"
