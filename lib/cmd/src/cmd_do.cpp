// cmd_do.cpp - lsdo and rmdo: the derived objects a repository directory or
// a derived-object pathname names, listed or removed.
//
// A directory lists every derived object named in it; a pathname names the
// one its view holds.  Objects a view alone holds (its object table gives a
// file a derived object's kind that no repository took) are listed as
// non-shareable; rmdo makes them ordinary view files.  lsdo leaves out
// objects no view references unless they are shared or "-zero" is given.
// The facts of a directory's objects are read together; rmdo removes them
// in batches, each one change of the objects and then one of their counts,
// so a killed rmdo leaves the batches before it removed and the rest whole.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <clocale>
#include <cstring>
#include <charconv>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "cm/cr.h"
#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_utl.h"
#include "cmd_do_int.h"
#include "cmd_frame_int.h"
#include "cmd_utl_int.h"
#include "cmd_viewcmd_int.h"
#include "ks/date_fmt.h"
#include "ks/fileutl.h"
#include "ks/imsg.h"
#include "ks/sysutl_user.h"
#include "tbs/log.h"
#include "tbs/oid.h"
#include "view/view.h"
#include "view/view_bld.h"
#include "vob/vob_do.h"
#include "vob/vob_info.h"

namespace {

constexpr size_t kName = 1024;
constexpr int kFailed = 1001;
// A level with fewer objects in the long form looks at each container
// when it prints it.
constexpr size_t kAheadFrom = 64;
// A directory whose entries take fewer bytes is listed when its listing
// is wanted (see entries_ahead).
constexpr off_t kListAheadBytes = 16384;
// The long form's lines put together are written once they fill this many
// bytes.
constexpr size_t kFlushAt = 65536;

// The status of containers (stat's answers), the folder of the last one
// looked at kept open: a pool's containers are looked up from it, not each
// along its whole path.
struct container_status {
  std::string dir;
  int fd = -1;
  container_status() = default;
  container_status(const container_status&) = delete;
  container_status& operator=(const container_status&) = delete;
  ~container_status() {
    if (fd >= 0) close(fd);
  }
  int of(const char* path, struct stat* sb) {
    const char* slash = std::strrchr(path, '/');
    if (!slash || slash == path || !slash[1]) return stat(path, sb);
    const size_t n = static_cast<size_t>(slash - path);
    if (fd < 0 || dir.size() != n || dir.compare(0, n, path, n) != 0) {
      if (fd >= 0) close(fd);
      dir.assign(path, n);
      fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return stat(path, sb);
    }
    return fstatat(fd, slash + 1, sb, 0);
  }
};

// The long form's container status of a directory's objects, looked at by
// threads of their own in the order of the directory's walk while their
// containers and records are read and the listing is put together: the
// status calls and the listing's own work overlap.  The threads look where
// each object's container is put when it is made (the pathnames made there
// too); an object whose container lies elsewhere is looked at when it is
// asked for.  What it keeps of each is what the listing shows (size and
// last access).
class status_ahead {
  // The containers are taken in runs of kAheadRun, in walk order, by up to
  // kLookers threads: one alone is slower than the listing.
  static constexpr size_t kAheadRun = 64;
  static constexpr size_t kLookers = 3;

 public:
  struct answer {
    bool ok = false;
    bool looked = false;  // by the threads, at the pathname made with the object
    int64_t size = 0;
    int64_t atime = 0;
  };
  static answer look(const char* path, container_status& cs) {
    answer a;
    struct stat sb;
    if (cs.of(path, &sb) == 0) {
      a.ok = true;
      a.size = static_cast<int64_t>(sb.st_size);
      a.atime = static_cast<int64_t>(sb.st_atime);
    }
    return a;
  }
  // The objects of the OIDs in vob, the i-th object's at[i] (negative:
  // none); their pathnames are all len bytes long.
  status_ahead(vob_vob_h_t_struct* vob, std::vector<tbs_oid_t> oids, std::vector<int32_t> at,
               size_t len)
      : vob_(vob),
        oids_(std::move(oids)),
        at_(std::move(at)),
        stride_(len + 1),
        answers_(oids_.size()),
        runs_((oids_.size() + kAheadRun - 1) / kAheadRun),
        done_(new std::atomic<bool>[runs_]()) {
    const size_t n = std::min(kLookers, runs_);
    lookers_.reserve(n);
    for (size_t k = 0; k < n; k++) {
      try {
        lookers_.emplace_back([this] { run(); });
      } catch (const std::system_error&) {
        // Fewer threads take the runs; without any each status is looked
        // at when it is asked for.
        break;
      }
    }
  }
  status_ahead(const status_ahead&) = delete;
  status_ahead& operator=(const status_ahead&) = delete;
  ~status_ahead() {
    stop_.store(true, std::memory_order_relaxed);
    for (std::thread& t : lookers_) t.join();
  }
  // The status of the i-th object's container, f's.
  answer get(size_t i, const vob_do_facts_t& f, container_status& cs) {
    // A container put elsewhere since is looked at here.
    if (lookers_.empty() || i >= at_.size() || at_[i] < 0 || !f.container_expected)
      return look_at(vob_, f, cs);
    const size_t k = static_cast<size_t>(at_[i]);
    std::atomic<bool>& done = done_[k / kAheadRun];
    while (!done.load(std::memory_order_acquire)) done.wait(false, std::memory_order_acquire);
    return answers_[k].looked ? answers_[k] : look_at(vob_, f, cs);
  }
  // The status of f's container (in vob), looked at here.
  static answer look_at(vob_vob_h_t_struct* vob, const vob_do_facts_t& f, container_status& cs) {
    char path[1024];
    const char* p = container_of(vob, f, path);
    return p ? look(p, cs) : answer{};
  }
  // f's container pathname (in vob), put together in buf (1,024 bytes)
  // when it lies where it was put; null without one.
  static const char* container_of(vob_vob_h_t_struct* vob, const vob_do_facts_t& f, char* buf) {
    if (f.container || !f.container_expected) return f.container;
    return vob_do_container_expected(vob, &f.oid, 1024, buf) == 0 ? buf : nullptr;
  }

 private:
  void run() {
    container_status cs;
    char path[1024];
    for (;;) {
      if (stop_.load(std::memory_order_relaxed)) break;
      const size_t r = next_.fetch_add(1, std::memory_order_relaxed);
      if (r >= runs_) break;
      const size_t end = std::min(oids_.size(), (r + 1) * kAheadRun);
      for (size_t k = r * kAheadRun; k < end; k++) {
        // A pathname of another length is not looked at here.
        if (stride_ <= sizeof path &&
            vob_do_container_expected(vob_, &oids_[k], stride_, path) == 0 &&
            std::strlen(path) + 1 == stride_) {
          answers_[k] = look(path, cs);
          answers_[k].looked = true;
        }
      }
      done_[r].store(true, std::memory_order_release);
      done_[r].notify_all();
    }
  }
  vob_vob_h_t_struct* const vob_;
  const std::vector<tbs_oid_t> oids_;
  const std::vector<int32_t> at_;  // each object's place in oids_
  const size_t stride_;            // the room of each pathname
  std::vector<answer> answers_;
  const size_t runs_;
  std::unique_ptr<std::atomic<bool>[]> done_;  // each run's answers are in
  std::atomic<size_t> next_{0};                // the next run to take
  std::atomic<bool> stop_{false};
  std::vector<std::thread> lookers_;
};

// One derived object found (the command's record of it).
struct do_rec {
  std::string name;  // as listed or reported
  cmd__do_found obj;
  const vob_do_facts_t* facts = nullptr;  // in the collection's area
  int32_t refs = -1;                      // -1 when the counts could not be read
  int32_t shared = 0;
  int64_t time = 0;  // the data's modification time
  int ahead = -1;    // its container's place among those looked at ahead
};

// The leaves under prefix of the names of recs, for lookups by leaf: one
// table of slots over views of the names (a directory's listing asks it of
// each of its files).
class leaf_table {
 public:
  // The leaves of recs' names under prefix, and more leaves as they are.
  leaf_table(const std::vector<do_rec>& recs, const std::string& prefix,
             const std::vector<std::string_view>& more) {
    size_t size = 16;
    while (size < 2 * (recs.size() + more.size())) size *= 2;
    slots_.assign(size, 0);
    leaves_.reserve(recs.size() + more.size());
    for (const do_rec& r : recs) {
      if (r.name.size() < prefix.size() || r.name.compare(0, prefix.size(), prefix) != 0) continue;
      add(std::string_view(r.name).substr(prefix.size()));
    }
    for (const std::string_view leaf : more) add(leaf);
  }
  bool has(std::string_view leaf) const { return slots_[find(leaf)] != 0; }

