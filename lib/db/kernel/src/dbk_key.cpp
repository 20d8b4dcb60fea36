// dbk_key.cpp - B-tree keys: key values, field comparison, search,
// insertion with splits, deletion with borrowing and merging, and the
// per-key scan positions.
//
// Key node (one page of a key file; little-endian):
//   OFFSET         SIZE     DESCRIPTION
//   0              4        time of the last write in place
//   4              i16      k, number of keys in the node
//   6              k x S    key slots (S = the key file's slot size)
//   6 + k x S      8        child page right of the last key
// Key slot:
//   0              8        child page left of this key; ~0 in a leaf
//   8              i16      key number of the key field
//   10             len      key value (the field's length)
//   10 + len       8        address of the record
// Child i of a node lies at 6 + i x S for i in 0..k.  Page 1 is the root.
// A node splits when an insertion fills it to m keys (m = slots per page);
// h = m / 2.  Entries order by key number, value, then address.
#include <algorithm>
#include <array>
#include <memory>

#include "dbk_int.h"

uint64_t dbk__dict_changes = 0;

namespace {

// A key slot's bytes without a heap allocation in the usual case.
struct slotbuf {
  uint8_t inline_[512];
  std::vector<uint8_t> big;
  uint8_t* p;
  explicit slotbuf(size_t n) : p(inline_) {
    if (n > sizeof inline_) big.resize(n), p = big.data();
    memset(p, 0, n);
  }
  slotbuf(const uint8_t* src, size_t n) : slotbuf(n) { memcpy(p, src, n); }
  slotbuf(const slotbuf&) = delete;
  slotbuf& operator=(const slotbuf&) = delete;
  uint8_t* data() { return p; }
};

struct kctx {
  int fld;  // absolute key field
  const dbk__field* f;
  int kf;  // key file
  int S, m, h, len, keynum;
  int maxdepth;
  int fast;  // 1: signed 32-bit value, 2: unsigned, 3: compound of 32-bit parts, 0: general
  int nparts;
  struct {
    int off;
    bool uns;
  } part[6];  // fast == 3: each part's offset in the value and its signedness
};

// ---- room for key positions ----
// A table entry's path gets this many levels first: most trees are no
// deeper.  Entries and room are cut from blocks of kRoomBlock bytes.
constexpr int kFirstLevels = 4;
constexpr size_t kRoomBlock = 4096;

// need bytes (a multiple of 8) from the current task's table, null when
// there is no memory for them.
uint8_t* keypos_cut(size_t need) {
  dbk__keypos_table& t = dbk__cur->keypos;
  if (need > t.left) {
    const size_t n = std::max(need, kRoomBlock);
    std::unique_ptr<uint8_t[]> b(new (std::nothrow) uint8_t[n]);
    if (!b) return nullptr;
    try {
      t.blocks.push_back(std::move(b));
    } catch (...) {
      return nullptr;
    }
    t.next = t.blocks.back().get();
    t.left = n;
  }
  uint8_t* p = t.next;
  t.next += need;
  t.left -= need;
  return p;
}

// Room in the current task's table for kp's path to hold `levels` levels
// and its value `len` bytes, what both held kept: a path that outgrows its
// room gets twice as much, up to the deepest tree walked.  The room left
// behind stays with the table.
[[gnu::noinline]] int keypos_grow(dbk__keypos& kp, int levels, int len) {
  if (kp.room == 0)
    levels = std::max(levels, kFirstLevels);
  else if (levels > kp.room)
    levels = std::max(levels, 2 * (int)kp.room);
  levels = std::min(std::max(levels, (int)kp.room), DBK_KEY_PATH_MAX);
  len = std::max(len, (int)kp.vroom);
  uint8_t* p = keypos_cut(((size_t)levels * 12 + (size_t)len + 7) & ~(size_t)7);
  if (!p) return dbk__err(DBK_ERR_NOMEMORY, 55);
  uint64_t* page = (uint64_t*)p;
  int* idx = (int*)(p + (size_t)levels * 8);
  uint8_t* value = p + (size_t)levels * 12;
  if (kp.room > 0) {
    memcpy(page, kp.page, (size_t)kp.room * sizeof *page);
    memcpy(idx, kp.idx, (size_t)kp.room * sizeof *idx);
  }
  if (kp.vroom > 0) memcpy(value, kp.value, (size_t)kp.vroom);
  kp.page = page;
  kp.idx = idx;
  kp.value = value;
  kp.room = (int16_t)levels;
  kp.vroom = (int16_t)len;
  return 0;
}

// Field fld's entry in the current task's table, made when it has none,
// with room for a position of a key of len bytes (every field has one byte
// at least, and an entry with room for a value has room for a path too).
inline int keypos_fit(int fld, int len) {
  dbk__keypos_table& t = dbk__cur->keypos;
  dbk__keypos* kp = t.at[(size_t)fld];
  if (!kp) {
    uint8_t* p = keypos_cut((sizeof(dbk__keypos) + 7) & ~(size_t)7);
    if (!p) return dbk__err(DBK_ERR_NOMEMORY, 55);
    kp = t.at[(size_t)fld] = new (p) dbk__keypos();
  }
  return kp->vroom >= len ? 0 : keypos_grow(*kp, 0, len);
}

// Room for level d (from 0) of kp's path.
inline int keypos_level(dbk__keypos& kp, int d) {
  return d < kp.room ? 0 : keypos_grow(kp, d + 1, 0);
}

// A position with room of its own for the deepest path and the longest
// value: the key calls' working paths (inserts, deletes, the lookup hint).
struct keypos_full : dbk__keypos {
  uint64_t page_room[DBK_KEY_PATH_MAX];
  int idx_room[DBK_KEY_PATH_MAX];
  uint8_t value_room[DBK_MAX_KEY_LEN];
  keypos_full() { own(); }
  // Every byte initialised: a static one is laid out by the compiler.
  constexpr explicit keypos_full(bool) : page_room{}, idx_room{}, value_room{} { own(); }
  keypos_full(const keypos_full&) = delete;
  keypos_full& operator=(const keypos_full& o) {
    dbk__keypos::operator=(o);
    own();
    const size_t n = (size_t)std::clamp(depth, 0, DBK_KEY_PATH_MAX);
    memcpy(page_room, o.page_room, n * sizeof *page_room);
    memcpy(idx_room, o.idx_room, n * sizeof *idx_room);
    memcpy(value_room, o.value_room, sizeof value_room);
    return *this;
  }
  constexpr void own() {
    page = page_room;
    idx = idx_room;
    value = value_room;
    room = DBK_KEY_PATH_MAX;
    vroom = DBK_MAX_KEY_LEN;
  }
};

// The smallest d with m^d >= 2^56.
constexpr int depth_of(uint64_t m) {
  const uint64_t limit = 1ull << 56;
  uint64_t v = 1;
  int d = 0;
  while (v < limit) v = v > limit / m ? limit : v * m, d++;
  return d;
}

constexpr std::array<uint8_t, 1025> kDepthOf = [] {
  std::array<uint8_t, 1025> a{};
  for (size_t m = 2; m < a.size(); m++) a[m] = (uint8_t)depth_of(m);
  return a;
}();

int ctx_of(int fld, kctx* c) {
  const dbk_task_t* t = dbk__cur;
  const dbk__field& f = t->fields[fld];
  if (f.key == 'n') return dbk__err(DBK_ERR_NOTKEY, 500);
  const dbk__file& file = t->files[f.keyfile];
  c->fld = fld;
  c->f = &f;
  c->kf = f.keyfile;
  c->S = file.slot_size;
  c->m = file.slots;
  c->h = file.slots / 2;
  c->len = f.len;
  c->keynum = f.keynum;
  bool scalar = f.dims[0] == 0 && (f.type == 'l' || f.type == 'i');
  c->fast = scalar ? ((f.flags & DBK_FLD_UNSIGNED) ? 2 : 1) : 0;
  c->nparts = 0;
  if (f.type == 'k' && f.ncomp > 0 && f.ncomp <= (int)std::size(c->part)) {
    // Most compound keys are tuples of identifiers: compared part by part
    // here, as the general comparison would, without its per-part dispatch.
    bool all = true;
    for (int i = 0; i < f.ncomp && all; i++) {
      const dbk__cmpkey& ck = t->cmpkeys[f.offset + i];
      const dbk__field& p = t->fields[ck.comp_field];
      all = p.dims[0] == 0 && (p.type == 'l' || p.type == 'i') && ck.key_off + 4 <= f.len;
      c->part[i].off = ck.key_off;
      c->part[i].uns = (p.flags & DBK_FLD_UNSIGNED) != 0;
    }
    if (all) c->fast = 3, c->nparts = f.ncomp;
  }
  // 1 + the smallest d with m^d >= 2^56 (every find asks: integers only);
  // from a table for the usual node sizes, as every key call asks.
  int m = std::max(c->m, 2);
  int d = m < (int)kDepthOf.size() ? kDepthOf[(size_t)m] : depth_of((uint64_t)m);
  c->maxdepth = std::min(d + 1, DBK_KEY_PATH_MAX);
  return 0;
}

// A walk down kp's path reached level d at its limit (path_limit): a tree
// deeper than the deepest walked is reported as msgno, else the path gets
// more room.  Out of line, so that the walks stay as small as they were.
[[gnu::noinline, gnu::cold]] int path_deeper(const kctx& c, dbk__keypos& kp, int d, int msgno) {
  if (d >= c.maxdepth) return dbk_report_error(DBK_ERR_KEYERR, msgno, "key path too deep");
  return keypos_grow(kp, d + 1, 0);
}

// The level at which a walk down kp's path has to stop and ask path_deeper.
inline int path_limit(const kctx& c, const dbk__keypos& kp) {
  return std::min(c.maxdepth, (int)kp.room);
}

// Every key call needs its field's context: made once per task and
// dictionary, then kept by absolute field.  A few tasks that take turns
// (repositories open side by side) each keep theirs.
// The table holds a pointer a field, the contexts only of the fields keys
// were asked of (a dictionary has hundreds of fields, a command asks a few).
struct ctx_cache {
  const dbk_task_t* task = nullptr;
  uint64_t dict = 0;
  std::vector<const kctx*> by_field;        // null until made
  std::vector<std::unique_ptr<kctx>> made;  // where they stay while the table is kept
  int n = 0;
};
ctx_cache ctxs[4];
int ctx_last = 0, ctx_victim = 0;

[[gnu::noinline]] int ctx_make(int fld, const kctx** out) {
  dbk_task_t* t = dbk__cur;
  if (ctxs[ctx_last].task != t) {
    int k = 0;
    while (k < (int)std::size(ctxs) && ctxs[k].task != t) k++;
    if (k == (int)std::size(ctxs)) {
      k = ctx_victim;
      ctx_victim = (ctx_victim + 1) % (int)std::size(ctxs);
      ctxs[k].task = t;
      ctxs[k].n = 0;  // made again below
    }
    ctx_last = k;
  }
  ctx_cache& cc = ctxs[ctx_last];
  if (cc.dict != dbk__dict_changes || fld >= cc.n) {
    cc.dict = dbk__dict_changes;
    cc.by_field.assign(t->fields.size(), nullptr);
    cc.made.clear();
    cc.n = (int)cc.by_field.size();
    if (fld >= cc.n) return dbk__err(DBK_ERR_FIELD, 6);
  }
  const kctx*& e = cc.by_field[(size_t)fld];
  if (!e) {
    kctx c{};
    int rc = ctx_of(fld, &c);
    if (rc) return rc;
    // The field's position gets its room with its context: the table changes
    // only with the dictionary count (dbk_open.cpp), so while the context is
    // kept the room is there.
    if (fld < (int)t->keypos.size() && (rc = keypos_fit(fld, c.len))) return rc;
    cc.made.push_back(std::make_unique<kctx>(c));
    e = cc.made.back().get();
  }
  *out = e;
  return 0;
}

inline int ctx_cached(int fld, const kctx** out) {
  const ctx_cache& cc = ctxs[ctx_last];
  if (cc.task == dbk__cur && cc.dict == dbk__dict_changes && fld < cc.n) {
    if (const kctx* e = cc.by_field[(size_t)fld]) {
      *out = e;
      return 0;
    }
  }
  return ctx_make(fld, out);
}

inline uint8_t* slot_at(uint8_t* node, const kctx& c, int i) {
  return node + DBK_NODE_SLOTS + (size_t)i * c.S;
}
inline uint64_t child_at(const uint8_t* node, const kctx& c, int i) {
  return dbk__get64(node + DBK_NODE_SLOTS + (size_t)i * c.S);
}
inline void set_child(uint8_t* node, const kctx& c, int i, uint64_t v) {
  dbk__put64(node + DBK_NODE_SLOTS + (size_t)i * c.S, v);
}
inline int count_of(const uint8_t* node) {
  return dbk__geti16(node + DBK_NODE_COUNT);
}
inline void set_count(uint8_t* node, int k) {
  dbk__put16(node + DBK_NODE_COUNT, (uint16_t)k);
}

// Reads a node and checks what a walk relies on.  Always compiled into the
// descent from the root, its busiest caller.
[[gnu::always_inline]] inline int node_get_in(const kctx& c, uint64_t page, bool change, bool hold,
                                              dbk__pg* pg, bool allow_empty) {
  dbk_task_t* t = dbk__cur;
  int rc = dio__pz_load(c.kf);
  if (rc) return rc;
  if ((int64_t)page <= 0 || page >= t->pz[c.kf].next)
    return dbk_report_error(DBK_ERR_KEYERR, 501, "%s: node page %lld", t->files[c.kf].name,
                            (long long)page);
  if ((rc = dio_get_page(c.kf, page, change, hold, pg))) return rc;
  int k = count_of(pg->mem);
  if (k < 0 || k > c.m || (k == 0 && page != 1 && !allow_empty)) {
    if (hold) dio_release(pg->ent);
    return dbk_report_error(DBK_ERR_KEYERR, 502, "%s: node %llu holds %d keys", t->files[c.kf].name,
                            (unsigned long long)page, k);
  }
  return 0;
}

int node_get(const kctx& c, uint64_t page, bool change, bool hold, dbk__pg* pg,
             bool allow_empty = false) {
  return node_get_in(c, page, change, hold, pg, allow_empty);
}

// Compares the target (key number of c, value, address) with a slot.
[[gnu::always_inline]] inline int cmp_slot(const kctx& c, const uint8_t* value, dbk_addr_t addr,
                                           bool use_addr, const uint8_t* slot) {
  int kn = dbk__geti16(slot + 8);
  if (kn != c.keynum) return c.keynum < kn ? -1 : 1;
  int r;
  if (c.fast == 1) {
    int32_t a = (int32_t)dbk__get32(value), b = (int32_t)dbk__get32(slot + 10);
    r = a < b ? -1 : a > b;
  } else if (c.fast == 2) {
    uint32_t a = dbk__get32(value), b = dbk__get32(slot + 10);
    r = a < b ? -1 : a > b;
  } else if (c.fast == 3) {
    r = 0;
    for (int i = 0; i < c.nparts && !r; i++) {
      uint32_t a = dbk__get32(value + c.part[i].off), b = dbk__get32(slot + 10 + c.part[i].off);
      if (c.part[i].uns)
        r = a < b ? -1 : a > b;
      else
        r = (int32_t)a < (int32_t)b ? -1 : (int32_t)a > (int32_t)b;
    }
  } else {
    r = dbk__field_cmp(c.fld, value, slot + 10);
  }
  if (r || !use_addr) return r;
  dbk_addr_t a = dbk__get64(slot + 10 + c.len);
  return addr < a ? -1 : addr > a ? 1 : 0;
}

// An integer key's value as a number (fast comparison only).
inline int64_t fast_value(const kctx& c, const uint8_t* p) {
  uint32_t u = dbk__get32(p);
  return c.fast == 1 ? (int64_t)(int32_t)u : (int64_t)u;
}

// first_not_below for a compound of integers: the target's parts are read
// once, and each probe compares the slot's parts as unsigned numbers (a
// signed part with its sign bit flipped orders as it does signed).
[[gnu::noinline]] int first_not_below_tuple(const kctx& c, uint8_t* node, int k,
                                            const uint8_t* value, dbk_addr_t addr, bool use_addr,
                                            bool* equal) {
  uint32_t t[std::size(c.part)], flip[std::size(c.part)];
  for (int i = 0; i < c.nparts; i++) {
    flip[i] = c.part[i].uns ? 0 : 0x80000000u;
    t[i] = dbk__get32(value + c.part[i].off) ^ flip[i];
  }
  auto cmp = [&](const uint8_t* slot) {
    int kn = dbk__geti16(slot + 8);
    if (kn != c.keynum) return c.keynum < kn ? -1 : 1;
    for (int i = 0; i < c.nparts; i++) {
      uint32_t b = dbk__get32(slot + 10 + c.part[i].off) ^ flip[i];
      if (t[i] != b) return t[i] < b ? -1 : 1;
    }
    if (!use_addr) return 0;
    dbk_addr_t a = dbk__get64(slot + 10 + c.len);
    return addr < a ? -1 : addr > a ? 1 : 0;
  };
  int lo = 0, hi = k;
  *equal = false;
  while (lo < hi) {
    const int at = (lo + hi) / 2;
    int r = cmp(slot_at(node, c, at));
    if (r > 0) {
      lo = at + 1;
    } else {
      hi = at;
      *equal |= r == 0;
    }
  }
  return lo;
}

// The first of the node's k slots not below the target; *equal when it
// equals the target.  Any order of probes inside [lo, hi) gives the same
// slot, and the slot at lo is either known to be above the target or has
// been probed, so it equals the target exactly when some probe compared
// equal.  Integer keys usually
// spread evenly over a node: a first probe where the value would lie between
// the node's ends, then steps doubling away from it, touch fewer cache lines
// of a node not yet in the processor's cache than halving does.
int first_not_below(const kctx& c, uint8_t* node, int k, const uint8_t* value, dbk_addr_t addr,
                    bool use_addr, bool* equal) {
  if (c.fast == 3) return first_not_below_tuple(c, node, k, value, addr, use_addr, equal);
  int lo = 0, hi = k;
  *equal = false;
  auto probe = [&](int at) {
    int r = cmp_slot(c, value, addr, use_addr, slot_at(node, c, at));
    if (r > 0) {
      lo = at + 1;
    } else {
      hi = at;
      *equal |= r == 0;
    }
  };
  if ((c.fast == 1 || c.fast == 2) && k > 8) {
    const uint8_t* first = slot_at(node, c, 0);
    const uint8_t* last = slot_at(node, c, k - 1);
    if (dbk__geti16(first + 8) == c.keynum && dbk__geti16(last + 8) == c.keynum) {
      int64_t a = fast_value(c, first + 10), b = fast_value(c, last + 10), v = fast_value(c, value);
      if (a < v && v < b) {  // strictly inside: the ends compare without addresses
        lo = 1;
        hi = k - 1;
        int g = (int)((v - a) * (k - 1) / (b - a));
        g = std::clamp(g, lo, hi - 1);
        probe(g);
        if (lo == g + 1) {
          for (int step = 1; lo < hi; step *= 2) {
            int at = std::min(lo + step - 1, hi - 1);
            probe(at);
            if (hi == at) break;
          }
        } else {
          for (int step = 1; lo < hi; step *= 2) {
            int at = std::max(hi - step, lo);
            probe(at);
            if (lo == at + 1) break;
          }
        }
      }
    }
  }
  while (lo < hi) probe((lo + hi) / 2);
  return lo;
}

// Raised by every insert and delete, and whenever cached key pages are
// dropped (another writer's change, an aborted transaction): a path found
// before is then no longer trusted by a find.
uint64_t dbk__tree_changes = 0;

// A held node that is released when it goes out of scope.
struct hnode {
  dbk__pg pg;
  uint64_t page = 0;
  hnode() = default;
  hnode(const hnode&) = delete;
  ~hnode() { reset(); }
  void reset() {
    if (pg.ent >= 0) dio_release(pg.ent);
    pg = dbk__pg();
  }
  int get(const kctx& c, uint64_t p, bool allow_empty = false) {
    reset();
    page = p;
    return node_get(c, p, true, true, &pg, allow_empty);
  }
  uint8_t* mem() { return pg.mem; }
};

void save_entry(const kctx& c, dbk__keypos& kp, const uint8_t* slot) {
  if (c.len == 4)  // most keys: a copy the compiler makes in place
    memcpy(kp.value, slot + 10, 4);
  else
    memcpy(kp.value, slot + 10, c.len);
  kp.addr = dbk__get64(slot + 10 + c.len);
}

// Keeps the leaf a search reached, and its bounds for an integer key whose
// leaf holds only its own entries at both ends.
void note_leaf(const kctx& c, dbk__keypos& kp, uint64_t page, uint8_t* leaf, int k) {
  kp.near_page = 0;
  kp.near_ints = false;
  if (k < 1) return;
  kp.near_page = page;
  if (c.fast != 1 && c.fast != 2) return;
  const uint8_t* first = slot_at(leaf, c, 0);
  const uint8_t* last = slot_at(leaf, c, k - 1);
  if (dbk__geti16(first + 8) != c.keynum || dbk__geti16(last + 8) != c.keynum) return;
  kp.near_ints = true;
  kp.near_lo = fast_value(c, first + 10);
  kp.near_hi = fast_value(c, last + 10);
}

// Raised by dbk__key_hint_reset: whatever was kept of a key tree's pages
// before is void.
uint64_t key_resets = 0;

// A key field's last search from the root down to a leaf: the path and what
// it held under (the dictionary's, the key pages' and the key file's shape
// counts).  Paths deeper than kDepth are not kept.  Fields share the table
// by their low bits: one that takes another's place only costs it a search.
struct leaf_path {
  static constexpr int kDepth = 8;
  const dbk_task_t* task = nullptr;
  int fld = -1, depth = 0;
  uint64_t dict = 0, resets = 0, shape = 0;
  uint64_t page[kDepth]{};  // initialised, so the table is laid out whole and
  int idx[kDepth]{};        // built by no code at each load
  // A key of numbers: the leaf's ends when it was kept.  A target outside
  // them is looked for elsewhere without reading the leaf (it may have
  // grown since: that only costs a search).
  bool ints = false;
  int64_t lo = 0, hi = 0;
};
constexpr int kLeafPaths = 64;  // a power of two
// Two leaves a field: finds that take turns between two parts of one key
// (an element's identifier, then its version's) both start near.
struct leaf_set {
  leaf_path way[2];
  int last = 0;  // the way kept or used most recently
};
leaf_set leaf_paths[kLeafPaths];

// A field's set: the low bits of its number with the higher ones folded in,
// so that the busy keys of one schema, 256 fields apart, keep apart.
leaf_set& set_of(int fld) {
  const uint32_t f = uint32_t(fld);
  return leaf_paths[(f ^ (f >> 6) ^ (f >> 12)) & (kLeafPaths - 1)];
}

bool same_leaf(const leaf_path& lp, int fld, int depth, uint64_t leaf) {
  return lp.task == dbk__cur && lp.fld == fld && lp.depth == depth && lp.page[depth - 1] == leaf;
}

// Keeps the path of a search from the root that reached a leaf at depth
// (see leaf_path_find), in place of the set's older way unless it is the
// newer one's leaf again.
void keep_leaf_path(const kctx& c, const dbk__keypos& kp, int depth) {
  if (depth > leaf_path::kDepth) return;
  leaf_set& set = set_of(c.fld);
  const uint64_t leaf = kp.page[depth - 1];
  if (!same_leaf(set.way[set.last], c.fld, depth, leaf)) set.last ^= 1;
  leaf_path& lp = set.way[set.last];
  lp.task = dbk__cur;
  lp.fld = c.fld;
  lp.dict = dbk__dict_changes;
  lp.resets = key_resets;
  lp.shape = dbk__cur->files[c.kf].key_shape;
  lp.depth = depth;
  for (int i = 0; i < depth; i++) lp.page[i] = kp.page[i], lp.idx[i] = kp.idx[i];
  lp.ints = kp.near_ints && kp.near_page == leaf;
  lp.lo = kp.near_lo;
  lp.hi = kp.near_hi;
}

// The target (value, and addr when use_addr) looked for from the leaf the
// field's last search from the root reached, when it lies strictly between
// that leaf's first and last entries: no other node can hold it or its
// insertion point then (nor, in a key with equal values, an equal entry),
// and the path above the leaf is the one a search from the root takes while
// no node above a leaf of the key file changed (its shape count), no cached
// key page was dropped and the dictionary stayed.  The leaf itself is read
// again, so inserts and deletes in it since do not matter.  1 with kp set as
// search sets it, 0 when a search from the root is needed, or an error.
int leaf_path_find(const kctx& c, const uint8_t* value, dbk_addr_t addr, bool use_addr,
                   dbk__keypos& kp) {
  leaf_set& set = set_of(c.fld);
  dbk__pg pg;
  int k = 0, way = set.last;
  for (int tried = 0;; tried++, way ^= 1) {
    if (tried == 2) return 0;
    const leaf_path& lp = set.way[way];
    if (lp.task != dbk__cur || lp.fld != c.fld || lp.dict != dbk__dict_changes ||
        lp.resets != key_resets || lp.shape != dbk__cur->files[c.kf].key_shape)
      continue;
    if (lp.ints) {
      const int64_t v = fast_value(c, value);
      if (v <= lp.lo || v >= lp.hi) continue;
    }
    int rc = node_get(c, lp.page[lp.depth - 1], false, false, &pg);
    if (rc) return rc;
    k = count_of(pg.mem);
    if (k >= 2 && child_at(pg.mem, c, 0) == DBK_NODE_LEAF &&
        cmp_slot(c, value, addr, use_addr, slot_at(pg.mem, c, 0)) > 0 &&
        cmp_slot(c, value, addr, use_addr, slot_at(pg.mem, c, k - 1)) < 0)
      break;
  }
  set.last = way;
  const leaf_path& lp = set.way[way];
  const int d = lp.depth - 1;
  if (int rc = keypos_level(kp, d)) return rc;
  for (int i = 0; i < d; i++) kp.page[i] = lp.page[i], kp.idx[i] = lp.idx[i];
  kp.page[d] = lp.page[d];
  bool equal;
  kp.idx[d] = first_not_below(c, pg.mem, k, value, addr, use_addr, &equal);
  kp.depth = lp.depth;
  kp.changes = dbk__tree_changes;
  note_leaf(c, kp, lp.page[d], pg.mem, k);
  dio_keep_found_leaf(pg.ent);
  if (equal) {
    kp.state = 1;
    kp.between = false;
    save_entry(c, kp, slot_at(pg.mem, c, kp.idx[d]));
  } else {
    kp.state = 2;
    kp.between = true;
    memcpy(kp.value, value, c.len);
    kp.addr = use_addr ? addr : 0;
  }
  return 1;
}

// Search from the root.  Found: path to the entry (state 1), 0.  Not found:
// path to the insertion point in a leaf (state 2), 2.  Empty tree: state -1, 2.
int search(const kctx& c, const uint8_t* value, dbk_addr_t addr, bool use_addr, dbk__keypos& kp) {
  kp.changes = dbk__tree_changes;
  kp.near_page = 0;
  uint64_t page = 1;
  int depth = 0, match = -1;
  bool stop_at_match = c.f->key == 'u' || use_addr;
  for (int limit = path_limit(c, kp);;) {
    if (depth >= limit) {
      if (int rc = path_deeper(c, kp, depth, 503)) return rc;
      limit = path_limit(c, kp);
    }
    dbk__pg pg;
    int rc = node_get_in(c, page, false, false, &pg, false);
    if (rc) return rc;
    int k = count_of(pg.mem);
    if (page == 1 && k == 0) {
      kp.state = -1;
      kp.depth = 0;
      memcpy(kp.value, value, c.len);
      kp.addr = addr;
      return DBK_NOT_FOUND;
    }
    bool equal;
    int lo = first_not_below(c, pg.mem, k, value, addr, use_addr, &equal);
    kp.page[depth] = page;
    kp.idx[depth] = lo;
    depth++;
    bool leaf = child_at(pg.mem, c, lo) == DBK_NODE_LEAF;
    if (leaf) {
      note_leaf(c, kp, page, pg.mem, k);
      dio_keep_found_leaf(pg.ent);
      keep_leaf_path(c, kp, depth);
    }
    if (equal) {
      match = depth - 1;
      if (stop_at_match) {  // the node is at hand: no second lookup
        kp.depth = depth;
        kp.state = 1;
        kp.between = false;
        save_entry(c, kp, slot_at(pg.mem, c, lo));
        return 0;
      }
    }
    uint64_t child = child_at(pg.mem, c, lo);
    if (child == DBK_NODE_LEAF) break;
    if ((int64_t)child <= 0)
      return dbk_report_error(DBK_ERR_KEYERR, 504, "child page %lld", (long long)child);
    page = child;
  }
  if (match >= 0) {
    kp.depth = match + 1;
    kp.state = 1;
    kp.between = false;
    dbk__pg pg;
    int rc = node_get(c, kp.page[match], false, false, &pg);
    if (rc) return rc;
    save_entry(c, kp, slot_at(pg.mem, c, kp.idx[match]));
    return 0;
  }
  kp.depth = depth;
  kp.state = 2;
  kp.between = true;
  memcpy(kp.value, value, c.len);
  kp.addr = use_addr ? addr : 0;
  return DBK_NOT_FOUND;
}

// The target looked for from the field's kept leaf when it lies inside
// it, else from the root: 0 on an equal entry, DBK_NOT_FOUND between two,
// or an error.
int kept_or_search(const kctx& c, const uint8_t* value, dbk_addr_t addr, bool use_addr,
                   dbk__keypos& kp) {
  const int rc = leaf_path_find(c, value, addr, use_addr, kp);
  if (rc > 0) return kp.state == 1 ? 0 : DBK_NOT_FOUND;
  return rc < 0 ? rc : search(c, value, addr, use_addr, kp);
}

// A find near the field's position (a walk that reads its records by key,
// a dump taking objects in identifier order, a command's reads of a few
// elements in turn) starts at the leaf its last search reached when the
// position is still there and the target lies between that leaf's first and
// last entries: no other node can hold it or its insertion point then, and
// the path above the leaf stays what a search from the root would give.  A
// key that allows equal values needs the target above the first entry, so
// that no equal entry lies left of the leaf.  The path is used only while no
// key tree changed and no cached key page was dropped since that search.
// *used: false when the search from the root is needed.
bool is_leaf(const uint8_t* node, const kctx& c);

int search_from_leaf(const kctx& c, const uint8_t* value, dbk__keypos& kp, bool* used) {
  *used = false;
  if ((kp.state != 1 && kp.state != 2) || kp.depth < 1 || kp.changes != dbk__tree_changes ||
      kp.near_page == 0 || kp.page[kp.depth - 1] != kp.near_page)
    return 0;
  const bool unique = c.f->key == 'u', ints = kp.near_ints;
  if (ints) {  // the leaf's ends as numbers: a find elsewhere reads no node
    int64_t v = fast_value(c, value);
    if ((unique ? v < kp.near_lo : v <= kp.near_lo) || v > kp.near_hi) return 0;
  }
  int d = kp.depth - 1;
  dbk__pg pg;
  int rc = node_get(c, kp.page[d], false, false, &pg);
  if (rc) return rc;
  int k = count_of(pg.mem);
  if (k < 1 || !is_leaf(pg.mem, c)) return 0;
  if (!ints && (cmp_slot(c, value, 0, false, slot_at(pg.mem, c, 0)) < (unique ? 0 : 1) ||
                cmp_slot(c, value, 0, false, slot_at(pg.mem, c, k - 1)) > 0))
    return 0;
  *used = true;
  bool equal;
  kp.idx[d] = first_not_below(c, pg.mem, k, value, 0, false, &equal);
  if (equal) {
    kp.state = 1;
    kp.between = false;
    save_entry(c, kp, slot_at(pg.mem, c, kp.idx[d]));
    return 0;
  }
  kp.state = 2;
  kp.between = true;
  memcpy(kp.value, value, c.len);
  kp.addr = 0;
  return DBK_NOT_FOUND;
}

// Makes the entry at the position's path current; checks its key number.
// node: the bottom node of the path, already read by the caller.
int land_on(const kctx& c, dbk__keypos& kp, uint8_t* node) {
  const uint8_t* s = slot_at(node, c, kp.idx[kp.depth - 1]);
  if (dbk__geti16(s + 8) != c.keynum) {
    kp.state = -1;
    return DBK_NOT_FOUND;
  }
  kp.state = 1;
  kp.between = false;
  save_entry(c, kp, s);
  dbk__cur->cur_rec = kp.addr;
  return 0;
}

int land(const kctx& c, dbk__keypos& kp) {
  dbk__pg pg;
  int rc = node_get(c, kp.page[kp.depth - 1], false, false, &pg);
  return rc ? rc : land_on(c, kp, pg.mem);
}

bool is_leaf(const uint8_t* node, const kctx& c) {
  return child_at(node, c, 0) == DBK_NODE_LEAF;
}

// Descends from the child at the top of the path to a leaf, leftmost or
// rightmost.
int descend(const kctx& c, dbk__keypos& kp, bool leftmost) {
  for (;;) {
    dbk__pg pg;
    int d = kp.depth - 1;
    int rc = node_get(c, kp.page[d], false, false, &pg);
    if (rc) return rc;
    uint64_t child = child_at(pg.mem, c, kp.idx[d]);
    if (child == DBK_NODE_LEAF) return 0;
    if ((int64_t)child <= 0)
      return dbk_report_error(DBK_ERR_KEYERR, 505, "child page %lld", (long long)child);
    if (kp.depth >= path_limit(c, kp) && (rc = path_deeper(c, kp, kp.depth, 506))) return rc;
    if ((rc = node_get(c, child, false, false, &pg))) return rc;
    kp.page[kp.depth] = child;
    kp.idx[kp.depth] = leftmost ? 0 : count_of(pg.mem);
    kp.depth++;
  }
}

// Goes up while the index is outside its node (next direction).
int settle_next(const kctx& c, dbk__keypos& kp) {
  for (;;) {
    dbk__pg pg;
    int d = kp.depth - 1;
    int rc = node_get(c, kp.page[d], false, false, &pg);
    if (rc) return rc;
    if (kp.idx[d] < count_of(pg.mem)) return land_on(c, kp, pg.mem);
    if (--kp.depth == 0) {
      kp.state = -1;
      return DBK_NOT_FOUND;
    }
  }
}

int settle_prev(const kctx& c, dbk__keypos& kp) {
  while (kp.idx[kp.depth - 1] < 0) {
    if (--kp.depth == 0) {
      kp.state = -1;
      return DBK_NOT_FOUND;
    }
    kp.idx[kp.depth - 1]--;
  }
  return land(c, kp);
}

int refind(const kctx& c, dbk__keypos& kp) {
  bool between = kp.between;
  uint8_t v[DBK_MAX_KEY_LEN];
  memcpy(v, kp.value, c.len);
  int rc = search(c, v, kp.addr, true, kp);
  if (rc < 0) return rc;
  if (kp.state == -1) return 0;
  if (between) kp.state = 2, kp.between = true;
  return 0;
}

int edge(const kctx& c, dbk__keypos& kp, bool first);

// The leaf a step moved within, until the next page is asked for (else null).
const uint8_t* step_leaf = nullptr;

int step(const kctx& c, dbk__keypos& kp, bool forward) {
  int rc;
  if (kp.state == 3 && (rc = refind(c, kp)) < 0) return rc;
  if (kp.state == 0 || kp.state == -1 || kp.state == 3) return edge(c, kp, forward);
  dbk__pg pg;
  int d = kp.depth - 1;
  if ((rc = node_get(c, kp.page[d], false, false, &pg))) return rc;
  bool leaf = is_leaf(pg.mem, c);
  if (forward) {
    if (kp.state == 2) return settle_next(c, kp);
    kp.idx[d]++;
    // A scan mostly moves inside one leaf: its node is at hand.
    if (leaf && kp.idx[d] < count_of(pg.mem)) return step_leaf = pg.mem, land_on(c, kp, pg.mem);
    if (!leaf && (rc = descend(c, kp, true))) return rc;
    return settle_next(c, kp);
  }
  if (leaf) {
    kp.idx[d]--;
    if (kp.idx[d] >= 0) return step_leaf = pg.mem, land_on(c, kp, pg.mem);
    return settle_prev(c, kp);
  }
  if ((rc = descend(c, kp, false))) return rc;
  kp.idx[kp.depth - 1]--;
  return settle_prev(c, kp);
}

// First (leftmost) or last (rightmost) entry of the key number.
int edge(const kctx& c, dbk__keypos& kp, bool first) {
  uint64_t page = 1;
  int depth = 0, match = -1, match_idx = 0;
  for (int limit = path_limit(c, kp);;) {
    if (depth >= limit) {
      if (int rc = path_deeper(c, kp, depth, 507)) return rc;
      limit = path_limit(c, kp);
    }
    dbk__pg pg;
    int rc = node_get(c, page, false, false, &pg);
    if (rc) return rc;
    int k = count_of(pg.mem);
    if (page == 1 && k == 0) break;
    int i, child;
    if (first) {
      for (i = 0; i < k && dbk__geti16(slot_at(pg.mem, c, i) + 8) < c.keynum; i++) {
      }
      if (i < k && dbk__geti16(slot_at(pg.mem, c, i) + 8) == c.keynum) match = depth, match_idx = i;
      child = i;
    } else {
      for (i = k - 1; i >= 0 && dbk__geti16(slot_at(pg.mem, c, i) + 8) > c.keynum; i--) {
      }
      if (i >= 0 && dbk__geti16(slot_at(pg.mem, c, i) + 8) == c.keynum)
        match = depth, match_idx = i;
      child = i + 1;
    }
    kp.page[depth] = page;
    kp.idx[depth] = child;
    depth++;
    uint64_t next = child_at(pg.mem, c, child);
    if (next == DBK_NODE_LEAF) break;
    if ((int64_t)next <= 0)
      return dbk_report_error(DBK_ERR_KEYERR, 508, "child page %lld", (long long)next);
    page = next;
  }
  if (match < 0) {
    kp.state = -1;
    kp.depth = 0;
    return DBK_NOT_FOUND;
  }
  kp.depth = match + 1;
  kp.idx[match] = match_idx;
  return land(c, kp);
}

void keyfile_fields_make(dbk_task_t* t) {
  if (!t->keyfile_fields.empty()) return;
  t->keyfile_fields.resize(t->files.size());
  for (int i = 0; i < (int)t->fields.size(); i++) {
    int f = t->fields[i].keyfile;
    if (t->fields[i].key != 'n' && f >= 0 && f < (int)t->files.size())
      t->keyfile_fields[f].push_back(i);
  }
}

void invalidate_file(int kf, int except_fld) {
  dbk_task_t* t = dbk__cur;
  // Every record write comes here: walk only the key file's own fields.
  keyfile_fields_make(t);
  if (kf < 0 || kf >= (int)t->keyfile_fields.size()) return;
  if (kf >= (int)t->key_live.size()) return;  // no position was ever noted in it
  dbk_task_t::key_live_t& live = t->key_live[(size_t)kf];
  auto drop = [&](int i) {
    dbk__keypos* kp = t->keypos.find((size_t)i);
    if (!kp) return;
    kp->noted = false;
    if (i != except_fld && (kp->state == 1 || kp->state == 2)) {
      kp->between = kp->state == 2;
      kp->state = 3;
    }
  };
  if (live.all)
    for (int i : t->keyfile_fields[kf]) drop(i);
  else
    for (int i : live.f) drop(i);
  live.f.clear();
  live.all = false;
}

// A find or step on field fa may have left its position on an entry or
// between two: noted, so that the next change of its key file drops it.
[[gnu::noinline]] void note_live_add(dbk_task_t* t, const kctx& c, int fa) {
  if (c.kf >= (int)t->key_live.size()) t->key_live.resize((size_t)c.kf + 1);
  dbk_task_t::key_live_t& live = t->key_live[(size_t)c.kf];
  if (live.all) return;  // every field is walked: no flag, no list
  if (live.f.size() >= 32) {
    for (int i : live.f)
      if (dbk__keypos* kp = t->keypos.find((size_t)i)) kp->noted = false;
    live.f.clear();
    live.all = true;
    return;
  }
  live.f.push_back(fa);
  t->keypos[fa].noted = true;
}

inline void note_live(dbk_task_t* t, const kctx& c, int fa) {
  const dbk__keypos& kp = t->keypos[fa];
  if ((kp.state == 1 || kp.state == 2) && !kp.noted) note_live_add(t, c, fa);
}

// Writes the key part (everything after the child pointer) of a slot.
void put_keypart(const kctx& c, uint8_t* slot, const uint8_t* value, dbk_addr_t addr) {
  uint8_t* p = slot + 8;
  memset(p, 0, c.S - 8);
  dbk__put16(p, (uint16_t)c.keynum);
  if (c.f->type == 'c' && c.f->dims[1] == 0) {
    size_t n = strnlen((const char*)value, c.len);
    memcpy(p + 2, value, n);
  } else {
    memcpy(p + 2, value, c.len);
  }
  dbk__put64(p + 2 + c.len, addr);
}

int alloc_node(const kctx& c, hnode& n) {
  uint64_t page;
  int rc = dio_alloc_slot(c.kf, &page);
  if (rc) return rc;
  if ((rc = n.get(c, page, true))) return rc;
  memset(n.mem() + 4, 0, dbk__cur->files[c.kf].page_size - 4);
  return 0;
}

// Inserts a key part at index i of the node at path level d; for an internal
// node, right is the child to the right of the new key.  Splits as needed.
int insert_at(const kctx& c, dbk__keypos& path, int d, const uint8_t* keypart, uint64_t right) {
  slotbuf kpbuf(keypart, c.S - 8);
  for (;;) {
    hnode n;
    int rc = n.get(c, path.page[d], true);
    if (rc) return rc;
    uint8_t* node = n.mem();
    int k = count_of(node);
    int i = path.idx[d];
    if (k >= c.m || i < 0 || i > k)
      return dbk_report_error(DBK_ERR_KEYERR, 510, "node %llu full", (unsigned long long)n.page);
    memmove(slot_at(node, c, i + 1), slot_at(node, c, i), (size_t)(k - i) * c.S + 8);
    memcpy(slot_at(node, c, i) + 8, kpbuf.data(), c.S - 8);
    if (right != DBK_NODE_LEAF) set_child(node, c, i + 1, right);
    k++;
    set_count(node, k);
    if (k < c.m) return 0;
    dbk__cur->files[c.kf].key_shape++;
    // Split: keys 0..h-1 stay left, key h goes up, h+1..m-1 go right.
    int h = c.h;
    slotbuf up(slot_at(node, c, h) + 8, c.S - 8);
    hnode r;
    if ((rc = alloc_node(c, r))) return rc;
    memcpy(slot_at(r.mem(), c, 0), slot_at(node, c, h + 1), (size_t)(c.m - h - 1) * c.S + 8);
    set_count(r.mem(), c.m - h - 1);
    if (d == 0) {
      hnode l;
      if ((rc = alloc_node(c, l))) return rc;
      memcpy(slot_at(l.mem(), c, 0), slot_at(node, c, 0), (size_t)h * c.S + 8);
      set_count(l.mem(), h);
      set_child(node, c, 0, l.page);
      memcpy(slot_at(node, c, 0) + 8, up.data(), c.S - 8);
      set_child(node, c, 1, r.page);
      set_count(node, 1);
      return 0;
    }
    set_count(node, h);  // child h already sits where the trailing child goes
    memcpy(kpbuf.data(), up.data(), c.S - 8);
    right = r.page;
    d--;
  }
}

// The path of a field's last insert, kept when its entry went in last of
// its key number in its leaf (keys that arrive in order go there next),
// with the entries of the nodes above that bound what the leaf holds: a
// target strictly between them lies in the leaf, and the path down to it
// is the one a search from the root takes.  It holds while no node above a
// leaf changed in the key file (its shape count), no cached key page was
// dropped and the dictionary stayed; the leaf itself is read each time.
struct ins_hint {
  const dbk_task_t* task = nullptr;
  int fld = -1;
  uint64_t dict = 0, resets = 0, shape = 0;
  int depth = 0;
  uint64_t page[DBK_KEY_PATH_MAX]{};  // all initialised: laid out by the compiler
  int idx[DBK_KEY_PATH_MAX]{};
  bool has_lo = false, has_hi = false;
  uint8_t lo[DBK_MAX_KEY_LEN + 18]{}, hi[DBK_MAX_KEY_LEN + 18]{};  // whole key slots
};
// A reload inserts into a few keys in turn: each keeps its own.
ins_hint ins_hints[8];
int ins_victim = 0;

ins_hint* ins_hint_of(int fld) {
  for (ins_hint& h : ins_hints)
    if (h.fld == fld && h.task == dbk__cur) return &h;
  return nullptr;
}

// The insertion point of the target (value, and addr when use_addr) found
// from the field's kept path: 1 with path set as search sets it (state 1
// on an equal entry, 2 between two) and *equal, 0 when the target lies
// outside the kept leaf or nothing is kept (a search is needed), or an
// error.
int ins_hint_find(const kctx& c, const uint8_t* value, dbk_addr_t addr, bool use_addr,
                  dbk__keypos& path, bool* equal) {
  const ins_hint* h = ins_hint_of(c.fld);
  if (!h || h->dict != dbk__dict_changes || h->resets != key_resets ||
      h->shape != dbk__cur->files[c.kf].key_shape)
    return 0;
  if ((h->has_lo && cmp_slot(c, value, addr, use_addr, h->lo) <= 0) ||
      (h->has_hi && cmp_slot(c, value, addr, use_addr, h->hi) >= 0))
    return 0;
  const int d = h->depth - 1;
  dbk__pg pg;
  int rc = node_get(c, h->page[d], false, false, &pg);
  if (rc) return rc;
  if (!is_leaf(pg.mem, c)) return 0;
  if ((rc = keypos_level(path, d))) return rc;
  for (int i = 0; i < d; i++) path.page[i] = h->page[i], path.idx[i] = h->idx[i];
  path.page[d] = h->page[d];
  path.idx[d] = first_not_below(c, pg.mem, count_of(pg.mem), value, addr, use_addr, equal);
  path.depth = h->depth;
  path.state = *equal ? 1 : 2;
  path.between = !*equal;
  path.changes = dbk__tree_changes;
  path.near_page = 0;
  path.near_ints = false;
  return 1;
}

// After the field's insert along path (no node split): keeps the path when
// the new entry is the last of its key number in its leaf.  used: the kept
// path was the one taken, which stays as it was.
int ins_hint_keep(const kctx& c, const dbk__keypos& path, bool used) {
  if (used) return 0;
  const int d = path.depth - 1;
  dbk__pg pg;
  int rc = node_get(c, path.page[d], false, false, &pg);
  if (rc) return rc;
  const int k = count_of(pg.mem), i = path.idx[d];
  if (i + 1 < k && dbk__geti16(slot_at(pg.mem, c, i + 1) + 8) == c.keynum) return 0;
  ins_hint* h = ins_hint_of(c.fld);
  if (!h) {
    h = &ins_hints[ins_victim];
    ins_victim = (ins_victim + 1) % (int)std::size(ins_hints);
  }
  h->task = nullptr;  // kept only once complete
  h->has_lo = h->has_hi = false;
  for (int j = d - 1; j >= 0 && !(h->has_lo && h->has_hi); j--) {
    if ((rc = node_get(c, path.page[j], false, false, &pg))) return rc;
    const int at = path.idx[j];
    if (!h->has_lo && at > 0) {
      memcpy(h->lo, slot_at(pg.mem, c, at - 1), c.S);
      h->has_lo = true;
    }
    if (!h->has_hi && at < count_of(pg.mem)) {
      memcpy(h->hi, slot_at(pg.mem, c, at), c.S);
      h->has_hi = true;
    }
  }
  for (int j = 0; j <= d; j++) h->page[j] = path.page[j], h->idx[j] = path.idx[j];
  h->depth = path.depth;
  h->fld = c.fld;
  h->dict = dbk__dict_changes;
  h->resets = key_resets;
  h->shape = dbk__cur->files[c.kf].key_shape;
  h->task = dbk__cur;
  return 0;
}

}  // namespace

