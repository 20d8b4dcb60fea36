// cmd_findmerge.cpp - findmerge: the search for elements whose selected
// version lacks the changes of another version, and the actions on each
// candidate (print, run a command, check out, merge).
//
// The log is a list of runnable commands, one a candidate: pathnames and
// comments are single-quoted there, so running the log through a shell
// never runs anything a name or comment holds.  -exec and -ok run through
// /bin/sh -c (running the user's command line is the job); graphical merges
// are started by cmd_xmerge, which uses an argument vector.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "cmd/cmd_check.h"
#include "cmd/cmd_elem_args.h"
#include "cmd/cmd_find.h"
#include "cmd/cmd_findmerge.h"
#include "cmd/cmd_utl.h"
#include "cmd_check_int.h"
#include "cmd_frame_int.h"
#include "cmd_merge_int.h"
#include "cmd_utl_int.h"
#include "cmd_viewcmd_int.h"
#include "ks/imsg.h"
#include "os/file.h"
#include "tbs/vpath.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace {

constexpr int kFailed = CMD_ST_FAIL;
constexpr size_t kPname = 1024;
constexpr size_t kTag = 1024;

enum {
  MSG_CO_FAILED = 4,
  MSG_SKIPPING = 135,
  MSG_BAD_KIND = 260,
  MSG_CO_COMMENT_EACH = 263,
  MSG_NEEDS_MERGE = 467,
  MSG_SHORT = 468,
  MSG_NOT_CKOUT = 469,
  MSG_NO_VERSION = 470,
  MSG_NO_VER_IN_VIEW = 471,
  MSG_NOT_VISIBLE_IN = 472,
  MSG_SAME = 474,
  MSG_BASE_TO_FROM = 475,
  MSG_DESCENDED = 476,
  MSG_ALREADY = 477,
  MSG_CHECKIN = 479,
  MSG_SEEN = 480,
  MSG_NOT_IN_TO_VIEW = 481,
  MSG_FROM_CKOUT = 482,
  MSG_AUTOMATIC = 483,
  MSG_NO_BASE = 484,
  MSG_FROM_ZERO = 485,
  MSG_SAME_CONTENTS = 486,
  MSG_NZERO = 487,
  MSG_NBACK = 489,
  MSG_BACKWARDS = 490,
  MSG_PNAME_NOT_SEL = 531,
  MSG_LOG_WRITTEN = 542,
  MSG_CO_COMMENT_ONCE = 568,
  MSG_NOT_SELECTED = 636,
  MSG_DEPTH_MERGES = 645,
  MSG_UNABLE_ALL = 646,
  MSG_DIR_NOT_DONE = 647,
  MSG_OTHER_CKOUT = 648,
  MSG_LOG_NAME = 795,
  MSG_ARROW_ONLY = 890,
  MSG_NO_FROM = 901,
  MSG_BY_USER = 1367,
  MSG_USER_ARROW = 1376,
  MSG_NO_BRTYPE = 1409,
  MSG_HIJACKED = 1095,
  MSG_NEVER = 1495,
  MSG_BASE_INVISIBLE_LOG = 1601,
  MSG_BAD_BASE = 1606,
  MSG_BASE_INVISIBLE = 1608,
  MSG_SELECT_BASE_LOG = 1609,
  MSG_COPY = 1788,
  MSG_NO_CSET = 896,
  MSG_CSET_SKIPPED = 1922,
};

enum { MT_NEVER = 2, MT_COPY = 3, MT_USER = 1 };

bool tracing() {
  return imsg_get_desired_verbosity() >= 2 && imsg_should_trace("cmd_findmerge", 2);
}

std::string strip_ext(const char* p) {
  std::string s = p ? p : "";
  size_t m = s.find(TBS_VER_EXT_MARK);
  if (m != std::string::npos) s.resize(m);
  return s;
}

std::string idstr(vob_vob_h_t_struct* h, uint32_t ver) {
  char buf[kPname] = "";
  if (vob_ver_get_idstr(h, ver, sizeof buf, buf) != 0) return "";
  return buf;
}

bool same_file_bytes(const std::string& a, const std::string& b) {
  // Regular files of different sizes differ without being opened (one
  // that cannot be looked at cannot be opened either).
  struct stat sa, sb;
  if (stat(a.c_str(), &sa) != 0 || stat(b.c_str(), &sb) != 0) return false;
  if (S_ISREG(sa.st_mode) && S_ISREG(sb.st_mode) && sa.st_size != sb.st_size) return false;
  int fa = open(a.c_str(), O_RDONLY | O_CLOEXEC);
  if (fa < 0) return false;
  int fb = open(b.c_str(), O_RDONLY | O_CLOEXEC);
  if (fb < 0) {
    close(fa);
    return false;
  }
  std::string ba, bb;
  const bool same = os_read_all(fa, ba) == 0 && os_read_all(fb, bb) == 0 && ba == bb;
  close(fa);
  close(fb);
  return same;
}

// A directory version's entries as (name, object) pairs.
std::set<std::pair<std::string, uint32_t>> dir_entries(vob_vob_h_t_struct* h, uint32_t dirver) {
  std::set<std::pair<std::string, uint32_t>> out;
  stg_area_t area = stg_create_area(4096);
  vob_cursor_h_t_struct* c = nullptr;
  char* names[64];
  uint32_t objs[64];
  for (;;) {
    int n = 0;
    if (vob_nsdir_next_entries(h, dirver, &c, 64, area, names, objs, &n) != 0 || n == 0) break;
    for (int i = 0; i < n; ++i) out.emplace(names[i], objs[i]);
  }
  if (c) vob_ob_cursor_close(h, &c);
  stg_free_area(area);
  return out;
}

// ---- shared with the method-aware entry points ----

