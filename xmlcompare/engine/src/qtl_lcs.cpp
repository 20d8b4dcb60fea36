// qtl_lcs.cpp - Hunt-Szymanski with hashed equivalence classes.
//
// Sequence B is folded into equivalence classes (scanned from its end, so a
// class's representative is its last member in B); each A element then
// visits the B positions of its class from the largest to the smallest and
// lowers the threshold array T, where T[k] holds the candidate with the
// smallest B position that ends a common subsequence of length k.
// Candidates are reference counted so that only chains still reachable from
// T stay allocated.

#include "xmlc/qtl_lcs.h"

#include <algorithm>

namespace {

using Run = Qtl_Longest_Common_Subseq::Run;

template <class T>
using LargeVector = std::vector<T, xmlc_pool::LargeTableAllocator<T>>;

// One class of B: its representative (a B position) and the next class of
// its bucket.
struct ClassRec {
  int32_t rep;
  uint32_t hash;  // the representative's hash
  int32_t next;   // next class in the same bucket, -1 at the end
};

// A candidate: the pair (a, b) and the candidate it extends.
struct Cand {
  int32_t a, b;
  int32_t link;  // -1: extends the empty subsequence
  int32_t refs;
};

class CandPool {
 public:
  // c and free_ids are the caller's (emptied here), kept between runs.
  CandPool(size_t expect, LargeVector<Cand>& c, Qtl_Index_Vector& free_ids)
      : c_(c), free_(free_ids) {
    c_.clear();
    free_.clear();
    c_.reserve(expect);
  }
  int32_t make(int32_t a, int32_t b, int32_t link) {
    int32_t id;
    if (!free_.empty()) {
      id = free_.back();
      free_.pop_back();
    } else {
      id = static_cast<int32_t>(c_.size());
      c_.push_back({});
    }
    c_[static_cast<size_t>(id)] = {a, b, link, 1};
    if (link >= 0) ++c_[static_cast<size_t>(link)].refs;
    return id;
  }
  void release(int32_t id) {
    while (id >= 0 && --c_[static_cast<size_t>(id)].refs == 0) {
      free_.push_back(id);
      id = c_[static_cast<size_t>(id)].link;
    }
  }
  const Cand& operator[](int32_t id) const { return c_[static_cast<size_t>(id)]; }

 private:
  LargeVector<Cand>& c_;
  Qtl_Index_Vector& free_;
};

// The working arrays of one computation. The merge runs one for every
// pair of child lists, nearly all of a few elements: the arrays of the last
// one are kept for the next instead of a dozen heap blocks each time. One
// computation holds them at a time (a nested one, should equality ever
// compute, makes its own); after a large one they are given back.
struct Scratch {
  Qtl_Index_Vector bucket, cb, ca, first, occ, fill, tb, tc, cand_free;
  LargeVector<ClassRec> classes;
  LargeVector<uint32_t> class_size;
  std::vector<Run> chain;
  LargeVector<Cand> cands;
  bool busy = false;

  static constexpr size_t kKeepUpTo = 4096;  // elements of the longer sequence
  void trim(size_t n) {
    if (n <= kKeepUpTo) return;
    *this = Scratch();
  }
};

Scratch& shared_scratch() {
  static Scratch* s = new Scratch;  // never destroyed: computations may run from statics
  return *s;
}

// Sequences B up to this length find classes by a scan.
constexpr int32_t kScanClassesUpTo = 32;

// The bucket table of a sequence B of n elements: a power of two of at
// least twice n buckets (at most 2^26, 256 MB), so that chains stay short,
// indexed by the hash's bits above its lowest four. The hashes of tree
// nodes are identities of interned strings and nodes, addresses that
// mostly grow along a document: so the elements of a sequence, taken in
// order, meet buckets and classes near the last ones met, where an index
// spread over the whole table missed the cache at nearly every element of
// a large sequence.
struct BucketTable {
  uint32_t mask = 0;
  explicit BucketTable(int32_t n) {
    uint32_t bits = 6;
    while (bits < 26 && (uint32_t{1} << bits) < 2 * static_cast<uint32_t>(n)) ++bits;
    mask = (uint32_t{1} << bits) - 1;
  }
  size_t size() const { return size_t{mask} + 1; }
  uint32_t of(uint32_t hash) const { return (hash >> 4) & mask; }
};

}  // namespace