// ---- field comparison ----

static int dbk__ctb_cmp(const uint8_t* a, const uint8_t* b, int len) {
  const uint8_t* tab = dbk__cur->ctb.data();
  auto prim = [tab](uint8_t ch) { return (int)(tab[ch * 4 + 1] ? tab[ch * 4 + 1] : ch); };
  auto at = [len](const uint8_t* s, int i) { return i < len ? s[i] : (uint8_t)0; };
  int ia = 0, ib = 0, n = len;
  while (n > 0 && at(a, ia) && at(b, ib)) {
    uint8_t ca = a[ia], cb = b[ib];
    int d = prim(ca) - prim(cb);
    if (d) return d;
    uint8_t ea = tab[ca * 4 + 2], eb = tab[cb * 4 + 2];
    if (!ea && !eb) {
      d = tab[ca * 4 + 3] - tab[cb * 4 + 3];
    } else if (!ea) {  // b expands to two characters: match a's next one
      uint8_t na = at(a, ++ia);
      d = prim(na) - eb;
      if (!d) d = tab[na * 4 + 3] - tab[cb * 4 + 3];
    } else if (!eb) {
      uint8_t nb = at(b, ++ib);
      d = ea - prim(nb);
      if (!d) d = tab[ca * 4 + 3] - tab[nb * 4 + 3];
    } else {
      d = ea - eb;
    }
    if (d) return d;
    ia++, ib++;
    n--;
  }
  if (n <= 0) return 0;
  bool ha = at(a, ia) != 0, hb = at(b, ib) != 0;
  return ha && !hb ? 1 : (!ha && hb ? -1 : 0);
}