 private:
  void add(std::string_view leaf) {
    // A leaf not yet in stops at the free slot it takes.
    const size_t i = find(leaf);
    if (slots_[i]) return;
    leaves_.push_back(leaf);
    slots_[i] = static_cast<uint32_t>(leaves_.size());
  }
  // The slot holding leaf, else the free one its search ends at.
  size_t find(std::string_view leaf) const {
    const size_t mask = slots_.size() - 1;
    size_t i = std::hash<std::string_view>{}(leaf)&mask;
    while (slots_[i] && leaves_[slots_[i] - 1] != leaf) i = (i + 1) & mask;
    return i;
  }
  std::vector<uint32_t> slots_;  // 1 + the leaf's index; 0 free
  std::vector<std::string_view> leaves_;
};

// What one collection found; the facts of its objects live in its area.
struct collected {
  std::vector<do_rec> recs;
  bool is_dir = false;
  bool filtered = false;              // "-me" passed one over
  vob_vob_h_t_struct* vob = nullptr;  // the repository the pathname lies in
  stg_area_t area = nullptr;
  std::vector<vob_do_facts_t> facts;
  // A directory's entries other than plain files, as its listing gave
  // them (the candidates for its subdirectories); listed: it was read.
  bool listed = false;
  std::vector<std::string> others;
  // The long form's containers looked at while the rest is read (when
  // look_ahead asks for it and a directory has many).
  bool look_ahead = false;
  bool ahead_all = false;  // objects no view holds are shown too
  std::optional<status_ahead> ahead;
  // A directory's walk makes records only of the objects a listing shows
  // (held, shared, or all with ahead_all); the leaves of the others it
  // names are kept here (in the area), so that their files are still
  // theirs and not taken for objects the view alone holds.
  bool shown_only = false;
  std::vector<std::string_view> passed_over;
  // Made with the records by walk_maker (when it made them): the table of
  // their leaves and passed_over's, and (sort_names) the records sorted by
  // sort_by_name, while no other record is added.
  bool sort_names = false;
  std::optional<leaf_table> leaves;
  std::optional<std::vector<do_rec*>> sorted;
  collected() = default;
  collected(const collected&) = delete;
  collected& operator=(const collected&) = delete;
  ~collected() {
    ahead.reset();
    if (area) stg_delete_area(&area);
  }
};

// Starts on the containers of the objects a directory's listing will show
// once their counts are read (their places in the walk are their places
// there).
void start_ahead(void* ctx, const vob_do_facts_t* facts, int n) {
  auto* out = static_cast<collected*>(ctx);
  std::vector<tbs_oid_t> oids;
  std::vector<int32_t> at(static_cast<size_t>(n), -1);
  for (int i = 0; i < n; i++) {
    const vob_do_facts_t& f = facts[i];
    if (f.mtype != VOB_MT_DO || !f.has_info || f.refs == -1 ||
        !(f.refs > 0 || f.shared || out->ahead_all))
      continue;
    if (oids.empty()) oids.reserve(static_cast<size_t>(n - i));
    at[static_cast<size_t>(i)] = static_cast<int32_t>(oids.size());
    oids.push_back(f.oid);
  }
  if (oids.size() < kAheadFrom) return;
  // The pathnames differ in their leaves alone: each as long as the first.
  char path[1024];
  if (vob_do_container_expected(out->vob, &oids[0], sizeof path, path) != 0) return;
  out->ahead.emplace(out->vob, std::move(oids), std::move(at), std::strlen(path));
}

// Who built the objects of a record, read once per record for the command.
struct builder {
  bool known = false;
  bool has_host = false, has_user = false, has_group = false;
  std::string host, user, group;
};

struct builders {
  std::map<std::pair<vob_vob_h_t_struct*, uint32_t>, builder> by_cr;
  std::map<std::string, std::pair<bool, std::string>> fullnames;

  // The record asked of last (the objects of one build step share theirs).
  vob_vob_h_t_struct* last_vob = nullptr;
  uint32_t last_cr = 0;
  const builder* last = nullptr;

  const builder& of(vob_vob_h_t_struct* vob, uint32_t cr) {
    if (last && last_vob == vob && last_cr == cr) return *last;
    last_vob = vob;
    last_cr = cr;
    last = &find_or_read(vob, cr);
    return *last;
  }
  const builder& find_or_read(vob_vob_h_t_struct* vob, uint32_t cr) {
    auto key = std::make_pair(vob, cr);
    auto it = by_cr.find(key);
    if (it != by_cr.end()) return it->second;
    builder b;
    tbs_cr_t body{};
    if (cr && vob_cr_get_builder(vob, cr, &body) == 0) {
      b.known = true;
      if ((b.has_host = body.host != nullptr)) b.host = body.host;
      if ((b.has_user = body.user != nullptr)) b.user = body.user;
      if ((b.has_group = body.group != nullptr)) b.group = body.group;
    }
    tbs_cr_free(&body);
    return by_cr.emplace(key, b).first->second;
  }
  const std::pair<bool, std::string>& fullname(const std::string& user) {
    auto it = fullnames.find(user);
    if (it != fullnames.end()) return it->second;
    char full[256];
    bool ok = sysutl_user_to_fullname(user.c_str(), full, sizeof full) == 0;
    return fullnames.emplace(user, std::make_pair(ok, ok ? std::string(full) : "")).first->second;
  }
};

bool exists(const std::string& p) {
  struct stat st;
  return lstat(p.c_str(), &st) == 0;
}

// Fills a record's counts and time from its facts.
void fill(do_rec* r) {
  const vob_do_facts_t& f = *r->facts;
  r->shared = f.shared;
  r->refs = f.refs;
  r->time = static_cast<int64_t>(f.mtime);
}

// "-me": the record names the login as its builder.
bool built_by(builders& b, const cmd__do_found& o, const vob_do_facts_t& f,
              const std::string& login) {
  const builder& who = b.of(o.vob, f.cr_dbid);
  return who.known && who.has_user && login == who.user;
}

int collect_vob(const std::string& pname, bool ci, const char* me, int facts_wanted,
                std::map<uint32_t, int>* seen, builders* who, collected* out);

void sort_by_name(std::vector<do_rec*>& order);

// What a directory's walk makes records of, besides its facts.
struct walk_spec {
  vob_vob_h_t_struct* vob;
  bool ci;
  const char* me;
  builders* who;
  std::string prefix;  // of the names listed
  std::string below;   // the view-private directory's path, or empty
  bool shown_only, ahead_all;
  bool sort_names;  // the listing is sorted by sort_by_name
};

// The records of a directory's n objects (their facts), appended to recs;
// the leaves of those passed over to passed_over.  Each record's dbid is
// dbids' (null: left 0, filled by the caller).  Status kFailed for an
// object with no name (the caller tells it), 1084 for a name too long:
// the records before it are kept.
int make_walk_recs(const walk_spec& w, const vob_do_facts_t* facts, const uint32_t* dbids, int n,
                   bool ahead, std::vector<do_rec>* recs,
                   std::vector<std::string_view>* passed_over, bool* filtered) {
  recs->reserve(recs->size() + static_cast<size_t>(n));
  for (int i = 0; i < n; i++) {
    const vob_do_facts_t& f = facts[i];
    // An object whose kind or identity cannot be read is passed over.
    if (!f.mtype) continue;
    if (f.mtype == VOB_MT_DO_VERSION && !w.ci) continue;
    do_rec r;
    r.obj.vob = w.vob;
    r.obj.dbid = dbids ? dbids[i] : 0;
    r.obj.mtype = f.mtype;
    r.obj.oid = f.oid;
    if (w.me && !built_by(*w.who, r.obj, f, w.me)) {
      *filtered = true;
      continue;
    }
    r.facts = &f;
    if (f.n_names < 1 || !*f.names[0]) return kFailed;
    const char* nm = f.names[0];
    // Only the names of this directory itself: those of a view-private
    // directory below are listed there.
    if (!w.below.empty()) {
      if (std::strncmp(nm, w.below.c_str(), w.below.size()) != 0 || nm[w.below.size()] != '/')
        continue;
      nm += w.below.size() + 1;
    }
    if (std::strchr(nm, '/')) continue;
    const size_t leaf = std::strlen(nm);
    if (w.prefix.size() + leaf >= kName) return 1084;
    if (w.shown_only && !(f.refs > 0 || f.shared || w.ahead_all)) {
      passed_over->emplace_back(nm, leaf);
      continue;
    }
    r.name.reserve(w.prefix.size() + leaf);
    r.name.append(w.prefix).append(nm, leaf);
    fill(&r);
    if (ahead) r.ahead = i;
    recs->push_back(std::move(r));
  }
  return 0;
}

// A large directory's records made by a thread of its own once the counts
// are read, while the containers and records of the objects are read: the
// facts a record takes (kind, identity, names, counts, time) are all in by
// then, and what is read after goes into other fields of the facts.
class walk_maker {
 public:
  // w outlives the maker.
  walk_maker(const walk_spec& w, const vob_do_facts_t* facts, int n, bool ahead)
      : w_(w), facts_(facts), n_(n), ahead_(ahead), thread_([this] {
          try {
            st_ =
                make_walk_recs(w_, facts_, nullptr, n_, ahead_, &recs_, &passed_over_, &filtered_);
            // Then what the listing does with them before it adds any.
            if (st_ == 0) {
              leaves_.emplace(recs_, w_.prefix, passed_over_);
              if (w_.sort_names) {
                sorted_.reserve(recs_.size());
                for (do_rec& r : recs_) sorted_.push_back(&r);
                sort_by_name(sorted_);
              }
            }
            made_ = true;
          } catch (...) {
            // Made again by take.
          }
        }) {}
  walk_maker(const walk_maker&) = delete;
  walk_maker& operator=(const walk_maker&) = delete;
  ~walk_maker() {
    if (thread_.joinable()) thread_.join();
  }
  // The records, their dbids dbids', appended to out's as make_walk_recs
  // appends them, with their leaves and order when out had none; its
  // status.
  int take(const uint32_t* dbids, collected* out) {
    thread_.join();
    if (!made_ || !out->recs.empty() || !out->passed_over.empty())
      return make_walk_recs(w_, facts_, dbids, n_, ahead_, &out->recs, &out->passed_over,
                            &out->filtered);
    for (do_rec& r : recs_) r.obj.dbid = dbids[r.facts - facts_];
    // A vector moved keeps its elements where they are: the leaves' views
    // and the sorted pointers still hold.
    out->recs = std::move(recs_);
    out->passed_over = std::move(passed_over_);
    out->filtered = out->filtered || filtered_;
    if (leaves_) out->leaves = std::move(leaves_);
    if (st_ == 0 && w_.sort_names) out->sorted = std::move(sorted_);
    return st_;
  }

