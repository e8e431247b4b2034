#!/usr/bin/env bash
# The browser test: the built page (tools/build-web.sh, in build-web/site) against the native
# build (build/) in headless Chromium. Installs puppeteer-core from package-lock.json when
# node_modules is missing or older than the lock file.
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
# One file at a time: the live tests measure the page's timing, which a second browser beside
# them would disturb.
exec node --test --test-concurrency=1 page.test.mjs live.test.mjs player.test.mjs offline.test.mjs
