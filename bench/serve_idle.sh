#!/bin/bash
# Idle resident memory and CPU of `norvex-cli serve` watching 50 sites (loopback HTTP
# servers), measured between passes: after the first site-watch pass has ended, for
# IDLE_SECONDS (default 60).  Prints
#   serve-idle sites=50 rss_kb=N cpu_percent=P
# Goals: RSS <= 30 MB, CPU <= 0.1 % between passes.
#   bench/serve_idle.sh [BUILD_DIR] [IDLE_SECONDS]
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
idle=${2:-60}
cli=$build/src/app/cli/norvex-cli
[ -x "$cli" ] || { echo "no norvex-cli at $cli (build it first)" >&2; exit 2; }

work=$(mktemp -d)
servers=
serve=
cleanup() {
    [ -n "$serve" ] && kill "$serve" 2>/dev/null && wait "$serve" 2>/dev/null || true
    [ -n "$servers" ] && kill "$servers" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# 50 small HTTP servers on loopback ports, one process; their ports to a file.
/usr/bin/python3 - "$work/ports" <<'PY' &
import http.server, sys, threading
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200); self.send_header("Content-Length", "2"); self.end_headers()
        self.wfile.write(b"ok")
    def log_message(self, *a): pass
servers = [http.server.ThreadingHTTPServer(("127.0.0.1", 0), H) for _ in range(50)]
for s in servers:
    threading.Thread(target=s.serve_forever, daemon=True).start()
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write("\n".join(str(s.server_address[1]) for s in servers))
import os; os.rename(sys.argv[1] + ".tmp", sys.argv[1])
threading.Event().wait()
PY
servers=$!
for _ in $(seq 100); do [ -s "$work/ports" ] && break; sleep 0.1; done

{
    printf '[CONFIG]\r\nIsNew=0\r\nAutoUpdate=0\r\nAutoSeo=0\r\nAutoPingAndPrompt=0\r\n'
    printf '[TAVO]\r\nWebID=0\r\n[WATCH]\r\nSeoSites=0\r\nCount=50\r\n'
    n=0
    while read -r port || [ -n "$port" ]; do
        n=$((n + 1))
        printf '[WATCH_%d]\r\nUrl=http://127.0.0.1:%s/\r\n' "$n" "$port"
    done < "$work/ports"
} > "$work/norvex.ini"

XDG_CONFIG_HOME=$work XDG_DATA_HOME=$work "$cli" --ini "$work/norvex.ini" \
    --history "$work/history.db" serve --metrics off 2> "$work/serve.log" &
serve=$!
for _ in $(seq 600); do
    grep -q "site watch pass done: 50 sites" "$work/serve.log" && break
    sleep 0.1
done
grep -q "site watch pass done: 50 sites" "$work/serve.log" ||
    { echo "the first pass did not end" >&2; cat "$work/serve.log" >&2; exit 1; }
sleep 2

ticks=$(getconf CLK_TCK)
cpu() { awk '{print $14 + $15}' "/proc/$serve/stat"; }
before=$(cpu)
sleep "$idle"
after=$(cpu)
rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$serve/status")
pct=$(awk -v t=$((after - before)) -v hz="$ticks" -v s="$idle" 'BEGIN {printf "%.3f", 100 * t / hz / s}')
echo "serve-idle sites=50 rss_kb=$rss cpu_percent=$pct"