Qtl_Longest_Common_Subseq::Qtl_Longest_Common_Subseq(Qtl_Sequence* a, Qtl_Sequence* b,
                                                     unsigned switches)
    : seq_a(a), seq_b(b), switches_(switches) {}

Qtl_Longest_Common_Subseq::~Qtl_Longest_Common_Subseq() = default;

void Qtl_Longest_Common_Subseq::compute() {
  if (!computed_) {
    run_compute();
    computed_ = true;
  }
  cursor_ = 0;
}

bool Qtl_Longest_Common_Subseq::at_end() const {
  return result_.empty() || cursor_ + 1 >= result_.size();
}

void Qtl_Longest_Common_Subseq::current_run(int32_t& a_start, int32_t& b_start,
                                            int32_t& length) const {
  if (result_.empty() || cursor_ >= result_.size()) {
    a_start = b_start = length = 0;
    return;
  }
  const Run& r = result_[cursor_];
  a_start = r.a;
  b_start = r.b;
  length = r.length;
}

void Qtl_Longest_Common_Subseq::next_run() {
  if (cursor_ + 1 < result_.size()) ++cursor_;
}

namespace {

// Hunt-Szymanski proper: each A element visits the B positions of its
// class from the largest to the smallest and lowers the threshold array.
// The positions landing on one level all lower it in turn and only the
// smallest of them stays, so each level is settled with one search: a
// class repeated many times in B costs the levels it reaches, not its
// size.  occ holds each class's positions ascending from first[c].
void threshold_walk(const Qtl_Index_Vector& ca, const Qtl_Index_Vector& first,
                    const Qtl_Index_Vector& occ, int32_t na, int32_t nb, std::vector<Run>& chain,
                    Scratch& w) {
  // Threshold array: tb[k] the B position of the candidate tc[k]; tb[0]
  // is the sentinel 0.
  // Sized once: K never exceeds the shorter sequence.
  const size_t shorter = static_cast<size_t>(std::min(na, nb));
  Qtl_Index_Vector& tb = w.tb;
  Qtl_Index_Vector& tc = w.tc;
  tb.assign(1, 0);
  tc.assign(1, -1);
  tb.reserve(shorter + 1);
  tc.reserve(shorter + 1);
  CandPool pool(shorter + 1, w.cands, w.cand_free);
  for (int32_t i = 1; i <= na; ++i) {
    const int32_t c = ca[static_cast<size_t>(i)];
    if (c < 0) continue;
    const auto lo = occ.begin() + first[static_cast<size_t>(c)];
    auto end = occ.begin() + first[static_cast<size_t>(c) + 1];  // positions not yet placed
    int32_t hi = static_cast<int32_t>(tb.size());                // levels 1..hi to search
    while (end != lo) {
      const int32_t j = *(end - 1);
      // Smallest k in 1..K+1 with tb[k] >= j (tb[K+1] is infinite);
      // similar sequences mostly extend the top level.
      int32_t k;
      if (tb[static_cast<size_t>(hi - 1)] < j)
        k = hi;
      else
        k = static_cast<int32_t>(std::lower_bound(tb.begin() + 1, tb.begin() + hi, j) - tb.begin());
      hi = k;  // smaller j never lands above this level
      // Every position above tb[k - 1] lands here; the smallest stays.
      const auto from = std::upper_bound(lo, end, tb[static_cast<size_t>(k - 1)]);
      const int32_t js = *from;
      end = from;
      if (k < static_cast<int32_t>(tb.size()) && tb[static_cast<size_t>(k)] == js)
        continue;  // this occurrence already holds level k
      const int32_t cand = pool.make(i, js, tc[static_cast<size_t>(k - 1)]);
      if (k == static_cast<int32_t>(tb.size())) {
        tb.push_back(js);
        tc.push_back(cand);
      } else {
        pool.release(tc[static_cast<size_t>(k)]);
        tb[static_cast<size_t>(k)] = js;
        tc[static_cast<size_t>(k)] = cand;
      }
    }
  }

  for (int32_t id = tc.back(); id >= 0; id = pool[id].link)
    chain.push_back({pool[id].a, pool[id].b, 1});
  std::reverse(chain.begin(), chain.end());
}

void coalesce_into(const std::vector<Run>& chain, std::vector<Run>& result, bool coalesce) {
  for (const Run& r : chain) {
    if (coalesce && !result.empty()) {
      Run& last = result.back();
      if (last.a + last.length == r.a && last.b + last.length == r.b) {
        last.length += r.length;
        continue;
      }
    }
    result.push_back(r);
  }
}

}  // namespace