// One word of a log line, single-quoted; a word that would read as an
// option is given as "./word" (only pathnames can start with "-" there).
std::string cmd__fm_shell_quote(const std::string& s, bool path = false) {
  std::string out = path && !s.empty() && s[0] == '-' ? "'./" : "'";
  for (char c : s) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// The contents of two versions (a checked-out one read from file when
// given) compare equal: directory listings or file bytes.
bool cmd__fm_same_contents(vob_vob_h_t_struct* h, uint32_t a, const char* a_file, uint32_t b,
                           const char* b_file, bool dir) {
  if (dir) return dir_entries(h, a) == dir_entries(h, b);
  char pa[kPname] = "", pb[kPname] = "";
  if (a_file && *a_file)
    snprintf(pa, sizeof pa, "%s", a_file);
  else if (vob_ver_get_data_pname(h, a, sizeof pa, pa) != 0)
    return false;
  if (b_file && *b_file)
    snprintf(pb, sizeof pb, "%s", b_file);
  else if (vob_ver_get_data_pname(h, b, sizeof pb, pb) != 0)
    return false;
  return same_file_bytes(pa, pb);
}

struct Candidate {
  std::string pname;       // plain pathname in the current view
  std::string from_pname;  // the from-version's pathname (extended unless a checkout)
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t elem = 0, to = 0, from = 0, base = 0;
  vob_mtype_t kind = 0;
  bool to_co = false;
  // The walk's resolution of pname wrote this element pathname (named), or
  // wrote none; unknown when the candidate came from elsewhere.
  bool resolved = false, named = false;
  std::string resolved_pname, resolved_tag;
  // Two checked-in versions the decision found to differ (their data never
  // changes): the merge need not compare them again.
  uint32_t differ_a = 0, differ_b = 0;
  // vob_ver_find_anc_ver(from, lca_to) gave lca (zero when not searched).
  uint32_t lca_to = 0, lca = 0;
  // Version ids and the merge type read for this candidate: nothing is
  // written between the decision and the actions that ask for them again.
  std::vector<std::pair<uint32_t, std::string>> ids;
  int mt = -1;
  // The element's type and its stored merge type behind mt (eltype 0 when
  // they could not be read).
  uint32_t eltype = 0;
  int stored_mt = 0;
  // Whether the from-version is a checkout: 1 or 0 once read, -1 before.  A
  // checkout of the to-version (another version) leaves it as it was.
  int from_co = -1;
  // The cleartexts the decision found (from-version, base), for a checkout
  // and merge that wait for the batch's end and keep versions of their own.
  std::shared_ptr<vob_ver_kept_t> kept_paths;
};

// What act decided and did for one candidate so far.  A merge whose
// checkout waits for the batch's end (deferred) goes on from its action
// once the batch's checkouts are written (co_done: its checkout made, with
// co_status).
struct Acting {
  bool started = false, defer = false, co_done = false;
  int co_status = 0;
  int next = 0;  // the action to go on with
  std::string tid, fid, bid, xpn;
  bool has_merge = false, has_gmerge = false, arrow_only = false, trivial = false;
  int mt = 0;
  long held_arrow = -1;
  bool line_done = false, merged = false, wanted = false, failed = false, handled = false;
  bool auto_done = false;  // the automatic-first pair has run
  size_t said_from = 0;    // its first message held by the batch
};

// The versions one candidate's decision and merge read are kept meanwhile.
struct ver_keep {
  ver_keep() { vob_ver_keep_begin(); }
  ~ver_keep() { vob_ver_keep_end(); }
  ver_keep(const ver_keep&) = delete;
  ver_keep& operator=(const ver_keep&) = delete;
};

bool from_checked_out(Candidate& c) {
  if (c.from_co < 0) {
    int co = 0;
    vob_ver_is_checked_out(c.vob, c.from, &co);
    c.from_co = co != 0;
  }
  return c.from_co != 0;
}

std::string idstr(Candidate& c, uint32_t ver) {
  for (const auto& [v, id] : c.ids)
    if (v == ver) return id;
  return c.ids.emplace_back(ver, idstr(c.vob, ver)).second;
}

struct Run {
  cmd_findmerge_args_t* a = nullptr;
  FILE* log = nullptr;
  std::string log_name;
  bool made_up = false;
  bool error = false;
  int turbo = 100;
  std::string view_tag;
  // directory elements visited: (repository, element); value 1 needs
  // merge, 2 merged
  std::unordered_set<uint64_t> seen;
  std::unordered_set<uint32_t> branch_elems;
  bool use_branch_table = false;
  // The fast path's list also names elements that the walk of a listed
  // directory reached first: each is decided once.
  bool fast = false;
  std::unordered_set<uint64_t> decided;
  bool dir_needed = false, dir_not_done = false;
  bool comment_asked = false;
  std::string comment;  // the checkout comment taken from a prompt
  std::string log_comment;
  // A run that only merges files takes them in batches (cmd__merge_batch_begin):
  // the arrows, messages and log lines of a batch are held until its arrows
  // are written, so a candidate whose arrow was not recorded still gets the
  // log line and the status of a failed merge.
  struct held_line {
    std::string text, unmerged;  // unmerged: the line when arrow is lost
    long arrow = -1;             // its place among the batch's arrows
  };
  bool may_batch = false;
  bool batch_open = false;
  int batch_merges = 0;  // candidates in the open batch
  std::vector<held_line> held;
  std::unordered_set<uint64_t> batch_elems;
  // A batch keeps to one repository.  Its checkouts wait for its end
  // (waiting, with where their lines go among the held ones), where they
  // are made in one change of it before their merges; resuming while they
  // go on.
  vob_vob_h_t_struct* batch_vob = nullptr;
  bool resuming = false;
  struct waiter {
    Candidate c, before;  // as it is, and as it was before its checkout
    std::unique_ptr<Acting> s;
    size_t said_from, said_to, logged_at;
    size_t co_from = 0;  // where its checkout's lines begin
  };
  std::vector<waiter> waiting;
  // The page cache is held larger from the first batch to the end of the
  // run (kMergePages).
  struct merge_pages {
    bool on = false;
    merge_pages() = default;
    merge_pages(const merge_pages&) = delete;
    merge_pages& operator=(const merge_pages&) = delete;
    void take(int pages) {
      if (!on) vob_ob_bulk_pages(1, pages);
      on = true;
    }
    ~merge_pages() {
      if (on) vob_ob_bulk_pages(0, 0);
    }
  } pages;
};

// Candidates a batch takes: each batch's end waits on the device and on the
// scheduler several times (its checkouts' change, its folders' syncs, its
// arrows' change), so fewer, larger batches keep a loaded machine's run
// short; each candidate held for the end keeps its lines, its record and
// its output's descriptor until then (at 200 the peak grew).
constexpr int kBatchMerges = 100;
// The page cache while a run merges.  Each element's finds walk the inner
// nodes of several indexes while its records pass through: in the ordinary
// 60 pages nearly every element read the same index pages again (60 reads
// an element at 10,000 elements, 13 with 128; 104 still read twice as many,
// and more than 128 gain little for 8 KiB of the peak a page).
constexpr int kMergePages = 128;

uint64_t seen_key(vob_vob_h_t_struct* h, uint32_t elem) {
  return (reinterpret_cast<uintptr_t>(h) << 20) ^ elem;
}

void write_log(Run& r, const std::string& text, bool flush = true) {
  if (!r.log) return;
  fputs(text.c_str(), r.log);
  if (flush) fflush(r.log);
}

void log_line(Run& r, const std::string& text) {
  if (r.batch_open)
    r.held.push_back({text, {}, -1});
  else
    write_log(r, text);
}

void finish_checkouts(Run& r);

// Writes the open batch's checkouts and makes the merges that waited for
// them, writes its arrows, then says its held lines and logs its held log
// lines in order.
void end_batch(Run& r) {
  if (!r.batch_open) return;
  finish_checkouts(r);
  r.batch_open = false;
  r.batch_vob = nullptr;
  std::vector<size_t> lost;
  if (cmd__merge_batch_end(&lost) > 0) r.error = true;
  for (const auto& h : r.held) {
    const bool failed =
        h.arrow >= 0 && std::binary_search(lost.begin(), lost.end(), static_cast<size_t>(h.arrow));
    write_log(r, failed ? h.unmerged : h.text, false);
  }
  // The batch's lines go out together, not one write a line.
  if (r.log) fflush(r.log);
  r.held.clear();
  r.batch_elems.clear();
  r.batch_merges = 0;
}

// A batch left open by a non-local exit is still written and said.
void abandon_checkouts(Run& r);

struct batch_closer {
  Run& r;
  ~batch_closer() {
    try {
      // Leaving on an error: the checkouts not yet made are not made.
      if (std::uncaught_exceptions() > 0) abandon_checkouts(r);
      end_batch(r);
    } catch (...) {
    }
  }
};

void skipping(Run& r, const std::string& name) {
  imsg_print(IMSG_WARNING, cmd__cat(), MSG_SKIPPING, name.c_str());
  log_line(r, "# Skipping \"" + name + "\".\n");
}

void whynot(Run& r, int msg, const char* a, const char* b = nullptr, const char* c = nullptr) {
  if (r.a->whynot) imsg_print(IMSG_OUTPUT, cmd__cat(), msg, a, b, c);
}

// The branch part of a from-version selector: "/main/dev/LATEST" gives
// "dev", "/main/dev" gives "dev"; none for ".", "..." or "main".
std::string branch_of_selector(const char* fversion) {
  if (!fversion || !*fversion) return "";
  std::string s = fversion;
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  std::vector<std::string> parts;
  size_t p = 0;
  while (p <= s.size()) {
    size_t e = s.find('/', p);
    if (e == std::string::npos) e = s.size();
    if (e > p) parts.push_back(s.substr(p, e - p));
    p = e + 1;
  }
  if (parts.empty()) return "";
  std::string last = parts.back();
  bool plain = !last.empty() && !isdigit(static_cast<unsigned char>(last[0])) && last != "LATEST" &&
               last != "CHECKEDOUT";
  std::string name = plain ? last : parts.size() > 1 ? parts[parts.size() - 2] : "";
  if (name.empty() || name == "." || name == "..." || name == "main") return "";
  return name;
}

// The from-version of one element; 0 with the reason printed when none.
int pick_from(Run& r, Candidate& c, uint32_t caller_from, bool* found) {
  auto* a = r.a;
  *found = false;
  const char* pn = c.pname.c_str();
  if (a->flatest) {
    if (!c.to_co) {
      whynot(r, MSG_NOT_CKOUT, pn);
      return 0;
    }
    uint32_t br = 0;
    if (vob_ver_get_branch(c.vob, c.to, &br) != 0 || vob_branch_get_latest_ver(c.vob, br, &c.from))
      return 0;
  } else if (a->fversion) {
    std::string fv = a->fversion;
    bool dots = fv.size() >= 3 && fv.compare(fv.size() - 3, 3, "...") == 0;
    int st = dots ? 1 : vob_resolve_ver_idstr(c.vob, c.elem, a->fversion, &c.from);
    if (st != 0) {
      std::string branch = dots ? fv.substr(0, fv.size() - 3) : fv;
      while (branch.size() > 1 && branch.back() == '/') branch.pop_back();
      uint32_t br = 0;
      if (vob_resolve_branch(c.vob, c.elem, branch.c_str(), &br) != 0 ||
          vob_branch_get_latest_ver(c.vob, br, &c.from) != 0) {
        whynot(r, MSG_NO_VERSION, pn, a->fversion);
        return 0;
      }
    }
  } else if (a->ftag) {
    int vis = vob_elem_get_view_version(c.vob, c.elem, a->ftag, 0, &c.from);
    if (vis != 0) {
      whynot(r, MSG_NOT_VISIBLE_IN, pn, a->ftag);
      return 0;
    }
  } else if (caller_from) {
    c.from = caller_from;
  } else {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_FROM);
    return kFailed;
  }
  c.from_co = -1;
  if (from_checked_out(c)) {
    vob_ckout_info_t info{};
    char where[kPname] = "";
    char tag[256] = "";
    if (vob_ver_get_ckout_info(c.vob, c.from, &info) == 0 &&
        cmd_utl_view_uuid_to_tag(&info.view_uuid, sizeof tag, tag) == 0 && tag[0]) {
      imsg_print(IMSG_WARNING, cmd__cat(), MSG_FROM_CKOUT, pn, tag);
      if (vob_obj_to_pname(c.vob, c.elem, tag, sizeof where, where) == 0)
        c.from_pname = strip_ext(where);
    }
    if (c.from_pname.empty()) return 1037;
  } else {
    c.from_pname = c.pname + TBS_VER_EXT_MARK + idstr(c, c.from);
  }
  *found = true;
  return 0;
}

bool is_anc(vob_vob_h_t_struct* h, uint32_t anc, uint32_t ver) {
  int ans = 0;
  return vob_ver_is_anc_ver(h, anc, ver, &ans) == 0 && ans;
}

bool same_branch(vob_vob_h_t_struct* h, uint32_t a, uint32_t b) {
  uint32_t ba = 0, bb = 0;
  return vob_ver_get_branch(h, a, &ba) == 0 && vob_ver_get_branch(h, b, &bb) == 0 && ba == bb;
}

// An ancestor of ver, following predecessors and incoming merge arrows.
bool is_anc_merges(vob_vob_h_t_struct* h, uint32_t anc, uint32_t ver) {
  uint32_t common = 0;
  return vob_ver_find_anc_ver(h, anc, ver, &common) == 0 && common == anc;
}

// The element type's merge type: 0 automatic, 1 by the user, 2 never, 3
// copy (the repository library stores 1 copy, 2 never, 3 user).
int mergetype_of(vob_vob_h_t_struct* h, uint32_t elem, uint32_t* eltype = nullptr,
                 int* stored_out = nullptr) {
  uint32_t type = 0;
  int stored = 0;
  if (vob_obj_get_type(h, elem, &type) != 0 || vob_eltype_get_mergetype(h, type, &stored) != 0)
    return 0;
  if (eltype) *eltype = type;
  if (stored_out) *stored_out = stored;
  switch (stored) {
    case 1:
      return MT_COPY;
    case 2:
      return MT_NEVER;
    case 3:
      return MT_USER;
    default:
      return 0;
  }
}

int mergetype_of(Candidate& c) {
  if (c.mt < 0) c.mt = mergetype_of(c.vob, c.elem, &c.eltype, &c.stored_mt);
  return c.mt;
}

// The base of the merge; false (after the messages) when none.
int pick_base(Run& r, Candidate& c, bool* found) {
  auto* a = r.a;
  *found = false;
  const char* pn = c.pname.c_str();
  bool have = false;
  if (a->btag) {
    uint32_t b = 0;
    int st = vob_elem_get_view_version(c.vob, c.elem, a->btag, 0, &b);
    char there[kPname] = "";
    vob_obj_to_pname(c.vob, c.elem, a->btag, sizeof there, there);
    std::string where = there[0] ? strip_ext(there) : c.pname;
    if (st != 0) {
      whynot(r, MSG_NOT_VISIBLE_IN, pn, a->btag);
      imsg_print(IMSG_WARNING, cmd__cat(), MSG_BASE_INVISIBLE, where.c_str());
      log_line(r, "# The following element is invisible in the \"base\" view: " + where + ".\n");
    } else if (a->fbtag || (is_anc_merges(c.vob, b, c.from) && is_anc_merges(c.vob, b, c.to))) {
      c.base = b;
      have = true;
    }
    if (!have) {
      imsg_print(IMSG_WARNING, cmd__cat(), MSG_BAD_BASE, where.c_str());
      log_line(r,
               "# Findmerge will select base contributor.  The following is not a valid common "
               "ancestor: " +
                   where + ".\n");
    }
  }
  if (!have) {
    int mt = mergetype_of(c);
    if ((mt == MT_NEVER || mt == MT_COPY) && getenv("TOLVANE_SKIP_LCA")) {
      uint32_t main = 0;
      have = vob_elem_get_main_branch(c.vob, c.elem, &main) == 0 &&
             vob_branch_get_ver(c.vob, main, 0, &c.base) == 0;
    } else {
      int st = vob_ver_find_anc_ver(c.vob, c.from, c.to, &c.base);
      have = st == 0 && c.base != 0;
      c.lca_to = have ? c.to : 0;
      c.lca = have ? c.base : 0;
    }
  }
  if (!have) {
    imsg_print(IMSG_WARNING, cmd__cat(), MSG_NO_BASE, pn, idstr(c, c.to).c_str(),
               idstr(c, c.from).c_str());
    skipping(r, c.pname);
    return kFailed;
  }
  *found = true;
  return 0;
}

}  // namespace

