#!/usr/bin/env python3
"""Seeded inputs for bench/xmllcs.sh.

gen.py seq SEED N UNIQ RATE A B   two integer files, one value a line:
    UNIQ "high" draws values from a range far larger than N (nearly all
    distinct), "low" from 16 values; B is A with RATE of its elements
    deleted, inserted or replaced.
gen.py text SEED MB OUT           UTF-8 text, mostly ASCII with two-, three-
    and four-byte characters, without the XML special characters.
"""
import random
import sys


def seq(seed, n, uniq, rate, pa, pb):
    rnd = random.Random(seed)
    top = 1 << 30 if uniq == "high" else 16
    a = [rnd.randrange(top) for _ in range(n)]
    b = []
    for x in a:
        r = rnd.random()
        if r < rate / 3:
            continue                          # deleted
        if r < 2 * rate / 3:
            b.append(rnd.randrange(top))      # inserted before
            b.append(x)
        elif r < rate:
            b.append(rnd.randrange(top))      # replaced
        else:
            b.append(x)
    for path, v in ((pa, a), (pb, b)):
        with open(path, "w") as f:
            f.write("\n".join(map(str, v)))
            f.write("\n")


def text(seed, mb, out):
    rnd = random.Random(seed)
    words = ["lorem", "ipsum", "dolor", "sit", "amet", "caf\u00e9", "na\u00efve",
             "\u20ac10", "\u65e5\u672c\u8a9e", "\U0001F600", "stra\u00dfe", "\u0436\u0443\u043a"]
    line = " ".join(rnd.choice(words) for _ in range(4000)) + "\n"
    chunk = "".join(rnd.sample(words, len(words))) + line
    data = chunk.encode("utf-8")
    target = int(float(mb) * 1000000)
    with open(out, "wb") as f:
        written = 0
        while written < target:
            f.write(data)
            written += len(data)


if __name__ == "__main__":
    if sys.argv[1] == "seq":
        seq(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], float(sys.argv[5]), sys.argv[6], sys.argv[7])
    else:
        text(int(sys.argv[2]), sys.argv[3], sys.argv[4])
