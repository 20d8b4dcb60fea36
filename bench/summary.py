#!/usr/bin/env python3
"""Summary of benchmark rounds: one row per benchmark, workload and peer.

summary.py ROUNDS_FILE OUT_CSV [FAILED_BENCHMARK...]

Each round line is "benchmark,workload,peer,round,ours,peer_value,unit,
checked".  Ratios are ours / peer for each round (below 1 means ours is
smaller: faster, or a smaller size); min, median and max are over the
rounds.  A workload counts as checked only when every round was checked
and its benchmark exited with success.
"""
import csv
import os
import statistics
import sys


def triple(values):
    v = sorted(values)
    return v[0], statistics.median(v), v[-1]


def main():
    rounds_file, out_csv = sys.argv[1], os.path.normpath(sys.argv[2])
    failed = set(sys.argv[3:])
    groups = {}
    with open(rounds_file, newline="") as f:
        for row in csv.reader(f):
            if len(row) != 8:
                continue
            bench, workload, peer, _, ours, theirs, unit, checked = row
            # A workload measured in two units (seconds and kB) is two rows.
            g = groups.setdefault((bench, workload, peer, unit), {"ours": [], "peer": [], "ratio": [],
                                                                   "unit": unit, "checked": True})
            ours, theirs = float(ours), float(theirs)
            g["ours"].append(ours)
            g["peer"].append(theirs)
            g["ratio"].append(ours / theirs if theirs else float("inf"))
            g["checked"] = g["checked"] and checked == "yes" and bench not in failed
    header = ["benchmark", "workload", "peer", "unit", "rounds", "ours_min", "ours_median", "ours_max",
              "peer_min", "peer_median", "peer_max", "ratio_min", "ratio_median", "ratio_max", "checked"]
    rows = []
    for (bench, workload, peer, _), g in groups.items():
        rows.append([bench, workload, peer, g["unit"], len(g["ours"]), *triple(g["ours"]),
                     *triple(g["peer"]), *triple(g["ratio"]), "yes" if g["checked"] else "NO"])
    os.makedirs(os.path.dirname(os.path.abspath(out_csv)), exist_ok=True)
    tmp = out_csv + ".tmp"
    with open(tmp, "w", newline="") as f:
        w = csv.writer(f)
        w.writerow(header)
        for r in rows:
            w.writerow([("%.6g" % x) if isinstance(x, float) else x for x in r])
    os.replace(tmp, out_csv)

    def fmt(t):
        return "/".join("%.3g" % x for x in t)
    print("summary (ours / peer per round; min/median/max over the rounds)")
    line = "%-7s %-34s %-28s %-4s %-24s %-24s %-17s %s"
    print(line % ("bench", "workload", "peer", "unit", "ours", "peer", "ratio", "checked"))
    for r in rows:
        print(line % (r[0], r[1], r[2], r[3], fmt(r[5:8]), fmt(r[8:11]), fmt(r[11:14]), r[14]))
    reported = {r[0] for r in rows}
    for b in sorted(failed - reported):
        print("%-7s (failed before reporting rounds)" % b)
    print("written to %s" % out_csv)
    return 0 if all(r[14] == "yes" for r in rows) else 1


if __name__ == "__main__":
    sys.exit(main())
