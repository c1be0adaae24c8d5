#!/usr/bin/env bash
# Peak memory and CPU time of the service under hostile HTTP/2 clients
# (bench/h2raw.py), one fresh service per row, over TLS on an SQLite table of
# 20 cards. The reference row, measured in the same run, is an ordinary
# client: 1000 list requests on one HTTP/2 connection (h2load); the ratio
# divides each row's CPU time by the reference's. The memory column is the
# peak RSS above the idle RSS; the last one what the attacking client saw.
#
#   bench/http2_hostile.sh BINARY...   (e.g. build-release/cmd/pumtra/pumtra;
#                                       give two to compare a build before and after)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
(($#)) || { echo "usage: $0 BINARY..." >&2; exit 2; }

work=$(mktemp -d)
service=
cleanup() {
  [ -n "$service" ] && kill "$service" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
sqlite3 "$work/seed.db" <"$root/schema/sqlite.sql"
python3 "$root/bench/seed.py" sqlite 20 | sqlite3 "$work/seed.db" >/dev/null
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/config.yaml" <<CONF
RunMode: release
HTTP:
  Host: 127.0.0.1
  Port: $port
  CertFile: $work/cert.pem
  KeyFile: $work/key.pem
Log:
  Level: 2
  Output: stdout
Oracle:
  Driver: sqlite3
  Database: $work/cards.db
CONF

tick=$(getconf CLK_TCK)
cpu_ticks() { awk '{print $14 + $15}' "/proc/$service/stat"; }
status_kb() { awk -v key="$1:" '$1 == key {print $2}' "/proc/$service/status"; }
list_url="https://127.0.0.1:$port/pumtra/pumtra?query=%7B%7D"

# run BINARY CLIENTS MODE N: one service, CLIENTS connections of MODE at once.
run() {
  local binary=$1 clients=$2 mode=$3 n=$4
  cp "$work/seed.db" "$work/cards.db"
  "$binary" -c "$work/config.yaml" >"$work/service.log" 2>&1 &
  service=$!
  for _ in $(seq 1 100); do
    curl -sk --http2 -o /dev/null "$list_url" && break
    sleep 0.1
  done
  local idle_kb before after answer pids=()
  idle_kb=$(status_kb VmRSS)
  before=$(cpu_ticks)
  if [ "$mode" = reference ]; then
    answer=$(h2load -n "$n" -c 1 "$list_url" 2>&1 | grep -o '[0-9]* succeeded' || true)
  else
    for _ in $(seq 2 "$clients"); do
      timeout 60 python3 "$root/bench/h2raw.py" "$port" "$mode" "$n" 3 >/dev/null 2>&1 &
      pids+=($!)
    done
    answer=$(timeout 60 python3 "$root/bench/h2raw.py" "$port" "$mode" "$n" 3 2>&1 | tail -n 1 |
      sed -n 's/.*server frames \(.*\) closed \(.*\)/frames \1, closed \2/p')
    for pid in "${pids[@]}"; do wait "$pid" || true; done
  fi
  after=$(cpu_ticks)
  local peak_kb
  peak_kb=$(status_kb VmHWM)
  kill "$service"
  wait "$service" 2>/dev/null || true
  service=
  local cpu
  cpu=$(echo "scale=2; ($after - $before) / $tick" | bc)
  [ "$mode" = reference ] && reference_cpu=$cpu
  printf '| %s | %s x %s %s | %.1f | %.2f | %.2f | %s |\n' "$binary" "$clients" "$mode" "$n" \
    "$(echo "($peak_kb - $idle_kb) / 1024" | bc -l)" "$cpu" \
    "$(echo "$cpu / $reference_cpu" | bc -l)" "$answer"
}

echo "| binary | clients x mode N | peak RSS above idle, MiB | CPU s | CPU / reference | client saw |"
echo "|---|---|---|---|---|---|"
for binary in "$@"; do
  run "$binary" 1 reference 1000
  run "$binary" 4 hpackbomb 140000
  run "$binary" 1 rapidreset 5000
  run "$binary" 1 settings 5000
  run "$binary" 1 ping 20000
  run "$binary" 1 cont 1000
done