void Qtl_Longest_Common_Subseq::run_compute() {
  const int32_t na = seq_a ? seq_a->count : 0;
  const int32_t nb = seq_b ? seq_b->count : 0;
  result_.clear();
  if (na <= 0 || nb <= 0) {
    result_.push_back({na + 1, nb + 1, 0});
    return;
  }
  Scratch& shared = shared_scratch();
  Scratch own;
  Scratch& w = shared.busy ? own : shared;
  w.busy = true;
  struct Release {
    Scratch& w;
    size_t n;
    ~Release() {
      w.busy = false;
      w.trim(n);
    }
  } release{w, static_cast<size_t>(std::max(na, nb))};

  // Classes of B, scanned from its end, so a class's representative is its
  // last member. A short B scans its classes newest first, which asks
  // equality of the same classes in the same order as the bucket chains
  // (each bucket lists its classes newest first, and only a class of the
  // element's own hash is asked).
  const bool scan = nb <= kScanClassesUpTo && !(switches_ & QTL_BUCKETS_ALWAYS);
  const BucketTable table(scan ? 0 : nb);
  Qtl_Index_Vector& bucket = w.bucket;
  if (!scan) bucket.assign(table.size(), -1);
  LargeVector<ClassRec>& classes = w.classes;
  classes.clear();
  classes.reserve(static_cast<size_t>(nb));
  Qtl_Index_Vector& cb = w.cb;
  cb.assign(static_cast<size_t>(nb) + 1, -1);
  LargeVector<uint32_t>& class_size = w.class_size;
  class_size.clear();
  auto find_class = [&](const Qtl_Element* e, uint32_t h) -> int32_t {
    // Equal elements have equal hashes, so a class whose hash differs is
    // passed over without asking the (costlier) equality test.
    if (scan) {
      for (int32_t c = static_cast<int32_t>(classes.size()) - 1; c >= 0; --c) {
        const ClassRec& r = classes[static_cast<size_t>(c)];
        if (r.hash == e->hash && equal(seq_b->element_at(r.rep - 1), e, 0)) return c;
      }
      return -1;
    }
    for (int32_t c = bucket[h]; c >= 0; c = classes[static_cast<size_t>(c)].next) {
      const ClassRec& r = classes[static_cast<size_t>(c)];
      if (r.hash == e->hash && equal(seq_b->element_at(r.rep - 1), e, 0)) return c;
    }
    return -1;
  };
  for (int32_t j = nb; j >= 1; --j) {
    const Qtl_Element* e = seq_b->element_at(j - 1);
    if (!e || e->weight == 0) continue;
    const uint32_t h = table.of(e->hash);
    int32_t c = find_class(e, h);
    if (c < 0) {
      c = static_cast<int32_t>(classes.size());
      classes.push_back({j, e->hash, scan ? -1 : bucket[h]});
      class_size.push_back(0);
      if (!scan) bucket[h] = c;
    }
    cb[static_cast<size_t>(j)] = c;
    ++class_size[static_cast<size_t>(c)];
  }

  // The class of every A element, and how many matching pairs there are:
  // the threshold walk takes a step for each pair, the difference walk for
  // each difference, so documents that repeat the same leaves many times
  // but differ little go the second way.
  Qtl_Index_Vector& ca = w.ca;
  ca.assign(static_cast<size_t>(na) + 1, -1);
  uint64_t pairs = 0;
  for (int32_t i = 1; i <= na; ++i) {
    const Qtl_Element* e = seq_a->element_at(i - 1);
    if (!e || e->weight == 0) continue;
    const int32_t c = find_class(e, table.of(e->hash));
    ca[static_cast<size_t>(i)] = c;
    if (c >= 0) pairs += class_size[static_cast<size_t>(c)];
  }
  std::vector<Run>& chain = w.chain;
  chain.clear();
  const uint64_t ends = static_cast<uint64_t>(na) + static_cast<uint64_t>(nb);
  bool done = false;
  if (switches_ & QTL_DIFFERENCE_ONLY)
    done = difference_walk(ca, cb, UINT64_MAX, chain);
  else if (!(switches_ & QTL_THRESHOLD_ONLY) && pairs > 2 * ends)
    done = difference_walk(ca, cb, 2 * pairs, chain);
  if (!done) {
    Qtl_Index_Vector& first = w.first;
    Qtl_Index_Vector& occ = w.occ;
    Qtl_Index_Vector& fill = w.fill;
    first.assign(classes.size() + 1, 0);
    occ.assign(static_cast<size_t>(nb), 0);
    for (size_t c = 0; c < classes.size(); ++c)
      first[c + 1] = first[c] + static_cast<int32_t>(class_size[c]);
    fill.assign(first.begin(), first.end() - 1);
    for (int32_t j = 1; j <= nb; ++j) {
      const int32_t c = cb[static_cast<size_t>(j)];
      if (c >= 0) occ[static_cast<size_t>(fill[static_cast<size_t>(c)]++)] = j;
    }
    threshold_walk(ca, first, occ, na, nb, chain, w);
  }
  coalesce_into(chain, result_, !(switches_ & QTL_NO_COALESCE));
  result_.push_back({na + 1, nb + 1, 0});
}