 private:
  const walk_spec& w_;
  const vob_do_facts_t* const facts_;
  const int n_;
  const bool ahead_;
  std::vector<do_rec> recs_;
  std::vector<std::string_view> passed_over_;
  bool filtered_ = false;
  int st_ = 0;
  std::optional<leaf_table> leaves_;
  std::vector<do_rec*> sorted_;
  bool made_ = false;
  std::thread thread_;  // last: the fields above are set when it starts
};

// The context of counted_ahead.
struct ahead_ctx {
  collected* out;
  const walk_spec* walk;
  std::optional<walk_maker>* maker;
};

// Once a directory's counts are read: its containers' status looked at
// ahead (start_ahead), and a large one's records made by walk_maker
// ("-me" reads builders, which this thread keeps).
void counted_ahead(void* ctx, const vob_do_facts_t* facts, int n) {
  auto* c = static_cast<ahead_ctx*>(ctx);
  start_ahead(c->out, facts, n);
  if (c->walk->me || static_cast<size_t>(n) < kAheadFrom) return;
  try {
    c->maker->emplace(*c->walk, facts, n, c->out->ahead.has_value());
  } catch (const std::system_error&) {
    // Made when the facts are in.
  }
}

// A pathname's derived objects as collect_vob gives them, a directory's
// read in one walk of its names: each of its names comes with its object
// (an object named here twice comes twice), so no count of sightings is
// kept.
int collect_vob_walk(const std::string& pname, bool ci, const char* me, int facts_wanted,
                     builders* who, collected* out) {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dir = 0;
  std::string below;
  struct stat dsb;
  if (!(cmd__do_dir(pname, &vob, &dir) == 0 ||
        (stat(cmd__do_abs(pname).c_str(), &dsb) == 0 && S_ISDIR(dsb.st_mode) &&
         cmd__do_junk_dir(pname, &vob, &dir, &below) == 0))) {
    std::map<uint32_t, int> seen;
    return collect_vob(pname, ci, me, facts_wanted, &seen, who, out);
  }
  out->is_dir = true;
  out->vob = vob;
  out->area = stg_create_area(4096);
  vob_do_facts_t* facts = nullptr;
  uint32_t* dbids = nullptr;
  int n = 0;
  const int flags = facts_wanted | (me ? VOB_DO_FACTS_RECORD : 0);
  const walk_spec walk{vob,
                       ci,
                       me,
                       who,
                       pname == "." ? "" : pname + "/",
                       below,
                       out->shown_only,
                       out->ahead_all,
                       out->sort_names};
  // Its thread reads walk and the facts: it ends before walk goes.
  std::optional<walk_maker> maker;
  ahead_ctx ctx{out, &walk, &maker};
  int st = out->look_ahead && (flags & VOB_DO_FACTS_CONTAINER)
               ? vob_do_dir_get_facts_counted(vob, dir, flags, out->area, &facts, &dbids, &n,
                                              counted_ahead, &ctx)
               : vob_do_dir_get_facts(vob, dir, flags, out->area, &facts, &dbids, &n);
  if (st != 0) return st;
  if (maker) {
    st = maker->take(dbids, out);
  } else {
    st = make_walk_recs(walk, facts, dbids, n, out->ahead.has_value(), &out->recs,
                        &out->passed_over, &out->filtered);
  }
  if (st == kFailed) imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_NO_NAME, pname.c_str());
  return st;
}

// The derived objects of one pathname: a repository directory's, or the
// one a derived-object pathname names.  ci: take objects checked in as
// versions too.  Status 1002 when the pathname names neither.  Every
// object's facts are read at once: one read of the objects, one of counts.
// Without seen, a directory's are read by collect_vob_walk.
int collect_vob(const std::string& pname, bool ci, const char* me, int facts_wanted,
                std::map<uint32_t, int>* seen, builders* who, collected* out) {
  if (!seen) return collect_vob_walk(pname, ci, me, facts_wanted, who, out);
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dir = 0;
  std::vector<cmd__do_found> found;
  std::string prefix;
  // A view-private directory's objects are named in the repository
  // directory above it by their path from there (below + "/" + leaf); a
  // repository directory's own have plain leaves.
  std::string below;
  struct stat dsb;
  if (cmd__do_dir(pname, &vob, &dir) == 0 ||
      (stat(cmd__do_abs(pname).c_str(), &dsb) == 0 && S_ISDIR(dsb.st_mode) &&
       cmd__do_junk_dir(pname, &vob, &dir, &below) == 0)) {
    out->is_dir = true;
    out->vob = vob;
    // Their kinds and identities come with their other facts below.
    vob_cursor_h_t_struct* cur = nullptr;
    uint32_t batch[256];
    int n = 0;
    do {
      int st = vob_do_next_named_dos(vob, dir, nullptr, &cur, 256, batch, &n);
      if (st != 0) {
        if (cur) vob_ob_cursor_close(vob, &cur);
        return st;
      }
      for (int i = 0; i < n; i++) {
        cmd__do_found f;
        f.vob = vob;
        f.dbid = batch[i];
        found.push_back(f);
      }
    } while (n > 0);
    prefix = pname == "." ? "" : pname + "/";
  } else {
    cmd__do_found f;
    int st = cmd__do_resolve(pname, &f);
    if (st != 0) return st;
    out->vob = f.vob;
    found.push_back(f);
  }
  if (found.empty()) return 0;
  std::vector<uint32_t> dbids;
  for (const auto& f : found) dbids.push_back(f.dbid);
  out->area = stg_create_area(4096);
  out->facts.resize(found.size());
  // A fact that cannot be read shows as none, as it would one at a time.
  vob_do_get_facts(found[0].vob, dbids.data(), static_cast<int>(dbids.size()),
                   facts_wanted | (me ? VOB_DO_FACTS_RECORD : 0), out->area, out->facts.data());
  for (size_t i = 0; i < found.size(); i++) {
    cmd__do_found& f = found[i];
    const vob_do_facts_t& facts = out->facts[i];
    if (out->is_dir) {
      // An object whose kind or identity cannot be read is passed over.
      if (!facts.mtype) continue;
      f.mtype = facts.mtype;
      f.oid = facts.oid;
    }
    int sightings = ++(*seen)[f.dbid];
    if (f.mtype == VOB_MT_DO_VERSION && !ci) continue;
    if (me && !built_by(*who, f, facts, me)) {
      out->filtered = true;
      continue;
    }
    do_rec r;
    r.obj = f;
    r.facts = &facts;
    if (!out->is_dir) {
      r.name = pname;
    } else {
      // The n-th sighting of an object in this directory takes its n-th name here.
      std::string nm;
      for (int j = 0, k = 0; j < facts.n_names; j++)
        if (facts.dirs[j] == dir && ++k == sightings) nm = facts.names[j];
      if (nm.empty()) {
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_NO_NAME, pname.c_str());
        return kFailed;
      }
      // Only the names of this directory itself: those of a view-private
      // directory below are listed there.
      if (!below.empty()) {
        if (nm.compare(0, below.size() + 1, below + "/") != 0) continue;
        nm.erase(0, below.size() + 1);
      }
      if (nm.find('/') != std::string::npos) continue;
      r.name = prefix + nm;
    }
    if (r.name.size() >= kName) return 1084;
    fill(&r);
    out->recs.push_back(r);
  }
  return 0;
}

// A derived object its view alone holds, by pathname; false when name is
// none.
bool view_only_rec(const std::string& name, do_rec* r) {
  struct stat sb;
  vob_fstat_db_t fs{};
  if (lstat(cmd__do_abs(name).c_str(), &sb) != 0 ||
      cr_utl_view_has_oid(nullptr, nullptr, nullptr, cmd__do_abs(name).c_str(), &fs) != 0)
    return false;
  view_get_oids(cmd__do_abs(name).c_str(), 0, &r->obj.oid, nullptr, nullptr);
  r->name = name;
  r->obj.mtype = VOB_MT_NSHAREABLE_DO;
  r->refs = 1;
  r->shared = 0;
  r->time = static_cast<int64_t>(sb.st_mtime);
  return true;
}

// A directory's entries as its listing gives them: its plain files (and
// those of unknown kind), and the candidates for its subdirectories.
struct dir_entries {
  bool listed = false;  // it could be read
  std::vector<std::string> files, others;
  void read(const char* abs) {
    DIR* d = opendir(abs);
    if (!d) return;
    listed = true;
    while (struct dirent* e = readdir(d)) {
      if (e->d_type == DT_REG || e->d_type == DT_UNKNOWN) files.push_back(e->d_name);
      if (e->d_type != DT_REG && e->d_type != DT_FIFO && e->d_type != DT_SOCK &&
          e->d_type != DT_CHR && e->d_type != DT_BLK && std::strcmp(e->d_name, ".") != 0 &&
          std::strcmp(e->d_name, "..") != 0)
        others.push_back(e->d_name);
    }
    closedir(d);
  }
};

// A directory's entries read by a thread of its own while the repository's
// part of the directory is read; read here instead when no thread can be
// had or the thread's read failed.
class entries_ahead {
 public:
  explicit entries_ahead(std::string abs) : abs_(std::move(abs)) {
    try {
      thread_ = std::thread([this] {
        try {
          got_.read(abs_.c_str());
          ok_ = true;
        } catch (...) {
          // Read again by take.
        }
      });
    } catch (const std::system_error&) {
    }
  }
  entries_ahead(const entries_ahead&) = delete;
  entries_ahead& operator=(const entries_ahead&) = delete;
  ~entries_ahead() {
    if (thread_.joinable()) thread_.join();
  }
  dir_entries take() {
    if (thread_.joinable()) thread_.join();
    if (!ok_) {
      got_ = dir_entries{};
      got_.read(abs_.c_str());
    }
    return std::move(got_);
  }

