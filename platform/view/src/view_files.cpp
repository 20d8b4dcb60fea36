// view_files.cpp - names in a copy area: lookups, extended status, file
// handles, directory batches, cleartext and config-spec rule texts.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "os/bytes.h"
#include "os/dl.h"
#include "os/file.h"
#include "ks/imsg.h"
#include "os/watch.h"
#include "view/cspec.h"
#include "view/view_bld.h"
#include "view/view_packed.h"
#include "view/xstat.h"
#include "view_int.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace view {
namespace {

// The load state of a copy area by directory and by name, kept while
// load_state and load_changes stay as read: a recursive listing of a large
// view looks up each of its directories, and must not decode the whole
// state for each.  The state is the hooks' reading form when they hold it
// for the same files (one read and one copy for the two), else entries
// read here; records appended later turn a shared form into entries.
struct DirIndex {
  std::mutex mu;
  bool valid = false;
  std::string stg;
  LoadStateFiles files;
  std::shared_ptr<const PackedLoadState> packed;  // when set, ls is empty
  LoadState ls;
  // Made at the second name asked or the first directory listed (dirs()):
  // a command that asks one name finds it by a scan of the names instead.
  // A folder's positions, added in ascending order, in 32 bits (no state
  // holds as many entries); three or more in a row are kept as the first,
  // marked, and the end: a state lists a folder's names together, so most
  // folders take a few numbers instead of one an entry.
  struct Positions {
    static constexpr uint32_t kRun = 0x80000000u;
    std::vector<uint32_t> v;
    size_t count = 0;
    void add(uint32_t i) {
      count++;
      const size_t n = v.size();
      if (n >= 2 && (v[n - 2] & kRun) && v[n - 1] == i) {
        v[n - 1] = i + 1;
        return;
      }
      // Two single positions just before i (the first not a run's end).
      if (n >= 2 && !(v[n - 2] & kRun) && v[n - 1] + 1 == i && v[n - 2] + 2 == i &&
          !(n >= 3 && (v[n - 3] & kRun))) {
        v[n - 2] |= kRun;
        v[n - 1] = i + 1;
        return;
      }
      v.push_back(i);
    }
    // fn called at one place: a caller's body is then inlined once.
    template <class Fn>
    void each(Fn&& fn) const {
      for (size_t k = 0; k < v.size(); k++) {
        uint32_t i = v[k], end = i + 1;
        if (i & kRun) {
          i &= ~kRun;
          end = v[++k];
        }
        for (; i < end; i++) fn(size_t(i));
      }
    }
  };
  std::unordered_map<std::string, Positions> by_dir;  // "" the root; "a/b" below
  bool dirs_made = false;
  bool one_asked = false;
  // Positions by name, made once lookups through the directories have
  // scanned as many entries as the state holds (a listing that looks up
  // only its folders never needs them); a name's last entry answers.
  std::unordered_map<std::string, size_t> by_name;
  bool named = false;
  size_t scanned = 0;

  // Positions 0..size() (a packed form's gaps are no entries).
  size_t size() const { return packed ? packed->size() : ls.entries.size(); }
  bool is_entry(size_t i) const { return !packed || !packed->gap(i); }
  // A packed form's name is made whole in name_buf (used under mu).
  mutable std::string name_buf;
  std::string_view name(size_t i) const {
    return packed ? packed->name(i, &name_buf) : std::string_view(ls.entries[i].name);
  }
  // Entry i's name past its folder's part of prefix bytes (a packed form's leaf).
  std::string_view rest(size_t i, size_t prefix) const {
    if (packed) return packed->leaf(i);
    const std::string& n = ls.entries[i].name;
    return n.size() > prefix ? std::string_view(n).substr(prefix) : std::string_view();
  }
  LoadEntry entry(size_t i) const { return packed ? packed->at(i) : ls.entries[i]; }
  // Entry i's fields but its name, into e (whose name is left empty).
  void fixed(size_t i, LoadEntry* e) const {
    if (packed) return packed->fixed_at(i, e);
    const LoadEntry& l = ls.entries[i];
    e->replica = l.replica;
    e->elem = l.elem;
    e->ver = l.ver;
    e->rule = l.rule;
    e->kind = l.kind;
    e->flags = l.flags;
    e->size = l.size;
    e->mtime_ns = l.mtime_ns;
    e->mode = l.mode;
  }
  uint64_t generation() const { return packed ? packed->generation() : ls.generation; }

