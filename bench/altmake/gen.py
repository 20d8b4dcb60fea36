#!/usr/bin/env python3
"""Seeded generator of the altmake benchmark's makefiles.

gen.py SEED TARGETS MACROS OUT_ALTMAKE OUT_GNU
Half the macros hold three source names, the other half substitute their
suffixes (%.c=%.o); every target takes the three objects of one of them,
and one %.o: %.c rule makes objects.  Both end with a goal "nothing" that
needs no work; the GNU make twin writes $^ for $**.
"""
import random
import sys

seed, targets, macros = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
rng = random.Random(seed)
half = macros // 2
lines = ["CC = cc", "CFLAGS = -O2"]
for k in range(half):
    lines.append("M%d = src/a%d.c src/b%d.c src/c%d_%d.c" % (k, k, k, k, rng.randrange(100)))
for k in range(half):
    lines.append("S%d = $(M%d:%%.c=%%.o)" % (k, k))
lines.append("%.o : %.c")
lines.append("\t$(CC) $(CFLAGS) -c $< -o $@")
for i in range(targets):
    lines.append("t%d : $(S%d)" % (i, rng.randrange(half)))
    lines.append("\tlink -o $@ $**")
text = "\n".join(lines) + "\nnothing :\n"
with open(sys.argv[4], "w") as f:
    f.write(text)
with open(sys.argv[5], "w") as f:
    f.write(text.replace("$**", "$^"))