 private:
  const std::string abs_;
  dir_entries got_;
  bool ok_ = false;
  std::thread thread_;
};

// The derived objects of one pathname: those its repository names (unless
// view_only), and those its view alone holds (files a build left in the
// view that no repository took: made in a view-private directory, say).
// A directory gives every one in it; another pathname the one it names.
int collect(const std::string& pname, bool ci, const char* me, bool view_only, int facts_wanted,
            std::map<uint32_t, int>* seen, builders* who, collected* out) {
  int st = 0;
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dir = 0;
  const std::string abs = cmd__do_abs(pname);
  struct stat sb;
  const bool fs_dir = stat(abs.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
  // A large directory's own listing is read while its repository's names
  // are; a small one's costs less than a thread.
  std::optional<entries_ahead> ahead;
  if (fs_dir && sb.st_size >= kListAheadBytes) ahead.emplace(abs);
  if (!view_only) {
    st = collect_vob(pname, ci, me, facts_wanted, seen, who, out);
  } else if (cmd__do_dir(pname, &vob, &dir) == 0) {
    out->is_dir = true;
    out->vob = vob;
  }
  if (st != 0 && st != VOB_ST_NOT_FOUND) return st;
  const bool is_dir = out->is_dir || fs_dir;
  auto take = [&](const std::string& name) {
    do_rec r;
    if (name.size() >= kName || !view_only_rec(name, &r)) return;
    // "-me": the builder the view's record of it names.
    if (me) {
      const char* user = nullptr;
      cm_cr_t* cr = nullptr;
      tbs_uuid_t view{};
      const bool mine = ws_get_view(cmd__do_abs(name).c_str(), &view) == 0 &&
                        cm_cr_get_cr(&r.obj.oid, &view, &cr) == 0 &&
                        cm_cr_get_builder(cr, nullptr, &user, nullptr) == 0 && user &&
                        user == std::string(me);
      cm_cr_free(cr);
      if (!mine) {
        out->filtered = true;
        return;
      }
    }
    out->recs.push_back(r);
  };
  if (is_dir) {
    out->is_dir = true;
    const std::string prefix = pname == "." ? "" : pname + "/";
    dir_entries listing;
    if (ahead)
      listing = ahead->take();
    else
      listing.read(abs.c_str());
    if (listing.listed) out->listed = true;
    out->others.insert(out->others.end(), std::make_move_iterator(listing.others.begin()),
                       std::make_move_iterator(listing.others.end()));
    const std::vector<std::string>& names = listing.files;
    // Names the repository gave its own objects are theirs; the others are
    // looked at in name order.
    std::optional<leaf_table> own;
    const leaf_table& named =
        out->leaves ? *out->leaves : own.emplace(out->recs, prefix, out->passed_over);
    std::vector<std::string> others;
    for (const auto& n : names)
      if (!named.has(n)) others.push_back(prefix + n);
    std::sort(others.begin(), others.end());
    for (const auto& o : others) take(o);
    return 0;
  }
  if (st == VOB_ST_NOT_FOUND || view_only) {
    const size_t had = out->recs.size();
    take(pname);
    if (out->recs.size() > had || out->filtered) return 0;
    return VOB_ST_NOT_FOUND;
  }
  return st;
}

// ---- lsdo ----

// A catalog text split once into its literal pieces, each followed by the
// conversion that comes after it: texts with only %s (with or without a
// width), %d and %lld are put together from the pieces; any other is
// formatted whole each time (plain false).  The pieces are kept with their
// style marks taken out too (bare) when each mark lies whole in one piece:
// with arguments that hold no mark, that is the text the output would
// write.
struct text_pieces {
  struct piece {
    std::string lit, bare;
    char conv = 0;  // 's', 'd', 'l' (%lld); 0 after the last piece
    bool left = false;
    size_t width = 0;
  };
  bool plain = false;
  bool bare = false;  // the bare pieces may be used
  std::vector<piece> pieces;

  explicit text_pieces(const char* fmt) {
    piece cur;
    for (const char* p = fmt; *p;) {
      if (*p != '%') {
        cur.lit.push_back(*p++);
        continue;
      }
      p++;
      if (*p == '%') {
        cur.lit.push_back('%');
        p++;
        continue;
      }
      if ((cur.left = *p == '-')) p++;
      cur.width = 0;
      while (*p >= '0' && *p <= '9' && cur.width < 4096)
        cur.width = cur.width * 10 + static_cast<size_t>(*p++ - '0');
      if (*p == 's') {
        cur.conv = 's';
        p++;
      } else if (*p == 'd' && !cur.left && cur.width == 0) {
        cur.conv = 'd';
        p++;
      } else if (p[0] == 'l' && p[1] == 'l' && p[2] == 'd' && !cur.left && cur.width == 0) {
        cur.conv = 'l';
        p += 3;
      } else {
        return;
      }
      pieces.push_back(std::move(cur));
      cur = piece{};
    }
    pieces.push_back(std::move(cur));
    plain = true;
    bare = true;
    for (piece& x : pieces) {
      x.bare = x.lit;
      imsg_strip_style_chars(x.bare.data());
      x.bare.resize(std::strlen(x.bare.c_str()));
      if (x.bare.find('\001') != std::string::npos) bare = false;
    }
  }

  // Appends the text with the arguments (a plain text only), its pieces
  // bare or as they are.
  void put(std::string& out, bool as_bare, va_list ap) const {
    for (const piece& x : pieces) {
      out.append(as_bare ? x.bare : x.lit);
      char num[24];
      switch (x.conv) {
        case 's': {
          const char* v = va_arg(ap, const char*);
          if (!v) v = "(null)";
          const size_t n = std::strlen(v);
          if (!x.left && x.width > n) out.append(x.width - n, ' ');
          out.append(v, n);
          if (x.left && x.width > n) out.append(x.width - n, ' ');
          break;
        }
        case 'd': {
          const auto r = std::to_chars(num, num + sizeof num, va_arg(ap, int));
          out.append(num, static_cast<size_t>(r.ptr - num));
          break;
        }
        case 'l': {
          const auto r = std::to_chars(num, num + sizeof num, va_arg(ap, long long));
          out.append(num, static_cast<size_t>(r.ptr - num));
          break;
        }
        default:
          break;
      }
    }
  }
};

struct lsdo_run {
  cmd_lsdo_args_t* a = nullptr;
  std::string login;
  builders who;
  cmd__view_hosts hosts;
  // The long form of a repository's objects is put together here (see
  // print_long) unless standard output is redirected or events are to be
  // separated.
  bool compose = false;
  // The last times shown, with their texts: the objects of one build share
  // their times.
  int64_t event_t = -1, access_t = -1;
  std::string event_date, access_date;
  vob_vob_h_t_struct* created_vob = nullptr;  // the create event's words, read
  std::string created;                        // once for each repository
  std::string out;                            // lines put together, not yet written
  std::string piece;                          // the message being put together
  int alone = 0;                              // messages that went out by themselves
  // Names collate byte by byte in the C locale: compared as they are.
  bool plain_order = false;
  // The text after the date for the last builder (null: none known).
  std::optional<const builder*> builder_text_of;
  vob_vob_h_t_struct* builder_vob = nullptr;
  std::string builder_text;
  const imsg_catalog_t* cmd_texts = cmd__cat();
  const imsg_catalog_t* tbs_texts = _tbs_tbs_msg_table_adr();
  // The texts the listing formats, split once (by the text's address).
  std::unordered_map<const char*, text_pieces> texts;
  // The split texts asked for last, by catalog and index: each object asks
  // the same few again.
  struct recent_text {
    int index = -1;
    bool cmd_cat = false;
    const char* fmt = nullptr;
    const text_pieces* pieces = nullptr;
  };
  recent_text recent[16];
  // The containers' status of the level being printed, when looked at
  // ahead (see status_ahead).
  status_ahead* ahead = nullptr;
  container_status status;  // else looked at here, one at a time
  // The view place shown last (in hosts).
  const cmd__view_hosts::where* last_where = nullptr;
  // The data and count lines last shown, for what they show.
  struct data_key {
    bool ok;
    int64_t size, atime;
    int32_t refs;
    bool shared;
    bool operator==(const data_key&) const = default;
  };
  std::optional<data_key> data_lines_of;
  std::string data_lines;
  // The line of the date last shown, for its time.
  std::optional<int64_t> date_line_t;
  std::string date_line;
  // The date's line and the builder's text together (head_pre: with the
  // start of the name's line), for the time, builder and repository both
  // were last made for.
  struct head_key {
    int64_t t;
    const builder* b;
    vob_vob_h_t_struct* vob;
    bool operator==(const head_key&) const = default;
  };
  std::optional<head_key> head_of;
  std::string head, head_pre;
  // The object's line as the name's text and the newline make it, split
  // around the name (1: made, -1: not plain texts, 0: not yet looked at),
  // and the rest of the line with the data lines last made after it.
  int name_line = 0;
  std::string name_pre, name_post, post_data;
  // The line of the place a view holding one count is shown at (null:
  // none made).
  const cmd__view_hosts::where* view_line_of = nullptr;
  std::string view_line;
  vob_vob_h_t_struct* last_where_vob = nullptr;
  tbs_uuid_t last_where_view{};
  lsdo_run() = default;
  lsdo_run(const lsdo_run&) = delete;
  lsdo_run& operator=(const lsdo_run&) = delete;
};

// Writes the lines put together so far.  Standard output's kinds all go
// to it as they are when nothing redirects them, so they are written as
// one.
void flush(lsdo_run& run) {
  if (run.out.empty()) return;
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s", run.out.c_str());
  run.out.clear();
}

// The object's creation event: its data's time and, unless time_only, the
// builder its record names.
void make_event(lsdo_run& run, const do_rec& r, stg_area_t area, bool time_only,
                cmd_event_rec_t* ev) {
  cmd_utl_make_do_null_create_event(ev);
  ev->area = area;
  const uint64_t t = static_cast<uint64_t>(r.time);
  ev->time = static_cast<int32_t>(t & 0xffffffffu);
  ev->time_hi = static_cast<int32_t>(t >> 32);
  if (time_only) return;
  if (!r.facts) {
    // The builder of an object its view alone holds is the one the view's
    // record of it names, else the file's owner on the view's host.
    cm_cr_t* cr = nullptr;
    tbs_uuid_t view{};
    const char *host = nullptr, *user = nullptr, *group = nullptr;
    if (ws_get_view(cmd__do_abs(r.name).c_str(), &view) == 0 &&
        cm_cr_get_cr(&r.obj.oid, &view, &cr) == 0 &&
        cm_cr_get_builder(cr, &host, &user, &group) == 0 && user) {
      ev->user = stg_area_strdup(area, user);
      if (group) ev->group = stg_area_strdup(area, group);
      if (host) ev->host = stg_area_strdup(area, host);
      cm_cr_free(cr);
      return;
    }
    cm_cr_free(cr);
    struct stat sb;
    if (lstat(r.name.c_str(), &sb) != 0) return;
    if (struct passwd* pw = getpwuid(sb.st_uid)) ev->user = stg_area_strdup(area, pw->pw_name);
    if (struct group* gr = getgrgid(sb.st_gid)) ev->group = stg_area_strdup(area, gr->gr_name);
    char here[256] = "";
    if (gethostname(here, sizeof here - 1) == 0) ev->host = stg_area_strdup(area, here);
    return;
  }
  const builder& b = run.who.of(r.obj.vob, r.facts->cr_dbid);
  if (!b.known) return;
  if (b.has_host) ev->host = stg_area_strdup(area, b.host.c_str());
  if (b.has_user) ev->user = stg_area_strdup(area, b.user.c_str());
  if (b.has_group) ev->group = stg_area_strdup(area, b.group.c_str());
  if (b.has_user) {
    const auto& full = run.who.fullname(b.user);
    if (full.first) ev->fullname = stg_area_strdup(area, full.second.c_str());
  }
}

// ---- the long form, put together in the process ----
//
// The long form of a repository's derived object is made from the same
// catalog texts as the event printer and the detail lines use, and written
// a few objects at a time: formatting and writing a dozen messages an
// object was most of a large listing's time.

// Appends fmt formatted with the arguments.  The conversions the texts
// use (%s with or without a width, %d, %lld) are done here; a text with
// any other goes to vsnprintf whole.
void vput(std::string& out, const char* fmt, va_list ap) {
  const size_t mark = out.size();
  va_list aq;
  va_copy(aq, ap);
  bool ok = true;
  const char* p = fmt;
  while (ok && *p) {
    const char* lit = std::strchr(p, '%');
    if (!lit) {
      out.append(p);
      break;
    }
    out.append(p, static_cast<size_t>(lit - p));
    p = lit + 1;
    if (*p == '%') {
      out.push_back('%');
      p++;
      continue;
    }
    const bool left = *p == '-';
    if (left) p++;
    size_t width = 0;
    while (*p >= '0' && *p <= '9' && width < 4096)
      width = width * 10 + static_cast<size_t>(*p++ - '0');
    if (*p == 's') {
      const char* v = va_arg(aq, const char*);
      if (!v) v = "(null)";
      const size_t n = std::strlen(v);
      if (!left && width > n) out.append(width - n, ' ');
      out.append(v, n);
      if (left && width > n) out.append(width - n, ' ');
      p++;
    } else if (*p == 'd' && !left && width == 0) {
      out += std::to_string(va_arg(aq, int));
      p++;
    } else if (p[0] == 'l' && p[1] == 'l' && p[2] == 'd' && !left && width == 0) {
      out += std::to_string(va_arg(aq, long long));
      p += 3;
    } else {
      ok = false;
    }
  }
  va_end(aq);
  if (ok) return;
  out.resize(mark);
  va_list again;
  va_copy(again, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, again);
  va_end(again);
  if (n <= 0) return;
  std::string piece(static_cast<size_t>(n) + 1, '\0');
  va_copy(again, ap);
  std::vsnprintf(piece.data(), piece.size(), fmt, again);
  va_end(again);
  out.append(piece.data(), static_cast<size_t>(n));
}

// A text of the command catalog (cmd) or of the common one (tbs).
void put(std::string& out, bool cmd_cat, int index, ...) {
  const char* fmt = imsg_get_text(cmd_cat ? cmd__cat() : _tbs_tbs_msg_table_adr(), index);
  if (!fmt) return;
  va_list ap;
  va_start(ap, index);
  vput(out, fmt, ap);
  va_end(ap);
}

// The split text of index in a catalog (cmd or tbs), the text itself in
// *text; null when the catalog has none.
const text_pieces* pieces_of(lsdo_run& run, bool cmd_cat, int index, const char** text) {
  *text = imsg_get_text(cmd_cat ? run.cmd_texts : run.tbs_texts, index);
  if (!*text) return nullptr;
  auto it = run.texts.find(*text);
  if (it == run.texts.end()) it = run.texts.emplace(*text, text_pieces(*text)).first;
  return &it->second;
}

// The date of an event shows as "" when it cannot be made; the last access
// as whatever was made of it.
// One message of the listing, kind as the generic printers give it: what
// the default output would write of it goes into the listing's text.  The
// output takes the style marks out of each message alone, so a message
// with marks is taken out of them here; one that would still hold a mark
// goes out by itself as it is (after the text before it).
void emit(lsdo_run& run, int kind, bool cmd_cat, int index, ...) {
  lsdo_run::recent_text& seen = run.recent[static_cast<unsigned>(index) % 16];
  if (!seen.pieces || seen.index != index || seen.cmd_cat != cmd_cat) {
    const char* text = nullptr;
    const text_pieces* pieces = pieces_of(run, cmd_cat, index, &text);
    if (!pieces) return;
    seen = {index, cmd_cat, text, pieces};
  }
  const char* fmt = seen.fmt;
  // The message is put together at the end of the listing's text, and
  // taken back out of it when it holds a style mark.
  const text_pieces& t = *seen.pieces;
  std::string& out = run.out;
  const size_t mark = out.size();
  va_list ap;
  va_start(ap, index);
  if (t.plain)
    t.put(out, t.bare, ap);
  else
    vput(out, fmt, ap);
  va_end(ap);
  if (std::memchr(out.data() + mark, '\001', out.size() - mark) == nullptr) return;
  // A mark the pieces could not take out: the message is made again as the
  // text has it, then taken out of its marks whole.
  out.resize(mark);
  std::string& piece = run.piece;
  piece.clear();
  va_start(ap, index);
  vput(piece, fmt, ap);
  va_end(ap);
  std::string plain = piece;
  imsg_strip_style_chars(plain.data());
  plain.resize(std::strlen(plain.c_str()));
  if (plain.find('\001') == std::string::npos) {
    run.out += plain;
    return;
  }
  flush(run);
  run.alone++;
  imsg_print(kind, nullptr, -1, "%s", piece.c_str());
}

const std::string& date_text(int64_t t, bool or_none, int64_t* last, std::string* text) {
  if (t != *last) {
    char when[64] = "";
    const bool ok = date_fmt_token_date_time(t, sizeof when, when) == 0;
    *text = ok || !or_none ? when : "";
    *last = t;
  }
  return *text;
}

const char* known_or(const char* s) {
  return s && *s ? s : "???";
}

// The object's line as emit makes it of a name with no mark: the name's
// text with one plain %s, then the newline's text, both bare.
bool split_name_line(lsdo_run& run) {
  const char* text = nullptr;
  const text_pieces* name = pieces_of(run, true, 236, &text);
  const text_pieces* nl = pieces_of(run, false, TBS_MSG_NEWLINE, &text);
  if (!name || !nl || !name->plain || !name->bare || !nl->plain || !nl->bare) return false;
  if (name->pieces.size() != 2 || nl->pieces.size() != 1) return false;
  const text_pieces::piece& at = name->pieces[0];
  if (at.conv != 's' || at.width != 0 || name->pieces[1].conv != 0 || nl->pieces[0].conv != 0)
    return false;
  run.name_pre = at.bare;
  run.name_post = name->pieces[1].bare + nl->pieces[0].bare;
  return true;
}

void print_head(lsdo_run& run, const do_rec& r, const builder* b);
void print_views(lsdo_run& run, const do_rec& r);

// The long form of a derived object of a repository: the event printer's
// lines of its creation, then its data, counts and views.
int print_long(lsdo_run& run, const do_rec& r) {
  if (run.created_vob != r.obj.vob) {
    // A derived object's kind word depends on its repository alone.
    const char* kind = nullptr;
    if (int st = cmd_event_get_kind_str(r.obj.vob, r.obj.dbid, r.obj.mtype, &kind)) return st;
    char what[256];
    const bool ok = vob_utl_event_to_str_obj(r.obj.vob, VOB_EVKIND_CREATE, VOB_OP_NONE, r.obj.dbid,
                                             r.obj.mtype, sizeof what, what) == 0;
    run.created = ok ? what : "";
    run.created_vob = r.obj.vob;
  }
  // Who built it, as the event the generic printer is given names them.
  const builder* b =
      r.refs > 0 || r.shared || run.a->zero ? &run.who.of(r.obj.vob, r.facts->cr_dbid) : nullptr;
  // The name goes between the pieces of its line, unless a mark in it
  // needs the message made whole; the line's end goes with the data lines.
  if (run.name_line == 0) run.name_line = split_name_line(run) ? 1 : -1;
  const size_t name_len = std::strlen(r.name.c_str());
  const bool name_split =
      run.name_line > 0 && std::memchr(r.name.data(), '\001', name_len) == nullptr;
  // The date's line and the builder's text of the last object (with the
  // start of the name's line), when this one shares its time and builder.
  const lsdo_run::head_key head{r.time, b, r.obj.vob};
  if (run.head_of && *run.head_of == head) {
    run.out += name_split ? run.head_pre : run.head;
  } else {
    print_head(run, r, b);
    if (name_split) run.out += run.name_pre;
    run.head_of.reset();
    if (run.date_line_t && *run.date_line_t == r.time && run.builder_text_of &&
        *run.builder_text_of == b && run.builder_vob == r.obj.vob) {
      run.head = run.date_line + run.builder_text;
      run.head_pre = run.head + run.name_pre;
      run.head_of = head;
    }
  }
  if (name_split) {
    run.out.append(r.name.data(), name_len);
  } else {
    emit(run, IMSG_HEADING, true, 236, r.name.c_str());
    emit(run, IMSG_HEADING, false, TBS_MSG_NEWLINE);
  }
  if (r.refs == -1) {
    if (name_split) run.out += run.name_post;
    return 0;
  }
  status_ahead::answer data;
  if (r.facts->has_info) {
    data = run.ahead && r.ahead >= 0
               ? run.ahead->get(static_cast<size_t>(r.ahead), *r.facts, run.status)
               : status_ahead::look_at(r.obj.vob, *r.facts, run.status);
  }
  // The lines of the data and counts are made once for each size, last
  // access and counts in a row (unless one had to go out by itself).
  const lsdo_run::data_key key{data.ok, data.ok ? data.size : 0, data.ok ? data.atime : 0, r.refs,
                               r.shared != 0};
  if (run.data_lines_of && *run.data_lines_of == key) {
    run.out += name_split ? run.post_data : run.data_lines;
  } else {
    if (name_split) run.out += run.name_post;
    const size_t mark = run.out.size();
    const int alone = run.alone;
    emit(run, IMSG_OUTPUT, true, CMD_DO_MSG_SIZE, "  ",
         static_cast<long long>(data.ok ? data.size : 0));
    if (data.ok)
      emit(run, IMSG_OUTPUT, true, CMD_DO_MSG_LAST_ACCESS, "  ",
           date_text(data.atime, false, &run.access_t, &run.access_date).c_str());
    emit(run, IMSG_OUTPUT, true, CMD_DO_MSG_REFS, "  ", r.refs);
    if (r.shared) emit(run, IMSG_OUTPUT, true, CMD_DO_MSG_SHARED);
    if (r.refs == 0)
      emit(run, IMSG_OUTPUT, true, CMD_DO_MSG_NO_REFS);
    else
      emit(run, IMSG_OUTPUT, false, TBS_MSG_NEWLINE);
    run.data_lines_of.reset();
    if (run.alone == alone) {
      run.data_lines.assign(run.out, mark, std::string::npos);
      run.data_lines_of = key;
      run.post_data = run.name_post + run.data_lines;
    }
  }
  print_views(run, r);
  // The output hands a text through whole: tens of kilobytes go at a time,
  // each write's fixed cost shared by hundreds of objects.
  if (run.out.size() >= kFlushAt) flush(run);
  return 0;
}

// The date's line and the builder's text of an object.
void print_head(lsdo_run& run, const do_rec& r, const builder* b) {
  // The date's line is made once for each time (the objects of one build
  // share theirs), unless it had to go out by itself.
  if (run.date_line_t && *run.date_line_t == r.time) {
    run.out += run.date_line;
  } else {
    const size_t mark = run.out.size();
    const int alone = run.alone;
    emit(run, IMSG_HEADING, true, 240,
         date_text(r.time, true, &run.event_t, &run.event_date).c_str());
    run.date_line_t.reset();
    if (run.alone == alone) {
      run.date_line.assign(run.out, mark, std::string::npos);
      run.date_line_t = r.time;
    }
  }
  // What follows the date up to the name is the builder's: made once for
  // each builder, unless a piece of it had to go out by itself.
  if (run.builder_text_of && *run.builder_text_of == b && run.builder_vob == r.obj.vob) {
    run.out += run.builder_text;
  } else {
    const char *user = nullptr, *group = nullptr, *host = nullptr, *fullname = nullptr;
    if (b && b->known) {
      if (b->has_host) host = b->host.c_str();
      if (b->has_user) user = b->user.c_str();
      if (b->has_group) group = b->group.c_str();
      if (b->has_user) {
        const auto& full = run.who.fullname(b->user);
        if (full.first) fullname = full.second.c_str();
      }
    }
    const size_t mark = run.out.size();
    const int alone = run.alone;
    emit(run, IMSG_HEADING, false, TBS_MSG_LIST_OPEN);
    std::string who;
    const bool use_host = host && *host && std::strcmp(host, "UnknownHost") != 0;
    if (use_host)
      put(who, true, 277, known_or(user), known_or(group), host);
    else
      put(who, true, 279, known_or(user), known_or(group));
    // The printer's buffer for it holds 1,023 bytes.
    if (who.size() > 1023) who.resize(1023);
    if (fullname && *fullname && std::strcmp(fullname, known_or(user)) != 0)
      emit(run, IMSG_HEADING, true, 244, fullname, who.c_str());
    else
      emit(run, IMSG_HEADING, true, 1768, who.c_str());
    emit(run, IMSG_HEADING, false, TBS_MSG_NEWLINE);
    emit(run, IMSG_HEADING, false, TBS_MSG_TEXT, "  ");
    if (!run.created.empty()) emit(run, IMSG_HEADING, false, TBS_MSG_TEXT, run.created.c_str());
    run.builder_text_of.reset();
    if (run.alone == alone) {
      run.builder_text = run.out.substr(mark);
      run.builder_text_of = b;
      run.builder_vob = r.obj.vob;
    }
  }
}

// The lines of the views holding an object.
void print_views(lsdo_run& run, const do_rec& r) {
  if (r.refs != 0) {
    for (int i = 0; i < r.facts->n_views; i++) {
      const int refs = r.facts->view_counts[i];
      if (refs <= 0) continue;
      const tbs_uuid_t& uuid = r.facts->views[i];
      // The objects of a directory are mostly held by one view: the last
      // one's place is looked at first.
      if (!run.last_where || run.last_where_vob != r.obj.vob ||
          std::memcmp(&run.last_where_view, &uuid, sizeof uuid) != 0) {
        auto key = std::make_pair(r.obj.vob,
                                  std::string(reinterpret_cast<const char*>(&uuid), sizeof uuid));
        auto it = run.hosts.seen.find(key);
        if (it == run.hosts.seen.end()) {
          cmd__view_hosts::where w;
          char vhost[256], path[1024];
          if (vob_utl_get_view_host_info(&uuid, 1, r.obj.vob, sizeof vhost, vhost, sizeof path,
                                         path) == 0) {
            w.known = true;
            w.host = vhost;
            w.path = path;
          }
          it = run.hosts.seen.emplace(key, w).first;
        }
        run.last_where = &it->second;
        run.last_where_vob = r.obj.vob;
        run.last_where_view = uuid;
      }
      const cmd__view_hosts::where& w = *run.last_where;
      if (w.known) {
        // The generic line is formatted from buffers of 256 and 1,024 bytes.
        const char* vh = w.host.c_str();
        const char* vp = w.path.c_str();
        std::string cut_host, cut_path;
        if (w.host.size() > 255) vh = (cut_host = w.host.substr(0, 255)).c_str();
        if (w.path.size() > 1023) vp = (cut_path = w.path.substr(0, 1023)).c_str();
        if (refs >= 2) {
          emit(run, IMSG_OUTPUT, true, 356, vh, vp, refs);
        } else if (run.view_line_of == &w) {
          run.out += run.view_line;
        } else {
          // The line of a view holding one: made once for each place,
          // unless it had to go out by itself.
          const size_t mark = run.out.size();
          const int alone = run.alone;
          emit(run, IMSG_OUTPUT, true, 36, vh, vp);
          run.view_line_of = run.alone == alone ? &w : nullptr;
          if (run.view_line_of) run.view_line.assign(run.out, mark, std::string::npos);
        }
      } else {
        char u[64] = "";
        tbs_uuid_to_str(&uuid, u, sizeof u);
        if (refs >= 2)
          emit(run, IMSG_OUTPUT, true, 370, u, refs);
        else
          emit(run, IMSG_OUTPUT, true, 357, u);
      }
    }
  }
}

int print_do(lsdo_run& run, do_rec& r) {
  if (run.compose && run.a->format.form == CMD_FORMAT_LONG && r.facts && r.obj.mtype == VOB_MT_DO)
    return print_long(run, r);
  flush(run);
  stg_area_t area = stg_create_area(1024);
  cmd_event_rec_t ev{};
  const bool time_only = (run.a->format.form == 0 || run.a->format.form == 1) && !run.a->me;
  if (r.refs > 0 || r.shared || run.a->zero)
    make_event(run, r, area, time_only, &ev);
  else
    cmd_utl_make_do_null_create_event(&ev);
  int flags = run.a->format.form == 2 ? 8 : run.a->format.form == 1 ? 0 : 3;
  int st = cmd_utl_print_event(r.obj.vob, r.obj.dbid, r.obj.mtype, 0, r.name.c_str(), 1, nullptr, 0,
                               &ev, run.a->format.form, run.a->format.fmt, flags, nullptr);
  if (st == 0 && run.a->format.form == 2 && r.refs != -1) {
    // The container's status is looked at only for the long form; the file
    // itself is the container of an object its view alone holds.
    struct stat data {};
    char path[1024];
    const char* container = r.facts && r.facts->has_info
                                ? status_ahead::container_of(r.obj.vob, *r.facts, path)
                                : nullptr;
    const bool has_data =
        r.facts ? container && stat(container, &data) == 0 : lstat(r.name.c_str(), &data) == 0;
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_SIZE, "  ",
               static_cast<long long>(has_data ? data.st_size : 0));
    if (has_data) {
      char when[64] = "";
      date_fmt_token_date_time(static_cast<int64_t>(data.st_atime), sizeof when, when);
      imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_LAST_ACCESS, "  ", when);
    }
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_REFS, "  ", r.refs);
    if (r.shared) imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_SHARED);
    if (r.refs == 0) {
      imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_NO_REFS);
    } else if (r.facts) {
      cmd__do_print_view_counts(r.obj.vob, r.facts->n_views, r.facts->views, r.facts->view_counts,
                                1, &run.hosts);
    } else {
      // The view holding it is the one it lies in.
      tbs_uuid_t view{};
      view_handle_t* vh = nullptr;
      char host[256] = "", stg[1024] = "";
      imsg_print(IMSG_OUTPUT, nullptr, -1, "\n");
      if (ws_get_view(cmd__do_abs(r.name).c_str(), &view) == 0 &&
          view_get_handle_by_uuid(&view, nullptr, nullptr, 0, &vh) == 0 && vh &&
          view_get_host(vh, sizeof host, host) == 0 && view_get_host_path(vh, sizeof stg, stg) == 0)
        imsg_print(IMSG_OUTPUT, nullptr, -1, "  => %s:%s\n", host, stg);
      if (vh) view_free_handle(vh);
    }
  }
  stg_delete_area(&area);
  return st;
}