  // The directory list of entry n's name, the last one asked kept: the
  // state lists a directory's names together.
  Positions* last_dir = nullptr;
  std::string last_key;
  Positions& dir_of(std::string_view n) {
    size_t slash = n.rfind('/');
    size_t len = slash == std::string_view::npos ? 0 : slash;
    if (!last_dir || last_key.size() != len || n.compare(0, len, last_key) != 0) {
      last_key.assign(n.data(), len);
      last_dir = &by_dir[last_key];
    }
    return *last_dir;
  }
  void add_index(size_t i) {
    std::string_view n = name(i);
    if (dirs_made) dir_of(n).add(static_cast<uint32_t>(i));
    if (named) by_name[std::string(n)] = i;
  }
  // Drops the indexes, made again from the entries when asked.
  void drop_indexes() {
    by_dir.clear();
    last_dir = nullptr;
    dirs_made = false;
    one_asked = false;
    by_name.clear();
    named = false;
    scanned = 0;
  }
  std::unordered_map<std::string, Positions>& dirs() {
    if (!dirs_made) {
      by_dir.clear();
      last_dir = nullptr;
      // A packed form's folder part ("a/b/") gives the folder as a name does.
      for (size_t i = 0; i < size(); i++)
        if (is_entry(i)) dir_of(packed ? packed->folder(i) : name(i)).add(uint32_t(i));
      dirs_made = true;
    }
    return by_dir;
  }
  std::unordered_map<std::string, size_t>& names() {
    if (!named) {
      by_name.reserve(size());
      for (size_t i = 0; i < size(); i++)
        if (is_entry(i)) by_name[std::string(name(i))] = i;
      named = true;
    }
    return by_name;
  }
  // The position of the last entry of name rel; SIZE_MAX when none.
  size_t find(const std::string& rel) {
    if (!named && scanned >= size()) names();
    if (named) {
      auto it = by_name.find(rel);
      return it == by_name.end() ? SIZE_MAX : it->second;
    }
    if (!dirs_made && !one_asked) {
      one_asked = true;
      if (packed) return packed->find_name(rel);
      for (size_t i = ls.entries.size(); i-- > 0;)
        if (ls.entries[i].name == rel) return i;
      return SIZE_MAX;
    }
    dirs();
    size_t slash = rel.rfind('/');
    auto here = by_dir.find(slash == std::string::npos ? std::string() : rel.substr(0, slash));
    if (here == by_dir.end()) return SIZE_MAX;
    scanned += here->second.count;
    size_t found = SIZE_MAX;
    here->second.each([&](size_t i) {
      if (name(i) == rel) found = i;
    });
    return found;
  }
  // The last entry of name rel, asked while this index holds nothing of
  // storage s: from the hooks' look-up table when they keep one of the
  // files as they stand (a command naming one element then reads no
  // whole state for it).  False when the table cannot answer.
  bool from_table(const std::string& s, const std::string& rel, LoadEntry* e, bool* found) {
    if (valid && stg == s) return false;
    const int held = hooks_table_entry_by_name(s, rel, e);
    if (held < 0) return false;
    *found = held == 1;
    return true;
  }
  // The shared form as entries of this index's own, indexed again.
  void own() {
    if (!packed) return;
    packed->copy_to(&ls);
    packed.reset();
    drop_indexes();
  }
  // The watch hold (os/watch.h) in which the files were last checked, and
  // this process's writes of them then: the rest of that hold takes the
  // state as checked (a build step asks about each of its names).
  // A hold's number is never another thread's (os/watch.h).
  uint64_t checked_hold = 0;
  uint64_t checked_writes = 0;
  int get(const std::string& s) {
    const uint64_t hold = os_watch_held();
    const uint64_t writes = load_write_count();
    if (hold && valid && stg == s && checked_hold == hold && checked_writes == writes) return 0;
    checked_hold = 0;
    int st = get_checked(s);
    if (st == 0) {
      checked_hold = hold;
      checked_writes = writes;
    }
    return st;
  }
  int get_checked(const std::string& s) {
    // A command that changes one element after another appends to
    // load_changes: only the new records are read and indexed.
    std::vector<LoadChangeRec> recs;
    if (valid && stg == s && load_changes_since(s, generation(), &files, &recs) == 0) {
      if (recs.empty()) return 0;
      own();
      // A removal moves the positions after it: the directory index is
      // then built again from the entries.
      bool removed = false;
      names();
      for (auto& r : recs) {
        LoadChangeDone done = load_change_apply_one(&ls, &by_name, r.change, std::move(r.entry));
        if (done == kChangeRemoved) removed = true;
        if (done == kChangeAppended && !removed) add_index(ls.entries.size() - 1);
      }
      if (removed) drop_indexes();
      return 0;
    }
    valid = false;
    drop_indexes();
    packed.reset();
    ls = LoadState{};
    LoadStateFiles shared_files;
    if (auto shared = shared_reading_form(s, &shared_files)) {
      packed = std::move(shared);
      files = shared_files;
    } else {
      int st = read_loads(s, &ls, &files);
      if (st != 0) return st;
    }
    stg = s;
    valid = true;
    return 0;
  }
};

// The statuses the calling thread's latest directory read took, by entry
// cookie, for a caller that would otherwise take each entry's again.
struct ReadStats {
  std::string dir;
  std::vector<std::pair<uint64_t, struct stat>> on_disk;  // by cookie
  uint64_t first = 0, last = 0;  // cookies the read returned: [first, last]
  bool any = false;
  size_t next = 0;  // where the status after the last one asked lies: asked in order, mostly
};

ReadStats& read_stats() {
  thread_local ReadStats r;
  return r;
}

DirIndex& dir_index() {
  // Never destroyed: freeing a large view's index at exit cost a short
  // command as much as building it.
  static DirIndex& d = *new DirIndex;
  return d;
}

// What one name of a copy area is.
struct NameInfo {
  // The copy area as found, shared and not copied (its texts are many and
  // a build asks about names many times a target); empty until found.
  std::shared_ptr<const CopyArea> area;
  const CopyArea& ca() const {
    static const CopyArea none;
    return area ? *area : none;
  }
  std::string rel, path;  // below the root; absolute
  const LoadEntry* load = nullptr;
  LoadEntry entry;  // *load when loaded
  bool on_disk = false;
  struct stat sb {};
};

uint32_t ftype_of(mode_t m) {
  if (S_ISREG(m)) return VIEW_FTYPE_REG;
  if (S_ISDIR(m)) return VIEW_FTYPE_DIR;
  if (S_ISLNK(m)) return VIEW_FTYPE_LNK;
  if (S_ISBLK(m)) return VIEW_FTYPE_BLK;
  if (S_ISCHR(m)) return VIEW_FTYPE_CHR;
  if (S_ISFIFO(m)) return VIEW_FTYPE_FIFO;
  return VIEW_FTYPE_NULL;
}

uint32_t kind_ftype(uint8_t kind) {
  return kind == 2 ? VIEW_FTYPE_DIR : kind == 3 ? VIEW_FTYPE_LNK : VIEW_FTYPE_REG;
}

// Looks a pathname up: 0 (loaded or on disk), 1003 outside copy areas,
// 1052 neither, 1083 a link loop, 1001 damaged storage.
int name_info(const char* pname, bool follow, NameInfo* ni) {
  if (!pname || !*pname) return fail(VIEW_ST_BAD_ARG, "no pathname");
  bool real_dir = false;
  ni->path = abs_pname(pname, &real_dir);
  // The name's own status serves the search for its copy area too, and is
  // what a followed one gives for all but a link (only a link is asked
  // again, for what it leads to).
  struct stat own;
  int rc = lstat(ni->path.c_str(), &own);
  int rc_errno = errno;
  const bool have_own = rc == 0;
  if (have_own && follow && S_ISLNK(own.st_mode)) {
    rc = stat(ni->path.c_str(), &ni->sb);
    rc_errno = errno;
  } else if (have_own) {
    ni->sb = own;
  }
  std::shared_ptr<const CopyArea> found;
  int st = find_copy_area_shared(ni->path, have_own ? &own : nullptr, &found, &ni->rel);
  if (st != 0) return st;
  ni->area = std::move(found);
  // A folder of its real name: the names of its entries are resolved from
  // it for the rest of a hold.
  if (have_own && real_dir && S_ISDIR(own.st_mode)) note_real_dir(ni->path);
  errno = rc_errno;
  if (rc != 0 && errno == ELOOP) return fail(VIEW_ST_LOOP, "\"" + ni->path + "\": link loop");
  if (rc != 0 && errno != ENOENT && errno != ENOTDIR)
    return fail(1001, "\"" + ni->path + "\": " + strerror(errno));
  ni->on_disk = rc == 0;
  {
    DirIndex& loads = dir_index();
    std::lock_guard<std::mutex> lock(loads.mu);
    bool in_table = false;
    if (!ni->rel.empty() && loads.from_table(ni->area->stg, ni->rel, &ni->entry, &in_table)) {
      if (in_table) ni->load = &ni->entry;
    } else {
      st = loads.get(ni->area->stg);
      if (st != 0) return st;
      const size_t found = ni->rel.empty() ? SIZE_MAX : loads.find(ni->rel);
      if (found != SIZE_MAX) {
        ni->entry = loads.entry(found);
        ni->load = &ni->entry;
      }
    }
  }
  if (!ni->on_disk && !ni->load)
    return fail(VIEW_ST_NO_FILE, "\"" + ni->path + "\" does not exist");
  return 0;
}

uint32_t load_flags(const NameInfo& ni) {
  if (!ni.load) return ni.rel.empty() ? 0 : VIEW_LF_PRIVATE;
  uint32_t f = VIEW_LF_LOADED;
  if (ni.load->flags & 1) f |= VIEW_LF_CHECKED_OUT;
  if (looks_hijacked(*ni.load, ni.path)) f |= VIEW_LF_HIJACKED;
  return f;
}

// The status of a path as the file system gives it comes from libviewstat,
// loaded from libview's folder by the first call that asks one: a command
// that never does (a registry command) maps one library fewer. The
// process's own definition comes first (a program linking libviewstat); a
// process that cannot load it ends with its message, as it would have when
// starting without the library.
os_dl_late viewstat_lib{"libviewstat.so", "libview"};

using xstat_fn = decltype(&view_get_xstat_vobextpn);

xstat_fn viewstat_entry(std::atomic<void*>& slot, const char* name) {
  if (void* fn = slot.load(std::memory_order_acquire)) return reinterpret_cast<xstat_fn>(fn);
  void* fn = os_dl_late_sym(nullptr, name);
  void* handle = fn ? nullptr : os_dl_late_open(viewstat_lib, &viewstat_lib);
  if (handle) fn = os_dl_late_sym(handle, name);
  if (!fn) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to load the library %s\n",
               handle
                   ? (std::string(viewstat_lib.file) + ": no entry point \"" + name + "\"").c_str()
                   : viewstat_lib.error.c_str());
    std::fflush(stdout);
    std::exit(1);
  }
  slot.store(fn, std::memory_order_release);
  return reinterpret_cast<xstat_fn>(fn);
}