namespace {

int decide(Run& r, Candidate& c, uint32_t caller_from, bool* needs) {
  auto* a = r.a;
  *needs = false;
  const char* pn = c.pname.c_str();
  if (a->name && !cmd_utl_check_leafname(pn, a->name)) return 0;
  if (!cmd_mtype_is_version(c.kind)) {
    imsg_print(IMSG_WARNING, cmd__cat(), MSG_BAD_KIND, vob_utl_mtype_to_str(c.kind), pn);
    skipping(r, c.pname);
    return 0;
  }
  bool dir = c.kind == CMD_MT_NSDIR_VERSION;
  if (a->types && *a->types && !strchr(a->types, dir ? 'd' : 'f')) return 0;
  if (a->user || a->group) {
    vob_fstat_db_t st{};
    int match = 0;
    if (vob_obj_get_fstat_db(c.vob, c.elem, 0, &st) != 0 ||
        cmd_utl_check_usid_gsid(a->user, a->group, &st, &match) != 0 || !match)
      return 0;
  }
  if (a->element && *a->element) {
    int ans = 0;
    if (int st = vob_elem_eval_query(c.vob, c.to, a->element, &ans)) return st;
    if (!ans) return 0;
  }
  bool found = false;
  if (int st = pick_from(r, c, caller_from, &found)) return st;
  if (!found) return 0;
  // The two version ids are only shown (-whynot lines and the warning
  // below): an element with nothing to merge is not named for nothing.
  std::string to_id, from_id;
  auto name_both = [&] {
    if (!to_id.empty()) return;
    to_id = idstr(c, c.to);
    from_id = idstr(c, c.from);
  };
  if (a->whynot) name_both();
  uint32_t to_pred = 0;
  if (c.to_co) vob_ver_get_pred_ver(c.vob, c.to, &to_pred);
  const bool from_co = from_checked_out(c);
  uint32_t from_pred = 0;
  if (from_co) vob_ver_get_pred_ver(c.vob, c.from, &from_pred);
  uint32_t hl = 0;
  if (c.to == c.from) return whynot(r, MSG_SAME, pn, to_id.c_str()), 0;
  if (from_co && from_pred == c.to)
    return whynot(r, MSG_CHECKIN, pn, to_id.c_str(), from_id.c_str()), 0;
  // Neither version changes branch before the backwards check below.
  const bool one_branch = same_branch(c.vob, c.from, c.to);
  if (one_branch && is_anc(c.vob, c.from, c.to))
    return whynot(r, MSG_DESCENDED, pn, to_id.c_str(), from_id.c_str()), 0;
  if (vob_ver_find_merge(c.vob, c.from, c.to, &hl) == 0)
    return whynot(r, MSG_ALREADY, pn, to_id.c_str(), from_id.c_str()), 0;
  if (a->nzero) {
    int32_t num = -1;
    if (vob_ver_get_ver_num(c.vob, c.from, &num) == 0 && num == 0)
      return whynot(r, MSG_NZERO, pn, to_id.c_str(), from_id.c_str()), 0;
  }
  if (int st = pick_base(r, c, &found)) return st;
  if (c.from == c.base) {
    // The from-version is an ancestor of the to-version through arrows; a
    // version zero there is a branch with nothing of its own yet.
    int32_t num = -1;
    int msg = vob_ver_get_ver_num(c.vob, c.from, &num) == 0 && num == 0 ? MSG_FROM_ZERO
              : is_anc_merges(c.vob, c.from, c.to)                      ? MSG_DESCENDED
                                                                        : MSG_ALREADY;
    return whynot(r, msg, pn, to_id.c_str(), from_id.c_str()), 0;
  }
  const char* from_file = from_co ? c.from_pname.c_str() : nullptr;
  if (cmd__fm_same_contents(c.vob, c.from, from_file, c.base, nullptr, dir))
    return whynot(r, MSG_SAME_CONTENTS, pn, to_id.c_str(), from_id.c_str()), 0;
  if (!from_co) {
    c.differ_a = c.from;
    c.differ_b = c.base;
  }
  if (one_branch && is_anc(c.vob, c.to_co ? to_pred : c.to, c.from)) {
    name_both();
    imsg_print(IMSG_WARNING, cmd__cat(), MSG_BACKWARDS, pn, to_id.c_str(), from_id.c_str());
    if (a->nback) return whynot(r, MSG_NBACK, pn, to_id.c_str(), from_id.c_str()), 0;
  }
  *needs = true;
  return 0;
}

// ---- actions ----

int run_shell(const std::string& command) {
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

int choose_candidate(const char* pname, void*, int, const struct vob_co_candidate*, void*,
                     int hijacked, int*) {
  if (hijacked) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_HIJACKED, pname);
    return -1;
  }
  return -2;
}

// Checks the to-version out (nothing when it is one).
int checkout(Run& r, Candidate& c, cmd_findmerge_cb* cb, int pop) {
  if (c.to_co) return 0;
  uint32_t other = 0;
  if (vob_elem_get_ckout(c.vob, c.elem, r.view_tag.c_str(), &other) == 0 && other) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_OTHER_CKOUT, c.pname.c_str(), r.view_tag.c_str());
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_CO_FAILED, c.pname.c_str());
    return kFailed;
  }
  auto* a = r.a;
  int mode = a->comment.mode;
  std::string text = a->comment.text ? a->comment.text : "";
  if (mode == CMD_COMMENT_QEACH || (mode == CMD_COMMENT_QUERY && !r.comment_asked)) {
    char* answer = nullptr;
    const char* prompt = nullptr;
    char q[kPname + 64];
    if (mode == CMD_COMMENT_QEACH) {
      snprintf(q, sizeof q, "Checkout comments for \"%s\":", c.pname.c_str());
      prompt = q;
    } else {
      prompt = "Checkout comments for this and any additional elements:";
    }
    if (cmd_utl_prompt_text(prompt, "", 0, a->area, &answer) == 0 && answer) r.comment = answer;
    r.comment_asked = true;
  }
  if (mode == CMD_COMMENT_QEACH || mode == CMD_COMMENT_QUERY) text = r.comment;
  cmd_checkout_args_t co;
  memset(&co, 0, sizeof co);
  co.revision = CMD_CHECKOUT_ARGS_REVISION;
  co.area = a->area;
  std::string pname = c.pname;
  char* ops[1] = {pname.data()};
  co.pnames.vec = ops;
  co.pnames.count = 1;
  co.reserved = a->reserved;
  co.unreserved = a->unreserved;
  co.nmaster = a->nmaster;
  co.choice = choose_candidate;
  bool has_text = mode == CMD_COMMENT_TEXT || !text.empty();
  co.comment.mode = has_text ? CMD_COMMENT_TEXT : CMD_COMMENT_NONE;
  co.comment.text = has_text ? text.data() : nullptr;
  // The checkout resolves the walk's name again, as an absolute pathname:
  // nothing between the walk's resolution and here changed what it selects.
  cmd__resolved_name walked;
  char abs[1024];
  vob_objsel_kind_t sel = 0;
  char sn[1024], sv[1024];
  if (c.resolved && c.to &&
      (vob_utl_parse_objsel(c.pname.c_str(), 0, &sel, sn, sizeof sn, sv, sizeof sv) != 0 ||
       sel == 0) &&
      cmd__ck_abs_name(c.pname.c_str(), abs)) {
    walked.name = abs;
    walked.vob = c.vob;
    walked.dbid = c.to;
    walked.elem = c.elem;
    walked.kind = c.kind;
    walked.named = c.named;
    walked.pname = c.resolved_pname;
    walked.tag = c.resolved_tag;
  }
  cmd__name_given hand(walked.name.empty() ? nullptr : &walked);
  cmd__ck_made made;
  // With no step procedure to run in between, the actions read on at once.
  std::optional<cmd__ck_reads_go_on> reads_on;
  if (!cb) reads_on.emplace();
  int st = cmd_checkout_with_pop(&co, pop);
  reads_on.reset();
  cmd_findmerge_invoke_verctl_cb(cb, st == 0, CMD_FM_VC_CHECKOUT);
  if (st != 0) return st;
  // The view now selects the checkout: the repository names it without the
  // pathname being resolved again.
  uint32_t ver = 0, elem = 0;
  const bool noted =
      made.ver && made.vob == c.vob && made.elem == c.elem && made.view_tag == r.view_tag;
  if (noted) ver = made.ver;
  bool known = !r.view_tag.empty() &&
               (noted || (vob_elem_get_ckout(c.vob, c.elem, r.view_tag.c_str(), &ver) == 0 && ver));
  vob_vob_h_t_struct* h = nullptr;
  vob_mtype_t kind = 0;
  char rp[kPname];
  // The new checkout is a leaf whose only parent is the old version: its
  // common ancestor with the from-version is the old version's.
  if (known && c.lca && c.lca_to == c.to)
    c.lca_to = ver;
  else
    c.lca = 0;
  if (known ||
      cmd_resolve_obj_long(c.pname.c_str(), 1, 1, &h, &ver, &elem, &kind, sizeof rp, rp) == 0) {
    c.to = ver;
    c.to_co = true;
  }
  return 0;
}

void export_env(const Candidate& c, const std::string& tid, const std::string& fid,
                const std::string& bid, const std::string& xpn) {
  setenv("TOLVANE_XN_SFX", TBS_VER_EXT_MARK, 1);
  setenv("TOLVANE_PN", c.pname.c_str(), 1);
  setenv("TOLVANE_ID_STR", tid.c_str(), 1);
  setenv("TOLVANE_XPN", xpn.c_str(), 1);
  setenv("TOLVANE_FXPN", c.from_pname.c_str(), 1);
  setenv("TOLVANE_F_ID_STR", fid.c_str(), 1);
  setenv("TOLVANE_B_ID_STR", bid.c_str(), 1);
}