// The subdirectories of dir among the entries of its listing that are no
// plain files, as cmd_utl_get_subdir_names finds them: each looked at; one
// that cannot be is reported and no subdirectory is given.
void subdirs_of(const std::string& dir, const std::vector<std::string>& others,
                std::vector<std::string>* subdirs) {
  for (const std::string& e : others) {
    const std::string full = dir + "/" + e;
    struct stat st;
    if (stat(full.c_str(), &st) != 0) {
      imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_STAT, full.c_str(),
                        imsg_strerror(errno));
      subdirs->clear();
      return;
    }
    if (S_ISDIR(st.st_mode)) subdirs->push_back(e);
  }
}

// Sorts the objects by name byte by byte, newer first among equal names,
// keeping the order of the rest.  The names of a level share their start:
// the eight bytes after it, as a number, tell most pairs apart without
// reaching the names themselves.
void sort_by_name(std::vector<do_rec*>& order) {
  if (order.size() < 2) return;
  size_t common = order[0]->name.size();
  for (const do_rec* r : order) {
    const std::string& a = order[0]->name;
    const std::string& b = r->name;
    size_t k = 0;
    const size_t n = std::min({common, a.size(), b.size()});
    while (k < n && a[k] == b[k]) k++;
    common = k;
  }
  struct keyed {
    uint64_t key;
    do_rec* r;
  };
  std::vector<keyed> ks;
  ks.reserve(order.size());
  for (do_rec* r : order) {
    uint64_t key = 0;
    for (size_t i = 0; i < 8; i++) {
      const size_t at = common + i;
      key = key << 8 | (at < r->name.size() ? static_cast<unsigned char>(r->name[at]) : 0u);
    }
    ks.push_back({key, r});
  }
  auto before = [](const keyed& x, const keyed& y) {
    if (x.key != y.key) return x.key < y.key;
    const int k = x.r->name.compare(y.r->name);
    return k != 0 ? k < 0 : x.r->time > y.r->time;
  };
  // A level is mostly walked in the order its objects were made, which is
  // mostly their names': a few runs in order are merged (stably, each run
  // into those before it), many sorted.
  constexpr size_t kMaxRuns = 16;
  std::vector<size_t> runs;
  for (size_t i = 1; i < ks.size() && runs.size() <= kMaxRuns; i++)
    if (before(ks[i], ks[i - 1])) runs.push_back(i);
  if (runs.empty()) return;
  if (runs.size() <= kMaxRuns) {
    runs.push_back(ks.size());
    for (size_t j = 0; j + 1 < runs.size(); j++)
      std::inplace_merge(ks.begin(), ks.begin() + static_cast<std::ptrdiff_t>(runs[j]),
                         ks.begin() + static_cast<std::ptrdiff_t>(runs[j + 1]), before);
  } else {
    std::stable_sort(ks.begin(), ks.end(), before);
  }
  for (size_t i = 0; i < ks.size(); i++) order[i] = ks[i].r;
}

