#!/usr/bin/env bash
# Serves the built web page (tools/build-web.sh) on this machine only, for a look:
#
#   tools/serve-web.sh [PORT] [SITE_DIR]     (default 8000, build-web/site)
#
# then open http://127.0.0.1:PORT/ (add ?program=noter, ?program=advert). Ctrl+C stops it.
# A browser that takes gzip gets the precompressed copy the build left beside a file (FILE.gz,
# when it is not older than FILE), with Content-Encoding: gzip; the wasm goes out as
# application/wasm, so that the page compiles it while it downloads.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${1:-8000}
site=${2:-build-web/site}
if [ ! -f "$site/dos_pc.wasm" ]; then
  echo "serve-web: no page in $site; build it with tools/build-web.sh" >&2
  exit 1
fi
echo "serve-web: http://127.0.0.1:$port/ (Ctrl+C stops)"
exec python3 - "$port" "$site" <<'PY'
import http.server
import os
import sys

port, site = int(sys.argv[1]), sys.argv[2]
types = {'.wasm': 'application/wasm', '.js': 'text/javascript; charset=utf-8', '.amd': 'application/octet-stream',
         '.webmanifest': 'application/manifest+json', '.svg': 'image/svg+xml'}


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, **types}

    def send_head(self):
        path = self.translate_path(self.path)
        if os.path.isdir(path):
            path = os.path.join(path, 'index.html')
        packed = path + '.gz'
        takes_gzip = 'gzip' in self.headers.get('Accept-Encoding', '')
        if (takes_gzip and os.path.isfile(path) and os.path.isfile(packed)
                and os.path.getmtime(packed) >= os.path.getmtime(path)):
            f = open(packed, 'rb')
            self.send_response(200)
            self.send_header('Content-Type', self.guess_type(path))
            self.send_header('Content-Encoding', 'gzip')
            self.send_header('Content-Length', str(os.fstat(f.fileno()).st_size))
            self.send_header('Vary', 'Accept-Encoding')
            self.send_header('Cache-Control', 'no-cache')
            self.end_headers()
            return f
        return super().send_head()

    def end_headers(self):
        if not self._headers_buffer or b'Cache-Control' not in b''.join(self._headers_buffer):
            self.send_header('Cache-Control', 'no-cache')
        super().end_headers()


os.chdir(site)
http.server.ThreadingHTTPServer.allow_reuse_address = True
with http.server.ThreadingHTTPServer(('127.0.0.1', port), Handler) as server:
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
PY
