#!/usr/bin/env python3
"""Seeded XML documents for bench/xmlcompare.sh.

  xmlcompare_gen.py doc N IDS OUT
      a document of N elements (with id attributes when IDS is 1), mixed
      text and attributes, nested up to 12 deep.
  xmlcompare_gen.py edit N IDS RATE OUT
      a seeded edit of that document: RATE of the elements get a text or
      attribute change, a deletion, an insertion or a move of their subtree.
  xmlcompare_gen.py multi N IDS RATE DIR
      DIR/base.xml, DIR/c2.xml .. DIR/c7.xml and DIR/expected.xml: six
      contributors editing disjoint elements of the base (text and attribute
      changes, deletions of childless elements, insertions), and the
      document carrying all of their edits.
"""
import os
import random
import sys


class Elem:
    __slots__ = ("name", "attrs", "text", "kids", "parent", "index")

    def __init__(self, name, attrs, text=None):
        self.name, self.attrs, self.text, self.kids, self.parent, self.index = name, attrs, text, [], None, 0


def build(n, ids):
    r = random.Random(n * 2 + ids)
    root = Elem("root", [])
    nodes, stack = [root], [root]
    while len(nodes) < n:
        if len(stack) > 1 and (len(stack) > 12 or r.random() < 0.4):
            stack.pop()
            continue
        made = len(nodes) + 1
        attrs = [("id", "n%d" % made)] if ids else []
        if r.random() < 0.5:
            attrs.append(("a", "v%d &amp; w" % r.randrange(100)))
        e = Elem("e%d" % r.randrange(5), attrs)
        e.parent, e.index = stack[-1], len(nodes)
        stack[-1].kids.append(e)
        nodes.append(e)
        if r.random() < 0.5:
            e.text = "text %d &lt;x&gt;" % r.randrange(1000)
        else:
            stack.append(e)
    return root, nodes


def write(root, path, edits=None):
    """Writes the tree; edits maps an element's index to a list of
    (operation, payload): "text", "attr", "del", "ins" (an Elem before it)."""
    edits = edits or {}
    out = ['<?xml version="1.0"?>\n']
    todo = [root]
    while todo:
        e = todo.pop()
        if isinstance(e, str):
            out.append(e)
            continue
        ops = dict(edits.get(e.index, [])) if e is not root else {}
        if "ins" in ops:   # a new childless sibling just before the element
            k = ops["ins"]
            out.append("<%s%s>%s</%s>" % (k.name, "".join(' %s="%s"' % kv for kv in k.attrs), k.text, k.name))
        if "del" in ops:
            continue
        attrs = e.attrs
        if "attr" in ops:
            attrs = [kv for kv in attrs if kv[0] != "a"] + [("a", ops["attr"])]
        out.append("<%s%s>" % (e.name, "".join(' %s="%s"' % kv for kv in attrs)))
        text = ops.get("text", e.text)
        if text is not None:
            out.append(text)
        todo.append("</%s>" % e.name)
        todo.extend(reversed(e.kids))
    out.append("\n")
    with open(path, "w") as f:
        f.write("".join(out))


def edit(root, nodes, n, ids, rate):
    """The single-contributor edit, moves included (changes the tree)."""
    r = random.Random(n * 7 + ids + int(rate * 10000))
    fresh = n
    for _ in range(max(1, int(n * rate))):
        e = nodes[r.randrange(1, len(nodes))]
        p = e.parent
        if p is None or e not in p.kids:
            continue
        op = r.randrange(5)
        if op == 0:
            e.text = "changed %d" % r.randrange(10 ** 6)
        elif op == 1:
            e.attrs = [kv for kv in e.attrs if kv[0] != "a"] + [("a", "w%d" % r.randrange(10 ** 6))]
        elif op == 2:
            p.kids.remove(e)
            e.parent = None
        elif op == 3:
            fresh += 1
            k = Elem("e%d" % r.randrange(5), [("id", "n%d" % fresh)] if ids else [], "new")
            k.parent, k.index = p, -fresh
            p.kids.insert(p.kids.index(e), k)
        else:
            t = nodes[r.randrange(len(nodes))]
            q = t
            while q is not None and q is not e:
                q = q.parent
            if q is e or (t.parent is None and t is not root):
                continue
            p.kids.remove(e)
            t.kids.append(e)
            e.parent = t


def multi(root, nodes, n, ids, rate, out_dir):
    r = random.Random(n * 11 + ids + int(rate * 10000))
    os.makedirs(out_dir, exist_ok=True)
    write(root, os.path.join(out_dir, "base.xml"))
    everything = {}
    fresh = n
    per = max(1, int(n * rate / 6))
    for c in range(2, 8):
        mine = {}
        # Contributor c edits only elements whose index is c modulo 6.
        pool = [e for e in nodes[1:] if e.index % 6 == c - 2]
        for e in r.sample(pool, min(per, len(pool))):
            op = r.randrange(4)
            # A text given to an element with children would stand with
            # another contributor's insertion at one place, in either order.
            if op == 0 and e.text is not None:
                mine[e.index] = [("text", "changed by %d: %d" % (c, r.randrange(10 ** 6)))]
            elif op <= 1:
                mine[e.index] = [("attr", "w%d-%d" % (c, r.randrange(10 ** 6)))]
            elif op == 2 and not e.kids:
                mine[e.index] = [("del", None)]
            else:
                fresh += 1
                k = Elem("e%d" % r.randrange(5), [("id", "n%d" % fresh)] if ids else [], "new by %d" % c)
                k.index = -fresh
                mine[e.index] = [("ins", k)]
        write(root, os.path.join(out_dir, "c%d.xml" % c), mine)
        for i, ops in mine.items():
            everything.setdefault(i, []).extend(ops)
    write(root, os.path.join(out_dir, "expected.xml"), everything)


def main(argv):
    what, n, ids = argv[1], int(argv[2]), argv[3] == "1"
    root, nodes = build(n, ids)
    if what == "doc":
        write(root, argv[4])
    elif what == "edit":
        edit(root, nodes, n, ids, float(argv[4]))
        write(root, argv[5])
    elif what == "multi":
        multi(root, nodes, n, ids, float(argv[4]), argv[5])
    else:
        sys.exit("usage: xmlcompare_gen.py doc|edit|multi ...")


if __name__ == "__main__":
    main(sys.argv)
