#!/usr/bin/env python3
"""Seeded input generator for the tolvdiff benchmark.

gen.py pair  SEED MB RATE KIND OUT_A OUT_B
    Writes a base text of about MB megabytes and an edited copy.  RATE is
    the fraction of lines touched (change, delete or insert); KIND is
    "text" (mostly unique lines), "lowuniq" (lines drawn from 40 texts) or
    "moves" (RATE edits plus 20 block moves of 50 to 2000 lines), "blanks"
    (RATE edits plus 2 % of the lines with white space changed inside or
    added at their end), "crlf" (lines ending in CR LF) or "longlines"
    (lines of 2 to 8 KB).

gen.py merge SEED MB RATE OUT_BASE OUT_C1 OUT_C2
    Writes a base and two contributors whose edits never touch the same or
    neighbouring lines (c1 edits the first half, c2 the second).

gen.py conflict SEED MB RATE OUT_BASE OUT_C1 OUT_C2
    Writes a base and two contributors editing RATE of the lines, each edit
    at least 4 untouched lines from the next: a third only in c1, a third
    only in c2, a third in both (the same 1 or 2 lines changed to other
    texts, different lines inserted at the same place, or a change in c1
    where c2 deletes).  Prints the number of conflicts.

gen.py mergen SEED MB RATE OUT_BASE OUT_C1 ... OUT_CN
    The same with N contributors, each editing its own slice of the base
    (slices kept apart by untouched lines).

gen.py dirs SEED ENTRIES RATE LIST_A LIST_B DIR_A DIR_B
    Writes two coded directory listings of about ENTRIES entries, the
    second with RATE of the entries changed, renamed, removed or added
    (a quarter each), and the same two versions as real directories (one
    file per entry, holding its object id). Prints the counts
    "changed renamed removed added".
"""
import os
import random
import sys

WORDS = ("alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron pi rho "
         "sigma tau upsilon phi chi psi omega return if else while for int char struct static void "
         "const unsigned size_t buffer length count index value result status error").split()


def text_line(rng, serial):
    n = rng.randint(2, 12)
    return "%s %d\n" % (" ".join(rng.choice(WORDS) for _ in range(n)), serial)


def long_line(rng, serial):
    # Below the 8000 bytes a text line may hold.
    target = rng.randint(2000, 7800)
    words = []
    size = 0
    while size < target:
        w = rng.choice(WORDS)
        words.append(w)
        size += len(w) + 1
    return "%s %d\n" % (" ".join(words), serial)


def make_base(rng, megabytes, kind):
    target = int(megabytes * 1024 * 1024)
    lines, size, serial = [], 0, 0
    pool = [text_line(rng, i) for i in range(40)] + ["\n", "}\n", "{\n"]
    while size < target:
        if kind == "lowuniq":
            line = rng.choice(pool)
        elif kind == "longlines":
            line = long_line(rng, serial)
            serial += 1
        elif kind == "crlf":
            line = text_line(rng, serial)[:-1] + "\r\n"
            serial += 1
        else:
            line = text_line(rng, serial)
            serial += 1
        lines.append(line)
        size += len(line)
    return lines


def edit(rng, lines, rate, lo, hi, tag):
    """Edits lines[lo:hi] in place at the given rate; returns the new list."""
    out = lines[:lo]
    i = lo
    while i < hi:
        if rng.random() < rate:
            op = rng.random()
            if op < 0.5:
                out.append("%s changed %d %s\n" % (tag, i, rng.choice(WORDS)))
            elif op < 0.75:
                pass  # deleted
            else:
                out.append(lines[i])
                for k in range(rng.randint(1, 3)):
                    out.append("%s inserted %d.%d\n" % (tag, i, k))
            i += 1
            continue
        out.append(lines[i])
        i += 1
    out.extend(lines[hi:])
    return out


def conflicting(rng, lines, rate):
    """Two edited copies of lines, a third of the edits in both."""
    c1, c2, conflicts = [], [], 0
    i, n = 0, len(lines)
    while i < n:
        if i + 2 >= n or rng.random() >= rate:
            c1.append(lines[i])
            c2.append(lines[i])
            i += 1
            continue
        who = rng.randrange(3)
        span = rng.randint(1, 2)
        kind = rng.randrange(3)
        if who == 0 or who == 1:
            mine, other = (c1, c2) if who == 0 else (c2, c1)
            tag = "one" if who == 0 else "two"
            other.extend(lines[i:i + span])
            if kind == 0:
                mine.extend("%s changed %d.%d\n" % (tag, i, k) for k in range(span))
            elif kind == 1:
                pass  # deleted
            else:
                mine.extend(lines[i:i + span])
                mine.append("%s inserted %d\n" % (tag, i))
        else:
            conflicts += 1
            if kind == 0:
                c1.extend("one changed %d.%d\n" % (i, k) for k in range(span))
                c2.extend("two changed %d.%d\n" % (i, k) for k in range(span))
            elif kind == 1:
                for c, tag in ((c1, "one"), (c2, "two")):
                    c.extend(lines[i:i + span])
                    c.append("%s inserted %d\n" % (tag, i))
            else:
                c1.extend("one changed %d.%d\n" % (i, k) for k in range(span))
        i += span
        # Untouched lines keep this edit apart from the next one.
        for _ in range(4):
            if i < n:
                c1.append(lines[i])
                c2.append(lines[i])
                i += 1
    return c1, c2, conflicts


