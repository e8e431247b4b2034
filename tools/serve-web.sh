#!/usr/bin/env bash
# Serves the built web page (tools/build-web.sh) on this machine only, for a look:
#
#   tools/serve-web.sh [PORT] [SITE_DIR]     (default 8000, build-web/site)
#
# then open http://127.0.0.1:PORT/ (add ?program=noter, ?program=advert). Ctrl+C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8000}
site=${2:-build-web/site}
if [ ! -f "$site/dos_pc.wasm" ]; then
  echo "serve-web: no page in $site; build it with tools/build-web.sh" >&2
  exit 1
fi
echo "serve-web: http://127.0.0.1:$port/ (Ctrl+C stops)"
exec python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
