#!/usr/bin/env bash
# Installs everything that building, running and testing need. Safe to run
# again: it does nothing (and says nothing) when all of it is already here.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"

packages=(
  build-essential cmake pkg-config git curl
  libgtk-3-dev libwebkit2gtk-4.1-dev
  libcurl4-openssl-dev nlohmann-json3-dev libsodium-dev libbrotli-dev minisign
  libgtest-dev googletest
  libcpp-httplib-dev libsqlite3-dev
  libcups2-dev cups-daemon cups-client
  libtesseract-dev libleptonica-dev tesseract-ocr-eng libpoppler-glib-dev libqpdf-dev libharfbuzz-dev
  xvfb xauth openbox xdotool xclip x11-utils imagemagick
  chromium nodejs npm
  python3-openpyxl python3-gi gir1.2-gtk-3.0 python3-jsonschema qpdf poppler-utils unzip libxml2-utils librsvg2-bin
  fonts-dejavu-core fonts-liberation2 fonts-noto-core
  fonts-crosextra-carlito fonts-crosextra-caladea zbar-tools
)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  # node and npm may come from elsewhere on this machine; keep what is there.
  if command -v node >/dev/null && command -v npm >/dev/null; then
    filtered=(); for p in "${missing[@]}"; do case "$p" in nodejs|npm) ;; *) filtered+=("$p");; esac; done
    missing=("${filtered[@]}")
  fi
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  log="$(mktemp)"
  if ! { "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq &&
         "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log"; echo "setup: the packages could not be installed (see above)."; rm -f "$log"; exit 1
  fi
  rm -f "$log"
fi

# Test dependencies from npm, pinned by the lock file.
# A node_modules that links to another checkout's is that checkout's to install:
# npm ci here would empty it for every checkout that shares it.
if [ ! -L "$here/node_modules" ] && { [ ! -d "$here/node_modules/playwright-core" ] || [ "$here/package-lock.json" -nt "$here/node_modules/.package-lock.json" ]; }; then
  echo "setup: installing node test dependencies"
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error >/dev/null)
fi

# The local service's update key pair, made once on this machine: the build
# takes its public half as the program's update key unless NURVO_UPDATE_PUBKEY
# is set, and scripts/publish-update.sh signs with the secret half.
key_dir="${XDG_DATA_HOME:-$HOME/.local/share}/nurvo-service/update-key"
if [ ! -f "$key_dir/update.key" ] || [ ! -f "$key_dir/update.pub" ]; then
  mkdir -p "$key_dir" && chmod 700 "$key_dir"
  rm -f "$key_dir/update.key" "$key_dir/update.pub"
  (umask 077 && minisign -G -W -p "$key_dir/update.pub" -s "$key_dir/update.key" >/dev/null) \
    || { echo "setup: the update key pair could not be made in $key_dir."; exit 1; }
fi
