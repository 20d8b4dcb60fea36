#!/usr/bin/env python3
"""Seeded inputs for bench/make.sh.

gen.py defs N APPENDS SEED OUT   N definitions and APPENDS "+=" to one macro
gen.py words N SEED OUT          one macro holding N words

Writes OUT.defs (definitions for mfdump --defs) and OUT.mk (the same for
GNU make, printing the expansion that the case measures with $(info)).
"""
import random
import sys


def main():
    mode = sys.argv[1]
    if mode == "defs":
        n, appends, seed, out = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
        rnd = random.Random(seed)
        lines = []
        for i in range(n):
            lines.append("V%d=%s" % (i, "v%x" % rnd.getrandbits(32)))
        for i in range(appends):
            lines.append("APP+=w%x" % rnd.getrandbits(24))
    elif mode == "words":
        n, seed, out = int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
        rnd = random.Random(seed)
        words = ["src/d%d/f%x.c" % (rnd.randrange(100), rnd.getrandbits(32)) for _ in range(n)]
        lines = ["X=" + " ".join(words)]
    else:
        sys.exit("unknown mode " + mode)
    with open(out + ".defs", "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(out + ".mk", "w") as f:
        for line in lines:
            name, _, value = line.partition("+=") if "+=" in line else line.partition("=")
            op = "+=" if "+=" in line else "="
            f.write("%s %s %s\n" % (name, op, value))
        f.write("EXPAND_CASE ?=\n$(info $(EXPAND_CASE))\nall: ;\n")


if __name__ == "__main__":
    main()
