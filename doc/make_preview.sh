#!/usr/bin/env bash
# Renders the HTML preview of the bundled example to doc/preview.png with headless Chromium, as
# the README shows it. Usage: doc/make_preview.sh [BUILD_DIR]  (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
command -v chromium >/dev/null || { echo "needs chromium (Debian: apt-get install chromium fonts-dejavu-core fonts-unifont)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cp "$root/examples/pages.txt" "$work/pages.txt"
(cd "$work" && "$build/tolvpack" pages.txt >/dev/null)
(cd "$work" && "$build/tolvunpack" --html pages.bin >pages.html)
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$work/profile" --hide-scrollbars --window-size=1780,690 \
  --screenshot="$root/doc/preview.png" "file://$work/pages.html" 2>/dev/null
echo "wrote $root/doc/preview.png"
