#!/usr/bin/env bash
# Two builds of the service side by side on the same data, in alternating
# rounds, so that a machine whose load drifts during the run affects both
# alike: each workload runs on the earlier build, then on this one, ROUNDS
# times; the summary gives the median rate and p99 of each. HTTP/1.1 with
# wrk on loopback, every load bounded in time.
#
#   bench/before_after.sh BEFORE_BINARY [-n CARDS] [-d SECONDS] [-r ROUNDS] [--db sqlite|postgres|all]
#                         [--after BINARY] [--open N] [--cpus SERVICES:DATABASE:LOAD]
#
# The later build is the release build of this tree unless --after names
# another. --open N: the services' database pool opens at most N
# connections (MaxOpenConns; by default no limit). --cpus: the services, the
# database server (and the raw loops) and the load generators (wrk, pgbench)
# each run on their own CPUs, three taskset lists such as 0-3:4-6:7.
# SQLite: get, post, patch, delete (each round's delete removes the cards
# its post made), beside the raw insert rate (one commit per insert, as many
# threads as handler threads) and the raw rate of one writer's inserts in
# one transaction (bench_sqlite_raw_loop). PostgreSQL: get, page, list,
# post, delete, beside the bare rate of the two statements (select and count)
# of "list" and of "page" (pgbench -M prepared with as many clients as
# handler threads). Run scripts/bench once first: it builds the release tree
# and installs the tools that this script uses.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-release-bench
before_bin=$(realpath "$1")
shift
cards=100000
seconds=5
rounds=3
databases=(sqlite postgres)
after_bin=$build/cmd/pumtra/pumtra
open=
on_services=() on_database=() on_load=()
while (($#)); do
  case $1 in
    -n) cards=$2; shift 2 ;;
    -d) seconds=$2; shift 2 ;;
    -r) rounds=$2; shift 2 ;;
    --db) [ "$2" = all ] || databases=("$2"); shift 2 ;;
    --after) after_bin=$(realpath "$2"); shift 2 ;;
    --open) open=$2; shift 2 ;;
    --cpus)
      IFS=: read -r services_cpus database_cpus load_cpus <<<"$2"
      on_services=(taskset -c "$services_cpus") on_database=(taskset -c "$database_cpus")
      on_load=(taskset -c "$load_cpus")
      shift 2 ;;
    *) echo "before_after: unknown argument $1" >&2; exit 2 ;;
  esac
done
raw_loop=$build/bench/bench_sqlite_raw_loop
source "$root/scripts/postgres"

work=$(mktemp -d /tmp/pumtra-before-after.XXXXXX)
chmod 755 "$work"  # the database server may run as another user
# The services' process ids, one a line: `start` runs in a command
# substitution, whose variables do not reach this shell.
pid_file=$work/pids
: >"$pid_file"
cleanup() {
  while read -r pid; do kill "$pid" 2>/dev/null || true; done <"$pid_file"
  while read -r pid; do
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  done <"$pid_file"
  postgres_stop
  rm -rf "$work"
}
trap cleanup EXIT