static int dbk__str_cmp(const uint8_t* a, const uint8_t* b, int n) {
  if (!dbk__cur->ctb.empty()) return dbk__ctb_cmp(a, b, n);
  for (int i = 0; i < n; i++) {
    if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    if (!a[i]) return 0;
  }
  return 0;
}

template <class T>
static int dbk__num_cmp(const uint8_t* a, const uint8_t* b) {
  T x, y;
  memcpy(&x, a, sizeof x);
  memcpy(&y, b, sizeof y);
  return x < y ? -1 : (y < x ? 1 : 0);
}

int dbk__field_cmp(int fld, const uint8_t* a, const uint8_t* b) {
  const dbk_task_t* t = dbk__cur;
  const dbk__field& f = t->fields[fld];
  bool uns = f.flags & DBK_FLD_UNSIGNED;
  int elems = 1;
  for (int d = 0; d < 3; d++)
    if (f.dims[d]) elems *= f.dims[d];
  switch (f.type) {
    case 'c':
      if (f.dims[0] && f.dims[1]) {
        int r = memcmp(a, b, f.len);
        return r < 0 ? -1 : r > 0;
      }
      if (f.dims[0]) return dbk__str_cmp(a, b, f.len);
      return uns ? (int)a[0] - (int)b[0] : (int)(int8_t)a[0] - (int)(int8_t)b[0];
    case 'k': {
      for (int c = f.offset; c < f.offset + f.ncomp; c++) {
        const dbk__cmpkey& ck = t->cmpkeys[c];
        int r = dbk__field_cmp(ck.comp_field, a + ck.key_off, b + ck.key_off);
        if (r) return r;
      }
      return 0;
    }
    case 'g': {
      int esz = f.len / elems;
      for (int e = 0; e < elems; e++)
        for (int m = fld + 1; m < (int)t->fields.size() && (t->fields[m].flags & DBK_FLD_GROUPMEM);
             m++) {
          int off = e * esz + (t->fields[m].offset - f.offset);
          if (off < 0 || off + t->fields[m].len > f.len) continue;
          int r = dbk__field_cmp(m, a + off, b + off);
          if (r) return r;
        }
      return 0;
    }
    default:
      break;
  }
  int w = f.type == 's' ? 2 : (f.type == 'F' || f.type == 'd') ? 8 : 4;
  for (int e = 0; e < elems; e++, a += w, b += w) {
    int r = 0;
    switch (f.type) {
      case 's':
        r = uns ? dbk__num_cmp<uint16_t>(a, b) : dbk__num_cmp<int16_t>(a, b);
        break;
      case 'i':
      case 'l':
        r = uns ? dbk__num_cmp<uint32_t>(a, b) : dbk__num_cmp<int32_t>(a, b);
        break;
      case 'f':
        r = dbk__num_cmp<float>(a, b);
        break;
      case 'F':
        r = dbk__num_cmp<double>(a, b);
        break;
      case 'd':
        r = dbk__num_cmp<uint64_t>(a, b);
        break;
    }
    if (r) return r;
  }
  return 0;
}