// Lists one directory (or pathname), then the directories below it: a
// level's objects are let go before the next level is read, so that the
// memory a deep listing takes does not grow with its depth.
int list_level(lsdo_run& run, const std::string& pname) {
  std::vector<std::string> subdirs;
  bool is_dir = false;
  {
    collected c;
    // The long form of many objects looks at their containers ahead.
    c.look_ahead = run.compose && run.a->format.form == CMD_FORMAT_LONG;
    c.ahead_all = run.a->zero != 0;
    c.shown_only = true;
    c.sort_names = run.plain_order && !run.a->stime;
    // The long form shows the container's status and the builder; the
    // other forms only the time (and "-me" the builder).
    const bool time_only = (run.a->format.form == 0 || run.a->format.form == 1) && !run.a->me;
    // Objects no view holds are not listed without "-zero": their
    // container and record are not read.
    const int wanted =
        (run.a->format.form == 2 ? VOB_DO_FACTS_CONTAINER | VOB_DO_FACTS_EXPECTED : 0) |
        (time_only ? 0 : VOB_DO_FACTS_RECORD) |
        (run.a->zero || run.a->me ? 0 : VOB_DO_FACTS_HELD_ONLY);
    int st = collect(pname, false, run.a->me ? run.login.c_str() : nullptr, run.a->nshareable != 0,
                     wanted, nullptr, &run.who, &c);
    if (st == VOB_ST_NOT_FOUND) st = 0;
    if (st != 0) return st;
    if (c.recs.empty() && !c.filtered && !c.is_dir) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_NOT_DO, pname.c_str());
      return VOB_ST_NOT_FOUND;
    }
    is_dir = c.is_dir;
    if (run.a->recurse && is_dir) {
      if (c.listed) {
        subdirs_of(cmd__do_abs(pname), c.others, &subdirs);
      } else {
        stg_area_t area = stg_create_area(1024);
        char** names = nullptr;
        int n = 0;
        if (cmd_utl_get_subdir_names(cmd__do_abs(pname).c_str(), area, &names, &n) == 0)
          for (int i = 0; i < n; i++) subdirs.push_back(names[i]);
        stg_delete_area(&area);
      }
    }
    std::vector<do_rec*> order;
    // Sorted by the walk as they were made, when no record was added since.
    const bool presorted = c.sort_names && c.sorted && c.sorted->size() == c.recs.size();
    if (presorted) {
      order = std::move(*c.sorted);
    } else {
      for (auto& r : c.recs) order.push_back(&r);
    }
    if (run.plain_order && !run.a->stime) {
      if (!presorted) sort_by_name(order);
    } else
      std::stable_sort(order.begin(), order.end(), [&](const do_rec* x, const do_rec* y) {
        if (run.a->stime) return x->time > y->time;
        int k =
            run.plain_order ? x->name.compare(y->name) : strcoll(x->name.c_str(), y->name.c_str());
        return k != 0 ? k < 0 : x->time > y->time;
      });
    run.ahead = c.ahead ? &*c.ahead : nullptr;
    for (do_rec* r : order) {
      if (!(r->refs > 0 || r->shared || run.a->zero)) continue;
      if ((st = print_do(run, *r)) != 0) break;
    }
    run.ahead = nullptr;
    flush(run);
    if (st != 0) return st;
  }
  int failed = 0;
  for (const auto& sub : subdirs) {
    std::string p = pname == "." ? sub : pname + "/" + sub;
    struct stat ls;
    // Symbolic links to directories are not descended into.
    if (lstat(cmd__do_abs(p).c_str(), &ls) == 0 && S_ISLNK(ls.st_mode)) continue;
    if (list_level(run, p) != 0) failed = 1;
  }
  return failed ? kFailed : 0;
}

