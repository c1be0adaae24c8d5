#!/usr/bin/env python3
"""Percentiles of per-request latencies in tab- or blank-separated logs.

  stats.py h2load FILE...    h2load --log-file lines: start_us status duration_us
  stats.py pgbench FILE...   pgbench -l lines: client tx latency_us script epoch us

Prints "<ok> <p50_us> <p99_us> <rate>", ok being the requests answered 2xx
(h2load) or the transactions logged (pgbench). For h2load, rate is the 2xx
answers per second while every log's client was running (from the last
client's first request to the first client's last answer), so clients that
started one after another do not count as running side by side; 0 for
pgbench.
"""
import sys


def main():
    kind, files = sys.argv[1], sys.argv[2:]
    latencies = []
    spans = []  # per h2load log: (first start, last end, [(start, end, ok)])
    for path in files:
        requests = []
        with open(path) as f:
            for line in f:
                cols = line.split()
                if len(cols) < 3:
                    continue
                if kind == "h2load":
                    ok = cols[1].startswith("2")
                    start, duration = int(cols[0]), int(cols[2])
                    requests.append((start, start + duration, ok))
                    if ok:
                        latencies.append(duration)
                else:
                    latencies.append(int(cols[2]))
        if requests:
            spans.append((min(r[0] for r in requests), max(r[1] for r in requests), requests))
    latencies.sort()

    def pct(p):
        if not latencies:
            return 0
        return latencies[min(len(latencies) - 1, int(p * len(latencies)))]

    rate = 0.0
    if spans:
        begin, end = max(s[0] for s in spans), min(s[1] for s in spans)
        if end > begin:
            answered = sum(1 for s in spans for r in s[2] if r[2] and begin <= r[1] <= end)
            rate = answered * 1e6 / (end - begin)
    print(len(latencies), pct(0.50), pct(0.99), "%.1f" % rate)


if __name__ == "__main__":
    main()