// ---- key values ----

static bool dbk__is_string(const dbk__field& f) {
  return f.type == 'c' && f.dims[0] != 0 && f.dims[1] == 0;
}

static void dbk__copy_value(const dbk__field& f, const uint8_t* src, uint8_t* dst) {
  if (dbk__is_string(f)) {
    size_t n = strnlen((const char*)src, f.len);
    memcpy(dst, src, n);
    memset(dst + n, 0, f.len - n);
  } else if (f.len == 4) {
    memcpy(dst, src, 4);
  } else {
    memcpy(dst, src, f.len);
  }
}

// Descending components are stored so that plain order is reversed.
static void dbk__descend_transform(const dbk__field& comp, uint8_t* p, bool back) {
  if (comp.type == 'F') {
    double d;
    memcpy(&d, p, 8);
    d = -d;
    memcpy(p, &d, 8);
  } else if (comp.type == 'f') {
    float d;
    memcpy(&d, p, 4);
    d = -d;
    memcpy(p, &d, 4);
  } else {
    for (int i = 0; i < comp.len; i++) p[i] = (uint8_t)~p[i];
    if (dbk__is_string(comp) && comp.len > 1) p[comp.len - 1] = 0;
  }
  (void)back;
}

// Builds a compound key value from components found at src + offset(comp).
static void dbk__compound_build(int fld, const uint8_t* src, bool src_is_slot, uint8_t* out,
                                bool transform) {
  const dbk_task_t* t = dbk__cur;
  const dbk__field& f = t->fields[fld];
  memset(out, 0, f.len);
  for (int c = f.offset; c < f.offset + f.ncomp; c++) {
    const dbk__cmpkey& ck = t->cmpkeys[c];
    const dbk__field& comp = t->fields[ck.comp_field];
    dbk__copy_value(comp, src + (src_is_slot ? comp.offset : ck.key_off), out + ck.key_off);
    if (transform && ck.order == 'd') dbk__descend_transform(comp, out + ck.key_off, false);
  }
}