// view_get_xstat_vobextpn, or view_lget_xstat_vobextpn when follow is not set.
int path_xstat(const char* pn, bool follow, view_vstat_t* v) {
  static std::atomic<void*> get{nullptr}, lget{nullptr};
  xstat_fn fn = follow ? viewstat_entry(get, "view_get_xstat_vobextpn")
                       : viewstat_entry(lget, "view_lget_xstat_vobextpn");
  return fn(pn, 1, v, nullptr, nullptr, nullptr, nullptr);
}

int xstat(const char* pn, bool follow, view_vstat_t* v, view_oid_t* vob, view_oid_t* view_uuid,
          uint32_t* further, view_oid_t* replica) {
  for (view_oid_t* o : {vob, view_uuid, replica})
    if (o) memset(o, 0, sizeof *o);
  if (further) *further = 0;
  if (!pn) return VIEW_ST_BAD_ARG;
  NameInfo ni;
  int st = name_info(pn, follow, &ni);
  if (st == VIEW_ST_NOT_IN_VIEW) {
    struct stat sb;
    if ((follow ? stat(pn, &sb) : lstat(pn, &sb)) != 0 && errno == ELOOP)
      return fail(VIEW_ST_LOOP, std::string("\"") + pn + "\": link loop");
    return path_xstat(pn, follow, v);
  }
  if (st != 0) return st;
  // A loaded name missing from the disk has no status to give.
  if (!ni.on_disk) return fail(VIEW_ST_NO_FILE, "\"" + ni.path + "\" is loaded but missing");
  st = path_xstat(ni.path.c_str(), follow, v);
  if (st != 0) return st;
  if (view_uuid) memcpy(view_uuid->bytes, ni.ca().ident.uuid.bytes, 16);
  if (!v) return 0;
  if (ni.load) {
    v->mtype = ver_mtype(ni.load->kind);
    memcpy(v->obj_oid, ni.load->ver.bytes, 16);
    memcpy(v->elem_oid, ni.load->elem.bytes, 16);
    if (replica) memcpy(replica->bytes, ni.load->replica.bytes, 16);
    if (vob) memcpy(vob->bytes, ni.load->replica.bytes, 16);
  } else if (!ni.rel.empty()) {
    v->mtype = 19;
    // A file the view's object table holds as it is (a derived object a
    // build made or winked in) is that object.
    tbs_oid_t o{};
    uint32_t mt = 0;
    if (S_ISREG(ni.sb.st_mode) && view_get_oids(ni.path.c_str(), 0, &o, nullptr, &mt) == 0 && mt &&
        !tbs_oid_is_null(&o)) {
      v->mtype = mt;
      memcpy(v->obj_oid, o.bytes, 16);
    }
  }
  return 0;
}

