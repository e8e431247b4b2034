#!/usr/bin/env bash
# The browser test: the built page (tools/build-web.sh, in build-web/site) against the native
# build (build/) in headless Chromium. WEB_TEST_BROWSER=firefox runs it in headless Firefox ESR
# instead (needs firefox-esr and pulseaudio, which tools/install-deps.sh does not install;
# "chromium firefox" runs both, one after the other). Installs puppeteer-core from
# package-lock.json when node_modules is missing or older than the lock file.
set -euo pipefail
cd "$(dirname "$0")"
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
  npm ci --no-audit --no-fund --loglevel=error
fi
# One file at a time, one browser at a time: the live tests measure the page's timing, which a
# second browser beside them would disturb.
status=0
for browser in ${WEB_TEST_BROWSER:-chromium}; do
  echo "# browser test in $browser"
  WEB_TEST_BROWSER=$browser node --test --test-concurrency=1 page.test.mjs live.test.mjs player.test.mjs offline.test.mjs ||
    { status=$?; echo "# browser test in $browser: failed" >&2; }
done
exit $status
