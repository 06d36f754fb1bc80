#!/bin/bash
# Builds the handset's web page into build-web/ and serves it on
# 127.0.0.1 (port 8000, or PORT). The page is static files: any web server
# can host build-web/ as it is. With --build it only builds. A port that is
# taken is said, and nothing is served.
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
# The server would only fail after the address was printed.
if ! python3 -c 'import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))' "$PORT" 2>/dev/null; then
    echo "Port $PORT on 127.0.0.1 is taken (or not a port): choose another, e.g. PORT=8080 $0" >&2
    exit 1
fi
echo "Open http://127.0.0.1:$PORT/ in a browser (Ctrl-C stops the server)."
cd "$ROOT/build-web"
exec python3 -m http.server --bind 127.0.0.1 "$PORT"