// ---- rmdo ----

// Batches of removals grow fourfold from one object: the first removal is
// committed (and reported) at once, a large rmdo commits up to a thousand
// to a change, each change costing its synchronous writes.  A batch is
// reported once its counts are gone too: a smaller one before the next
// batch starts, a full one after the next batch's objects went, its
// containers being removed meanwhile.
constexpr size_t kMaxBatch = 1024;

// The operand's own file is touched so that a make sees it changed (once,
// after the first removal of a pathname operand).
void touch_operand(const std::string& operand, bool* touch) {
  if (!*touch) {
    struct stat s;
    if (stat(operand.c_str(), &s) == 0 && S_ISREG(s.st_mode)) {
      int fd = open(operand.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd >= 0) close(fd);
    }
  }
  *touch = true;
}

int remove_one(const cmd_rmdo_args_t* a, const std::string& operand, const collected& c,
               const do_rec& r, bool* touch) {
  const bool all = a->all || a->zero;
  if (r.obj.mtype == VOB_MT_DO_VERSION) {
    if (!all && c.recs.size() == 1)
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_CHECKED_IN, r.name.c_str());
    return 0;
  }
  vob_event_info_t ev{};
  vob_event_info_get_curr(r.obj.vob, nullptr, &ev);
  int st = r.obj.mtype == VOB_MT_DO ? vob_do_delete(r.obj.vob, r.obj.dbid, &ev) : 0;
  if (st == 0)
    touch_operand(operand, touch);
  else
    *touch = true;
  const std::string& shown = c.is_dir ? r.name : operand;
  if (st == 0) {
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_REMOVED, shown.c_str());
    cmd__vw_fault_point("cmd.rmdo.between");
    return 0;
  }
  imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_CANT_REMOVE, shown.c_str());
  return kFailed;
}

