#!/usr/bin/env python3
"""Fills the pools of a repository storage for bench/space.sh: COUNT
containers spread evenly over the pool folders given, 100 to a subfolder,
of sizes 1 to 8 KiB in a fixed pattern.  Prints the bytes written."""
import os
import sys

storage, count, pools = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
total = 0
for i in range(count):
    pool = pools[i % len(pools)]
    k = i // len(pools)
    folder = os.path.join(storage, pool, "g%03d" % (k // 100))
    if k % 100 == 0:
        os.makedirs(folder, exist_ok=True)
    size = 1024 * (1 + (i * 7) % 8)
    with open(os.path.join(folder, "c%05d" % k), "wb") as f:
        f.write(b"x" * size)
    total += size
print(total)
