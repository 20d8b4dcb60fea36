// qtl_lcs.h - longest common subsequence of two element sequences, handed
// back as runs of consecutive matches.
//
// The library knows nothing of what it compares: the caller supplies the
// elements (a weight, where 0 keeps an element out of matching, and a hash
// that equal elements share), the two sequences and the equality test, by
// deriving from Qtl_Longest_Common_Subseq.  The computation is
// Hunt-Szymanski over hashed equivalence classes of sequence B; its choices
// between equally long results are fixed (see compute()), so the same input
// always gives the same runs.
#ifndef XMLC_QTL_LCS_H
#define XMLC_QTL_LCS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "xmlc/slot_pool.h"

// The computation's index arrays: long sequences make them large and
// probe them at random.
using Qtl_Index_Vector = std::vector<int32_t, xmlc_pool::LargeTableAllocator<int32_t>>;

class Qba_Object {
 public:
  virtual ~Qba_Object() = default;
};

// One element of a sequence.  Equal elements must have equal hashes.
class Qtl_Element : public Qba_Object {
 public:
  int32_t weight = 0;  // 0: the element takes no part in matching
  uint32_t hash = 0;
  virtual int query() const { return 0; }
};

// The element kind of tree nodes: binding takes the node's match weight and
// match key, so sequences of nodes compare by what the nodes say of
// themselves.
template <class Node>
class Qtl_Ptr_Element : public Qtl_Element {
 public:
  virtual void bind(Node* n) {
    node_ = n;
    weight = n->match_weight();
    hash = n->match_key();
  }
  virtual Node* node() const { return node_; }
  virtual Node* get_node() const { return node_; }

 private:
  Node* node_ = nullptr;
};

class Qtl_Sequence : public Qba_Object {
 public:
  int32_t count = 0;
  virtual Qtl_Element* element_at(int32_t index) const = 0;  // 0-based
};

// A sequence owning its elements.
template <class Element>
class Qtl_Vector_Sequence : public Qtl_Sequence {
 public:
  Qtl_Element* element_at(int32_t index) const override {
    return const_cast<Element*>(&items_[static_cast<size_t>(index)]);
  }
  virtual Element& element_ref(int32_t index) { return items_[static_cast<size_t>(index)]; }
  virtual void resize(int32_t n) {
    items_ = std::vector<Element>(static_cast<size_t>(n < 0 ? 0 : n));
    count = n < 0 ? 0 : n;
  }

 private:
  std::vector<Element> items_;
};

class Qtl_Longest_Common_Subseq : public Qba_Object {
 public:
  // Switches fixed at construction.  Coalescing is on unless its bit is
  // given.  The result never depends on the walk taken: by default the
  // cheaper of the two is chosen; the other bits force one of them.
  // Short sequences find their classes by a scan instead of the bucket
  // table, asking the same equality questions in the same order; the last
  // bit forces the table, for tests.
  enum : unsigned {
    QTL_NO_COALESCE = 1u,
    QTL_THRESHOLD_ONLY = 2u,
    QTL_DIFFERENCE_ONLY = 4u,
    QTL_BUCKETS_ALWAYS = 8u
  };

  Qtl_Longest_Common_Subseq(Qtl_Sequence* a, Qtl_Sequence* b, unsigned switches = 0);
  ~Qtl_Longest_Common_Subseq() override;
  Qtl_Longest_Common_Subseq(const Qtl_Longest_Common_Subseq&) = delete;
  Qtl_Longest_Common_Subseq& operator=(const Qtl_Longest_Common_Subseq&) = delete;

  // Non-zero when element e belongs to the class whose representative is
  // rep.  Called only for elements of equal hashes.
  virtual int equal(const Qtl_Element* rep, const Qtl_Element* e, int flag) = 0;

  // Computes on the first call; later calls only rewind to the first run.
  void compute();
  bool at_end() const;
  // 1-based starts and the length of the run under the cursor; all 0 when
  // there is no result.
  void current_run(int32_t& a_start, int32_t& b_start, int32_t& length) const;
  void next_run();

  // A run of matches: 1-based starts in A and B and its length.
  struct Run {
    int32_t a, b, length;
  };

 protected:
  Qtl_Sequence* seq_a;
  Qtl_Sequence* seq_b;

 private:
  void run_compute();
  // The same choice of pairs as the threshold walk, found by a walk over
  // the fewest differences; false (nothing kept) when it would cost more
  // than budget steps.  ca and cb hold the class of each element, -1 for
  // none.
  bool difference_walk(const Qtl_Index_Vector& ca, const Qtl_Index_Vector& cb, uint64_t budget,
                       std::vector<Run>& chain);

  unsigned switches_;
  bool computed_ = false;
  std::vector<Run> result_;  // ascending runs, then the terminal node
  size_t cursor_ = 0;
};

#endif  // XMLC_QTL_LCS_H