int dbk__key_build(int fld, const uint8_t* slot, uint8_t* value) {
  const dbk__field& f = dbk__cur->fields[fld];
  if (f.type == 'k')
    dbk__compound_build(fld, slot, true, value, true);
  else
    dbk__copy_value(f, slot + f.offset, value);
  return 0;
}

int dbk__key_build_image(int fld, const uint8_t* image, uint8_t* value) {
  const dbk__field& f = dbk__cur->fields[fld];
  const dbk__rec& r = dbk__cur->recs[f.rec];
  std::vector<uint8_t> tmp(r.length, 0);
  memcpy(&tmp[r.data_off], image, r.length - r.data_off);
  return dbk__key_build(fld, tmp.data(), value);
}

int dbk__key_len(int fld) {
  return dbk__cur->fields[fld].len;
}

void dbk__keypos_reset_file(int keyfile) {
  invalidate_file(keyfile, -1);
}

void dbk__keypos_gone(dbk_addr_t addr) {
  dbk_task_t* t = dbk__cur;
  keyfile_fields_make(t);
  auto gone = [&](int i) {
    dbk__keypos* k = t->keypos.find((size_t)i);
    if (k && (k->state == 1 || k->state == 2) && k->addr == addr) k->state = 3, k->between = true;
  };
  // Only noted positions can be on an entry or between two.
  for (size_t kf = 0; kf < t->key_live.size(); kf++) {
    const dbk_task_t::key_live_t& live = t->key_live[kf];
    if (!live.all)
      for (int i : live.f) gone(i);
    else if (kf < t->keyfile_fields.size())
      for (int i : t->keyfile_fields[kf]) gone(i);
  }
}

