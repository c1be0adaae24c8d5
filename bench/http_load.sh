#!/usr/bin/env bash
# Load benchmark of the HTTP server: a trivial handler against nginx serving
# the same bytes, on 64 keep-alive connections; HTTP/1.1 with wrk, HTTP/2 over
# TLS with h2load. Prints requests per second and the ratio to nginx.
#
#   bench/http_load.sh [build-dir]    (default: build)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
server_bin=$(find "$build" -name bench_http_trivial_server -type f -perm -u+x | head -n 1)
connections=64
duration=10s
requests=200000

missing=()
for tool in wrk h2load nginx; do
  command -v "$tool" >/dev/null || [ -x "/usr/sbin/$tool" ] || missing+=("$tool")
done
if ((${#missing[@]})); then
  echo "http_load: not installed: ${missing[*]} (Debian packages wrk, nghttp2-client, nginx); skipped"
  exit 0
fi
if [ -z "$server_bin" ]; then
  echo "http_load: bench_http_trivial_server not built in $build" >&2
  exit 1
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }

"$server_bin" 127.0.0.1:0 >"$work/plain.port" &
pids+=($!)
"$server_bin" 127.0.0.1:0 "$work/cert.pem" "$work/key.pem" >"$work/tls.port" &
pids+=($!)
wait_port() {  # the port a server printed into file $1
  for _ in $(seq 100); do [ -s "$1" ] && break; sleep 0.05; done
  cat "$1"
}
plain_port=$(wait_port "$work/plain.port")
tls_port=$(wait_port "$work/tls.port")

nginx_plain=$(free_port)
nginx_tls=$(free_port)
cat >"$work/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 1000000;
  client_body_temp_path $work;
  server {
    listen 127.0.0.1:$nginx_plain;
    listen 127.0.0.1:$nginx_tls ssl http2;
    ssl_certificate $work/cert.pem;
    ssl_certificate_key $work/key.pem;
    location / { default_type text/plain; return 200 "hello, world\n"; }
  }
}
CONF
"$nginx_bin" -c "$work/nginx.conf" -p "$work" -g 'daemon off;' &
pids+=($!)
sleep 0.5

wrk_rate() { wrk -t4 -c"$connections" -d"$duration" "$1" | awk '/Requests\/sec/ {print $2}'; }
h2_rate() {
  h2load -n"$requests" -c"$connections" -m1 "$1" | awk '/^finished in/ {print $4}'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

ours=$(wrk_rate "http://127.0.0.1:$plain_port/")
theirs=$(wrk_rate "http://127.0.0.1:$nginx_plain/")
echo "HTTP/1.1 keep-alive, $connections connections: server $ours req/s, nginx $theirs req/s," \
  "ratio $(ratio "$ours" "$theirs")"

ours=$(h2_rate "https://127.0.0.1:$tls_port/")
theirs=$(h2_rate "https://127.0.0.1:$nginx_tls/")
echo "HTTP/2 over TLS, $connections connections: server $ours req/s, nginx $theirs req/s," \
  "ratio $(ratio "$ours" "$theirs")"
