// method_world - the method benches' bulk world writing: elements on their
// main branches and change sets of versions written straight into the
// engine in a few transactions (one library call each would take the
// benches' set-up tens of minutes), each entry as the repository library
// itself records it: a ChangeSet hyperlink from the activity to the
// version and the change-set entry with the element's hash and the
// activity's count.  Everything else the benches make goes through the
// library (testing/method_bl_fixture.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "vob/vob.h"

namespace method_world {

struct Element {
  uint32_t elem = 0;
  uint32_t branch = 0;  // its main branch
  uint64_t hash = 0;    // the change-set hash of its OID
  uint32_t zero = 0;    // its version 0
};

// n directory elements, each with its main branch and version 0; crde,
// when not 0, is their component root directory element (0xffffffff: each
// is its own root).  0 or the failing status (its step on stderr).
int make_elements(vob_vob_h_t_struct* vob, int n, uint32_t crde, std::vector<Element>* out);

// For each element, a branch of type brtype sprouted from its version 0,
// with a version 0 of its own; the branches to *out, in the elements' order.
int sprout_branches(vob_vob_h_t_struct* vob, uint32_t brtype, const std::vector<Element>& elements,
                    std::vector<uint32_t>* out);

// The branch activity i's new version of element k goes on.
using BranchOf = std::function<uint32_t(size_t i, uint32_t k)>;

// For each activity acts[i], a new version of each element of touches[i],
// in that order, on the branch branch_of names (none given: the element's
// main branch), recorded in the activity's change set after what it holds
// (the counts going on from its count).  The new versions' ids go to *made
// (one list per activity) when it is not null.
int write_csets(vob_vob_h_t_struct* vob, const std::vector<uint32_t>& acts,
                const std::vector<std::vector<uint32_t>>& touches,
                const std::vector<Element>& elements,
                std::vector<std::vector<uint32_t>>* made = nullptr,
                const BranchOf& branch_of = nullptr);

}  // namespace method_world