// The path of the latest unique lookup that found nothing.  For a unique
// key the insertion point of (value, any address) is that same place, so an
// insert that follows before the key file changes starts from it.
static struct {
  dbk_task_t* task = nullptr;
  int fld = -1;
  uint64_t changes = 0;
  uint8_t value[DBK_MAX_KEY_LEN]{};  // all initialised: no code builds it at load
  keypos_full path{true};
  bool kept = false;  // the path came from the field's kept insert path
} dbk__hint;

void dbk__key_hint_reset() {
  dbk__hint.fld = -1;
  dbk__tree_changes++;
  key_resets++;
}

int dbk__key_lookup(int fld, const uint8_t* value, bool* found) {
  const kctx* cp;
  int rc = ctx_cached(fld, &cp);
  if (rc) return rc;
  const kctx& c = *cp;
  dbk__keypos& kp = dbk__hint.path;
  dbk__hint.fld = -1;
  bool equal;
  rc = ins_hint_find(c, value, 0, false, kp, &equal);
  dbk__hint.kept = rc > 0;
  if (rc > 0)
    rc = equal ? 0 : DBK_NOT_FOUND;
  else if (rc == 0)
    rc = kept_or_search(c, value, 0, false, kp);
  if (rc < 0) return rc;
  *found = rc == 0;
  if (!*found && c.f->key == 'u') {
    dbk__hint.task = dbk__cur;
    dbk__hint.fld = fld;
    dbk__hint.changes = dbk__tree_changes;
    memcpy(dbk__hint.value, value, c.len);
  }
  return 0;
}

// An insert or delete is about to change a tree: the lookup hint is void.
static void tree_changing() {
  dbk__hint.fld = -1;
  dbk__tree_changes++;
}

// After an insert or delete: the other positions in the key file dropped, and
// the field positioned on the entry (stored is its slot; between: the entry
// is gone and the position lies between its neighbours).
static void positioned_after_change(const kctx& c, int fld, const uint8_t* stored, dbk_addr_t addr,
                                    bool between) {
  dbk_task_t* t = dbk__cur;
  invalidate_file(c.kf, fld);
  dbk__keypos& kp = t->keypos[fld];
  memcpy(kp.value, stored + 10, c.len);
  kp.addr = addr;
  kp.state = 3;
  kp.between = between;
  t->last_key_field = fld;
}

