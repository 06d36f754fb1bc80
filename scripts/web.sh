#!/bin/bash
# Builds the handset's web page into build-web/ and serves it on
# 127.0.0.1 (port 8000, or PORT). The page is static files: any web server
# can host build-web/ as it is. With --build it only builds.
set -eu
ROOT=$(cd "$(dirname "$0")/.." && pwd)
PORT=${PORT:-8000}
"$ROOT/scripts/setup.sh" --web
# Debian's emcc runs its optimizer with Debian's acorn, which a node from
# elsewhere on the PATH does not find by itself.
export NODE_PATH=/usr/share/nodejs
emcmake cmake -S "$ROOT" -B "$ROOT/build-web" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$ROOT/build-web" -j"$(nproc)"
[ "${1:-}" = "--build" ] && exit 0
echo "Open http://127.0.0.1:$PORT/ in a browser (Ctrl-C stops the server)."
cd "$ROOT/build-web"
exec python3 -m http.server --bind 127.0.0.1 "$PORT"
