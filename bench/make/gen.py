#!/usr/bin/env python3
"""Seeded inputs for bench/make.sh.

gen.py defs N APPENDS SEED OUT   N definitions and APPENDS "+=" to one macro
gen.py words N SEED OUT          one macro holding N words
gen.py rules N SEED OUT          a makefile of N rules (OUT.mk only)
gen.py longline N SEED OUT       one dependency line of N references
gen.py appends N SEED OUT        N "+=" to one macro, used by one rule
gen.py nested N SEED OUT         N nested includes (OUT.mk, OUT.1.mk, ...)
gen.py bigline BYTES SEED OUT    one dependency line of BYTES bytes
gen.py gnurules N SEED OUT       N rules in blocks of 100 with ifneq, := and
                                 $(patsubst ...) per block (GNU flavour)
gen.py bsdrules N SEED OUT       the same with .if defined() && ${X:M*.o},
                                 ${X:S/.o/.c/g} per block (BSD flavour)
gen.py gnuwords N SEED OUT       one N-word value through patsubst and sort
gen.py bsdwords N SEED OUT       one N-word value through ${X:S/.c/.o/g:M*.o}
gen.py javatree N DIRS SEED OUT  N empty .java files spread over DIRS folders
                                 src/dK (classes/dK made too); OUT.mk maps them
                                 with $(javaclasses) per folder, OUT.gnu.mk
                                 with $(wildcard) and $(patsubst) for GNU make
gen.py scripts N SEED OUT        N explicit rules with automatic macros in
                                 their recipes, every source present: OUT.mk
                                 and OUT.goals (the targets, one a line)

Writes OUT.defs (definitions for mfdump --defs) and OUT.mk (the same for
GNU make, printing the expansion that the case measures with $(info)).
"""
import os
import random
import time
import sys


def javatree(n, dirs, seed, out):
    """Java sources in folders, and the two makefiles that list their classes."""
    import os
    rnd = random.Random(seed)
    for d in range(dirs):
        os.makedirs("src/d%d" % d, exist_ok=True)
        os.makedirs("classes/d%d" % d, exist_ok=True)
    for k in range(n):
        d = rnd.randrange(dirs)
        open("src/d%d/C%x_%d.java" % (d, rnd.getrandbits(24), k), "w").close()
    with open(out + ".mk", "w") as f:
        for d in range(dirs):
            f.write("C += $(javaclasses classes/d%d, src/d%d)\n" % (d, d))
    with open(out + ".gnu.mk", "w") as f:
        f.write("DIRS := %s\n" % " ".join("d%d" % d for d in range(dirs)))
        f.write("C := $(foreach d,$(DIRS),$(patsubst $(CURDIR)/src/$(d)/%.java,"
                "$(CURDIR)/classes/$(d)/%.class,$(wildcard $(CURDIR)/src/$(d)/*.java)))\n")
        f.write("$(info $(C))\nall: ;\n")