// The threshold walk ends on the pair with the smallest B position at the
// top level, then on the smallest A position for it, and so down the
// levels.  Seen from the end of the edit graph that is one rule at every
// cell: skip a B element while the prefixes keep their LCS, else skip an A
// element while they keep it, else take the diagonal (which is then a
// match).  The graph's distances come from a forward walk over the fewest
// differences that keeps the furthest cell reached on each diagonal for
// every count of differences.
bool Qtl_Longest_Common_Subseq::difference_walk(const Qtl_Index_Vector& ca_all,
                                                const Qtl_Index_Vector& cb_all, uint64_t budget,
                                                std::vector<Run>& chain) {
  // A cap on the cells kept, so a pair of very different sequences costs
  // no more memory than the threshold walk would.
  const uint64_t kMaxCells = uint64_t{1} << 24;
  const uint64_t max_cells = budget == UINT64_MAX ? budget : std::min(budget, kMaxCells);
  // Elements that can match nothing (weight 0, or a class the other side
  // lacks) are left out: they never hold a level, so the choice among the
  // rest is the same, and runs of unmatched elements cost nothing here.
  std::vector<char> in_a(cb_all.size(), 0);
  for (size_t i = 1; i < ca_all.size(); ++i)
    if (ca_all[i] >= 0) in_a[static_cast<size_t>(ca_all[i])] = 1;
  Qtl_Index_Vector ca(1, -1), cb(1, -1), pa(1, 0), pb(1, 0);
  for (size_t i = 1; i < ca_all.size(); ++i)
    if (ca_all[i] >= 0) {
      ca.push_back(ca_all[i]);
      pa.push_back(static_cast<int32_t>(i));
    }
  for (size_t j = 1; j < cb_all.size(); ++j)
    if (cb_all[j] >= 0 && in_a[static_cast<size_t>(cb_all[j])]) {
      cb.push_back(cb_all[j]);
      pb.push_back(static_cast<int32_t>(j));
    }
  const int32_t na = static_cast<int32_t>(ca.size()) - 1;
  const int32_t nb = static_cast<int32_t>(cb.size()) - 1;
  auto match = [&](int32_t x, int32_t y) {
    return ca[static_cast<size_t>(x)] == cb[static_cast<size_t>(y)];
  };
  // Cell (x, y): x elements of A and y of B taken; diagonal k = x - y.
  // far[d * d + d + k] is the largest x reached on diagonal k with d
  // differences, -1 where none is (a diagonal outside the graph).
  Qtl_Index_Vector far;
  uint64_t steps = 0;
  const int32_t goal = na - nb;
  int32_t dist = -1;
  for (int32_t d = 0; dist < 0; ++d) {
    const size_t base = static_cast<size_t>(d) * static_cast<size_t>(d);
    const uint64_t cells = base + 2 * static_cast<uint64_t>(d) + 1;
    steps += 2 * static_cast<uint64_t>(d) + 1;
    if (cells > max_cells || steps > budget) return false;
    far.resize(static_cast<size_t>(cells), -1);
    const size_t prev = d > 0 ? static_cast<size_t>(d - 1) * static_cast<size_t>(d - 1) : 0;
    for (int32_t k = -d; k <= d; k += 2) {
      if (k > na || -k > nb) continue;
      const int32_t xmax = std::min(na, nb + k);
      int32_t x = -1;
      if (d == 0) {
        x = 0;
      } else {
        // From diagonal k + 1 a B element is skipped (x stays), from k - 1
        // an A element (x grows); a step past the graph's edge is one an
        // earlier cell of that diagonal could take.
        if (k + 1 <= d - 1) {
          const int32_t up = far[prev + static_cast<size_t>(d - 1 + k + 1)];
          if (up >= 0) x = std::max(x, std::min(up, xmax));
        }
        if (k - 1 >= -(d - 1)) {
          const int32_t left = far[prev + static_cast<size_t>(d - 1 + k - 1)];
          if (left >= 0) x = std::max(x, std::min(left + 1, xmax));
        }
        if (x < 0) continue;
      }
      const int32_t x0 = x;
      while (x < na && x - k < nb && match(x + 1, x - k + 1)) ++x;
      steps += static_cast<uint64_t>(x - x0);
      far[base + static_cast<size_t>(d + k)] = x;
      if (k == goal && x == na) dist = d;
    }
    if (steps > budget) return false;
  }

  // Whether cell (x, y) is at most d differences from the start.
  auto within = [&](int32_t d, int32_t x, int32_t y) {
    const int32_t k = x - y;
    if (d < 0 || k > d || k < -d) return false;
    return far[static_cast<size_t>(d) * static_cast<size_t>(d) + static_cast<size_t>(d + k)] >= x;
  };
  int32_t x = na, y = nb, d = dist;
  while (x > 0 || y > 0) {
    if (y > 0 && within(d - 1, x, y - 1)) {
      --y;
      --d;
    } else if (x > 0 && within(d - 1, x - 1, y)) {
      --x;
      --d;
    } else {
      chain.push_back({pa[static_cast<size_t>(x)], pb[static_cast<size_t>(y)], 1});
      --x;
      --y;
    }
  }
  std::reverse(chain.begin(), chain.end());
  return true;
}