int lookup(const char* pname, bool follow, bool private_ok, NameInfo* ni, tbs_uuid_t* replica,
           uint32_t* ftype, tbs_oid_t* obj_oid, uint32_t* flags, uint32_t* mtype,
           tbs_oid_t* elem_oid, tbs_oid_t* ver_oid, uint32_t* rule, size_t size, char* buf) {
  if (replica) *replica = tbs_uuid_t{};
  for (tbs_oid_t* o : {obj_oid, elem_oid, ver_oid})
    if (o) *o = tbs_oid_t{};
  for (uint32_t* u : {ftype, flags, mtype}) {
    if (u) *u = 0;
  }
  if (rule) *rule = 0xFFFFFFFFu;
  if (buf && size) buf[0] = '\0';
  int st = name_info(pname, follow, ni);
  if (st != 0) return st;
  if (!ni->load && !private_ok) return fail(VIEW_ST_NO_FILE, "\"" + ni->path + "\" is not loaded");
  if (ftype) *ftype = ni->on_disk ? ftype_of(ni->sb.st_mode) : kind_ftype(ni->load->kind);
  if (flags) *flags = load_flags(*ni);
  if (ni->load) {
    if (replica) *replica = ni->load->replica;
    if (obj_oid) *obj_oid = ni->load->ver;
    if (elem_oid) *elem_oid = ni->load->elem;
    if (ver_oid) *ver_oid = ni->load->ver;
    if (mtype) *mtype = ver_mtype(ni->load->kind);
    if (rule) *rule = ni->load->rule;
  } else if (mtype) {
    *mtype = ni->rel.empty() ? 0 : 19;
  }
  if (buf && size) {
    if (ni->rel.size() >= size) return fail(VIEW_ST_TOO_SMALL, "buffer too small");
    memcpy(buf, ni->rel.c_str(), ni->rel.size() + 1);
  }
  return 0;
}

}  // namespace

// Reads an included config-spec file: a plain file of at most the spec's
// own bound.
int read_include(const std::string& pname, std::string* text, std::string* err) {
  // Non-blocking, so that a FIFO named by a spec cannot hang the reader.
  int fd = open(pname.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    int e = errno;
    *err = pname + ": " + strerror(e);
    return e == ENOENT ? 1002 : 1001;
  }
  struct stat sb;
  if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
    close(fd);
    *err = pname + ": not a plain file";
    return 1001;
  }
  int rc = os_read_all(fd, *text, kCspecMaxText);
  close(fd);
  if (rc != 0) *err = pname + ": cannot be read";
  return rc == 0 ? 0 : 1001;
}

}  // namespace view

using namespace view;

struct view_cltxt {
  std::string pname;
};

