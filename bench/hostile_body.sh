#!/usr/bin/env bash
# Memory and time of one hostile JSON body: starts the service (release
# build, embedded SQLite, TZ=UTC) afresh for each body, reads its idle RSS,
# sends one POST of the body and reads the peak RSS (VmHWM) and the time to
# the answer. Prints one row per body with the peak beyond idle as a ratio to
# the body size (the target is below 2).
#
#   bench/hostile_body.sh [pumtra-binary] [sizes in MB...]   (default: build-release, 20 200)
#
# Bodies: an array of one-digit numbers ("numbers"), an array of empty
# strings ("strings"), an object of members the card lacks ("members"), and a
# card whose one text field holds the whole size ("text", a body the card
# does keep: its decoded text is a second copy of the body).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
binary=${1:-$root/build-release/cmd/pumtra/pumtra}
shift || true
sizes=("$@")
((${#sizes[@]})) || sizes=(20 200)
kinds=${HOSTILE_KINDS-numbers strings members text}

work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

sqlite3 "$work/cards.db" <"$root/schema/sqlite.sql"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
cat >"$work/config.yaml" <<CONF
RunMode: release
HTTP:
  Port: $port
  ShutdownTimeout: 5
Log:
  Level: 2
  Output: stdout
Oracle:
  Driver: sqlite3
  Database: $work/cards.db
CONF

# make_body KIND MB FILE
make_body() {
  python3 - "$1" "$2" "$3" <<'PY'
import sys
kind, mb, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
n = mb * 1000 * 1000
items = {"numbers": "1", "strings": '""', "members": None}
with open(path, "w") as f:
    if kind == "text":
        f.write('{"id":"h1","wy_data":"')
        f.write("x" * (n - 24))
        f.write('"}')
    else:
        f.write("{" if kind == "members" else "[")
        written, i = 1, 0
        while written < n - 16:
            chunk = []
            for _ in range(10000):
                item = '"k%05d":0' % (i % 100000) if kind == "members" else items[kind]
                chunk.append(item)
                i += 1
            text = ("," if written > 1 else "") + ",".join(chunk)
            f.write(text)
            written += len(text)
        f.write("}" if kind == "members" else "]")
PY
}

kib() { awk -v key="$1:" '$1 == key {print $2}' "/proc/$pid/status"; }

# run_one KIND BYTES COMMAND...: one request on a fresh service, sent by
# COMMAND, which prints the status and the seconds to the answer; prints a row.
run_one() {
  local kind=$1 bytes=$2
  shift 2
  TZ=UTC "$binary" -c "$work/config.yaml" >"$work/service.log" 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/pumtra/pumtra/x" && break
    sleep 0.1
  done
  local idle peak result status seconds
  idle=$(kib VmRSS)
  result=$("$@")
  peak=$(kib VmHWM)
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  rm -f "$work/cards.db" && sqlite3 "$work/cards.db" <"$root/schema/sqlite.sql"
  read -r status seconds <<<"$result"
  awk -v k="$kind" -v st="$status" -v s="$seconds" -v idle="$idle" -v peak="$peak" \
    -v bytes="$bytes" 'BEGIN {
      printf "| %s | %.1f | %s | %.2f | %.1f | %.1f | %.2f |\n", k, bytes / 1e6, st, s,
        idle / 1024, peak / 1024, (peak - idle) * 1024 / bytes }'
}

printf '| body | size MB | status | seconds | idle RSS MB | peak RSS MB | (peak - idle) / size |\n'
printf '|---|---:|---:|---:|---:|---:|---:|\n'
for mb in "${sizes[@]}"; do
  for kind in $kinds; do
    make_body "$kind" "$mb" "$work/body.json"
    run_one "$kind" "$(stat -c %s "$work/body.json")" curl -s -o "$work/answer" \
      -w '%{http_code} %{time_total}' --max-time 900 -H 'Content-Type: application/json' \
      --data-binary @"$work/body.json" "http://127.0.0.1:$port/pumtra/pumtra"
  done
done

# A query document as large as the header limit lets through (1 MiB):
# {"limit":[1,1,...]}, only the brackets, braces and quotes percent-encoded
# (too long for a command line, so sent from a small client).
query_get() {
  python3 - "$port" <<'PY'
import socket, sys, time
n = 1000 * 1000
target = "/pumtra/pumtra?query=%7B%22limit%22%3A%5B" + "1," * (n // 2 - 1) + "1%5D%7D"
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
start = time.time()
s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" % target).encode())
answer = b""
while True:
    data = s.recv(65536)
    if not data:
        break
    answer += data
print(answer.split(b" ")[1].decode(), "%.3f" % (time.time() - start))
PY
}
run_one "query (GET)" $((1000 * 1000)) query_get
