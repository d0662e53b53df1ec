#!/usr/bin/env bash
# Renders, with headless Chromium, the pictures of the bundled example that the README shows:
# doc/preview.png, tolvunpack's HTML preview of its records, and doc/report.png, tolvcheck's HTML
# report of the page source. Usage: doc/make_preview.sh [BUILD_DIR]  (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
command -v chromium >/dev/null || {
  echo "needs chromium (Debian: apt-get install chromium fonts-dejavu-core fonts-unifont)" >&2
  exit 1
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

screenshot() {  # screenshot HTML PNG WIDTH,HEIGHT
  chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
    --disable-background-networking --disable-component-update --disable-sync \
    --user-data-dir="$work/profile" --hide-scrollbars --window-size="$3" \
    --screenshot="$2" "file://$work/$1" 2>/dev/null
  echo "wrote $2"
}

cp "$root/examples/pages.txt" "$work/pages.txt"
(cd "$work" && "$build/tolvpack" pages.txt >/dev/null)
(cd "$work" && "$build/tolvunpack" --html pages.bin >preview.html)
(cd "$work" && { "$build/tolvcheck" --html pages.txt >report.html || true; })
screenshot preview.html "$root/doc/preview.png" 1780,690
screenshot report.html "$root/doc/report.png" 1500,1500