// Writes the from-version's data over the checked-out file: beside it
// first, then renamed, so an interruption never leaves half a file.
bool copy_from(Candidate& c) {
  char data[kPname] = "";
  std::string src = from_checked_out(c) ? c.from_pname : "";
  if (src.empty()) {
    if (vob_ver_get_data_pname(c.vob, c.from, sizeof data, data) != 0) return false;
    src = data;
  }
  std::ifstream in(src, std::ios::binary);
  if (!in) return false;
  std::string tmp = c.pname + ".fmcopy";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
    if (!out.flush()) {
      unlink(tmp.c_str());
      return false;
    }
  }
  struct stat sb;
  if (stat(c.pname.c_str(), &sb) == 0) chmod(tmp.c_str(), sb.st_mode & 07777);
  if (rename(tmp.c_str(), c.pname.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  imsg_print(IMSG_OUTPUT, nullptr, -1, "Copied \"%s\" to \"%s\".\n", c.from_pname.c_str(),
             c.pname.c_str());
  return true;
}

bool ask(const std::string& question) {
  return imsg_prompt_yes_no(0, question.c_str(), 12, 8) == 4;
}

// The actions on one candidate (from s.next, once s is started); the result
// word gets 1 (checkout failed), 2 (merge wanted, not done) or 4 (a step
// procedure asked to stop).  s.defer: its checkout and merge wait for the
// batch's end.
int act_on(Run& r, Candidate& c, Acting& s, cmd_findmerge_cb* cb, int* result) {
  auto* a = r.a;
  *result = 0;
  const bool dir = c.kind == CMD_MT_NSDIR_VERSION;
  if (!s.started) {
    const uint64_t key = seen_key(c.vob, c.elem);
    if (dir) {
      r.dir_needed = true;
      r.seen.insert(key);
    }
    s.tid = idstr(c, c.to);
    s.fid = idstr(c, c.from);
    s.bid = idstr(c, c.base);
    s.xpn = c.pname + TBS_VER_EXT_MARK + s.tid;
    bool merging = false;
    for (int i = 0; i < a->action_count; ++i) {
      int k = a->actions[i].kind;
      s.has_merge |= k == CMD_FIND_MERGE;
      s.has_gmerge |= k == CMD_FIND_GMERGE;
      merging |= k >= CMD_FIND_MERGE && k <= CMD_FIND_OKGMERGE;
    }
    const bool known_to_differ =
        c.differ_a && c.differ_a == c.from && c.differ_b == c.to && !c.to_co;
    if (merging && !known_to_differ)
      s.arrow_only = cmd__fm_same_contents(c.vob, c.from, nullptr, c.to,
                                           c.to_co ? c.pname.c_str() : nullptr, dir);
    s.mt = mergetype_of(c);
    if (s.mt == MT_NEVER) {
      whynot(r, MSG_NEVER, c.pname.c_str());
      int stop = 0;
      cmd_findmerge_init_merge_cb(cb, c.vob, c.elem, c.pname.c_str(), c.elem, c.from, c.base,
                                  static_cast<int>(c.kind));
      stop = cmd_findmerge_invoke_merge_cb(cb, CMD_FM_MERGE_NEVER, nullptr);
      if (stop) *result |= 4;
      return stop ? kFailed : 0;
    }
    s.trivial = c.base == c.to || s.mt == MT_COPY ||
                cmd__fm_same_contents(c.vob, c.to, c.to_co ? c.pname.c_str() : nullptr, c.base,
                                      nullptr, dir);
    // A file merge that can ask nothing (nobody at a terminal, or nothing
    // to decide) joins the batch; any other ends it first.
    if (r.may_batch && !dir && s.mt != MT_USER && (s.trivial || !isatty(0))) {
      if (r.batch_open && r.batch_vob != c.vob) end_batch(r);
      if (!r.batch_open && cmd__merge_batch_begin(true)) {
        r.batch_open = true;
        r.batch_vob = c.vob;
        r.pages.take(kMergePages);
      }
      if (r.batch_open) {
        r.batch_elems.insert(key);
        r.batch_merges++;
      }
    } else {
      end_batch(r);
    }
    s.said_from = cmd__merge_batch_said();
    s.started = true;
  }
  const std::string &tid = s.tid, &fid = s.fid, &bid = s.bid, &xpn = s.xpn;
  const bool has_merge = s.has_merge, has_gmerge = s.has_gmerge;
  const bool auto_first = has_merge && has_gmerge;
  const bool arrow_only = s.arrow_only, trivial = s.trivial;
  const int mt = s.mt;
  long& held_arrow = s.held_arrow;
  bool& line_done = s.line_done;
  auto print_line = [&] {
    if (line_done) return;
    line_done = true;
    const char* pn = c.pname.c_str();
    if (arrow_only)
      imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_ARROW_ONLY, pn, tid.c_str(), fid.c_str());
    else if (mt == MT_COPY)
      imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_COPY, pn, tid.c_str(), fid.c_str());
    else if (trivial)
      imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_AUTOMATIC, pn, tid.c_str(), fid.c_str(), bid.c_str());
    else if (mt == MT_USER) {
      imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_BY_USER, pn, tid.c_str(), fid.c_str(), bid.c_str());
      if (cb && !cb->merge_fn)
        imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_USER_ARROW, xpn.c_str(), fid.c_str());
    } else {
      imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_NEEDS_MERGE, pn, tid.c_str(), fid.c_str(),
                 bid.c_str());
    }
  };
  bool &merged = s.merged, &wanted = s.wanted, &failed = s.failed, &handled = s.handled;
  bool& auto_done = s.auto_done;
  auto do_merge = [&](bool graphical, bool automatic_first) -> bool {
    wanted = true;
    print_line();
    if (!arrow_only && !(graphical && auto_done)) {
      // In a batch the checkout waits for the batch's end, where the
      // batch's checkouts are written together before any of its merges.
      if (!c.to_co && !graphical && !automatic_first && !r.resuming && r.batch_open) {
        s.defer = true;
        return false;
      }
      const int st = s.co_done ? s.co_status : checkout(r, c, cb, 0);
      s.co_done = false;
      if (st != 0) {
        *result |= 1;
        return false;
      }
    }
    bool copy = mt == MT_COPY, arrow = arrow_only;
    if (mt == MT_USER && !trivial) {
      if (!cb) return false;
      // The merge procedure merges such an element itself, or says how.
      int done = 0;
      cmd_findmerge_init_merge_cb(cb, c.vob, c.elem, c.pname.c_str(), c.to, c.from, c.base,
                                  static_cast<int>(c.kind));
      if (cmd_findmerge_invoke_merge_cb(cb, CMD_FM_MERGE_BY_USER, &done)) {
        *result |= 4;
        return false;
      }
      if (done) merged = true;
      if (cb->merge.step == CMD_FM_MERGE_COPY)
        copy = true;
      else if (cb->merge.step == CMD_FM_MERGE_ARROW_ONLY)
        arrow = true;
      else
        return merged;
    }
    if (copy && !arrow && !dir) {
      // A copy takes the from-version whole; the merge then only records
      // the arrow.
      if (!copy_from(c)) return false;
      arrow = true;
    }
    cmd_merge_args_t m;
    memset(&m, 0, sizeof m);
    m.revision = CMD_MERGE_ARGS_REVISION;
    m.area = a->area;
    // A checked-in from-version is named by its version id: a snapshot view
    // has no version-extended names.  The merge finds the same common
    // ancestor as the decision did.
    const bool from_co = from_checked_out(c);
    std::string from = from_co ? c.from_pname : fid;
    char* contrib[1] = {from.data()};
    m.contributors.vec = contrib;
    m.contributors.count = 1;
    m.version = !from_co;
    std::string to = c.pname;
    m.to = to.data();
    m.ndata = arrow;
    m.query = automatic_first ? CMD_MERGE_ABORT : a->query;
    m.format = a->serial;
    m.manual_override = mt == MT_USER;
    std::string options = a->blank_ignore ? (graphical ? "-b -favor 1" : "-b") : "";
    if (copy) options = "copy";
    m.options = options.empty() ? nullptr : options.data();
    m.comment.mode = CMD_COMMENT_NONE;
    m.graphical = graphical;
    m.rm_moved = a->discard_contrib;
    // The merge's target is the name the walk resolved, now selecting c.to.
    cmd__merge_names::known given;
    vob_mtype_t to_kind = 0;
    const bool give = c.resolved && c.to && vob_obj_get_mtype(c.vob, c.to, &to_kind) == 0;
    if (give)
      given = {c.vob, c.to, c.elem, to_kind, c.named, c.named ? c.resolved_pname : std::string()};
    const bool lca = c.lca && c.lca_to == c.to;
    cmd__merge_given::more more;
    more.eltype = c.eltype;
    more.eltype_merge = c.stored_mt;
    more.view_tag = c.resolved_tag;
    if (m.version) {
      more.from_id = from;
      more.from_ver = c.from;
    }
    cmd__merge_given hand(give ? c.pname.c_str() : nullptr, given, lca ? c.from : 0,
                          lca ? c.lca : 0, std::move(more));
    const size_t held_before = cmd__merge_batch_held();
    int st = cmd_merge(&m);
    // A batch's merge leaves its read open for the next: a hook told of
    // the merge runs with the reads ended, as after a merge alone.
    if (cb && cb->merge_fn) vob_ob_end_reads();
    if (st == 0 && r.batch_open && cmd__merge_batch_held() > held_before)
      held_arrow = static_cast<long>(held_before);
    if (st == 0) {
      merged = true;
      // A merge into a checked-out version leaves the view selecting it: only
      // a graphical tool (which may do anything) or an arrow drawn to a
      // checked-in version needs the name resolved again.
      vob_vob_h_t_struct* h = nullptr;
      uint32_t ver = 0, elem = 0;
      vob_mtype_t kind = 0;
      char rp[kPname];
      if ((graphical || !c.to_co) &&
          cmd_resolve_obj_long(c.pname.c_str(), 1, 1, &h, &ver, &elem, &kind, sizeof rp, rp) == 0)
        c.to = ver;
      if (cmd_findmerge_invoke_merge_cb(cb, graphical ? CMD_FM_MERGE_GDONE : CMD_FM_MERGE_DONE,
                                        nullptr))
        *result |= 4;
      return true;
    }
    if (automatic_first && !graphical) {
      if (cmd_findmerge_invoke_merge_cb(cb, CMD_FM_MERGE_AUTO_FAILED, nullptr)) *result |= 4;
      return false;
    }
    if (graphical && cmd_findmerge_invoke_merge_cb(cb, CMD_FM_MERGE_GFAILED, nullptr)) *result |= 4;
    return false;
  };
  for (int i = s.next; i < a->action_count && !failed && !(*result & 4); ++i) {
    const cmd_find_action_t& act = a->actions[i];
    switch (act.kind) {
      case CMD_FIND_PRINT:
        if (a->nxname)
          imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", c.pname.c_str());
        else if (a->format.form == CMD_FORMAT_SHORT)
          imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_SHORT, xpn.c_str(), c.from_pname.c_str());
        else
          print_line();
        break;
      case CMD_FIND_OK:
      case CMD_FIND_EXEC: {
        if (act.kind == CMD_FIND_OK &&
            !ask("Run \"" + std::string(act.argument ? act.argument : "") + "\" for \"" + c.pname +
                 "\"?"))
          break;
        export_env(c, tid, fid, bid, xpn);
        if (run_shell(act.argument ? act.argument : "") != 0) {
          failed = true;
          break;
        }
        vob_vob_h_t_struct* h = nullptr;
        uint32_t ver = 0, elem = 0, hl = 0;
        vob_mtype_t kind = 0;
        char rp[kPname];
        if (cmd_resolve_obj_long(c.pname.c_str(), 1, 1, &h, &ver, &elem, &kind, sizeof rp, rp) ==
                0 &&
            vob_ver_find_merge(h, c.from, ver, &hl) == 0)
          merged = true;
        break;
      }
      case CMD_FIND_CO:
        if (has_merge || has_gmerge) break;
        print_line();
        if (checkout(r, c, cb, 0) != 0) {
          *result |= 1;
          failed = true;
        }
        break;
      case CMD_FIND_OKMERGE:
      case CMD_FIND_OKGMERGE:
        if (handled) break;
        print_line();
        if (!ask(std::string(act.kind == CMD_FIND_OKMERGE ? "Merge" : "Graphically merge") +
                 " element \"" + c.pname + "\"?")) {
          wanted = true;
          handled = true;
          break;
        }
        [[fallthrough]];
      case CMD_FIND_MERGE:
      case CMD_FIND_GMERGE: {
        if (merged || handled) break;
        bool graphical = act.kind == CMD_FIND_GMERGE || act.kind == CMD_FIND_OKGMERGE;
        if (auto_first && (act.kind == CMD_FIND_MERGE || act.kind == CMD_FIND_GMERGE)) {
          if (auto_done) break;
          if (!do_merge(false, true) && !(*result & 5)) {
            auto_done = true;
            do_merge(true, false);
          }
          auto_done = true;
        } else {
          do_merge(graphical, false);
        }
        if (s.defer) {
          s.next = i;
          return 0;
        }
        if (!merged) failed = true;
        break;
      }
      default:
        break;
    }
  }
  if (wanted && !merged) *result |= 2;
  // A directory left unmerged (only printed, refused or failed) hides the
  // candidates its merge would bring in: the run's summary says so.
  if (dir && !merged) r.dir_not_done = true;
  if (cmd_findmerge_invoke_verctl_cb(cb, !failed, CMD_FM_VC_ACTIONS)) *result |= 4;
  if (r.log) {
    // The line's head names the candidate as merged or not; its tail is the
    // same either way.
    auto head = [&](bool as_merged) {
      return std::string(as_merged ? "#" : "") + "tolvtool findmerge " +
             cmd__fm_shell_quote(
                 as_merged ? c.pname + TBS_VER_EXT_MARK + idstr(c.vob, c.to) : c.pname, true) +
             (dir ? " -d" : "");
    };
    std::string line = " -fver " + cmd__fm_shell_quote(fid) + " -log NUL";
    if (a->btag)
      line += std::string(a->fbtag ? " -fbtag " : " -btag ") + cmd__fm_shell_quote(a->btag);
    if (has_merge && has_gmerge)
      line += " -merge -gmerge";
    else if (has_gmerge)
      line += " -gmerge";
    else
      line += " -merge";
    if (a->blank_ignore) line += " -blank_ignore";
    if (a->reserved) line += " -res";
    if (a->unreserved) line += " -unres";
    if (a->nmaster) line += " -nmaster";
    if (a->comment.mode == CMD_COMMENT_TEXT && a->comment.text)
      line += " -c " + cmd__fm_shell_quote(a->comment.text);
    else
      line += a->comment.mode == CMD_COMMENT_NONE ? " -nc" : " -cqe";
    if (a->query == CMD_MERGE_QALL) line += " -qall";
    if (a->query == CMD_MERGE_ABORT) line += " -abort";
    if (a->query == CMD_MERGE_QNTRIVIAL) line += " -qntrivial";
    // A held arrow not recorded at the batch's end logs the candidate as
    // not merged.
    if (held_arrow >= 0)
      r.held.push_back({head(true) + line + "\n", head(false) + line + "\n", held_arrow});
    else
      log_line(r, head(merged) + line + "\n");
  }
  if (*result & 4) return kFailed;
  return (*result & 3) ? kFailed : 0;
}

