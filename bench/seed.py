#!/usr/bin/env python3
"""Seed data of the load benchmark.

  seed.py sqlite N     SQL that fills "default_pt" of an SQLite file with N cards
  seed.py postgres N   the same for PostgreSQL
  seed.py body         the JSON body of one new card (for POST requests)
  seed.py pgbench DIR  pgbench scripts of the raw statements (point, list,
                       page, insert, update, delete) into DIR

Cards: identifiers "17040672" + 11 digits (0 .. N-1), wells W0 .. W99 (card i
belongs to well i % 100), acquisition times spread evenly over 2024 and 2025
in identifier order, six data series of 200 comma-separated numbers each,
taken from a pool of 256 random series so that the SQL stays small.
"""
import json
import random
import sys

POOL = 256
POINTS = 200
START = 1704067200  # 2024-01-01 00:00:00 UTC
SPAN = 2 * 365 * 86400


def series(rng):
    return ",".join("%.3f" % rng.uniform(0, 100) for _ in range(POINTS))


def pool_sql(rng):
    rows = ",\n".join("(%d,'%s')" % (k, series(rng)) for k in range(POOL))
    return "INSERT INTO bench_series VALUES\n" + rows + ";\n"


COLUMNS = ("DYNA_ID, WELL_ID, WELL_NAME, NODE_ID, ENTRYID, DEVICEID, FREQUENCY, STROKE, "
           "DYNA_POINTS, CHECK_DATE, DYNA_CREATE_TIME, DISPLACEMENT, DISP_LOAD, DISP_CURRENT, "
           "ACTIVE_POWER, REACTIVE_POWER, POWER_FACTOR, SUSP_MAX_LOAD, SUSP_MIN_LOAD, "
           "UPGOING_MAX_CURRENT, DOWNGOING_MAX_CURRENT, BALANCE, LLPL, CYL, CYLV, ZDJG")

# The six series of card i come from these pool slots.
SLOTS = ["s%d.k = (i * %d + %d) %% %d" % (c, 2 * c + 1, 17 * c, POOL) for c in range(6)]


def card_select(id_expr, time_expr, create_expr, n_from):
    picks = ", ".join("s%d.v" % c for c in range(6))
    joins = ", ".join("bench_series s%d" % c for c in range(6))
    return ("SELECT %s, 'W' || (i %% 100), 'Well-' || (i %% 100), 'N' || (i %% 1000), i %% 50, "
            "i %% 500, 4.5 + (i %% 10) * 0.1, 3.0, %d, %s, %s, %s, "
            "40.5 + (i %% 7), 10.25, 35.5, 30.5, 0.875 + (i %% 5) * 0.01, 45.5, 20.25, 21.5, "
            "'normal'\nFROM %s, %s\nWHERE %s"
            % (id_expr, POINTS, time_expr, create_expr, picks, n_from, joins, " AND ".join(SLOTS)))


def sqlite_sql(n):
    step = SPAN / n
    out = ["PRAGMA journal_mode=WAL;", "PRAGMA synchronous=OFF;",
           "CREATE TEMP TABLE bench_series(k INTEGER PRIMARY KEY, v TEXT);"]
    out.append(pool_sql(random.Random(1)))
    t = "strftime('%%Y-%%m-%%dT%%H:%%M:%%S.000000000Z', %d + CAST(i * %r AS INTEGER), 'unixepoch')"
    out.append("BEGIN;")
    out.append("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %d)\n"
               "INSERT INTO \"default_pt\" (%s)\n%s;" % (
                   n - 1, COLUMNS,
                   card_select("'17040672' || printf('%011d', i)", t % (START, step),
                               t % (START + 300, step), "n")))
    out.append("COMMIT;")
    out.append("ANALYZE;")
    out.append("PRAGMA wal_checkpoint(TRUNCATE);")
    return "\n".join(out) + "\n"


def postgres_sql(n):
    step = SPAN / n
    out = ["\\set ON_ERROR_STOP on",
           "CREATE TEMP TABLE bench_series(k integer PRIMARY KEY, v text);"]
    out.append(pool_sql(random.Random(1)))
    t = "to_timestamp(%d + floor(i * %r))"
    out.append("INSERT INTO \"default_pt\" (%s)\n%s;" % (
        COLUMNS,
        card_select("'17040672' || lpad(i::text, 11, '0')", t % (START, step),
                    t % (START + 300, step), "generate_series(0, %d) AS g(i)" % (n - 1))))
    out.append("VACUUM ANALYZE \"default_pt\";")
    out.append("CHECKPOINT;")
    return "\n".join(out) + "\n"


