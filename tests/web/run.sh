#!/usr/bin/env bash
# The browser test: the built page (tools/build-web.sh, in build-web/site) against the native
# build (build/) in headless Chromium. Installs puppeteer-core from package-lock.json when
# node_modules is missing or older than the lock file.
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
exec node --test page.test.mjs