// The waiting candidates' checkouts from first on, each one's lines put
// after its candidate's (shift: how far the lines held after them moved);
// inside v's change, they stop at one that dropped it: the number made.
size_t make_checkouts(Run& r, std::vector<Run::waiter>& w, size_t first, vob_vob_h_t_struct* v,
                      size_t* shift) {
  size_t k = first;
  while (k < w.size()) {
    auto& x = w[k++];
    const size_t at = x.said_to + *shift, from = cmd__merge_batch_said();
    {
      ver_keep keep;
      vob_ver_keep_load(x.c.kept_paths.get());
      x.s->co_status = checkout(r, x.c, nullptr, 0);
    }
    x.s->co_done = true;
    const size_t to = cmd__merge_batch_said();
    cmd__merge_batch_said_move(from, to, at);
    *shift += to - from;
    x.co_from = at;
    x.said_to = at + (to - from);
    if (v && vob_change_dropped(v)) break;
  }
  for (size_t j = k; j < w.size(); j++) w[j].said_to += *shift;
  *shift = 0;
  return k - first;
}

struct notice_hold {
  notice_hold() { view_hooks_notice_hold(); }
  ~notice_hold() { view_hooks_notice_release(); }
  notice_hold(const notice_hold&) = delete;
  notice_hold& operator=(const notice_hold&) = delete;
};

// The batch's waiting checkouts, made in one change of its repository
// where a checkout of many may be (else each alone) and written before
// any of their merges; a change dropped or not written has them made again
// each alone.  Then the waiting merges go on, each one's lines after its
// checkout's.
void finish_checkouts(Run& r) {
  if (r.waiting.empty()) return;
  std::vector<Run::waiter> w;
  w.swap(r.waiting);
  r.resuming = true;
  vob_vob_h_t_struct* v = w.front().c.vob;
  if (!cmd__ck_change_for_many(v, r.view_tag.c_str())) v = nullptr;
  size_t shift = 0;
  const size_t made = make_checkouts(r, w, 0, v, &shift);
  if (v) {
    const bool dropped = vob_change_dropped(v);
    // A kill here leaves the batch's elements as they were.
    if (!dropped) cmd__vw_fault_point("cmd.merge.batch_checkouts");
    int ended;
    {
      // The checkouts' notices after the write take the view's load lock
      // once; no trigger watches them (the change was opened).
      notice_hold notices;
      ended = vob_change_end(v, dropped ? 0 : 1);
    }
    if (ended != 0 || dropped) {
      // None of them was made: their lines go, each is made again alone.
      for (size_t k = made; k-- > 0;) {
        const size_t n = w[k].said_to - w[k].co_from;
        cmd__merge_batch_said_drop(w[k].co_from, w[k].said_to);
        for (size_t j = k; j < w.size(); j++) w[j].said_to -= n;
        w[k].c = w[k].before;
        w[k].s->co_done = false;
      }
      make_checkouts(r, w, 0, nullptr, &shift);
    } else if (vob_change_after_failures(v) > 0) {
      // A copy not put in place is in the update log: the run fails.
      r.error = true;
    }
  }
  // A kill here leaves them checked out, their old data in the view.
  cmd__vw_fault_point("cmd.merge.batch_checked_out");
  size_t added = 0, logged = 0;
  for (auto& x : w) {
    const size_t at = x.said_to + added, from = cmd__merge_batch_said();
    const size_t log_at = x.logged_at + logged, log_from = r.held.size();
    x.s->defer = false;
    {
      ver_keep keep_vers;
      vob_ver_keep_load(x.c.kept_paths.get());
      int result = 0;
      if (act_on(r, x.c, *x.s, nullptr, &result) != 0) r.error = true;
    }
    const size_t to = cmd__merge_batch_said();
    cmd__merge_batch_said_move(from, to, at);
    added += to - from;
    std::rotate(r.held.begin() + static_cast<ptrdiff_t>(log_at),
                r.held.begin() + static_cast<ptrdiff_t>(log_from), r.held.end());
    logged += r.held.size() - log_from;
  }
  r.resuming = false;
}

// Leaving on an error: the waiting candidates are not done, and what they
// said goes.
void abandon_checkouts(Run& r) {
  for (size_t k = r.waiting.size(); k-- > 0;)
    cmd__merge_batch_said_drop(r.waiting[k].said_from, r.waiting[k].said_to);
  r.waiting.clear();
}

int act(Run& r, Candidate& c, cmd_findmerge_cb* cb, int* result) {
  auto s = std::make_unique<Acting>();
  int st = act_on(r, c, *s, cb, result);
  if (s->defer) {
    const size_t from = s->said_from;
    r.waiting.push_back({c, c, std::move(s), from, cmd__merge_batch_said(), r.held.size()});
    st = 0;
  }
  if (!r.resuming && r.batch_open && r.batch_merges >= kBatchMerges) end_batch(r);
  return st;
}

// ---- the walk ----

int visit(Run& r, const std::string& pname, bool top);

// Decides and acts on one resolved object; *now, when given, gets the
// version the view selects afterwards (a checkout a merge made).
int handle(Run& r, const std::string& pname, vob_vob_h_t_struct* h, uint32_t ver, uint32_t elem,
           vob_mtype_t kind, const char* resolved, const char* tag, uint32_t* now = nullptr) {
  if (now) *now = ver;
  if (r.fast && !r.decided.insert(seen_key(h, elem)).second) return 0;
  // An element met again is decided on what its batched merge wrote.
  if (r.batch_open && r.batch_elems.count(seen_key(h, elem))) end_batch(r);
  Candidate c;
  c.pname = pname;
  c.resolved = true;
  c.named = resolved != nullptr;
  if (resolved) c.resolved_pname = resolved;
  c.resolved_tag = tag;
  c.vob = h;
  c.to = ver;
  c.elem = elem;
  c.kind = kind;
  int co = 0;
  vob_ver_is_checked_out(h, ver, &co);
  c.to_co = co != 0;
  bool needs = false;
  int st = 0;
  // The decision compares and names the from-version and the base; the
  // merge reads and names the same two again.
  ver_keep keep;
  {
    cmd__reading_hold hold;
    st = decide(r, c, 0, &needs);
  }
  if (st != 0) {
    r.error = true;
    return st;
  }
  if (!needs) return 0;
  c.kept_paths.reset(vob_ver_keep_save(), vob_ver_kept_free);
  int result = 0;
  if (act(r, c, nullptr, &result) != 0) r.error = true;
  if (now) *now = c.to;
  return 0;
}

// The element pathname and the view tag are only made when the caller
// keeps them: naming the resolved object is a look-up of its own.
int resolve(const std::string& pname, vob_vob_h_t_struct** h, uint32_t* ver, uint32_t* elem,
            vob_mtype_t* kind, char* rp = nullptr, char* tag = nullptr) {
  cmd__reading_hold hold;
  return cmd_resolve_general(pname.c_str(), 1, CMD_RESOLVE_QUIET | CMD_RESOLVE_PNAMES, 0, h, ver,
                             elem, kind, rp ? kPname : 0, rp, tag ? kTag : 0, tag);
}

int walk_dir(Run& r, const std::string& pname, vob_vob_h_t_struct* h, uint32_t dirver, bool top) {
  auto* a = r.a;
  if (a->directory || (a->nrecurse && !top)) return 0;
  stg_area_t area = stg_create_area(4096);
  cmd_nsdir_entry_t* entries = nullptr;
  vob_mtype_t* kinds = nullptr;
  int count = 0;
  vob_vob_h_t_struct* out = nullptr;
  int st =
      cmd_utl_read_nsdir_ext(h, dirver, pname.c_str(), 1, area, &entries, &kinds, &count, &out);
  if (st != 0) {
    stg_free_area(area);
    r.error = true;
    return st;
  }
  for (int i = 0; i < count; ++i) {
    std::string child = pname == "."   ? std::string(entries[i].name)
                        : pname == "/" ? "/" + std::string(entries[i].name)
                                       : pname + "/" + entries[i].name;
    vob_mtype_t k = kinds[i];
    if (k == CMD_MT_SLINK && !a->follow) continue;
    if ((k == CMD_MT_FILE_ELEM || k == CMD_MT_TREE_ELEM) && a->types && *a->types &&
        !strchr(a->types, 'f'))
      continue;
    if (r.use_branch_table && k != CMD_MT_NSDIR_ELEM && k != CMD_MT_SLINK &&
        !r.branch_elems.count(entries[i].dbid)) {
      if (a->fversion) whynot(r, MSG_NO_VERSION, entries[i].name, a->fversion);
      continue;
    }
    visit(r, child, false);
    if (a->progress) a->progress(0, 0, 0);
  }
  stg_free_area(area);
  return 0;
}

int visit(Run& r, const std::string& pname, bool top) {
  auto* a = r.a;
  vob_vob_h_t_struct* h = nullptr;
  uint32_t ver = 0, elem = 0;
  vob_mtype_t kind = 0;
  // The first byte tells whether the resolution wrote a pathname at all.
  char rp[kPname];
  rp[0] = '\x01';
  char tag[kTag] = "";
  int st = resolve(pname, &h, &ver, &elem, &kind, rp, tag);
  const char* resolved = rp[0] != '\x01' ? rp : nullptr;
  if (st != 0) {
    if (st == CMD_ST_NOT_FOUND && !top) {
      imsg_print(IMSG_WARNING, cmd__cat(), MSG_NOT_SELECTED, pname.c_str());
      if (r.log) skipping(r, pname);
      return 0;
    }
    r.error = true;
    if (top) skipping(r, pname);
    return st;
  }
  if (kind == CMD_MT_SLINK && !a->follow) return 0;
  if (kind == CMD_MT_NSDIR_VERSION) {
    uint64_t key = seen_key(h, elem);
    if (r.seen.count(key)) {
      if (!r.fast || !r.decided.count(key)) whynot(r, MSG_SEEN, pname.c_str());
      return 0;
    }
    // Merged first, the directory is walked as the merge left it, so the
    // names it brought in are searched too.
    if (!a->depth) handle(r, pname, h, ver, elem, kind, resolved, tag, &ver);
    r.seen.insert(key);
    walk_dir(r, pname, h, ver, top);
    if (a->depth) handle(r, pname, h, ver, elem, kind, resolved, tag);
    return 0;
  }
  return handle(r, pname, h, ver, elem, kind, resolved, tag);
}

// The elements that carry a branch of the type (branch table).
int branch_table(Run& r, vob_vob_h_t_struct* h, const std::string& brtype) {
  r.branch_elems.clear();
  uint32_t type = 0;
  if (vob_type_lookup(h, CMD_MT_BRANCH_TYPE, brtype.c_str(), &type) != 0) {
    char tag[kPname] = "";
    vob_ob_get_tag(h, 0, sizeof tag, tag);
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_BRTYPE, brtype.c_str(), tag);
    return 0;
  }
  // Read off the branches' key on their type, not a walk over every object.
  // The elements go in by their branch's number, the order the walk over
  // objects met them in, so the set iterates as it did.
  std::vector<uint32_t> elems(1024), bras(1024);
  for (int round = 0; round < 8; ++round) {
    int n = 0;
    const int max = static_cast<int>(elems.size());
    if (vob_brtype_get_elems(h, type, max, elems.data(), bras.data(), &n) != 0) break;
    if (n < 0) {
      elems.resize(elems.size() * 4), bras.resize(bras.size() * 4);
      continue;
    }
    std::vector<std::pair<uint32_t, uint32_t>> by_branch(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) by_branch[i] = {bras[i], elems[i]};
    std::sort(by_branch.begin(), by_branch.end());
    for (const auto& [bra, e] : by_branch) r.branch_elems.insert(e);
    return 0;
  }
  r.branch_elems.clear();
  vob_cursor_h_t_struct* cur = nullptr;
  uint32_t objs[256];
  for (;;) {
    int n = 0;
    if (vob_brtype_next_objs(h, type, &cur, 256, objs, &n) != 0 || n == 0) break;
    for (int i = 0; i < n; ++i) {
      uint32_t e = 0;
      if (vob_branch_get_elem(h, objs[i], &e) == 0) r.branch_elems.insert(e);
    }
  }
  if (cur) vob_ob_cursor_close(h, &cur);
  return 0;
}

