// diffiter.cpp - recounting the merge points of the combined tree.
#include "xmlc/diffiter.h"

#include <vector>

#include "xmlc/combined.h"

bool CDiffIterator::unresolved(const XmlElemNode& n) const {
  return merge_mode_ ? n.merge_state == MERGE_UNRESOLVED : n.is_conflict();
}

bool CDiffIterator::enters(const XmlElemNode& n) const {
  return !merge_mode_ || (n.merge_state != MERGE_UNRESOLVED && n.in_output());
}

void CDiffIterator::reset(XmlElemNode* root) {
  session_.set_count(COUNT_MERGE_POINTS, 0);
  session_.set_count(COUNT_DIFFERING_NODES, 0);
  if (root) find_visible_diffs(root);
}

void CDiffIterator::find_visible_diffs(XmlElemNode* node) {
  std::vector<XmlElemNode*> stack{node};
  while (!stack.empty()) {
    XmlElemNode* n = stack.back();
    stack.pop_back();
    if (unresolved(*n)) {
      session_.change_count(COUNT_MERGE_POINTS, 1);
      session_.change_count(COUNT_DIFFERING_NODES, 1);
    } else if (n->diff_state != DIFF_NONE) {
      session_.change_count(COUNT_DIFFERING_NODES, 1);
    }
    if (!enters(*n)) continue;
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(*it);
  }
}