def move_blocks(rng, lines, count):
    for _ in range(count):
        if len(lines) < 4000:
            break
        length = rng.randint(50, 2000)
        start = rng.randrange(0, len(lines) - length)
        block = lines[start:start + length]
        del lines[start:start + length]
        to = rng.randrange(0, len(lines))
        lines[to:to] = block
    return lines


def reblank(rng, lines, rate):
    """Changes the white space of some lines: a run of blanks grows, or
    blanks are added at the end (before the newline)."""
    out = []
    for line in lines:
        if rng.random() < rate:
            if rng.random() < 0.5 and " " in line:
                line = line.replace(" ", "  \t ", 1)
            else:
                line = line[:-1] + "   \n"
        out.append(line)
    return out


def write(path, lines):
    with open(path, "w", newline="") as f:
        f.writelines(lines)


def main():
    mode = sys.argv[1]
    seed, mb, rate = int(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    rng = random.Random(seed)
    if mode == "pair":
        kind, out_a, out_b = sys.argv[5], sys.argv[6], sys.argv[7]
        base = make_base(rng, mb, kind)
        other = edit(rng, base, rate, 0, len(base), "b")
        if kind == "moves":
            other = move_blocks(rng, other, 20)
        if kind == "blanks":
            other = reblank(rng, other, 0.02)
        write(out_a, base)
        write(out_b, other)
    elif mode == "merge":
        out_base, out_c1, out_c2 = sys.argv[5], sys.argv[6], sys.argv[7]
        base = make_base(rng, mb, "text")
        half = len(base) // 2
        # A gap of untouched lines around the middle keeps the two sets of
        # edits apart; edits stay off each other's neighbouring lines.
        c1 = edit(rng, base, rate, 0, half - 10, "one")
        c2 = edit(rng, base, rate, half + 10, len(base), "two")
        write(out_base, base)
        write(out_c1, c1)
        write(out_c2, c2)
    elif mode == "conflict":
        out_base, out_c1, out_c2 = sys.argv[5], sys.argv[6], sys.argv[7]
        base = make_base(rng, mb, "text")
        c1, c2, conflicts = conflicting(rng, base, rate)
        write(out_base, base)
        write(out_c1, c1)
        write(out_c2, c2)
        print(conflicts)
    elif mode == "mergen":
        out_base, outs = sys.argv[5], sys.argv[6:]
        base = make_base(rng, mb, "text")
        step = len(base) // len(outs)
        for k, out in enumerate(outs):
            write(out, edit(rng, base, rate, k * step + 10, (k + 1) * step - 10, "c%d" % (k + 1)))
        write(out_base, base)
    elif mode == "dirs":
        dirs(rng, int(mb), rate, sys.argv[5:9])
    else:
        sys.exit("usage: gen.py pair|merge|conflict|mergen|dirs ...")


def coded(text):
    return "%d:%s " % (len(text.encode()), text)


def dirs(rng, entries, rate, outs):
    list_a, list_b, dir_a, dir_b = outs
    a = [("e%07d.c" % i, "oid%07d" % i) for i in range(entries)]
    b, counts = [], [0, 0, 0, 0]
    for name, oid in a:
        if rng.random() < rate:
            op = rng.randrange(4)
            counts[op] += 1
            if op == 0:
                b.append((name, oid + ".2"))
            elif op == 1:
                b.append(("r" + name, oid))
            elif op == 3:
                b.append((name, oid))
                b.append(("n" + name, "new" + oid))
            continue
        b.append((name, oid))
    for path, listing, ents in ((list_a, "a", a), (list_b, "b", b)):
        with open(path, "w") as f:
            f.write("DDIFF_Format: 1\n" + coded(listing) + "\n")
            for name, oid in ents:
                f.write(coded(name) + coded(oid) + coded("0") + coded("") + coded("1700000000") + coded("") + "\n")
    for path, ents in ((dir_a, a), (dir_b, b)):
        os.mkdir(path)
        for name, oid in ents:
            with open(os.path.join(path, name), "w") as f:
                f.write(oid + "\n")
    print(*counts)


if __name__ == "__main__":
    main()
