#!/usr/bin/env python3
"""Percentiles of per-request latencies in tab- or blank-separated logs.

  stats.py h2load FILE...    h2load --log-file lines: start_us status duration_us
  stats.py pgbench FILE...   pgbench -l lines: client tx latency_us script epoch us

Prints "<ok> <p50_us> <p99_us>", ok being the requests answered 2xx (h2load)
or the transactions logged (pgbench).
"""
import sys


def main():
    kind, files = sys.argv[1], sys.argv[2:]
    latencies = []
    for path in files:
        with open(path) as f:
            for line in f:
                cols = line.split()
                if kind == "h2load":
                    if len(cols) >= 3 and cols[1].startswith("2"):
                        latencies.append(int(cols[2]))
                elif len(cols) >= 3:
                    latencies.append(int(cols[2]))
    latencies.sort()

    def pct(p):
        if not latencies:
            return 0
        return latencies[min(len(latencies) - 1, int(p * len(latencies)))]

    print(len(latencies), pct(0.50), pct(0.99))


if __name__ == "__main__":
    main()