extern "C" {

int view_get_xstat(const char* pn, int, view_vstat_t* v, view_oid_t* vob, view_oid_t* view_uuid,
                   uint32_t* further, view_oid_t* replica) {
  return xstat(pn, true, v, vob, view_uuid, further, replica);
}

int view_lget_xstat(const char* pn, int, view_vstat_t* v, view_oid_t* vob, view_oid_t* view_uuid,
                    uint32_t* further, view_oid_t* replica) {
  return xstat(pn, false, v, vob, view_uuid, further, replica);
}

int view_lget_xstat_credmap(const char* pn, int cs, view_vstat_t* v, view_oid_t* vob,
                            view_oid_t* view_uuid, uint32_t* further, view_oid_t* replica) {
  // Owners are this host's numeric identities: there is nothing to map.
  return view_lget_xstat(pn, cs, v, vob, view_uuid, further, replica);
}

int ws_lookup_pn(ws_handle_t* ws, const char* pname, int follow, int private_ok,
                 tbs_uuid_t* replica, uint32_t* ftype, tbs_oid_t* obj_oid, uint32_t* flags,
                 uint32_t* mtype, tbs_oid_t* elem_oid, tbs_oid_t* ver_oid, uint32_t* rule,
                 size_t size, char* buf) {
  if (!ws || !pname) return VIEW_ST_BAD_ARG;
  NameInfo ni;
  int st = lookup(pname, follow != 0, private_ok != 0, &ni, replica, ftype, obj_oid, flags, mtype,
                  elem_oid, ver_oid, rule, size, buf);
  if (st == 0 && ni.ca().root != ws->root)
    return fail(VIEW_ST_NOT_IN_VIEW, "\"" + ni.path + "\" lies in another copy area");
  return st;
}

int view_ws_lookup_pn(const char* pname, int, int private_ok, int follow, tbs_uuid_t* replica,
                      tbs_oid_t* obj_oid, tbs_oid_t* elem_oid, uint32_t* mtype, uint32_t* ftype,
                      uint32_t* flags, tbs_oid_t* ver_oid, uint32_t* rule, tbs_uuid_t* view_uuid,
                      size_t size, char* buf) {
  if (view_uuid) *view_uuid = tbs_uuid_t{};
  NameInfo ni;
  int st = lookup(pname, follow != 0, private_ok != 0, &ni, replica, ftype, obj_oid, flags, mtype,
                  elem_oid, ver_oid, rule, size, buf);
  if (st == 0 && view_uuid) *view_uuid = ni.ca().ident.uuid;
  return st;
}

int view_get_fhandle(const char* pname, int follow, view_fhandle_t* fh) {
  if (!fh) return VIEW_ST_BAD_ARG;
  memset(fh, 0, sizeof *fh);
  NameInfo ni;
  int st = name_info(pname, follow != 0, &ni);
  if (st != 0) return st;
  if (ni.path.size() >= sizeof fh->pname) return fail(VIEW_ST_TOO_SMALL, "pathname too long");
  fh->view = ni.ca().ident.uuid;
  if (ni.load) fh->elem = ni.load->elem;
  fh->ino = ni.on_disk ? static_cast<uint64_t>(ni.sb.st_ino) : 0;
  fh->ftype = ni.on_disk ? ftype_of(ni.sb.st_mode) : kind_ftype(ni.load->kind);
  memcpy(fh->pname, ni.path.c_str(), ni.path.size() + 1);
  return 0;
}

int view_lookup_ext(view_handle_t* handle, const view_fhandle_t* dir, const char* leaf,
                    view_fhandle_t* out, struct view_vstat* vstat, uint32_t* attrs,
                    uint32_t* rule) {
  if (out) memset(out, 0, sizeof *out);
  if (attrs) *attrs = 0;
  if (rule) *rule = 0xFFFFFFFFu;
  if (!handle || !dir || !leaf || !*leaf || strchr(leaf, '/') || strcmp(leaf, "..") == 0 ||
      !memchr(dir->pname, '\0', sizeof dir->pname))
    return fail(VIEW_ST_BAD_ARG, "bad directory handle or leaf");
  if (!tbs_uuid_eq(&dir->view, &handle->ident.uuid))
    return fail(VIEW_ST_BAD_ARG, "the directory belongs to another view");
  std::string path =
      strcmp(leaf, ".") == 0 ? std::string(dir->pname) : std::string(dir->pname) + "/" + leaf;
  NameInfo ni;
  uint32_t f = 0, r = 0;
  int st = lookup(path.c_str(), false, true, &ni, nullptr, nullptr, nullptr, &f, nullptr, nullptr,
                  nullptr, &r, 0, nullptr);
  if (st != 0) return st;
  if (attrs) *attrs = f;
  if (rule) *rule = r;
  if (out) {
    st = view_get_fhandle(path.c_str(), 0, out);
    if (st == VIEW_ST_NO_FILE && ni.load) {  // loaded but missing: the handle names it still
      out->view = ni.ca().ident.uuid;
      out->elem = ni.load->elem;
      out->ftype = kind_ftype(ni.load->kind);
      snprintf(out->pname, sizeof out->pname, "%s", ni.path.c_str());
      st = 0;
    }
    if (st != 0) return st;
  }
  if (vstat) {
    memset(vstat, 0, sizeof *vstat);
    if (ni.on_disk)
      st = view_lget_xstat(path.c_str(), 1, vstat, nullptr, nullptr, nullptr, nullptr);
  }
  return st;
}

int view_spec_rule_format(view_handle_t* handle, uint32_t rule, int, int, size_t size, char* buf) {
  if (buf && size) buf[0] = '\0';
  if (!handle || !buf || !size) return VIEW_ST_BAD_ARG;
  std::string text, err;
  int st = stg_read_text(handle->stg, "config_spec", &text, &err);
  if (st == 1002) return fail(VIEW_ST_NO_ENTRY, "the view has no config spec");
  if (st != 0) return fail(st, err);
  ConfigSpec cs;
  st = cspec_compile(text, read_include, &cs, &err);
  if (st != 0) return fail(1001, handle->stg + "/config_spec: " + err);
  if (rule >= cs.rules.size()) return fail(VIEW_ST_NO_ENTRY, "no such rule");
  const std::string& t = cs.rules[rule].text;
  if (t.size() >= size) return fail(VIEW_ST_TOO_SMALL, "buffer too small");
  memcpy(buf, t.c_str(), t.size() + 1);
  return 0;
}

int view_resolve_nshareable_do(const char*, int, size_t size, char* rec_pname, void*, void*) {
  // Builds in snapshot views make no derived objects.
  if (rec_pname && size) rec_pname[0] = '\0';
  return VIEW_ST_NO_ENTRY;
}

// The cleartext of a version named by its extended name ("f.c@@/main/3"),
// loaded or not: the repository resolves the name from the copy area.
int extended_cltxt(const char* pname, view_cltxt_t** cltxt) {
  // The repository's object kinds (its own numbering, not the xstat one).
  constexpr vob_mtype_t kDirElem = 2, kDirVersion = 3, kFileVersion = 8;
  vob_vob_h_t_struct* v = nullptr;
  uint32_t dbid = 0;
  vob_mtype_t kind = 0;
  int st = vob_resolve_l_vob_obj(pname, 0, &v, &dbid);
  if (st == 0) st = vob_obj_get_mtype(v, dbid, &kind);
  if (st != 0) return fail(VIEW_ST_NO_FILE, std::string("\"") + pname + "\" names no version");
  if (kind == kDirVersion || kind == kDirElem)
    return fail(VIEW_ST_IS_DIR, std::string("\"") + pname + "\" is a directory");
  if (kind != kFileVersion)
    return fail(VIEW_ST_NO_FILE, std::string("\"") + pname + "\" is not a version");
  char data[4096];
  st = vob_ver_get_data_pname(v, dbid, sizeof data, data);
  if (st == 1002) return fail(VIEW_ST_NO_FILE, std::string("\"") + pname + "\" holds no data");
  if (st != 0) return fail(st, "the repository could not give the version's data");
  *cltxt = new view_cltxt{data};
  return 0;
}

int view_cltxt_get_handle(const char* pname, view_cltxt_t** cltxt) {
  if (!cltxt) return VIEW_ST_BAD_ARG;
  *cltxt = nullptr;
  if (pname && strstr(pname, "@@")) return extended_cltxt(pname, cltxt);
  NameInfo ni;
  int st = name_info(pname, true, &ni);
  if (st == VIEW_ST_NOT_IN_VIEW) return fail(VIEW_ST_NO_FILE, view_last_error());
  if (st != 0) return st;
  bool is_dir = ni.load ? ni.load->kind == 2 : ni.on_disk && S_ISDIR(ni.sb.st_mode);
  if (is_dir) return fail(VIEW_ST_IS_DIR, "\"" + ni.path + "\" is a directory");
  if (!ni.load) return fail(VIEW_ST_NO_FILE, "\"" + ni.path + "\" is not a loaded version");
  vob_vob_h_t_struct* v = nullptr;
  uint32_t dbid = 0;
  char data[4096];
  st = vob_ob_register_replica(&ni.load->replica, tbs_oid_t{}, "", "", 0, &v);
  if (st == 0) st = vob_obj_oid_to_dbid(v, &ni.load->ver, &dbid);
  if (st == 0) st = vob_ver_get_data_pname(v, dbid, sizeof data, data);
  if (st == 1002) return fail(VIEW_ST_NO_FILE, "the loaded version of \"" + ni.path + "\" is gone");
  if (st != 0) return fail(st, "the repository could not give the version's data");
  *cltxt = new view_cltxt{data};
  return 0;
}

int view_cltxt_get_pname(view_cltxt_t* cltxt, size_t size, char* buf) {
  if (buf && size) buf[0] = '\0';
  if (!cltxt || !buf) return VIEW_ST_BAD_ARG;
  if (cltxt->pname.size() >= size) return VIEW_ST_TOO_SMALL;
  memcpy(buf, cltxt->pname.c_str(), cltxt->pname.size() + 1);
  return 0;
}

void view_cltxt_free_handle(view_cltxt_t* cltxt) {
  delete cltxt;
}

int view_inval_view(const char* tag, int) {
  // Nothing is cached between calls; the tag must still name a view.
  view_handle_t* h = nullptr;
  int st = open_by_tag(tag, &h);
  delete h;
  return st == VIEW_ST_NO_ENTRY ? fail(VIEW_ST_NO_FILE, view_last_error()) : st;
}

namespace {

// The first eight bytes of a name as a number that orders as the names
// do: the bytes as unsigned, a missing one (a shorter name) below any
// (a name holds no NUL).
uint64_t leaf_head(std::string_view n) {
  uint64_t v = 0;
  if (n.size() >= 8)
    v = os_le64(n.data());
  else
    for (size_t i = 0; i < n.size(); i++)
      v |= uint64_t(static_cast<unsigned char>(n[i])) << (8 * i);
  return __builtin_bswap64(v);
}

}  // namespace

int view_readdir_ext(view_handle_t* handle, const view_fhandle_t* dir, uint64_t cookie,
                     const char* name, int mode, size_t bufsize, uint64_t* next_cookie,
                     size_t* nbytes, int* eof, void* buf) {
  if (next_cookie) *next_cookie = cookie;
  if (nbytes) *nbytes = 0;
  if (eof) *eof = 0;
  if (!handle || !dir || !next_cookie || !nbytes || !eof || !buf ||
      !memchr(dir->pname, '\0', sizeof dir->pname))
    return fail(VIEW_ST_BAD_ARG, "bad directory read");
  if (!tbs_uuid_eq(&dir->view, &handle->ident.uuid))
    return fail(VIEW_ST_BAD_ARG, "the directory belongs to another view");
  CopyArea ca;
  std::string rel;
  int st = find_copy_area(dir->pname, &ca, &rel);
  if (st != 0) return st;
  DirIndex& loads = dir_index();
  const std::string want = mode == VIEW_READDIR_ONE && name ? name : "";
  const std::string prefix = rel.empty() ? "" : rel + "/";
  // Loaded names of this directory and the view-private ones on disk, in
  // name order, the first of each name kept (a loaded one before the file
  // of that name).  Each name is a view of a string ending where it does
  // (a loaded entry's name, or one read from the disk), so that sorting
  // moves no text.
  // Each also keeps its first eight bytes as one number in name order, so
  // that most comparisons (a folder's names share their first letters)
  // take no byte compare.
  struct Named {
    std::string_view leaf;
    const LoadEntry* load;
    uint64_t head = leaf_head(leaf);
  };
  auto by_leaf = [](const Named& x, const Named& y) {
    return x.head != y.head ? x.head < y.head : x.leaf < y.leaf;
  };
  std::vector<Named> loaded;
  // This directory's entries but their names, and their names (each ended
  // by a NUL), copied out of the index so that the statuses below are taken
  // unlocked: readers of several directories then wait only for the copying.
  std::vector<LoadEntry> here_entries;
  std::string here_names;
  std::vector<size_t> name_ends;
  {
    std::lock_guard<std::mutex> lock(loads.mu);
    st = loads.get(ca.stg);
    if (st != 0) return st;
    auto here = loads.dirs().find(rel);
    if (here != loads.by_dir.end()) {
      here_entries.reserve(here->second.count);
      name_ends.reserve(here->second.count);
      here->second.each([&](size_t i) {
        const std::string_view n = loads.rest(i, prefix.size());
        if (!n.empty()) {
          loads.fixed(i, &here_entries.emplace_back());
          here_names.append(n);
          name_ends.push_back(here_names.size());
          here_names.push_back('\0');  // each ends as a status call wants
        }
      });
    }
  }
  loaded.reserve(here_entries.size());
  for (size_t k = 0, from = 0; k < here_entries.size(); from = name_ends[k++] + 1)
    loaded.push_back(
        {std::string_view(here_names).substr(from, name_ends[k] - from), &here_entries[k]});
  if (!std::is_sorted(loaded.begin(), loaded.end(), by_leaf))
    std::stable_sort(loaded.begin(), loaded.end(), by_leaf);
  // Kept open while the entries are read: each status is then taken
  // relative to the folder instead of walking its whole pathname again.
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir->pname), closedir);
  std::vector<std::string> disk_names;
  if (d) {
    while (struct dirent* de = readdir(d.get())) {
      if (!strcmp(de->d_name, ".") || !strcmp(de->d_name, "..")) continue;
      if (rel.empty() && !strcmp(de->d_name, kRootMarker)) continue;
      disk_names.emplace_back(de->d_name);
    }
  } else if (errno != ENOENT) {
    return fail(1001, std::string("\"") + dir->pname + "\": " + strerror(errno));
  }
  std::vector<Named> on_disk;
  on_disk.reserve(disk_names.size());
  for (const std::string& n : disk_names) on_disk.push_back({n, nullptr});
  std::sort(on_disk.begin(), on_disk.end(), by_leaf);
  std::vector<Named> names;
  names.reserve(loaded.size() + on_disk.size());
  std::merge(loaded.begin(), loaded.end(), on_disk.begin(), on_disk.end(),
             std::back_inserter(names), by_leaf);
  names.erase(std::unique(names.begin(), names.end(),
                          [](const Named& x, const Named& y) { return x.leaf == y.leaf; }),
              names.end());
  const int dfd = d ? dirfd(d.get()) : -1;
  if (!want.empty()) {
    auto it = std::lower_bound(names.begin(), names.end(), std::string_view(want),
                               [](const Named& x, std::string_view w) { return x.leaf < w; });
    std::vector<Named> one;
    if (it != names.end() && it->leaf == want) one.push_back(*it);
    names.swap(one);
  }
  uint8_t* out = static_cast<uint8_t*>(buf);
  size_t used = 0;
  uint64_t index = 0;
  ReadStats& taken = read_stats();
  taken.dir = dir->pname;
  taken.on_disk.clear();
  taken.any = false;
  taken.next = 0;
  // Private files the view's object table holds are entered as the
  // derived objects it gives them (kind and identity), the table read once.
  std::vector<HeldObj> held;
  std::vector<uint8_t*> held_at;
  auto mark_held = [&] {
    obj_held(ca.stg, &held);
    for (size_t i = 0; i < held.size(); i++)
      if (held[i].mtype) {
        memcpy(held_at[i] + 16, held[i].oid.bytes, 16);
        os_put_le32(held_at[i] + 32, held[i].mtype);
      }
  };
  for (const auto& [leaf, load, head] : names) {
    if (index++ < cookie) continue;
    if (leaf.size() > 0xFFFF) continue;
    size_t rsize = (leaf.size() + 62) & ~size_t(3);
    if (used + rsize > bufsize) {
      if (used == 0) return fail(VIEW_ST_TOO_SMALL, "a directory entry does not fit the buffer");
      mark_held();
      *nbytes = used;
      return 0;
    }
    uint8_t* r = out + used;
    memset(r, 0, rsize);
    // A folder that is not there holds nothing on disk.
    struct stat sb;
    bool present = dfd >= 0 && fstatat(dfd, leaf.data(), &sb, AT_SYMLINK_NOFOLLOW) == 0;
    if (present) taken.on_disk.emplace_back(index, sb);
    if (!taken.any) taken.first = index;
    taken.any = true;
    taken.last = index;
    uint32_t flags = VIEW_LF_PRIVATE;
    if (load) {
      flags = VIEW_LF_LOADED;
      if (load->flags & 1) flags |= VIEW_LF_CHECKED_OUT;
      if (present && looks_hijacked(*load, sb)) flags |= VIEW_LF_HIJACKED;
    }
    os_put_le64(r, index);
    os_put_le32(r + 8, flags);
    os_put_le32(r + 12, load ? load->rule : 0xFFFFFFFFu);
    if (load) memcpy(r + 16, load->elem.bytes, 16);
    os_put_le32(r + 32, load ? elem_mtype(load->kind) : 19);
    if (load) memcpy(r + 36, load->ver.bytes, 16);
    os_put_le32(r + 52, present ? static_cast<uint32_t>(sb.st_ino) : 0);
    os_put_le16(r + 56, static_cast<uint16_t>(leaf.size()));
    memcpy(r + 58, leaf.data(), leaf.size());
    if (!load && present && S_ISREG(sb.st_mode)) {
      held.push_back({static_cast<uint64_t>(sb.st_dev),
                      static_cast<uint64_t>(sb.st_ino),
                      static_cast<uint64_t>(sb.st_size),
                      static_cast<int64_t>(sb.st_mtim.tv_sec) * 1000000000 + sb.st_mtim.tv_nsec,
                      {},
                      0});
      held_at.push_back(r);
    }
    used += rsize;
    *next_cookie = index;
  }
  mark_held();
  *nbytes = used;
  *eof = 1;
  return 0;
}