def body():
    rng = random.Random(2)
    card = {
        "well_id": "WP", "well_name": "Well-P", "nodeId": "N-post", "entryId": 7,
        "device_id": 11, "cc1": 4.5, "cc2": 3, "count": POINTS,
        "time": "2025-06-01T08:00:00+08:00", "create_time": "2025-06-01T08:05:00+08:00",
    }
    for key in ("wy_data", "zh_data", "dl_data", "gl_data", "rp_data", "pf_data"):
        card[key] = series(rng)
    card.update({"susp_max_load": 40.5, "susp_min_load": 10.25, "upgoing_max_current": 35.5,
                 "downgoing_max_current": 30.5, "balance": 0.875, "llpl": 45.5, "cyl": 20.25,
                 "cylv": 21.5, "zdjg": "normal"})
    return json.dumps(card, separators=(",", ":"))


RAW_ID = "'7' || lpad(nextval('%s')::text, 18, '0')"


def pgbench_scripts(directory):
    """The statements the service sends for each workload, with pgbench variables."""
    rng = random.Random(3)
    cols = COLUMNS.lower()
    condition = ("WHERE (well_id=('W' || :w) AND check_date>='2024-01-01 00:00:00+00' "
                 "AND check_date<='2024-12-31 23:59:59+00')")
    window = ("WHERE (well_id=('W' || :w) AND check_date>=to_timestamp(:from) "
              "AND check_date<=to_timestamp(:to))")
    values = ", ".join(["'WR'", "'raw-well'", "'node-raw'", "7", "11", "4.5", "3", "200",
                        "'2025-06-01 00:00:00+00'", "'2025-06-01 00:05:00+00'"] +
                       ["'%s'" % series(rng) for _ in range(6)] +
                       ["40.5", "10.25", "35.5", "30.5", "0.875", "45.5", "20.25", "21.5",
                        "'normal'"])
    scripts = {
        "point": "\\set id 1704067200000000000 + random(0, :cards - 1)\n"
                 "SELECT %s FROM \"default_pt\" WHERE (DYNA_ID=:id) LIMIT 1;\n" % cols,
        "list": "\\set w random(0, 99)\n"
                "SELECT %s FROM \"default_pt\" %s ORDER BY CHECK_DATE DESC LIMIT 10 OFFSET 100;\n"
                "SELECT count(*) FROM \"default_pt\" %s;\n" % (cols, condition, condition),
        # The first page of a well's 36-day window of 2024, as bench/wrk/page.lua asks.
        "page": "\\set w random(0, 99)\n"
                "\\set from %d + random(0, 320) * 86400\n"
                "\\set to :from + 36 * 86400 - 1\n"
                "SELECT %s FROM \"default_pt\" %s ORDER BY CHECK_DATE DESC LIMIT 10;\n"
                "SELECT count(*) FROM \"default_pt\" %s;\n" % (START, cols, window, window),
        "insert": "INSERT INTO \"default_pt\" (%s) VALUES (%s, %s);\n"
                  % (cols, RAW_ID % "bench_raw_insert", values),
        "update": "\\set id 1704067200000000000 + random(0, :cards - 1)\n"
                  "UPDATE \"default_pt\" SET frequency = 5.5, balance = 0.9, zdjg = 'raw update' "
                  "WHERE (DYNA_ID=:id);\n",
        # The scalar subquery runs once, so the primary key finds the row.
        "delete": "DELETE FROM \"default_pt\" WHERE dyna_id=(SELECT %s);\n"
                  % (RAW_ID % "bench_raw_delete"),
    }
    for name, text in scripts.items():
        with open("%s/%s.sql" % (directory, name), "w") as f:
            f.write(text)


def main():
    if len(sys.argv) == 2 and sys.argv[1] == "body":
        sys.stdout.write(body())
    elif len(sys.argv) == 3 and sys.argv[1] == "pgbench":
        pgbench_scripts(sys.argv[2])
    elif len(sys.argv) == 3 and sys.argv[1] in ("sqlite", "postgres"):
        n = int(sys.argv[2])
        sys.stdout.write(sqlite_sql(n) if sys.argv[1] == "sqlite" else postgres_sql(n))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