handlers=$(nproc)
connections=64
run_limit=$((seconds * 3 + 30))
export TZ=UTC BENCH_LUA_DIR=$root/bench/wrk BENCH_CARDS=$cards BENCH_BODY=$work/body.json
python3 "$root/bench/seed.py" body >"$work/body.json"
mkdir -p "$work/pgbench"
python3 "$root/bench/seed.py" pgbench "$work/pgbench"
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() {
  for _ in $(seq 200); do
    (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}

sqlite_db=$work/cards.db
# On SQLite the shell waits for the file's locks as the services do: a
# service's connection that closes holds one for a moment.
sql() {
  if [ "$1" = sqlite ]; then sqlite3 -cmd ".timeout 5000" "$sqlite_db" "$2"; else psql -qAt "$PUMTRA_PG_URL" -c "$2"; fi
}

# start DB BINARY: prints the service's port.
start() {
  local port conf
  port=$(free_port)
  conf=$work/$port.yaml
  {
    printf 'RunMode: release\nHTTP:\n  Host: 127.0.0.1\n  Port: %s\n  ShutdownTimeout: 5\n' "$port"
    printf 'Log:\n  Level: 4\n  Output: stdout\nOracle:\n  MaxIdleConns: %s\n' "$handlers"
    [ -z "$open" ] || printf '  MaxOpenConns: %s\n' "$open"
    if [ "$1" = sqlite ]; then
      printf '  Driver: sqlite3\n  Database: %s\n' "$sqlite_db"
    else
      printf '  Driver: postgres\n  Host: %s\n  Port: %s\n  Username: %s\n  Database: %s\n' \
        "$PUMTRA_PG_HOST" "$PUMTRA_PG_PORT" "$PUMTRA_PG_USER" "$PUMTRA_PG_DB"
    fi
  } >"$conf"
  "${on_services[@]}" "$2" -c "$conf" >"$work/$port.out" 2>&1 &
  echo $! >>"$pid_file"
  wait_port "$port"
  echo "$port"
}

# load PORT SCRIPT [env...]: "<ok_per_s> <p50_us> <p99_us>".
load() {
  local port=$1 script=$2 out
  shift 2
  out=$(env "$@" "${on_load[@]}" timeout "$run_limit" wrk -t4 -c"$connections" -d"${seconds}s" --timeout 30s \
    -s "$root/bench/wrk/$script" "http://127.0.0.1:$port" | awk '/^RESULT/')
  awk -v r="$out" 'BEGIN { split(r, f, " "); printf "%.1f %d %d\n", (f[2] - f[6]) / (f[3] / 1e6), f[4], f[5] }'
}

# pgbench_load SCRIPT: "<tps> <p50_us> <p99_us>" of the bare statements.
pgbench_load() {
  rm -f "$work"/pgbench_log*
  (cd "$work" && "${on_load[@]}" timeout "$run_limit" "$(postgres_bin)/pgbench" -n -M prepared \
    -c"$handlers" -j"$handlers" -T"$seconds" -D cards="$cards" -l --log-prefix=pgbench_log \
    -f "$work/pgbench/$1.sql" -h "$PUMTRA_PG_HOST" -p "$PUMTRA_PG_PORT" -U "$PUMTRA_PG_USER" \
    "$PUMTRA_PG_DB" >"$work/pgbench.out" 2>&1) || true
  local ok p50 p99
  read -r ok p50 p99 _ < <(python3 "$root/bench/stats.py" pgbench "$work"/pgbench_log*)
  echo "$(awk '/^tps = / { print $3; exit }' "$work/pgbench.out") $p50 $p99"
}

results=$work/results
: >"$results"
record() { echo "$1 $2 $3" | tee -a "$results"; }  # record DB WORKLOAD/BUILD "<rate> <p50> <p99>"

# delete_posted DB PORT BUILD: deletes the cards that post made, the ones the
# timed load had no time for straight in the database, so that the next post
# (whose identifiers repeat) finds none.
delete_posted() {
  sql "$1" "SELECT DYNA_ID FROM \"default_pt\" WHERE WELL_ID = 'WP'" >"$work/delete.ids"
  record "$1" "delete/$3" "$(load "$2" delete.lua BENCH_IDS="$work/delete.ids" BENCH_THREADS=4 \
    BENCH_CONNECTIONS=$connections)"
  sql "$1" "DELETE FROM \"default_pt\" WHERE WELL_ID = 'WP'"
}

for db in "${databases[@]}"; do
  if [ "$db" = sqlite ]; then
    sqlite3 "$sqlite_db" <"$root/schema/sqlite.sql"
    python3 "$root/bench/seed.py" sqlite "$cards" | sqlite3 "$sqlite_db" >/dev/null
  else
    "${on_database[@]}" bash -c 'source "$1/scripts/postgres"; postgres_start "$2" >/dev/null
      declare -p PUMTRA_PG_URL PUMTRA_PG_HOST PUMTRA_PG_PORT PUMTRA_PG_USER PUMTRA_PG_DB POSTGRES_DIR POSTGRES_AS' \
      _ "$root" "$work/postgres" >"$work/postgres.env"
    source "$work/postgres.env"
    export PUMTRA_PG_URL PUMTRA_PG_HOST PUMTRA_PG_PORT PUMTRA_PG_USER PUMTRA_PG_DB
    psql -q -v ON_ERROR_STOP=1 "$PUMTRA_PG_URL" -f "$root/schema/postgres.sql"
    python3 "$root/bench/seed.py" postgres "$cards" | psql -q "$PUMTRA_PG_URL" >/dev/null
  fi
  before=$(start "$db" "$before_bin")
  after=$(start "$db" "$after_bin")
  # Warm-up: reads, then the first writes to the file, which grow it and its
  # log and so would slow whichever build ran the first timed post.
  for port in "$before" "$after"; do
    load "$port" get.lua >/dev/null
    load "$port" post.lua >/dev/null
    sql "$db" "DELETE FROM \"default_pt\" WHERE WELL_ID = 'WP'"
  done
  for round in $(seq "$rounds"); do
    for build_port in "before:$before" "after:$after"; do
      b=${build_port%%:*} port=${build_port#*:}
      if [ "$db" = sqlite ]; then
        record "$db" "get/$b" "$(load "$port" get.lua)"
        record "$db" "post/$b" "$(load "$port" post.lua)"
        delete_posted "$db" "$port" "$b"
        record "$db" "patch/$b" "$(load "$port" patch.lua)"
      else
        record "$db" "get/$b" "$(load "$port" get.lua)"
        record "$db" "page/$b" "$(load "$port" page.lua)"
        record "$db" "list/$b" "$(load "$port" list.lua)"
        record "$db" "post/$b" "$(load "$port" post.lua)"
        delete_posted "$db" "$port" "$b"
      fi
    done
    if [ "$db" = postgres ]; then
      record "$db" raw-list "$(pgbench_load list)"
      record "$db" raw-page "$(pgbench_load page)"
    fi
    if [ "$db" = sqlite ]; then
      for mode in insert insert-tx; do
        threads=$handlers
        [ "$mode" = insert ] || threads=1
        out=$("${on_database[@]}" timeout "$run_limit" "$raw_loop" "$sqlite_db" "$mode" "$threads" "$seconds" "$cards")
        record "$db" "raw-$mode" "$(awk '{ for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] }
          print v["rate"], v["p50_us"], v["p99_us"] }' <<<"$out")"
        sql sqlite "DELETE FROM \"default_pt\" WHERE WELL_ID = 'WR'"
      done
    fi
  done
  [ "$db" = sqlite ] || postgres_stop
done

echo
echo "=== medians over $rounds rounds of ${seconds}s, $connections connections ==="
python3 - "$results" <<'PY'
import collections, statistics, sys
rows = collections.OrderedDict()
for line in open(sys.argv[1]):
    db, name, rate, p50, p99 = line.split()
    rows.setdefault((db, name), []).append((float(rate), int(p50), int(p99)))
med = {k: tuple(statistics.median(x[i] for x in v) for i in range(3)) for k, v in rows.items()}
for (db, name), (rate, p50, p99) in med.items():
    line = "%-8s %-16s %9.0f req/s  p50 %8.2f ms  p99 %8.2f ms" % (db, name, rate, p50 / 1e3, p99 / 1e3)
    if name.endswith("/after") and (db, name[:-5] + "before") in med:
        line += "  after/before %.2f" % (rate / med[(db, name[:-5] + "before")][0])
    bare = (db, "raw-" + name.split("/")[0])
    if "/" in name and bare in med:
        line += "  /bare %.2f" % (rate / med[bare][0])
    print(line)
PY
