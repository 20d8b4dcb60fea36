#!/usr/bin/env python3
"""Seeded project for bench/build.sh.

gen.py N DIRS SEED OUT   writes into the folder OUT a C-free project of N
                         targets in DIRS folders: each target's recipe runs
                         cat and tr over three inputs and a shared include,
                         and one aggregate target depends on them all.
                         OUT/Makefile is one GNU-dialect makefile for both
                         tools; OUT/inputs lists the input files.
"""
import os
import random
import sys


def main():
    n, dirs, seed, out = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    rng = random.Random(seed)
    os.makedirs(out, exist_ok=True)
    with open(os.path.join(out, "shared.inc"), "w") as f:
        f.write("shared include\n")
    inputs = []
    lines = ["SHARED := shared.inc", ".PHONY: all", "all: total.out", ""]
    outs = []
    for t in range(n):
        d = "d%02d" % (t % dirs)
        os.makedirs(os.path.join(out, d), exist_ok=True)
        ins = []
        for k in range(3):
            name = "%s/i%d_%d.txt" % (d, t, k)
            with open(os.path.join(out, name), "w") as f:
                f.write("input %d %d %d\n" % (t, k, rng.randrange(10 ** 6)))
            ins.append(name)
            inputs.append(name)
        target = "%s/t%d.out" % (d, t)
        outs.append(target)
        tr = rng.choice(["a-z A-Z", "0-9 a-j", "a-m n-z"])
        lines.append("%s: %s $(SHARED)" % (target, " ".join(ins)))
        lines.append("\tcat %s $(SHARED) | tr %s > $@" % (" ".join(ins), tr))
    lines.append("total.out: " + " ".join(outs))
    lines.append("\tcat $^ > $@")
    with open(os.path.join(out, "Makefile"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(out, "inputs"), "w") as f:
        f.write("\n".join(inputs) + "\n")


if __name__ == "__main__":
    main()
