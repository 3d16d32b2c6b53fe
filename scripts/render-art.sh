#!/usr/bin/env bash
# Draws the home page's pictures from their SVG sources in art/ into web/img.
# The rendered files are kept in the repository; run this after changing a source.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
out="$top/web/img"
mkdir -p "$out/home"
tmp="$(mktemp -d)"; trap 'rm -rf "$tmp"' EXIT
for src in "$top"/art/wall-*.svg; do
  name="$(basename "$src" .svg)"
  rsvg-convert "$src" -o "$tmp/$name.png"
  # Wallpapers ship as JPEG: a phone photograph's kind of file, a tenth of a PNG's size.
  convert "$tmp/$name.png" -quality 84 "$out/$name.jpg"
done
for src in "$top"/art/home/*.svg; do
  rsvg-convert -w 128 -h 128 "$src" -o "$out/home/$(basename "$src" .svg).png"
done