int dbk__key_insert(int fld, const uint8_t* value, dbk_addr_t addr) {
  dbk_task_t* t = dbk__cur;
  const kctx* cp;
  int rc = ctx_cached(fld, &cp);
  if (rc) return rc;
  const kctx& c = *cp;
  keypos_full path;
  bool kept = false;
  if (dbk__hint.fld == fld && dbk__hint.task == t && dbk__hint.changes == dbk__tree_changes &&
      memcmp(dbk__hint.value, value, c.len) == 0 && dbk__hint.path.state == 2) {
    path = dbk__hint.path;
    kept = dbk__hint.kept;
  } else {
    bool equal = false;
    rc = ins_hint_find(c, value, addr, true, path, &equal);
    if (rc < 0) return rc;
    kept = rc > 0;
    if (kept)
      rc = equal ? 0 : DBK_NOT_FOUND;
    else if ((rc = kept_or_search(c, value, addr, true, path)) < 0)
      return rc;
    if (rc == 0) return dbk_report_error(DBK_ERR_SYSERR, 520, "key entry exists");
  }
  tree_changing();
  if (path.depth == 0) {  // empty root
    path.depth = 1;
    path.page[0] = 1;
    path.idx[0] = 0;
  }
  slotbuf slot(c.S);
  put_keypart(c, slot.data(), value, addr);
  const uint64_t shape = t->files[c.kf].key_shape;
  if ((rc = insert_at(c, path, path.depth - 1, slot.data() + 8, DBK_NODE_LEAF))) return rc;
  if (t->files[c.kf].key_shape == shape && (rc = ins_hint_keep(c, path, kept))) return rc;
  positioned_after_change(c, fld, slot.data(), addr, false);
  return 0;
}

int dbk__key_delete(int fld, const uint8_t* value, dbk_addr_t addr) {
  const kctx* cp;
  int rc = ctx_cached(fld, &cp);
  if (rc) return rc;
  const kctx& c = *cp;
  keypos_full path;
  slotbuf sv(c.S);
  put_keypart(c, sv.data(), value, addr);  // the value in stored form
  rc = kept_or_search(c, sv.data() + 10, addr, true, path);
  if (rc < 0) return rc;
  if (rc == DBK_NOT_FOUND) return DBK_NOT_FOUND;
  tree_changing();
  int d = path.depth - 1;
  {
    hnode n;
    if ((rc = n.get(c, path.page[d]))) return rc;
    if (child_at(n.mem(), c, path.idx[d]) != DBK_NODE_LEAF) {
      dbk__cur->files[c.kf].key_shape++;
      // Internal entry: replace it with its successor, the first entry of the
      // leftmost leaf of the right subtree, and delete that one instead.
      path.idx[d]++;
      if ((rc = descend(c, path, true))) return rc;
      hnode leaf;
      if ((rc = leaf.get(c, path.page[path.depth - 1]))) return rc;
      memcpy(slot_at(n.mem(), c, path.idx[d] - 1) + 8, slot_at(leaf.mem(), c, 0) + 8, c.S - 8);
      path.idx[path.depth - 1] = 0;
    }
  }
  d = path.depth - 1;
  {
    hnode n;
    if ((rc = n.get(c, path.page[d]))) return rc;
    int k = count_of(n.mem());
    int i = path.idx[d];
    if (i >= k) return dbk_report_error(DBK_ERR_KEYERR, 521, "delete position outside node");
    memmove(slot_at(n.mem(), c, i), slot_at(n.mem(), c, i + 1), (size_t)(k - i - 1) * c.S + 8);
    set_count(n.mem(), k - 1);
  }
  // Rebalance upwards.
  while (d > 0) {
    hnode n, p, sib;
    if ((rc = n.get(c, path.page[d], true))) return rc;
    int nk = count_of(n.mem());
    if (nk >= c.h) break;
    dbk__cur->files[c.kf].key_shape++;  // the parent and a sibling change
    if ((rc = p.get(c, path.page[d - 1]))) return rc;
    int pk = count_of(p.mem());
    int j = path.idx[d - 1];
    if (j < 0 || j > pk || pk == 0)
      return dbk_report_error(DBK_ERR_KEYERR, 522, "path outside parent");
    bool node_is_right = j == pk;
    int sep = node_is_right ? j - 1 : j;
    uint64_t sp = child_at(p.mem(), c, node_is_right ? j - 1 : j + 1);
    if ((int64_t)sp <= 0)
      return dbk_report_error(DBK_ERR_KEYERR, 523, "child page %lld", (long long)sp);
    if ((rc = sib.get(c, sp))) return rc;
    uint8_t* L = node_is_right ? sib.mem() : n.mem();
    uint8_t* R = node_is_right ? n.mem() : sib.mem();
    uint64_t lpage = node_is_right ? sp : path.page[d];
    uint64_t rpage = node_is_right ? path.page[d] : sp;
    int l = count_of(L), r = count_of(R);
    uint8_t* sepslot = slot_at(p.mem(), c, sep);
    slotbuf sepkey(sepslot + 8, c.S - 8);
    if (l + r + 1 >= c.m) {
      if (l + 1 < r) {  // the separator moves left, R's first key moves up
        memcpy(slot_at(L, c, l) + 8, sepkey.data(), c.S - 8);
        set_child(L, c, l + 1, child_at(R, c, 0));
        memcpy(sepslot + 8, slot_at(R, c, 0) + 8, c.S - 8);
        memmove(slot_at(R, c, 0), slot_at(R, c, 1), (size_t)(r - 1) * c.S + 8);
        set_count(L, l + 1);
        set_count(R, r - 1);
      } else if (r + 1 < l) {  // the separator moves right, L's last key moves up
        memmove(slot_at(R, c, 1), slot_at(R, c, 0), (size_t)r * c.S + 8);
        set_child(R, c, 0, child_at(L, c, l));
        memcpy(slot_at(R, c, 0) + 8, sepkey.data(), c.S - 8);
        memcpy(sepslot + 8, slot_at(L, c, l - 1) + 8, c.S - 8);
        set_count(L, l - 1);
        set_count(R, r + 1);
      }
      break;
    }
    if (d - 1 == 0 && pk == 1) {  // the root absorbs both children
      uint8_t* root = p.mem();
      memcpy(slot_at(root, c, 0), slot_at(L, c, 0), (size_t)l * c.S);
      set_child(root, c, l, child_at(L, c, l));
      memcpy(slot_at(root, c, l) + 8, sepkey.data(), c.S - 8);
      memcpy(slot_at(root, c, l + 1), slot_at(R, c, 0), (size_t)r * c.S + 8);
      set_count(root, l + 1 + r);
      n.reset();
      sib.reset();
      if ((rc = dio_free_slot(c.kf, lpage)) || (rc = dio_free_slot(c.kf, rpage))) return rc;
      break;
    }
    // Merge L into R; the separator and the link to L leave the parent.
    memmove(slot_at(R, c, l + 1), slot_at(R, c, 0), (size_t)r * c.S + 8);
    memcpy(slot_at(R, c, 0), slot_at(L, c, 0), (size_t)l * c.S);
    set_child(R, c, l, child_at(L, c, l));
    memcpy(slot_at(R, c, l) + 8, sepkey.data(), c.S - 8);
    set_count(R, l + 1 + r);
    memmove(slot_at(p.mem(), c, sep), slot_at(p.mem(), c, sep + 1),
            (size_t)(pk - sep - 1) * c.S + 8);
    set_count(p.mem(), pk - 1);
    n.reset();
    sib.reset();
    if ((rc = dio_free_slot(c.kf, lpage))) return rc;
    d--;
  }
  positioned_after_change(c, fld, sv.data(), addr, true);
  return 0;
}

// ---- entry points ----

static int dbk__key_enter(int field, dbk_task_t* task, int dbn, int* fa, const kctx** c) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  if ((rc = dbk__check_field(field, fa))) return rc;
  return ctx_cached(*fa, c);
}

int dbk_key_find(int field, const void* value, dbk_task_t* task, int dbn) {
  int fa;
  const kctx* cp;
  int rc = dbk__key_enter(field, task, dbn, &fa, &cp);
  if (rc) return rc;
  const kctx& c = *cp;
  dbk__keypos& kp = task->keypos[fa];
  task->last_key_field = fa;
  task->walk_field = -1;
  if (!value) {
    kp.state = 0;
    return 0;
  }
  uint8_t v[DBK_MAX_KEY_LEN];
  if (c.f->type == 'k')
    dbk__compound_build(fa, (const uint8_t*)value, false, v, true);
  else
    dbk__copy_value(*c.f, (const uint8_t*)value, v);
  // The same find again, with no key tree changed and no cached key page
  // dropped since the first (a change of the key file also moves the
  // position, and so does every lock's release): the first one's answer.
  if (kp.found && (kp.state == 1 || kp.state == 2) && kp.changes == dbk__tree_changes &&
      (c.len == 4 ? memcmp(kp.value, v, 4) : memcmp(kp.value, v, c.len)) == 0) {
    rc = kp.state == 1 ? 0 : DBK_NOT_FOUND;
  } else {
    bool near;
    rc = search_from_leaf(c, v, kp, &near);
    if (rc >= 0 && !near) rc = kept_or_search(c, v, 0, false, kp);
    if (rc < 0) {
      kp.state = 0;
      return rc;
    }
    kp.found = true;
  }
  note_live(task, c, fa);
  if (rc == 0) task->cur_rec = kp.addr;
  return dbk__ret(rc);
}

// The steps in a row through one key after which a record on a page not
// cached may be read by its slot alone from a file not mapped.
constexpr int kWalkAlone = 4;