int view_readdir_entry_stat(const view_fhandle_t* dir, uint64_t cookie, struct stat* sb) {
  if (!dir || !sb) return -1;
  ReadStats& taken = read_stats();
  // The read's directory and its NUL against dir's name, in one pass (the
  // read's name is shorter than the field, so dir's name ends inside it).
  if (!taken.any || taken.dir.size() >= sizeof dir->pname ||
      memcmp(taken.dir.c_str(), dir->pname, taken.dir.size() + 1) != 0 || cookie < taken.first ||
      cookie > taken.last)
    return -1;
  if (taken.next < taken.on_disk.size() && taken.on_disk[taken.next].first == cookie) {
    *sb = taken.on_disk[taken.next++].second;
    return 0;
  }
  auto it = std::lower_bound(
      taken.on_disk.begin(), taken.on_disk.end(), cookie,
      [](const std::pair<uint64_t, struct stat>& x, uint64_t c) { return x.first < c; });
  if (it == taken.on_disk.end() || it->first != cookie) return 1;
  *sb = it->second;
  taken.next = static_cast<size_t>(it - taken.on_disk.begin()) + 1;
  return 0;
}

int view_get_fhandle_below(const view_fhandle_t* dir, const char* leaf, uint32_t mode, uint64_t ino,
                           const tbs_oid_t* elem, view_fhandle_t* fh) {
  if (!dir || !fh || !leaf || !*leaf || strchr(leaf, '/') || strcmp(leaf, ".") == 0 ||
      strcmp(leaf, "..") == 0 || !memchr(dir->pname, '\0', sizeof dir->pname))
    return fail(VIEW_ST_BAD_ARG, "bad directory handle or leaf");
  memset(fh, 0, sizeof *fh);
  const std::string path =
      strcmp(dir->pname, "/") == 0 ? std::string("/") + leaf : std::string(dir->pname) + "/" + leaf;
  // A link (followed) or anything but a folder is looked up whole.
  if (!S_ISDIR(mode)) return view_get_fhandle(path.c_str(), 1, fh);
  bool real_dir = false;
  const std::string abs = abs_pname(path.c_str(), &real_dir);
  // A directory named through a link resolves its folders' names anew.
  if (abs != path) return view_get_fhandle(path.c_str(), 1, fh);
  if (abs.size() >= sizeof fh->pname) return fail(VIEW_ST_TOO_SMALL, "pathname too long");
  struct stat own {};
  own.st_mode = mode;
  own.st_ino = static_cast<ino_t>(ino);
  std::shared_ptr<const CopyArea> area;
  std::string rel;
  int st = find_copy_area_shared(abs, &own, &area, &rel);
  if (st != 0) return st;
  // A folder that roots a copy area of its own is looked up as one.
  if (rel.empty() || !tbs_uuid_eq(&area->ident.uuid, &dir->view))
    return view_get_fhandle(path.c_str(), 1, fh);
  if (real_dir) note_real_dir(abs);
  fh->view = area->ident.uuid;
  if (elem) fh->elem = *elem;
  fh->ino = ino;
  fh->ftype = VIEW_FTYPE_DIR;
  memcpy(fh->pname, abs.c_str(), abs.size() + 1);
  return 0;
}

}  // extern "C"