// With -all and -ftag (and without -visible): the repository's elements
// that the current view does not show, which the search could not reach.
void report_invisible(Run& r, vob_vob_h_t_struct* h, bool fast) {
  auto* a = r.a;
  auto one = [&](uint32_t elem) {
    // An element the view cannot name at all is as invisible: its object
    // selector stands for it.
    char pn[kPname] = "";
    if (vob_obj_to_pname_flags(h, elem, r.view_tag.c_str(), 0x700, sizeof pn, pn) == 0) {
      if (!strstr(pn, TBS_VER_EXT_MARK)) return;
    } else {
      tbs_oid_t oid{};
      char id[64] = "", tag[kPname] = "";
      if (vob_obj_get_oid(h, elem, &oid) != 0 || tbs_oid_to_str(&oid, id, sizeof id) != 0) return;
      vob_ob_get_tag(h, 0, sizeof tag, tag);
      const std::string sel = std::string("oid:") + id + "@" + tag;
      snprintf(pn, sizeof pn, "%s", sel.c_str());
    }
    if (a->element && *a->element) {
      uint32_t main = 0, v0 = 0;
      int ans = 0;
      if (vob_elem_get_main_branch(h, elem, &main) != 0 ||
          vob_branch_get_ver(h, main, 0, &v0) != 0 ||
          vob_elem_eval_query(h, v0, a->element, &ans) != 0 || !ans)
        return;
    }
    imsg_print(IMSG_WARNING, cmd__cat(), MSG_NOT_IN_TO_VIEW, pn);
  };
  if (fast) {
    for (uint32_t e : r.branch_elems) one(e);
    return;
  }
  std::vector<vob_mtype_t> kinds;
  if (!a->types || !*a->types || strchr(a->types, 'd')) kinds.push_back(CMD_MT_NSDIR_ELEM);
  if (!a->types || !*a->types || strchr(a->types, 'f')) kinds.push_back(CMD_MT_FILE_ELEM);
  uint32_t batch[256];
  for (vob_mtype_t m : kinds) {
    vob_cursor_h_t_struct* cur = nullptr;
    for (;;) {
      int n = 0;
      if (vob_ob_next_objs(h, m, &cur, 256, batch, &n) != 0 || n == 0) break;
      std::vector<uint32_t> ids(batch, batch + n);
      for (uint32_t e : ids) one(e);
    }
    if (cur) vob_ob_cursor_close(h, &cur);
  }
}

int operand(Run& r, const std::string& op) {
  auto* a = r.a;
  vob_vob_h_t_struct* h = nullptr;
  uint32_t ver = 0, elem = 0;
  vob_mtype_t kind = 0;
  char rp[kPname] = "";
  int st = cmd_resolve_obj_long(op.c_str(), 0, 1, &h, &ver, &elem, &kind, sizeof rp, rp);
  if (st != 0) {
    r.error = true;
    if (r.log) log_line(r, "# Skipping \"" + op + "\".\n");
    return st;
  }
  std::string pname = op;
  if (a->all) {
    char root[kPname] = "";
    vob_vob_h_t_struct* rh = nullptr;
    if (cmd_utl_get_vobroot_dir(op.c_str(), root, &rh) == 0 && root[0]) pname = root;
  }
  std::string brtype;
  char name[kPname] = "";
  if (a->element && cmd_findutl_depends_on_brtype(a->element, sizeof name, name))
    brtype = name;
  else if (kind == CMD_MT_NSDIR_VERSION && !a->directory)
    brtype = branch_of_selector(a->fversion);
  r.use_branch_table = false;
  if (!brtype.empty() && kind == CMD_MT_NSDIR_VERSION) {
    branch_table(r, h, brtype);
    r.use_branch_table = true;
    if (r.branch_elems.empty() && !a->follow) return 0;
    uint32_t root_elem = 0;
    vob_ob_get_root_nsdir_elem(h, &root_elem);
    const int n = static_cast<int>(r.branch_elems.size());
    if ((elem == root_elem || a->all) && !a->follow && n <= r.turbo) {
      if (tracing())
        imsg_print(IMSG_TRACE, nullptr, -1, "FM: fast path over %d elements of branch \"%s\"\n", n,
                   brtype.c_str());
      // Each element's pathname under the operand, in collating order.
      char here[kPname] = "";
      std::string base = strip_ext(rp);
      if (!getcwd(here, sizeof here)) here[0] = '\0';
      std::vector<std::string> names;
      for (uint32_t e : r.branch_elems) {
        char p[kPname] = "";
        if (vob_obj_to_pname(h, e, r.view_tag.c_str(), sizeof p, p) != 0) continue;
        std::string full = strip_ext(p);
        if (full.compare(0, base.size(), base) != 0) continue;
        std::string rel = full.substr(base.size());
        if (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
        names.push_back(rel.empty() ? pname : pname == "." ? rel : pname + "/" + rel);
      }
      std::sort(names.begin(), names.end(), [](const std::string& x, const std::string& y) {
        return strcoll(x.c_str(), y.c_str()) < 0;
      });
      r.fast = true;
      r.decided.clear();
      for (const auto& n2 : names) {
        visit(r, n2, false);
        if (a->progress) a->progress(0, 0, 0);
      }
      r.fast = false;
      end_batch(r);
      if (a->all && a->ftag && !a->visible) report_invisible(r, h, true);
      return 0;
    }
    if (tracing())
      imsg_print(IMSG_TRACE, nullptr, -1, "FM: walking the tree (%d elements of branch \"%s\")\n",
                 n, brtype.c_str());
  }
  visit(r, pname, true);
  if (a->progress) a->progress(0, 0, 0);
  end_batch(r);
  if (a->all && a->ftag && !a->visible) report_invisible(r, h, false);
  return 0;
}

int open_log(Run& r) {
  auto* a = r.a;
  if (a->log && (strcmp(a->log, "/dev/null") == 0 || strcasecmp(a->log, "NUL") == 0)) return 0;
  int fd = -1;
  if (a->log) {
    r.log_name = a->log;
    fd = open(a->log, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  } else {
    // A made-up name never takes over an existing file.
    r.made_up = true;
    char stamp[32] = "";
    time_t now = time(nullptr);
    struct tm tmv;
    strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", localtime_r(&now, &tmv));
    for (int i = 0; i < 1000 && fd < 0; ++i) {
      r.log_name = std::string("findmerge.log.") + stamp + (i ? "." + std::to_string(i) : "");
      fd = open(r.log_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0 && errno == EEXIST) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_LOG_NAME);
      return kFailed;
    }
  }
  if (fd < 0) {
    // The log is the record of what a merge run changed: without it no
    // checkout or merge is started.  A run that only looks goes on.
    bool changes = false;
    for (int i = 0; i < a->action_count; ++i) changes |= a->actions[i].kind >= CMD_FIND_MERGE;
    imsg_print(changes ? IMSG_ERROR : IMSG_WARNING, nullptr, -1,
               "Unable to open file \"%s\": %s.\n", r.log_name.c_str(), strerror(errno));
    if (changes) return kFailed;
    r.made_up = false;
    r.log_name.clear();
    return 0;
  }
  r.log = fdopen(fd, "w");
  return 0;
}

void close_log(Run& r) {
  if (!r.log) return;
  long size = ftell(r.log);
  fclose(r.log);
  r.log = nullptr;
  if (r.made_up && size == 0) {
    unlink(r.log_name.c_str());
    return;
  }
  imsg_print(IMSG_NOTE, cmd__cat(), MSG_LOG_WRITTEN, r.log_name.c_str());
}

// Change-set mode: the candidates are the versions of the operands'
// activities, newest first on each branch.
int cset_run(Run& r) {
  auto* a = r.a;
  a->directory = 1;
  const bool caller_from = !a->flatest && !a->fversion && !a->ftag;
  std::vector<fcset_key_t> keys;
  for (int i = 0; i < a->pnames.count; ++i) {
    const char* op = a->pnames.vec[i];
    vob_vob_h_t_struct* h = nullptr;
    uint32_t act = 0, elem = 0;
    vob_mtype_t kind = 0;
    char pn[kPname];
    if (cmd_resolve_general(op, VOB_OBJSEL_ACTIVITY, 0, 0, &h, &act, &elem, &kind, sizeof pn, pn, 0,
                            nullptr) != 0) {
      r.error = true;
      skipping(r, op);
      continue;
    }
    vob_vob_h_t_struct** vobs = nullptr;
    uint32_t* vers = nullptr;
    int count = 0, spare = 0;
    if (vob_utl_get_change_set(h, act, "", 0, 0, &vobs, &vers, &count, &spare) != 0) {
      r.error = true;
      skipping(r, op);
      continue;
    }
    if (count == 0) whynot(r, MSG_NO_CSET, op);
    for (int k = 0; k < count; ++k) {
      fcset_key_t key{vobs[k], 0, vers[k], 0};
      vob_mtype_t m = 0;
      if (vob_ver_get_elem(vobs[k], vers[k], &key.elem) != 0 ||
          vob_obj_get_mtype(vobs[k], vers[k], &m) != 0)
        continue;
      key.kind = static_cast<int32_t>(m);
      keys.push_back(key);
    }
    free(vobs);
    free(vers);
  }
  cmd_findmerge_sort_cset(keys.data(), static_cast<int>(keys.size()));
  bool skipped = false;
  std::set<std::pair<vob_vob_h_t_struct*, uint32_t>> done;
  for (const auto& k : keys) {
    if (caller_from && !done.insert({k.vob, k.elem}).second) continue;
    char pn[kPname] = "";
    if (vob_obj_to_pname(k.vob, k.elem, r.view_tag.c_str(), sizeof pn, pn) != 0 ||
        strstr(pn, TBS_VER_EXT_MARK)) {
      skipped = true;
      continue;
    }
    Candidate c;
    c.pname = pn;
    uint32_t ver = 0, elem = 0;
    vob_mtype_t kind = 0;
    if (resolve(c.pname, &c.vob, &ver, &elem, &kind) != 0) {
      r.error = true;
      skipping(r, c.pname);
      continue;
    }
    c.to = ver;
    c.elem = elem;
    c.kind = kind;
    int co = 0;
    vob_ver_is_checked_out(c.vob, ver, &co);
    c.to_co = co != 0;
    bool needs = false;
    if (decide(r, c, caller_from ? k.ver : 0, &needs) != 0) {
      r.error = true;
      skipping(r, c.pname);
      continue;
    }
    int result = 0;
    if (needs && act(r, c, nullptr, &result) != 0) r.error = true;
  }
  if (skipped) {
    imsg_print(IMSG_WARNING, cmd__cat(), MSG_CSET_SKIPPED);
    log_line(r,
             "# Some change set elements were skipped because they were not visible in the "
             "target view.\n");
  }
  if (r.dir_needed)
    for (int i = 0; i < a->action_count; ++i) {
      if (a->actions[i].kind != CMD_FIND_PRINT) continue;
      imsg_print(IMSG_WARNING, cmd__cat(), MSG_DIR_NOT_DONE);
      imsg_print(IMSG_WARNING, cmd__cat(), MSG_UNABLE_ALL);
      log_line(r, "# Directory merges were necessary but not performed.\n");
      log_line(r, "# Unable to evaluate all possible merge candidates under those directories.\n");
    }
  return r.error ? kFailed : 0;
}

int findmerge_run(cmd_findmerge_args_t* a) {
  Run r;
  r.a = a;
  if (const char* t = getenv("TOLVANE_FM_TURBO"); t && *t) r.turbo = std::max(0, atoi(t));
  if (!a->fversion && !a->ftag && !a->flatest && !a->fcsets) {
    // Nothing names the from-version: every element would fail alike.
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_FROM);
    return kFailed;
  }
  if (a->fversion && strchr(a->fversion, '/') == nullptr) {
    struct stat sb;
    if (stat(a->fversion, &sb) == 0)
      imsg_print(IMSG_WARNING, cmd__cat(), MSG_PNAME_NOT_SEL, a->fversion);
  }
  if (a->graphical) {
    imsg_print(IMSG_ERROR, nullptr, -1, "The graphical merge manager is not part of this build.\n");
    return kFailed;
  }
  char tag[256] = "";
  if (cmd_utl_get_view_tag(".", 0, sizeof tag, tag) != 0) return kFailed;
  r.view_tag = tag;
  if (int st = open_log(r)) return st;
  if (a->comment.mode == CMD_COMMENT_DEFAULT)
    a->comment.mode = cmd_utl_comment_default(reinterpret_cast<const void*>(&cmd_findmerge));
  if (a->comment.mode == CMD_COMMENT_FILE && a->comment.file) {
    std::ifstream in(a->comment.file, std::ios::binary);
    if (!in) {
      imsg_print(IMSG_ERROR, nullptr, -1, "Unable to open file \"%s\": %s.\n", a->comment.file,
                 strerror(errno));
      close_log(r);
      return kFailed;
    }
    r.comment.assign(std::istreambuf_iterator<char>(in), {});
    a->comment.text = const_cast<char*>(r.comment.c_str());
    a->comment.mode = CMD_COMMENT_TEXT;
  }
  if (a->fcsets) {
    int st = cset_run(r);
    close_log(r);
    return st;
  }
  std::vector<std::string> ops;
  for (int i = 0; i < a->pnames.count; ++i) ops.push_back(a->pnames.vec[i]);
  if (a->avobs) a->all = 1;
  if (ops.empty()) ops.push_back(".");
  // Batches only for merges, and only where nothing is asked or run
  // between them (a run that only prints says each line at once).
  r.may_batch = a->query != CMD_MERGE_QALL && a->query != CMD_MERGE_QNTRIVIAL &&
                a->comment.mode != CMD_COMMENT_QUERY && a->comment.mode != CMD_COMMENT_QEACH;
  bool merges = false;
  for (int i = 0; i < a->action_count; ++i) {
    merges |= a->actions[i].kind == CMD_FIND_MERGE;
    r.may_batch &= a->actions[i].kind == CMD_FIND_MERGE || a->actions[i].kind == CMD_FIND_PRINT;
  }
  r.may_batch &= merges;
  {
    batch_closer closer{r};
    for (const auto& op : ops) operand(r, op);
  }
  if (a->depth && r.dir_needed) {
    imsg_print(IMSG_WARNING, cmd__cat(), MSG_DEPTH_MERGES);
    imsg_print(IMSG_WARNING, cmd__cat(), MSG_UNABLE_ALL);
    log_line(r, "# Directory merges were necessary and -depth was specified.\n");
    log_line(r, "# Unable to evaluate all possible merge candidates under those directories.\n");
  } else if (!a->directory && r.dir_not_done) {
    imsg_print(IMSG_WARNING, cmd__cat(), MSG_DIR_NOT_DONE);
    imsg_print(IMSG_WARNING, cmd__cat(), MSG_UNABLE_ALL);
    log_line(r, "# Directory merges were necessary but not performed.\n");
    log_line(r, "# Unable to evaluate all possible merge candidates under those directories.\n");
  }
  close_log(r);
  return r.error ? kFailed : 0;
}