def scripts(n, seed, out):
    """Explicit rules whose recipes use the automatic macros; sources present."""
    rnd = random.Random(seed)
    lines = ["CC = cc", "CFLAGS = -O%d" % rnd.randrange(4)]
    goals = []
    for k in range(n):
        t = "o%d.o" % k
        goals.append(t)
        open("s%d.c" % k, "w").close()
        open("h%d.h" % k, "w").close()
        lines.append("%s: s%d.c h%d.h s%d.c" % (t, k, k, k))
        lines.append("\t$(CC) $(CFLAGS) -c $< -o $@ # $^ $+ $(@D) $(<F)")
        if rnd.randrange(4) == 0:
            lines.append("\t@echo built $@ from $(^F)")
    with open(out + ".mk", "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(out + ".goals", "w") as f:
        f.write("\n".join(goals) + "\n")


def infer(n, seed, out):
    """n targets made by a pattern rule (t*.o) and a suffix rule (u*.s), their
    sources spread over two VPATH folders, every file present and the
    targets newer than their sources."""
    rnd = random.Random(seed)
    for d in ("src1", "src2"):
        os.makedirs(d, exist_ok=True)
    targets = []
    for k in range(n):
        d = "src1" if rnd.randrange(2) == 0 else "src2"
        t = ("t%d.o" if k % 2 == 0 else "u%d.s") % k
        open("%s/%s.c" % (d, t[:-2]), "w").close()
        targets.append(t)
    for t in targets:
        open(t, "w").close()
    past = time.time() - 3600
    for d in ("src1", "src2"):
        for leaf in os.listdir(d):
            os.utime(os.path.join(d, leaf), (past, past))
    with open(out + ".mk", "w") as f:
        f.write("VPATH = src1:src2\n.SUFFIXES: .c .s\n")
        f.write("%.o: %.c\n\tcc -c $< -o $@\n")
        f.write(".c.s:\n\tcc -S $< -o $@\n")
        f.write("all: " + " ".join(targets) + "\n")


def makefile(mode, n, seed, out):
    """The parse cases: makefiles of the common subset, with a no-op goal."""
    rnd = random.Random(seed)
    lines = ["CC = cc"]
    if mode == "rules":
        for k in range(n):
            lines.append("f%d.o: f%d.c h%d.h" % (k, k, k))
            lines.append("\t$(CC) -c f%d.c" % k)
            if k % 100 == 99:
                j = k // 100
                lines.append("OBJS%d = " % j + " ".join("f%d.o" % (j * 100 + i) for i in range(100)))
                lines.append("ALL += $(OBJS%d)" % j)
        lines.append("all: $(ALL)")
    elif mode == "longline":
        for k in range(min(n, 100)):
            lines.append("R%d = r%x.o" % (k, rnd.getrandbits(24)))
        lines.append("all: " + " ".join("$(R%d)" % (k % 100) for k in range(n)))
    elif mode == "appends":
        for k in range(n):
            lines.append("APP += a%x.o" % rnd.getrandbits(24))
        lines.append("all: $(APP)")
    elif mode == "nested":
        for k in range(1, n + 1):
            with open("%s.%d.mk" % (out, k), "w") as f:
                if k < n:
                    f.write("include %s.%d.mk\n" % (out, k + 1))
                f.write("t%d: d%d\n" % (k, k))
        lines.append("include %s.1.mk" % out)
        lines.append("all: t1")
    elif mode == "bigline":
        words, size = [], 0
        while size < n:
            w = "w%x.o" % rnd.getrandbits(32)
            words.append(w)
            size += len(w) + 1
        lines.append("all: " + " ".join(words))
    elif mode in ("gnurules", "bsdrules"):
        gnu = mode == "gnurules"
        for b in range((n + 99) // 100):
            objs = " ".join("f%d.o" % k for k in range(b * 100, min(n, b * 100 + 100)))
            if gnu:
                lines.append("SRCS%d := %s" % (b, objs.replace(".o", ".c")))
                lines.append("OBJS%d := $(patsubst %%.c,%%.o,$(SRCS%d))" % (b, b))
                lines.append("ifneq ($(OBJS%d),)" % b)
                lines.append("ALL += $(OBJS%d)" % b)
                lines.append("endif")
            else:
                lines.append("OBJS%d = %s" % (b, objs))
                lines.append(".if defined(OBJS%d) && ${OBJS%d:M*.o} != \"\"" % (b, b))
                lines.append("SRCS%d := ${OBJS%d:S/.o/.c/g}" % (b, b))
                lines.append("ALL += ${OBJS%d}" % b)
                lines.append(".endif")
            for k in range(b * 100, min(n, b * 100 + 100)):
                lines.append("f%d.o: f%d.c h%d.h" % (k, k, k))
                lines.append("\t$(CC) -c f%d.c" % k)
        lines.append("all: $(ALL)")
    elif mode in ("gnuwords", "bsdwords"):
        words = ["src/d%d/f%x.c" % (rnd.randrange(100), rnd.getrandbits(32)) for _ in range(n)]
        lines.append("X = " + " ".join(words))
        if mode == "gnuwords":
            lines.append("Y := $(sort $(patsubst %.c,%.o,$(X)))")
        else:
            lines.append("Y := ${X:S/.c/.o/g:M*.o}")
        lines.append("all: first")
    lines.append("nothing:")
    with open(out + ".mk", "w") as f:
        f.write("\n".join(lines) + "\n")


def main():
    mode = sys.argv[1]
    if mode in ("rules", "longline", "appends", "nested", "bigline", "gnurules", "bsdrules", "gnuwords",
                "bsdwords"):
        makefile(mode, int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
        return
    if mode == "javatree":
        javatree(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
        return
    if mode == "scripts":
        scripts(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
        return
    if mode == "infer":
        infer(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
        return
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
