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

mkdir -p "$folder"
name="nurvo-pharmacy-$version"
cp "$file" "$folder/$name.part" && mv "$folder/$name.part" "$folder/$name"
minisign -S -s "$key" -m "$folder/$name" -x "$folder/$name.minisig" \
  -t "nurvo-pharmacy $version" >/dev/null
signature="$(base64 -w0 "$folder/$name.minisig")"
VERSION="$version" NOTES="$notes" URL="$server/pharmacy/updates/$name" SIG="$signature" python3 - >"$folder/latest.json.part" <<'PY'
import datetime, json, os
print(json.dumps({
    "version": os.environ["VERSION"],
    "notes": os.environ["NOTES"],
    "pub_date": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ"),
    "platforms": {"linux-x86_64": {"url": os.environ["URL"], "signature": os.environ["SIG"]}},
}, indent=2))
PY
mv "$folder/latest.json.part" "$folder/latest.json"
echo "Published $version at $server/pharmacy/updates/latest.json"
