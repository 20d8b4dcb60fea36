// contributors.h - the input files of a view, compare or merge.
//
// The command line fills the list (base, "to", paths, display names),
// dropped files extend it, and the Open Contributors dialog edits a copy.
// Before an operation runs the list is validated against the command
// options and normalised: the base becomes contributor 1 and the "to"
// contributor the last one.
#ifndef XMLC_CONTRIBUTORS_H
#define XMLC_CONTRIBUTORS_H

#include <memory>
#include <string>
#include <vector>

class CCmdOptions;

class CContributor {
 public:
  virtual ~CContributor() = default;
  // The label when it is set, else the path.
  const std::string& display_name() const { return name.empty() ? path : name; }

  std::string path;          // the file
  std::string name;          // label shown instead of the path (-fname)
  int id = 0;                // 1 to 7 after normalisation; 8 the merge output
  int accept_automatic = 0;  // from the automatic-merge mode
  int first = 0;             // set for contributor 1 by normalisation
  int line_ending = 0;       // 0 CR LF, 1 LF, as the parser found it; -1 none found
  int encoding = 1;          // 0 UTF-16 (byte-order mark), 1 UTF-8
};

class CContributorArray {
 public:
  static constexpr int kMaxContributors = 7;

  CContributorArray() = default;
  CContributorArray(const CContributorArray& o) { *this = o; }
  CContributorArray& operator=(const CContributorArray& o);

  int append_copy(const CContributor& c);
  int append_path(const std::string& path);
  // Appends one record per dropped file, in order; the new count.
  int append_dropped(const std::vector<std::string>& paths);
  // A second base or "to" is a fatal error (61216, 61217).
  void set_base(const std::string& path);
  void set_to(const std::string& path);
  // The record that takes the next bare path / the next display name.
  CContributor& next_for_path();
  CContributor& next_for_name();
  void normalize();
  void clear();
  // 1 when the operation of the options may run with this list.
  int validate(const CCmdOptions& options);
  CContributor* find(int id) const;
  // Kind 0: all line-ending formats agree; kind 1: all encodings agree.
  int identical(int kind) const;

  int count() const { return static_cast<int>(items_.size()); }
  CContributor& at(int i) const { return *items_[static_cast<size_t>(i)]; }
  int base_index() const { return base_; }
  int to_index() const { return to_; }

 private:
  CContributor& next_for(int& index, bool by_name);
  std::vector<std::unique_ptr<CContributor>> items_;
  int base_ = -1;
  int to_ = -1;
  int next_path_ = 0;
  int next_name_ = 0;
};

#endif  // XMLC_CONTRIBUTORS_H
