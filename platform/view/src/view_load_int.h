// view_load_int.h - what the load calls and the load engine share.
#ifndef VIEW_VIEW_LOAD_INT_H
#define VIEW_VIEW_LOAD_INT_H

#include <stdint.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "view/cspec.h"
#include "view/view_load.h"
#include "view_int.h"

namespace view {

// Sets the thread's last error and returns st.
int load_fail(int st, const std::string& why);

// The compiled config spec of the view (an empty spec when none was set).
int load_spec(ws_handle_t* ws, ConfigSpec* cs, std::string* text, std::string* err);

// Whether name is a single pathname component the load may write.
bool load_name_ok(const std::string& name);

struct LoadRun {
  uint32_t prefs = 0;
  bool ptime = false;
  std::string logfile;
  const ws_load_observer_t* observer = nullptr;
  std::vector<std::string> scopes;  // normalised; empty: the whole view
};

// The load's entries by name, compact, for loads of many names: a record of
// fixed size a name, the names packed in blocks, each replica kept once, and
// an index of record numbers in name order.  New names wait in a small
// sorted buffer that is folded into the index every few thousand, so an
// insert never moves the whole index.  A removed record stays indexed,
// unmarked as live, and a later put of its name takes it again.
class LoadTable {
 public:
  struct Rec {
    tbs_oid_t elem{}, ver{};
    uint64_t size = 0;
    uint64_t mtime_ns = 0;
    uint32_t rule = 0xFFFFFFFFu;
    uint32_t mode = 0;
    uint32_t name_ref = 0, name_len = 0;
    uint32_t replica = 0;  // its place in the table's replicas
    uint8_t kind = 1;
    uint8_t flags = 0;
    bool visited = false;
    bool live = false;
  };

  LoadTable() = default;
  LoadTable(const LoadTable&) = delete;
  LoadTable& operator=(const LoadTable&) = delete;

  size_t size() const { return live_; }
  void clear();
  // Room for n names in the index (a state read knows its count).
  void reserve(size_t n);
  // The live record of name, or null.
  Rec* find(std::string_view name);
  // The record of name made live with e's fields (a new or taken-again one
  // unvisited; one already live keeps its mark).
  Rec* put(std::string_view name, const LoadEntry& e);
  void erase(Rec* r);
  std::string_view name(const Rec& r) const;
  const tbs_uuid_t& replica(const Rec& r) const { return replicas_[r.replica]; }
  void set_replica(Rec* r, const tbs_uuid_t& u) { r->replica = intern(u); }
  // e from r's fields and name (e's name storage is reused).
  void to_entry(const Rec& r, LoadEntry* e) const;
  // Each live record in name order.
  template <class F>
  void each(F f) {
    fold();
    for (uint32_t i : sorted_) {
      Rec& r = rec(i);
      if (r.live) f(r);
    }
  }
  // Each live record whose name starts with prefix, in no set order.
  template <class F>
  void each_prefixed(std::string_view prefix, F f) {
    for (auto* v : {&sorted_, &fresh_}) {
      for (auto it = lower(*v, prefix); it != v->end(); ++it) {
        Rec& r = rec(*it);
        if (name(r).substr(0, prefix.size()) != prefix) break;
        if (r.live) f(r);
      }
    }
  }

 private:
  static constexpr size_t kRecBlock = 512;
  static constexpr size_t kNameBlock = 64 * 1024;
  static constexpr size_t kLongName = 4096;  // longer ones are kept apart
  static constexpr size_t kFreshMax = 4096;
  static constexpr uint32_t kLongRef = 0x80000000u;

  std::vector<std::unique_ptr<Rec[]>> recs_;
  uint32_t nrecs_ = 0;
  size_t live_ = 0;
  std::vector<std::unique_ptr<char[]>> names_;
  size_t name_used_ = kNameBlock;  // of the last block
  std::vector<std::string> long_;
  std::vector<uint32_t> sorted_, fresh_;
  std::vector<tbs_uuid_t> replicas_;
  std::map<std::string, uint32_t> replica_at_;
  uint32_t last_replica_ = 0;

  Rec& rec(uint32_t i) { return recs_[i / kRecBlock][i % kRecBlock]; }
  const Rec& rec(uint32_t i) const { return recs_[i / kRecBlock][i % kRecBlock]; }
  std::vector<uint32_t>::iterator lower(std::vector<uint32_t>& v, std::string_view name);
  uint32_t store_name(std::string_view name);
  uint32_t intern(const tbs_uuid_t& u);
  void fold();
};

// Whether the selection came from a CHECKEDOUT rule.
bool cspec_select_is_checkout(const ConfigSpec& cs, const CsSelection& sel);

// The load itself (view_load_walk.cpp), run holding the view's load lock.
int load_run(ws_handle_t* ws, const LoadRun& run, const std::string& user, int64_t start);

// Journal and state files (view_load.cpp).
int journal_append(int fd, const LoadEntry& e);
std::string load_entry_encode(const LoadEntry& e);
// Applies the journal's records that the copy area confirms to ls; *applied
// counts them.
int journal_apply(ws_handle_t* ws, LoadState* ls, int* applied, std::string* err);
// The same records handed to fn in order, for a caller keeping its own form
// of the state.
int journal_apply_each(ws_handle_t* ws, const std::function<void(LoadEntry&&)>& fn, int* applied,
                       std::string* err);
// ws_read_load_state into a table: no LoadState of the entries is built.
int ws_read_load_table(ws_handle_t* ws, LoadTable* t, std::string* err);

// Whether the storage holds a stop request for the running load.
bool stop_requested(const std::string& stg);

}  // namespace view

#endif  // VIEW_VIEW_LOAD_INT_H