// ---- the method-aware entry points ----

enum {
  MSG_NOT_VISIBLE = 1417,
  MSG_IN_CKOUT_DIR = 1418,
  MSG_SKIP_INVISIBLE = 1419,
  MSG_FROM_UNRESOLVED = 1764,
  MSG_FROM_CHECKED_OUT = 1765
};

// One element of a change set on its way through the engine: the record the
// findmerge run would have had, the candidate and the collected answer of the
// step procedures.
struct Wkf {
  cmd_findmerge_args_t args{};
  cmd_find_action_t actions[2]{};
  Run run;
  Candidate c;
  cmd_findmerge_cb* cb = nullptr;
  fcset_key_t key{};
  int stop = 0;
};

// Steps 1 to 5 common to the three entry points: 0 when the element is
// resolved in the view, else the status code to give.  Only an entry that
// acts (mode 4) keeps the resolution's element pathname and view tag for
// its checkout and merge; a decision alone does not have them made.
int wkf_open(Wkf& w, stg_area_t area, const char* view_tag, int mode, int graphical, int ask,
             int query, int serial) {
  const bool acting = mode == 4;
  cmd_findmerge_cb* cb = w.cb;
  if (cb->merge_fn) cb->merge.context = cb->merge_context;
  if (cmd_findmerge_invokeall_verctl_cb(cb, mode, CMD_FM_VC_START, w.key.vob, w.key.ver, "",
                                        w.key.elem, w.key.kind))
    return CMD_FM_WKF_STOPPED;
  char pn[kPname] = "";
  if (vob_obj_to_pname_flags(w.key.vob, w.key.elem, view_tag, 0x700, sizeof pn, pn) != 0) {
    cmd_findmerge_invoke_verctl_cb(cb, 0, CMD_FM_VC_DONE);
    return CMD_FM_WKF_FAILED;
  }
  cb->verctl.pname = pn;
  if (cmd_findmerge_invoke_verctl_cb(cb, 0, CMD_FM_VC_PNAME)) return CMD_FM_WKF_STOPPED;
  if (strstr(pn, TBS_VER_EXT_MARK)) {
    imsg_print(IMSG_WARNING, cmd__cat(), MSG_NOT_VISIBLE, pn, view_tag);
    // The repository's lost-and-found name in the path: the element was
    // made in a directory version that is still checked out.
    static std::string lost;
    if (lost.empty()) {
      uint32_t obj = 0;
      char name[256] = "";
      if (vob_ob_get_wk_obj(w.key.vob, static_cast<vob_wkobj_t>(10), &obj) == 0 &&
          vob_obj_get_name(w.key.vob, obj, sizeof name, name) == 0)
        lost = name;
    }
    if (!lost.empty() && strstr(pn, ("/" + lost).c_str())) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_IN_CKOUT_DIR, pn);
      cmd_findmerge_invoke_verctl_cb(cb, 0, CMD_FM_VC_CKOUT_DIR);
      return CMD_FM_WKF_CKOUT_DIR;
    }
    imsg_print(IMSG_WARNING, cmd__cat(), MSG_SKIP_INVISIBLE, pn);
    cmd_findmerge_invoke_verctl_cb(cb, 0, CMD_FM_VC_INVISIBLE);
    return CMD_FM_WKF_INVISIBLE;
  }
  w.c.pname = strip_ext(pn);
  uint32_t ver = 0, elem = 0;
  vob_mtype_t kind = 0;
  // Kept as the walk keeps its own: the merge takes this resolution of its
  // target and its view tag instead of making them again.
  char rp[kPname];
  rp[0] = '\x01';
  char tag[kTag] = "";
  if (resolve(w.c.pname, &w.c.vob, &ver, &elem, &kind, acting ? rp : nullptr,
              acting ? tag : nullptr) != 0) {
    cmd_findmerge_invoke_verctl_cb(cb, 0, CMD_FM_VC_DONE);
    return CMD_FM_WKF_FAILED;
  }
  if (acting) {
    w.c.resolved = true;
    w.c.named = rp[0] != '\x01';
    if (w.c.named) w.c.resolved_pname = rp;
    w.c.resolved_tag = tag;
  }
  w.c.to = ver;
  w.c.elem = elem;
  w.c.kind = kind;
  int co = 0;
  vob_ver_is_checked_out(w.c.vob, ver, &co);
  w.c.to_co = co != 0;
  auto& a = w.args;
  a.revision = CMD_FINDMERGE_ARGS_REVISION;
  a.area = area;
  a.fcsets = 1;
  a.query = query;
  a.serial = serial;
  // A deliver or rebase leaves no saved copies of merged targets in the view.
  a.discard_contrib = 1;
  a.comment.mode = CMD_COMMENT_NONE;
  a.actions = w.actions;
  if (mode >= 0) {
    const bool gonly =
        query == CMD_MERGE_QUERY || query == CMD_MERGE_QALL || query == CMD_MERGE_QNTRIVIAL;
    if (graphical && !gonly) {
      w.actions[0].kind = CMD_FIND_MERGE;
      w.actions[1].kind = CMD_FIND_GMERGE;
      a.action_count = 2;
    } else {
      w.actions[0].kind = graphical ? CMD_FIND_GMERGE : ask ? CMD_FIND_OKMERGE : CMD_FIND_MERGE;
      a.action_count = 1;
    }
  }
  w.run.a = &a;
  w.run.view_tag = view_tag ? view_tag : "";
  return 0;
}

// The closing step: 0, or 1001 with the status code.
int wkf_close(Wkf& w, int code, int* status) {
  if (code != CMD_FM_WKF_CKOUT_DIR && code != CMD_FM_WKF_INVISIBLE && code != CMD_FM_WKF_STOPPED &&
      cmd_findmerge_invoke_verctl_cb(w.cb, 0, CMD_FM_VC_DONE))
    w.stop = 1;
  if (w.stop && code != CMD_FM_WKF_CKOUT_DIR && code != CMD_FM_WKF_INVISIBLE)
    code = CMD_FM_WKF_STOPPED;
  if (status) *status = code;
  return code ? kFailed : 0;
}

// The decision with the key's version as from-version; 0 or a status code.
int wkf_decide(Wkf& w, bool* needs, bool* needs_co, bool missing_from_msg) {
  *needs = false;
  *needs_co = false;
  if (decide(w.run, w.c, w.key.ver, needs) != 0) {
    cmd_findmerge_invoke_verctl_cb(w.cb, 0, CMD_FM_VC_ACTIONS);
    return CMD_FM_WKF_FAILED;
  }
  if (!*needs) return 0;
  if (w.c.from_pname.empty()) {
    if (missing_from_msg)
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_FROM_UNRESOLVED, w.c.pname.c_str());
    return CMD_FM_WKF_FAILED;
  }
  if (w.c.from_pname.find(TBS_VER_EXT_MARK) == std::string::npos) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_FROM_CHECKED_OUT, w.c.pname.c_str());
    return CMD_FM_WKF_FAILED;
  }
  const bool dir = w.c.kind == CMD_MT_NSDIR_VERSION;
  const bool arrow = cmd__fm_same_contents(w.c.vob, w.c.from, nullptr, w.c.to,
                                           w.c.to_co ? w.c.pname.c_str() : nullptr, dir);
  *needs_co = !arrow && !w.c.to_co;
  return 0;
}

int wkf_report(Wkf& w, bool needs) {
  cmd_findmerge_init_merge_cb(w.cb, w.c.vob, w.c.elem, w.c.pname.c_str(), w.c.to, w.c.from,
                              w.c.base, static_cast<int>(w.c.kind));
  return cmd_findmerge_invoke_merge_cb(w.cb, needs ? CMD_FM_MERGE_NEEDED : CMD_FM_MERGE_NONE,
                                       nullptr);
}

