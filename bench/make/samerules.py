#!/usr/bin/env python3
"""Compares the targets and prerequisites of mfdump's model dump with
those of GNU make's data base (make -p); exits 1 and names the first
difference when they differ."""
import sys


def ours(path):
    rules, name, state, deps = {}, None, None, None
    with open(path) as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("name: "):
                name, state = line[6:], None
            elif line == "defined_as_target:1":
                rules.setdefault(name, "")
            elif line == "  --dep_list--":
                state = "deps"
            elif state == "deps":
                if name in rules and not rules[name]:
                    rules[name] = line.strip()
                state = None
            elif line == "======":
                break
    return {k: v for k, v in rules.items() if not k.startswith(".")}


def theirs(path):
    rules, files, skip = {}, False, False
    with open(path, errors="replace") as f:
        for line in f:
            line = line.rstrip("\n")
            if line == "# Files":
                files = True
            if not files:
                continue
            if line.startswith("# files hash-table stats"):
                break
            if line == "# Not a target:":
                skip = True
                continue
            if not line:
                skip = False
                continue
            if line[0] in "#\t" or ":" not in line or line.startswith("."):
                continue
            if not skip:
                t, _, d = line.partition(":")
                rules[t] = d.strip()
    return rules


a, b = ours(sys.argv[1]), theirs(sys.argv[2])
b.pop("nothing", None)
a.pop("nothing", None)
if a != b:
    for k in sorted(set(a) | set(b)):
        if a.get(k) != b.get(k):
            print("differs at %s: ours %r, GNU make %r" % (k, a.get(k), b.get(k)), file=sys.stderr)
            break
    sys.exit(1)