// One operand's removals in batches, each in one change of objects and one
// of counts; when a batch's first change fails, one at a time, so that only
// the objects that cannot go are reported and the rest still are removed.
class remover {
 public:
  remover(const cmd_rmdo_args_t* a, const std::string& operand, const collected& c, bool* touch)
      : a_(a), operand_(operand), c_(c), touch_(touch) {}
  remover(const remover&) = delete;
  remover& operator=(const remover&) = delete;
  ~remover() {
    if (del_) vob_do_deletion_close(del_);
  }

  // Removes batch; the report of a full one waits for the next batch's
  // objects (or flush).  The number of objects that could not go.
  int add(const std::vector<const do_rec*>& batch) {
    if (batch.empty()) return 0;
    std::vector<uint32_t> ids;
    for (const do_rec* r : batch)
      if (r->obj.mtype == VOB_MT_DO) ids.push_back(r->obj.dbid);
    int failures = 0;
    if (ids.empty()) {
      failures += flush();
      return failures + report(batch, 0);
    }
    vob_vob_h_t_struct* vob = batch[0]->obj.vob;
    if (del_ && vob != vob_) {
      failures += flush();
      vob_do_deletion_close(del_);
      del_ = nullptr;
    }
    int st = del_ ? 0 : vob_do_deletion_open(vob, &del_);
    vob_ = vob;
    if (st == 0) {
      vob_event_info_t ev{};
      vob_event_info_get_curr(vob, nullptr, &ev);
      st = vob_do_deletion_remove(del_, ids.data(), static_cast<int>(ids.size()), &ev);
    }
    // The batch before is reported first, whatever became of this one.
    failures += flush();
    if (st != 0) {
      for (const do_rec* r : batch)
        if (remove_one(a_, operand_, c_, *r, touch_) != 0) failures++;
      return failures;
    }
    if (batch.size() >= kMaxBatch) {
      waiting_ = batch;
      return failures;
    }
    return failures + report(batch, vob_do_deletion_settle(del_));
  }

  // Reports the batch waiting for its counts.
  int flush() {
    if (waiting_.empty()) return 0;
    std::vector<const do_rec*> batch;
    batch.swap(waiting_);
    return report(batch, vob_do_deletion_settle(del_));
  }

 private:
  // st: the status of the batch's counts, its objects being gone.
  int report(const std::vector<const do_rec*>& batch, int st) {
    if (st != 0) {
      // The objects went but their counts could not follow: each is
      // reported as it would be alone, and not tried again.
      int failures = 0;
      for (const do_rec* r : batch) {
        const char* shown = (c_.is_dir ? r->name : operand_).c_str();
        if (r->obj.mtype != VOB_MT_DO) {
          touch_operand(operand_, touch_);
          imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_REMOVED, shown);
          continue;
        }
        *touch_ = true;
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_CANT_REMOVE, shown);
        failures++;
      }
      return failures;
    }
    for (const do_rec* r : batch) {
      touch_operand(operand_, touch_);
      imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_REMOVED,
                 (c_.is_dir ? r->name : operand_).c_str());
    }
    // What a change removed is reported as soon as it is settled.
    std::fflush(stdout);
    cmd__vw_fault_point("cmd.rmdo.between");
    return 0;
  }

  const cmd_rmdo_args_t* const a_;
  const std::string& operand_;
  const collected& c_;
  bool* const touch_;
  vob_do_deletion_t* del_ = nullptr;
  vob_vob_h_t_struct* vob_ = nullptr;
  std::vector<const do_rec*> waiting_;  // a full batch whose counts are still to go
};

// An object its view alone holds becomes an ordinary view-private file:
// the view forgets it as a derived object, the file stays.
int unmake_view_only(const std::string& operand, const collected& c, const do_rec& r) {
  const std::string abs = cmd__do_abs(r.name);
  const std::string& shown = c.is_dir ? r.name : operand;
  struct stat sb;
  tbs_uuid_t uuid{};
  view_handle_t* vh = nullptr;
  int st =
      lstat(abs.c_str(), &sb) == 0 && ws_get_view(abs.c_str(), &uuid) == 0 &&
              view_get_handle_by_uuid(&uuid, nullptr, nullptr, 0, &vh) == 0 && vh
          ? view_obj_forget(vh, static_cast<uint64_t>(sb.st_dev), static_cast<uint64_t>(sb.st_ino))
          : kFailed;
  // Its record goes with it: a record left over would name a file that is
  // no derived object any more.
  if (st == 0) view_do_drop_cr(vh, &r.obj.oid);
  if (vh) view_free_handle(vh);
  if (st != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_CANT_REMOVE, shown.c_str());
    return kFailed;
  }
  imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_DO_MSG_REMOVED, shown.c_str());
  return 0;
}

int rmdo_impl(cmd_rmdo_args_t* a) {
  int64_t before = 0, since = 0;
  if (a->before && date_str_to_time(a->before, &before) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_BAD_BEFORE, a->before);
    return kFailed;
  }
  if (a->since && date_str_to_time(a->since, &since) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_BAD_SINCE, a->since);
    return kFailed;
  }
  const bool all = a->all || a->zero;
  std::set<vob_vob_h_t_struct*> repositories;
  std::map<uint32_t, int> seen;
  builders who;
  int failures = 0;
  size_t want = 1;
  for (int i = 0; i < a->pnames.count; i++) {
    std::string operand = a->pnames.vec[i];
    if (operand.size() >= kName) {
      failures++;
      continue;
    }
    collected c;
    int st = collect(operand, true, nullptr, false, 0, &seen, &who, &c);
    if (c.vob) repositories.insert(c.vob);
    if (st != 0 && st != VOB_ST_NOT_FOUND) {
      failures++;
      continue;
    }
    if (c.recs.empty() && !all) {
      if (exists(cmd__do_abs(operand)))
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_NOT_DO, operand.c_str());
      else
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_DO_MSG_NOT_FOUND, operand.c_str());
      failures++;
      continue;
    }
    bool touch = c.is_dir || all;
    remover rm(a, operand, c, &touch);
    std::vector<const do_rec*> batch;
    for (const auto& r : c.recs) {
      if (a->zero && r.refs >= 1) continue;
      // Both bounds are strict: an object changed at the bound stays.
      if (a->since && !(r.time > since)) continue;
      if (a->before && !(r.time < before)) continue;
      if (r.obj.mtype == VOB_MT_NSHAREABLE_DO) {
        failures += rm.add(batch);
        failures += rm.flush();
        batch.clear();
        if (unmake_view_only(operand, c, r) != 0) failures++;
        continue;
      }
      if (r.obj.mtype == VOB_MT_DO_VERSION) {
        failures += rm.add(batch);
        failures += rm.flush();
        batch.clear();
        if (remove_one(a, operand, c, r, &touch) != 0) failures++;
        continue;
      }
      batch.push_back(&r);
      if (batch.size() >= want) {
        failures += rm.add(batch);
        batch.clear();
        want = std::min(want * 4, kMaxBatch);
      }
    }
    failures += rm.add(batch);
    failures += rm.flush();
  }
  // Counts a killed removal left behind objects that are gone go now; they
  // are no one's to report, and a failure here leaves them for next time.
  for (vob_vob_h_t_struct* v : repositories) vob_do_drop_stray_counts(v, nullptr);
  return failures ? kFailed : 0;
}

}  // namespace

extern "C" {

int cmd_lsdo(cmd_lsdo_args_t* a) {
  return cmd__frame("lsdo", cmd__frame_end::end_reads, [&] {
    cmd__listing_hold hold;
    // Names, counts and records under one read lock at a time.
    struct counts_too {
      counts_too() { vob_do_listing_begin(); }
      ~counts_too() { vob_do_listing_end(); }
    } counts;
    lsdo_run run;
    run.a = a;
    imsg_redirect_proc_t procs[IMSG_NUM_KINDS] = {};
    imsg_get_redirect_procs(IMSG_NUM_KINDS, procs, nullptr);
    run.compose = !procs[IMSG_OUTPUT] && !procs[IMSG_HEADING] && !getenv("TOLVANE_EVNT_SEP");
    const char* collate = setlocale(LC_COLLATE, nullptr);
    run.plain_order = collate && (!strcmp(collate, "C") || !strcmp(collate, "POSIX"));
    if (a->me) {
      const char* me = sysutl_myloginname();
      run.login = me ? me : "";
    }
    std::vector<std::string> operands;
    for (int i = 0; i < a->pnames.count; i++) operands.push_back(a->pnames.vec[i]);
    if (operands.empty()) operands.push_back(".");
    int failed = 0;
    for (auto& p : operands) {
      if (p.size() > 1 && p.back() == '/') p.pop_back();
      if (list_level(run, p) != 0) failed = 1;
    }
    return failed ? kFailed : 0;
  });
}

int cmd_rmdo(cmd_rmdo_args_t* a) {
  return cmd__frame("rmdo", cmd__frame_end::end_reads, [&] {
    cmd__listing_hold hold;
    return rmdo_impl(a);
  });
}

}  // extern "C"
