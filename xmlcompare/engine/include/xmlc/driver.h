// driver.h - the compare and merge driver: it owns the combined tree and
// the list of differences, adds contributors one after the other, runs the
// comparison or the merge, applies choices, and keeps the counters.  The
// session is its only instance.
#ifndef XMLC_DRIVER_H
#define XMLC_DRIVER_H

#include <memory>
#include <vector>

class XmlElemNode;
class XmlContributorTree;
class CProgressSink;

// What the engine reads of the application's options and contributor list.
struct XmlCompareOptions {
  int contributor_count = 0;                    // contributors in the list (1 to 7)
  int accept[9] = {0, 1, 1, 1, 1, 1, 1, 1, 0};  // accept-automatic-changes per id
  bool id_matching = true;                      // "Use ID attributes to match nodes"
  bool id_propagation = true;                   // "Use ID attributes to match subtrees"
  bool match_by_position = true;                // "Also match nodes by position"
  bool automatic_encoding = true;               // output encoding taken from the input
};

// Counter kinds.  Kinds 2 and 3 are set by the difference iterator's walk
// (diffiter.h), not by the operations below; kinds 5 to 9 follow every
// change of a node's states; 0 and 1 are sums.
enum : int {
  COUNT_ALL_DIFFERENCES = 0,
  COUNT_UNRESOLVED = 1,
  COUNT_MERGE_POINTS = 2,
  COUNT_DIFFERING_NODES = 3,
  COUNT_NODES = 4,
  COUNT_UNRESOLVED_NODES = 5,
  COUNT_DIFFERENCES = 6,
  COUNT_CONFLICTS = 7,
  COUNT_UNRESOLVED_DIFFERENCES = 8,
  COUNT_UNRESOLVED_CONFLICTS = 9
};

class Contributors {
 public:
  Contributors();
  virtual ~Contributors();
  Contributors(const Contributors&) = delete;
  Contributors& operator=(const Contributors&) = delete;

  // Counter 5 in every case.
  virtual int merge(int mask, int flags);
  virtual int choose(XmlElemNode* node, int contributor, int flags);
  virtual int compare();
  virtual bool is_merged() const { return mode != 0; }
  virtual void hook(int) {}
  // Every node back to what the merge found; the session stays merged.
  virtual void unmerge();
  // Folds a contributor's tree into the combined tree; the combined root.
  virtual XmlElemNode* add_contributor(XmlContributorTree& tree, CProgressSink* progress = nullptr);

  int count(int kind) const;
  void set_count(int kind, int value);
  int change_count(int kind, int delta);

  XmlElemNode* root() const { return combined_root_.get(); }
  // Drops the combined tree, the differences and the counters.
  void reset_tree();

  XmlCompareOptions options;
  int mode = 0;
  std::vector<XmlElemNode*> differences;  // ordered by sequence number

 private:
  void add_first(XmlContributorTree& tree);
  void add_to_combined(XmlContributorTree& tree, CProgressSink& progress);
  std::unique_ptr<XmlElemNode> combined_root_;
  int counters_[10] = {};
};

#endif  // XMLC_DRIVER_H