// Whether the record the last step landed on is one of a walk whose records
// lie scattered, so that its read may take its slot alone: no when one of
// the next entries the walk takes in its leaf points into the same data page
// (a walk through one directory's entries comes back to their pages).
bool dbk__step_scattered() {
  constexpr int kAhead = 8;
  dbk_task_t* t = dbk__cur;
  // A walk's first steps read as a find's record does: most walks that end
  // soon (the look past a run of equal values) come back to its page.
  if (t->walk_steps < kWalkAlone) return false;
  const int fa = t->walk_field;
  const kctx* cp;
  if (fa < 0 || fa >= (int)t->keypos.size() || ctx_cached(fa, &cp)) return false;
  const kctx& c = *cp;
  const dbk__keypos& kp = t->keypos[fa];
  // The step has just read this node (and checked it): it is asked of the
  // cache again, its count only kept inside the node.
  dbk__pg pg;
  if (kp.state != 1 || kp.depth < 1 || kp.addr != t->cur_rec ||
      dio_get_page(c.kf, kp.page[kp.depth - 1], false, false, &pg))
    return false;
  const uint8_t* node = pg.mem;
  if (!is_leaf(node, c)) return true;
  int file;
  if (dio__file_of_addr(kp.addr, &file)) return false;
  const uint64_t slots = (uint64_t)std::max(t->files[file].slots, 1);
  // The address of the page's first slot: an entry's record lies on the
  // page when its address is less than slots above it (another file's is
  // far off).
  const uint64_t first =
      (kp.addr & ~DBK_ADDR_SLOT(~0ull)) | ((DBK_ADDR_SLOT(kp.addr) - 1) / slots * slots + 1);
  const int at = kp.idx[kp.depth - 1], k = std::min(count_of(node), c.m);
  const int keynum = c.keynum, len = c.len;
  const bool forward = t->walk_forward;
  const int ahead = std::min(kAhead, forward ? k - 1 - at : at);
  const ptrdiff_t stride = forward ? c.S : -(ptrdiff_t)c.S;
  const uint8_t* e = slot_at(pg.mem, c, at) + 8;  // the entry's key number
  for (int n = 0; n < ahead; n++) {
    e += stride;
    if (dbk__geti16(e) != keynum) break;
    if (dbk__get64(e + 2 + len) - first < slots) return false;
  }
  return true;
}

// A walk through scattered records reads each from a page of its own: the
// record kPrefetch entries ahead in the leaf is asked for now, so that its
// bytes are near by the time the walk reads it.
static void prefetch_ahead(const kctx& c, const dbk__keypos& kp, const uint8_t* leaf,
                           bool forward) {
  constexpr int kPrefetch = 4;
  const int at = kp.idx[kp.depth - 1] + (forward ? kPrefetch : -kPrefetch);
  if (at < 0 || at >= std::min(count_of(leaf), c.m)) return;
  const uint8_t* e = leaf + DBK_NODE_SLOTS + (size_t)at * c.S + 8;  // the entry's key number
  if (dbk__geti16(e) == c.keynum) dio_prefetch_slot(dbk__get64(e + 2 + c.len));
}

static int dbk__key_move(int field, dbk_task_t* task, int dbn, int how) {
  int fa;
  const kctx* cp;
  int rc = dbk__key_enter(field, task, dbn, &fa, &cp);
  if (rc) return rc;
  const kctx& c = *cp;
  dbk__keypos& kp = task->keypos[fa];
  task->last_key_field = fa;
  kp.found = false;
  step_leaf = nullptr;
  switch (how) {
    case 0:
      rc = step(c, kp, true);
      break;
    case 1:
      rc = step(c, kp, false);
      break;
    case 2:
      rc = edge(c, kp, true);
      break;
    default:
      rc = edge(c, kp, false);
      break;
  }
  if (rc < 0) kp.state = 0;
  if (how < 2 && task->walk_field == fa)
    task->walk_steps++;
  else
    task->walk_field = how < 2 ? fa : -1, task->walk_steps = 0;
  task->walk_forward = how == 0;
  // A step's record may be read by its slot alone: at once from a mapped
  // file, else once the walk has gone on a while (dbk__step_scattered).
  task->step_rec = rc == 0 && how < 2 ? task->cur_rec : 0;
  if (task->step_rec && step_leaf) prefetch_ahead(c, kp, step_leaf, how == 0);
  note_live(task, c, fa);
  return dbk__ret(rc);
}

int dbk_key_next(int field, dbk_task_t* task, int dbn) {
  return dbk__key_move(field, task, dbn, 0);
}
int dbk_key_prev(int field, dbk_task_t* task, int dbn) {
  return dbk__key_move(field, task, dbn, 1);
}
int dbk_key_first(int field, dbk_task_t* task, int dbn) {
  return dbk__key_move(field, task, dbn, 2);
}
int dbk_key_last(int field, dbk_task_t* task, int dbn) {
  return dbk__key_move(field, task, dbn, 3);
}

int dbk_key_read(void* buf, dbk_task_t* task) {
  int rc = dbk__enter(-2, task);
  if (rc) return rc;
  if (task->dbs.empty()) return dbk__err(DBK_ERR_DBOPEN, 530);
  if (!buf) return dbk__err(DBK_ERR_INVPTR, 531);
  int fa = task->last_key_field;
  const dbk__keypos* kpp = fa < 0 ? nullptr : task->keypos.find((size_t)fa);
  if (!kpp || kpp->state == 0 || kpp->state == -1) return dbk__ret(DBK_NO_KEY_POSITION);
  const dbk__keypos& kp = *kpp;
  const dbk__field& f = task->fields[fa];
  uint8_t* out = (uint8_t*)buf;
  memcpy(out, kp.value, f.len);
  if (f.type == 'k')
    for (int ci = f.offset; ci < f.offset + f.ncomp; ci++) {
      const dbk__cmpkey& ck = task->cmpkeys[ci];
      if (ck.order == 'd')
        dbk__descend_transform(task->fields[ck.comp_field], out + ck.key_off, true);
    }
  return 0;
}

// Optional keys: the current record of the field's type, an optional field,
// held in h.
static int dbk__opt_enter(int field, dbk_task_t* task, int dbn, int* fa, dbk__held* h) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  if ((rc = dbk__check_field(field, fa))) return rc;
  const dbk__field& f = task->fields[*fa];
  if (f.key == 'n') return dbk__err(DBK_ERR_NOTKEY, 540);
  if (!task->cur_rec) return dbk__err(DBK_ERR_NOCR, 541);
  if ((rc = h->get(task->cur_rec, true))) return rc;
  int16_t tw = dbk__geti16(h->s);
  const dbk__db& db = dbk__db_cur();
  if (tw < 0) return dbk__ret(DBK_DELETED);
  int file;
  if (db.recs.start + (tw & DBK_TYPE_MASK) != f.rec || dio__file_of_addr(task->cur_rec, &file) ||
      task->recs[f.rec].file != file)
    return dbk__err(DBK_ERR_BADFIELD, 542);
  if (!DBK_FLD_OPTNUM(f.flags)) return dbk__err(DBK_ERR_NOTOPTKEY, 543);
  return 0;
}

// Stores (on) or deletes the optional key of the current record: its entry
// in the key file and the record's bit.  Storing a stored key does nothing;
// deleting an absent one answers DBK_NOT_FOUND.
static int dbk__opt_change(int field, dbk_task_t* task, int dbn, bool on) {
  int fa;
  dbk__held h;
  int rc = dbk__opt_enter(field, task, dbn, &fa, &h);
  if (rc) return rc;
  const dbk__field& f = task->fields[fa];
  const dbk__rec& r = task->recs[f.rec];
  if (dbk__opt_bit(h.s, r, f) == on) return on ? 0 : dbk__ret(DBK_NOT_FOUND);
  uint8_t kv[DBK_MAX_KEY_LEN];
  dbk__key_build(fa, h.s, kv);
  if (on) {
    bool found;
    if (f.key == 'u' && ((rc = dbk__key_lookup(fa, kv, &found)) || found))
      return rc ? rc : dbk__ret(DBK_DUPLICATE);
    rc = dbk__key_insert(fa, kv, task->cur_rec);
  } else {
    rc = dbk__key_delete(fa, kv, task->cur_rec);
    if (rc == DBK_NOT_FOUND)
      rc = dbk_report_error(DBK_ERR_KEYERR, 544, "optional key entry missing");
  }
  if (!rc) {
    dbk__opt_set(h.s, r, f, on);
    dio_mark_changed(h.ent);
  }
  return dbk__ret(rc);
}

int dbk_key_store(int field, dbk_task_t* task, int dbn) {
  return dbk__opt_change(field, task, dbn, true);
}

int dbk_key_delete(int field, dbk_task_t* task, int dbn) {
  return dbk__opt_change(field, task, dbn, false);
}

int dbk_key_exists(int field, dbk_task_t* task, int dbn) {
  int fa;
  dbk__held h;
  int rc = dbk__opt_enter(field, task, dbn, &fa, &h);
  if (rc) return rc;
  const dbk__field& f = task->fields[fa];
  return dbk__ret(dbk__opt_bit(h.s, task->recs[f.rec], f) ? 0 : DBK_NOT_FOUND);
}

int dbk_key_set_from_cur(dbk_task_t* task, int dbn) {
  int rc = dbk__enter(dbn, task);
  if (rc) return rc;
  if (!task->cur_rec) return dbk__err(DBK_ERR_NOCR, 550);
  uint8_t* s;
  if ((rc = dio_get_slot(task->cur_rec, false, false, false, &s, nullptr, nullptr))) return rc;
  int16_t tw = dbk__geti16(s);
  if (tw < 0) return dbk__err(DBK_ERR_ADDR, 551);
  const dbk__db& db = dbk__db_cur();
  int file;
  if ((tw & DBK_TYPE_MASK) >= db.recs.count || dio__file_of_addr(task->cur_rec, &file) ||
      task->recs[db.recs.start + (tw & DBK_TYPE_MASK)].file != file)
    return dbk__err(DBK_ERR_RECORD, 552);
  int ra = db.recs.start + (tw & DBK_TYPE_MASK);
  const dbk__rec& r = task->recs[ra];
  int end = r.first_field + std::max(r.nfields, 0);
  while (r.nfields >= 0 && end < db.fields.start + db.fields.count &&
         task->fields[end].type == 'k' && task->fields[end].rec == ra)
    end++;
  for (int f = r.first_field; f < end; f++) {
    if (!dbk__key_stored(s, r, task->fields[f])) continue;
    if ((rc = keypos_fit(f, task->fields[f].len))) return rc;
    dbk__keypos& kp = task->keypos[f];
    dbk__key_build(f, s, kp.value);
    kp.addr = task->cur_rec;
    kp.state = 3;
    kp.between = false;
  }
  return 0;
}