// The decision's base was the common ancestor of the from-version and
// base_to: it is the to-version's too when that is base_to, or a checkout
// made of base_to since (through the version zero of a branch made for it):
// each version on the way touched by no merge arrow has base_to as its only
// parent and is no one's ancestor.
bool base_of_decision_holds(const Candidate& c, uint32_t base_to) {
  if (c.to == base_to) return true;
  uint32_t merge = 0;
  if (!c.to_co || vob_ob_get_wk_obj(c.vob, VOB_WKOBJ_HLTYPE_MERGE, &merge) != 0) return false;
  uint32_t v = c.to;
  for (int step = 0; step < 2; ++step) {
    int in = 1, out = 1;
    uint32_t pred = 0;
    if (vob_obj_has_hlink(c.vob, v, merge, 0, &in) != 0 || in ||
        vob_obj_has_hlink(c.vob, v, merge, 1, &out) != 0 || out ||
        vob_ver_get_pred_ver(c.vob, v, &pred) != 0)
      return false;
    if (pred == base_to) return true;
    int32_t num = -1;
    if (vob_ver_get_ver_num(c.vob, pred, &num) != 0 || num != 0) return false;
    v = pred;
  }
  return false;
}

// Runs the actions; 0 or a status code.
int wkf_act(Wkf& w) {
  cmd_findmerge_init_merge_cb(w.cb, w.c.vob, w.c.elem, w.c.pname.c_str(), w.c.to, w.c.from,
                              w.c.base, static_cast<int>(w.c.kind));
  int result = 0;
  if (act(w.run, w.c, w.cb, &result) == 0) return 0;
  if (result & 4) {
    w.stop = 1;
    return CMD_FM_WKF_STOPPED;
  }
  if (w.cb->merge.step == CMD_FM_MERGE_DEFER) return CMD_FM_WKF_DEFERRED;
  return CMD_FM_WKF_FAILED;
}

}  // namespace

extern "C" {

int cmd_findmerge_do_checkout_with_pop(cmd_findmerge_args_t* args, const char* pname,
                                       const char* to_xpname, vob_vob_h_t_struct* vob,
                                       uint32_t elem, uint32_t to, cmd_findmerge_cb* cb, int pop,
                                       int* result) {
  if (!args || !pname || !vob)
    return CMD_INT_ERROR("cmd_findmerge_do_checkout", "lib/cmd/cmd_findmerge");
  (void)to_xpname;
  Run r;
  r.a = args;
  char tag[256] = "";
  cmd_utl_get_view_tag(pname, 1, sizeof tag, tag);
  r.view_tag = tag;
  r.comment_asked = args->comment_asked != 0;
  Candidate c;
  c.pname = pname;
  c.vob = vob;
  c.elem = elem;
  c.to = to;
  int co = 0;
  vob_ver_is_checked_out(vob, to, &co);
  c.to_co = co != 0;
  int st = checkout(r, c, cb, pop);
  args->comment_asked = r.comment_asked;
  if (result) *result = st == 0 ? 0 : 1;
  return st;
}

int cmd_findmerge_do_checkout(cmd_findmerge_args_t* args, const char* pname, const char* to_xpname,
                              vob_vob_h_t_struct* vob, uint32_t elem, uint32_t to,
                              cmd_findmerge_cb* cb, int* result) {
  return cmd_findmerge_do_checkout_with_pop(args, pname, to_xpname, vob, elem, to, cb, 0, result);
}

int cmd_findmerge_do_checkouts_with_pop(cmd_findmerge_args_t* args, vob_vob_h_t_struct** vobs,
                                        const uint32_t* elems, const uint32_t* tos,
                                        char (*pnames)[1024], int* statuses, int count, int pop) {
  if (!args || count < 0 || (count > 0 && (!vobs || !elems || !tos || !pnames || !statuses)))
    return CMD_INT_ERROR("cmd_findmerge_do_checkouts_with_pop", "lib/cmd/cmd_findmerge");
  std::vector<cmd_checkout_args_t> recs(static_cast<size_t>(count));
  std::vector<cmd_checkout_args_t*> ptrs;
  std::vector<const char*> names;
  std::vector<int> slots, sub;
  std::vector<char*> ops(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    if (statuses[i] != 1000) continue;
    int co = 0;
    vob_ver_is_checked_out(vobs[i], tos[i], &co);
    if (co) {
      statuses[i] = 0;
      continue;
    }
    char tag[256] = "";
    uint32_t other = 0;
    cmd_utl_get_view_tag(pnames[i], 1, sizeof tag, tag);
    if (vob_elem_get_ckout(vobs[i], elems[i], tag, &other) == 0 && other) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_OTHER_CKOUT, pnames[i], tag);
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_CO_FAILED, pnames[i]);
      statuses[i] = kFailed;
      continue;
    }
    cmd_checkout_args_t& co_args = recs[static_cast<size_t>(i)];
    memset(&co_args, 0, sizeof co_args);
    co_args.revision = CMD_CHECKOUT_ARGS_REVISION;
    co_args.area = args->area;
    ops[static_cast<size_t>(i)] = pnames[i];
    co_args.pnames.vec = &ops[static_cast<size_t>(i)];
    co_args.pnames.count = 1;
    co_args.reserved = args->reserved;
    co_args.unreserved = args->unreserved;
    co_args.nmaster = args->nmaster;
    co_args.choice = choose_candidate;
    const bool text = args->comment.mode == CMD_COMMENT_TEXT && args->comment.text;
    co_args.comment.mode = text ? CMD_COMMENT_TEXT : CMD_COMMENT_NONE;
    co_args.comment.text = text ? args->comment.text : nullptr;
    ptrs.push_back(&co_args);
    names.push_back(pnames[i]);
    slots.push_back(i);
    sub.push_back(1000);
  }
  if (ptrs.empty()) return 0;
  int st = cmd_checkouts_with_pop(ptrs.data(), names.data(), pop, static_cast<int>(ptrs.size()), 1,
                                  1, sub.data());
  for (size_t k = 0; k < slots.size(); ++k) statuses[slots[k]] = sub[k];
  return st;
}

int cmd_findmerge_wkf(stg_area_t area, const char* view_tag, tbs_uuid_t view_uuid, fcset_key_t key,
                      int check_only, int graphical, int ask, int query, int serial, int* status,
                      cmd_findmerge_cb cb, int* needs_co, int* needs_merge) {
  (void)view_uuid;
  if (status) *status = 0;
  if (needs_co) *needs_co = 0;
  if (needs_merge) *needs_merge = 0;
  if (!key.vob || !view_tag) return CMD_INT_ERROR("cmd_findmerge_wkf", "lib/cmd/cmd_findmerge");
  return cmd__frame("cmd_findmerge_wkf", cmd__frame_end::end_reads, [&] {
    Wkf w;
    w.cb = &cb;
    w.key = key;
    if (int code = wkf_open(w, area, view_tag, check_only ? 0 : 4, graphical, ask, query, serial))
      return wkf_close(w, code, status);
    if (mergetype_of(w.c.vob, w.c.elem) == MT_NEVER) {
      imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_NEVER, w.c.pname.c_str());
      cmd_findmerge_init_merge_cb(&cb, w.c.vob, w.c.elem, w.c.pname.c_str(), w.c.elem, 0, 0,
                                  static_cast<int>(w.c.kind));
      if (cmd_findmerge_invoke_merge_cb(&cb, CMD_FM_MERGE_NEVER, nullptr)) {
        cmd_findmerge_invoke_verctl_cb(&cb, 0, CMD_FM_VC_ACTIONS);
        return wkf_close(w, CMD_FM_WKF_FAILED, status);
      }
      if (check_only) w.stop = cmd_findmerge_invoke_merge_cb(&cb, CMD_FM_MERGE_NEVER, nullptr);
      return wkf_close(w, 0, status);
    }
    bool needs = false, co = false;
    if (int code = wkf_decide(w, &needs, &co, false)) return wkf_close(w, code, status);
    if (needs_co) *needs_co = co;
    if (needs_merge) *needs_merge = needs;
    if (check_only) {
      w.stop = wkf_report(w, needs);
      return wkf_close(w, 0, status);
    }
    int code = needs ? wkf_act(w) : 0;
    return wkf_close(w, code, status);
  });
}

int cmd_findmerge_wkf_needs_co_merge(stg_area_t area, const char* view_tag, tbs_uuid_t view_uuid,
                                     fcset_key_t key, cmd_findmerge_cb cb, int* status,
                                     int* needs_co, int* needs_merge, uint32_t* from,
                                     uint32_t* base, uint32_t* base_to, char* from_pname) {
  (void)view_uuid;
  if (status) *status = 0;
  if (needs_co) *needs_co = 0;
  if (needs_merge) *needs_merge = 0;
  if (base_to) *base_to = 0;
  if (!key.vob || !view_tag)
    return CMD_INT_ERROR("cmd_findmerge_wkf_needs_co_merge", "lib/cmd/cmd_findmerge");
  return cmd__frame("cmd_findmerge_wkf_needs_co_merge", cmd__frame_end::end_reads, [&] {
    Wkf w;
    w.cb = &cb;
    w.key = key;
    if (int code = wkf_open(w, area, view_tag, -1, 0, 0, 0, 0)) return wkf_close(w, code, status);
    bool needs = false, co = false;
    if (int code = wkf_decide(w, &needs, &co, true)) return wkf_close(w, code, status);
    if (needs_co) *needs_co = co;
    if (needs_merge) *needs_merge = needs;
    // The caller's buffer holds 1024 bytes: a longer name is a failure,
    // never a cut one.
    if (from_pname && w.c.from_pname.size() >= kPname) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_FROM_UNRESOLVED, w.c.pname.c_str());
      cmd_findmerge_invoke_verctl_cb(&cb, 0, CMD_FM_VC_ACTIONS);
      return wkf_close(w, CMD_FM_WKF_FAILED, status);
    }
    if (from) *from = w.c.from;
    if (base) *base = w.c.base;
    if (base_to && w.c.lca && w.c.lca == w.c.base) *base_to = w.c.lca_to;
    w.stop = wkf_report(w, needs);
    if (from_pname) snprintf(from_pname, kPname, "%s", w.c.from_pname.c_str());
    return wkf_close(w, 0, status);
  });
}

int cmd_findmerge_wkf_merge(stg_area_t area, const char* view_tag, tbs_uuid_t view_uuid,
                            fcset_key_t key, uint32_t from, uint32_t base, uint32_t base_to,
                            const char* from_pname, int graphical, int ask, int query, int serial,
                            cmd_findmerge_cb cb, int* status) {
  (void)view_uuid;
  if (status) *status = 0;
  if (!key.vob || !view_tag || !from_pname)
    return CMD_INT_ERROR("cmd_findmerge_wkf_merge", "lib/cmd/cmd_findmerge");
  return cmd__frame("cmd_findmerge_wkf_merge", cmd__frame_end::end_reads, [&] {
    Wkf w;
    w.cb = &cb;
    w.key = key;
    if (int code = wkf_open(w, area, view_tag, 4, graphical, ask, query, serial))
      return wkf_close(w, code, status);
    w.c.from = from;
    w.c.base = base;
    w.c.from_pname = from_pname;
    if (base && base_to && base_of_decision_holds(w.c, base_to)) {
      w.c.lca = base;
      w.c.lca_to = w.c.to;
    }
    return wkf_close(w, wkf_act(w), status);
  });
}

int cmd_findmerge(cmd_findmerge_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_findmerge", "lib/cmd/cmd_findmerge");
  return cmd__frame("cmd_findmerge", cmd__frame_end::end_reads,
                    [&] { return findmerge_run(args); });
}

}  // extern "C"
