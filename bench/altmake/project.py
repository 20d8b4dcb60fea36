#!/usr/bin/env python3
"""Lays out the files of the benchmark's makefile as a built project.

project.py MAKEFILE
Every source the makefile's macros name (src/*.c), its object beside it and
every target t<N> are created, with times in build order (sources oldest,
then objects, then targets), so that both make programs find everything up
to date.  "all" naming every target is appended to the makefile.
"""
import os
import re
import sys

path = sys.argv[1]
text = open(path).read()
sources = sorted(set(re.findall(r"src/[a-z][0-9_]+\.c", text)))
targets = re.findall(r"^(t[0-9]+) :", text, re.M)
os.makedirs("src", exist_ok=True)
base = 1_600_000_000
for name, stamp in [(s, base) for s in sources] + [(s[:-2] + ".o", base + 10) for s in sources] + [
    (t, base + 20) for t in targets
]:
    with open(name, "w") as f:
        f.write("x\n")
    os.utime(name, (stamp, stamp))
with open(path, "a") as f:
    f.write("all : " + " ".join(targets) + "\n")
