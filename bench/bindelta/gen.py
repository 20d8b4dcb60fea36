#!/usr/bin/env python3
"""Writes VERSIONS successive binary versions v1..vN into DIR: v1 is SIZE
random bytes, each next one a few random edits of the previous (inserted,
deleted and overwritten bytes, and block moves)."""
import os
import random
import sys

out, size, versions, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
rng = random.Random(seed)
cur = bytearray(rng.randbytes(size))
for v in range(1, versions + 1):
    if v > 1:
        for _ in range(rng.randint(3, 10)):
            kind = rng.random()
            at = rng.randrange(len(cur) + 1)
            if kind < 0.3:
                cur[at:at] = rng.randbytes(rng.randint(1, 400))
            elif kind < 0.5:
                del cur[at:at + rng.randint(1, 4000)]
            elif kind < 0.7:
                n = rng.randint(1, 200)
                cur[at:at + n] = rng.randbytes(n)
            else:
                start = rng.randrange(len(cur))
                n = rng.randint(1000, 64 * 1024)
                block = cur[start:start + n]
                del cur[start:start + n]
                to = rng.randrange(len(cur) + 1)
                cur[to:to] = block
    with open(os.path.join(out, "v%d" % v), "wb") as f:
        f.write(cur)
