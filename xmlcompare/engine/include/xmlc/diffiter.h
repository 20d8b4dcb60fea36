// diffiter.h - the difference iterator's count of merge points.
//
// The full walk goes through the combined tree in document order, a node
// before its children, and sets the session's counters of merge points
// (kind 3) and of unresolved merge points (kind 2).  In a comparison every
// node is visited, and a conflict is what stays unresolved.  In a merge a
// node is unresolved while its merge state is 0, and the walk enters only
// the children of a node that is resolved and in the merge output: what lies
// below an open or a deleted node is no merge point of its own until that
// node is resolved.  The engine keeps these two counters only through this
// walk and through the edit of an unresolved value (XmlElemNode::set_value);
// whoever changes states recounts before reading them.
#ifndef XMLC_DIFFITER_H
#define XMLC_DIFFITER_H

class Contributors;
class XmlElemNode;

class CDiffIterator {
 public:
  // The walk of a merge when merge_mode is set, else of a comparison.
  CDiffIterator(Contributors& session, bool merge_mode)
      : session_(session), merge_mode_(merge_mode) {}

  // Counters 2 and 3 to 0, then the full walk from root (none: both 0).
  void reset(XmlElemNode* root);
  // Adds the merge points met from node on (the node and what the walk
  // enters below it) to counters 2 and 3; iterative, for any depth.
  void find_visible_diffs(XmlElemNode* node);

  bool unresolved(const XmlElemNode& n) const;
  bool enters(const XmlElemNode& n) const;
  bool merge_mode() const { return merge_mode_; }

 private:
  Contributors& session_;
  bool merge_mode_;
};

#endif  // XMLC_DIFFITER_H
