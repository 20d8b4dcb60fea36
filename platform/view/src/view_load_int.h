// view_load_int.h - what the load calls and the load engine share.
#ifndef VIEW_VIEW_LOAD_INT_H
#define VIEW_VIEW_LOAD_INT_H

#include <stdint.h>
#include <sys/stat.h>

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

// The load's entries by name, compact, for loads of many names.  An entry
// the load state file already holds as it is stays there: the table keeps
// its name and where its record lies in that file (kept open), and reads
// it back when asked.  Entries made or changed since are whole records
// until the next state is written, which holds them all again.  Names are
// packed in blocks, replicas kept once, and an index of entries in name
// order takes new names in a small sorted buffer folded in every few
// thousand, so an insert never moves the whole index.  A removed entry
// stays indexed, unmarked as live; a later put of its name takes it again.
class LoadTable {
 public:
  struct Rec {
    tbs_oid_t elem{}, ver{};
    uint64_t size = 0;
    uint64_t mtime_ns = 0;
    uint32_t rule = 0xFFFFFFFFu;
    uint32_t mode = 0;
    uint32_t replica = 0;  // its place in the table's replicas
    uint8_t kind = 1;
    uint8_t flags = 0;
  };

  LoadTable() = default;
  ~LoadTable();
  LoadTable(const LoadTable&) = delete;
  LoadTable& operator=(const LoadTable&) = delete;

  size_t size() const { return live_; }
  void clear();
  // Room for n names in the index (a state read knows its count).
  void reserve(size_t n);
  // The live entry of name, or null; valid until the next find or each.  A record
  // that cannot be read back is null too, and failed() says so.
  const Rec* find(std::string_view name);
  // Marks name's live entry as met by the walk; false when there is none.
  bool visit(std::string_view name);
  // visit and find with one search of the index: what a walk's step for a
  // loaded name needs (the entry marked, then its record).
  const Rec* visit_find(std::string_view name);
  // Marks every live entry whose name starts with prefix.
  void visit_prefixed(std::string_view prefix);
  // Makes name's entry live with e's fields (a new or taken-again one
  // unmarked, unless visited; one already live keeps its mark).
  void put(std::string_view name, const LoadEntry& e, bool visited = false);
  // Changes fields of name's live entry.
  template <class F>
  void change(std::string_view name, F f) {
    int32_t i = index_of(name);
    if (i < 0 || !ent(uint32_t(i)).live) return;
    Rec* r = whole(ent(uint32_t(i)));
    if (r) f(*r, *this);
  }
  void erase(std::string_view name);
  uint32_t intern(const tbs_uuid_t& u);
  const tbs_uuid_t& replica(const Rec& r) const { return replicas_[r.replica]; }
  // e from r's fields under name (e's name storage is reused).
  void to_entry(std::string_view name, const Rec& r, LoadEntry* e) const;
  // Each live entry in name order: f(name, record, visited).  False when a
  // record could not be read back (failed() says why).
  template <class F>
  bool each(F f) {
    fold();
    for (uint32_t i : sorted_) {
      Ent& x = ent(i);
      if (!x.live) continue;
      const Rec* r = record(x);
      if (!r) return false;
      f(name(x), *r, bool(x.visited));
    }
    return true;
  }
  // The entries of a state file of generation just written from each():
  // from now on read back from it.  Kept whole when it is not the file
  // each() describes.
  void written(const std::string& path, uint64_t generation);
  // The same with bytes(), already asked of the table unchanged since.
  void written(const std::string& path, uint64_t generation, uint64_t bytes);
  // The size of the live entries' records in a state file.
  uint64_t bytes();
  // The state file just read holds the entries added with at(): keep it
  // open to read them back.  False when it is no longer that file.
  bool backed_by(const std::string& path, const struct stat& read);
  // An entry the backing file holds at offset, as it is there.
  void put_at(std::string_view name, uint64_t offset);
  const std::string& failed() const { return failed_; }

 private:
  struct Ent {
    uint32_t name_ref = 0;
    uint32_t name_len : 30;
    uint32_t live : 1;
    uint32_t visited : 1;
    uint64_t where = 0;  // kOnDisk set: offset in the backing file; else a whole record
    Ent() : name_len(0), live(0), visited(0) {}
  };
  static constexpr uint64_t kOnDisk = 1ull << 63;
  static constexpr size_t kBlock = 512;
  static constexpr size_t kNameBlock = 64 * 1024;
  static constexpr size_t kLongName = 4096;  // longer ones are kept apart
  static constexpr size_t kFreshMax = 4096;
  static constexpr uint32_t kLongRef = 0x80000000u;
  static constexpr size_t kWindow = 64 * 1024;

  std::vector<std::unique_ptr<Ent[]>> ents_;
  uint32_t nents_ = 0;
  size_t live_ = 0;
  std::vector<std::unique_ptr<Rec[]>> recs_;  // whole records, cleared at each write
  uint32_t nrecs_ = 0;
  std::vector<std::unique_ptr<char[]>> names_;
  size_t name_used_ = kNameBlock;  // of the last block
  std::vector<std::string> long_;
  std::vector<uint32_t> sorted_, fresh_;
  // Where in sorted_ the name after the last one found would be: a walk
  // asks in about the order of the names.  Only a guess, checked by name.
  size_t next_at_ = 0;
  std::vector<tbs_uuid_t> replicas_;
  std::map<std::string, uint32_t> replica_at_;
  uint32_t last_replica_ = 0;
  int disk_fd_ = -1;
  Rec scratch_;
  std::string buf_, failed_;  // buf_: the file's bytes from win_off_
  uint64_t win_off_ = 0;
  LoadEntry read_;

  Ent& ent(uint32_t i) { return ents_[i / kBlock][i % kBlock]; }
  Rec& rec(uint64_t i) { return recs_[i / kBlock][i % kBlock]; }
  std::string_view name(const Ent& x) const;
  std::vector<uint32_t>::iterator lower(std::vector<uint32_t>& v, std::string_view name);
  int32_t index_of(std::string_view name);
  Ent& slot(std::string_view name);
  uint32_t store_name(std::string_view name);
  const Rec* record(const Ent& x);
  Rec* whole(Ent& x);
  bool read_back(const Ent& x, Rec* r);
  void fold();
};

// Whether the selection came from a CHECKEDOUT rule.
bool cspec_select_is_checkout(const ConfigSpec& cs, const CsSelection& sel);

// The load itself (view_load_walk.cpp), run holding the view's load lock.
// *unsettled is set when its last state is written with its name not yet
// synced: the caller syncs the storage folder (its record's write does),
// then empties the journal and drops the changes (load_settle).
int load_run(ws_handle_t* ws, const LoadRun& run, const std::string& user, int64_t start,
             bool* unsettled);
int load_settle(const std::string& stg, std::string* err);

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
// *as_stored (when given) is true when the table is the load state file
// as it stands: no change of its generation applied, the journal empty.
// *no_journal (when given) is true when the table is that file and the
// changes of its generation only: the journal empty, changes or none.
int ws_read_load_table(ws_handle_t* ws, LoadTable* t, std::string* err, bool* as_stored = nullptr,
                       bool* no_journal = nullptr);

// Whether the storage holds a stop request for the running load.
bool stop_requested(const std::string& stg);

}  // namespace view

#endif  // VIEW_VIEW_LOAD_INT_H
