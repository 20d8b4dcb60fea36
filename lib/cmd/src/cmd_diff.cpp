// cmd_diff.cpp - diff, merge, xmerge and rmmerge: comparing files and
// versions, merging contributors into a target (and replacing a checked-out
// target with the result), and recording or removing merge arrows.  The
// comparison and the merge of the data are the repository library's
// (vob_utl_compare, vob_utl_merge); the choice of target, contributors and
// base is the support layer's merge set-up.
//
// Graphical forms run the product's graphical compare tool "tolvxdiff" from
// the tool folder with an argument vector (never a shell line):
//   tolvxdiff -diff|-merge [-tiny] [-hstack|-vstack] [-options TEXT]
//             [-base PATH] [-out PATH] {[-fname NAME] PATH}...
// Each contributor is its file, or, for a version whose pathname names no
// file, the version's data after "-fname" and the name as given.  A merge
// tool's zero exit means the output was written; any other exit counts as
// an abort.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "cmd/cmd_elem_args.h"
#include "cmd/cmd_utl.h"
#include "cmd/cmd_utl_session.h"
#include "cmd_event_int.h"
#include "cmd_merge_int.h"
#include "cmd_utl_int.h"
#include "cmd_viewcmd_int.h"
#include "ks/sysutl.h"
#include "os/file.h"
#include "os/thread.h"
#include "tbs/log.h"
#include "tbs/vpath.h"
#include "view/view.h"
#include "vob/vob_ver.h"

namespace {

constexpr int kFailed = CMD_ST_FAIL;
constexpr size_t kPname = CMD_MERGE_PNAME_SIZE;
constexpr const char* kTool = "tolvxdiff";

enum {
  MSG_TWO_OBJECTS = 33,
  MSG_MERGE_RECORDED = 81,
  MSG_MERGE_NOT_RECORDED = 82,
  MSG_CONTRIBUTORS_REQUIRED = 87,
  MSG_OUTPUT_REQUIRED = 88,
  MSG_MOVED_CONTRIB = 89,
  MSG_OUTPUT_IN = 90,
  MSG_MERGE_ABORTED = 91,
  MSG_NO_TYPE_MGR = 92,
  MSG_TEXT_MGR = 93,
  MSG_ARROW_REMOVED = 161,
  MSG_ARROW_NOT_REMOVED = 162,
  MSG_MERGE_NOT_FOUND = 163,
  MSG_NOT_VERSION = 231,
  MSG_DIR_BUT_NOT = 448,
  MSG_SAME_FILE_TYPE = 449,
  MSG_NO_PRED = 457,
  MSG_MERGE_PROHIBITED = 1496,
  MSG_MERGE_MANUAL = 1497,
  MSG_COPY_TWO_ONLY = 1644
};

// Merge kinds of an element type.  The repository library answers 0 for a
// text merge, 1 for a copy (its byte merge takes the one contributor that
// changed), 2 for never and 3 for merges done by the user alone.
enum { MERGE_TEXT = 0, MERGE_MANUAL = 1, MERGE_NEVER = 2, MERGE_COPY = 3 };
int merge_kind_of(int library_kind) {
  switch (library_kind) {
    case 1:
      return MERGE_COPY;
    case 2:
      return MERGE_NEVER;
    case 3:
      return MERGE_MANUAL;
    default:
      return MERGE_TEXT;
  }
}

// Calls fn with each word of text (runs between the C locale's white
// space) until it answers true.  A string stream would split them too, but
// its first use sets up the whole C++ locale, half a megabyte of code and
// its data, in a merge that needs nothing else of it.
template <class Fn>
bool any_word(std::string_view text, Fn fn) {
  constexpr std::string_view blanks = " \t\n\v\f\r";
  for (size_t at = text.find_first_not_of(blanks); at != std::string_view::npos;) {
    const size_t end = std::min(text.find_first_of(blanks, at), text.size());
    if (fn(text.substr(at, end - at))) return true;
    at = text.find_first_not_of(blanks, end);
  }
  return false;
}

// The options without the word "copy": a copy is the library's own merge
// of a copy type, not an option it takes.
std::string without_copy(const std::string& options) {
  std::string out;
  any_word(options, [&](std::string_view w) {
    if (w != "copy") out.append(out.empty() ? "" : " ").append(w);
    return false;
  });
  return out;
}

bool tracing() {
  return imsg_get_desired_verbosity() >= 2 && imsg_should_trace("cmd", 2);
}

int fail(int msg, const char* a = nullptr, const char* b = nullptr) {
  imsg_print(IMSG_ERROR, cmd__cat(), msg, a, b);
  return kFailed;
}

// A name longer than a name slot is refused rather than cut.
bool fits(const char* text) {
  if (!text || strlen(text) < kPname) return true;
  imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_PATH_LONG);
  return false;
}

bool exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

bool is_directory(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// The repository library's layout number of a command's output form.
int layout_of(int format) {
  switch (format) {
    case CMD_DIFF_DIFF:
      return 0;
    case CMD_DIFF_SERIAL:
      return 1;
    default:
      return 2;
  }
}

// The repository library's merge mode of a command's query mode.
int merge_mode_of(int query) {
  switch (query) {
    case CMD_MERGE_QUERY:
      return 3;
    case CMD_MERGE_QALL:
      return 1;
    case CMD_MERGE_ABORT:
      return 2;
    case CMD_MERGE_QNTRIVIAL:
      return 4;
    default:
      return 0;
  }
}

// "copy" as a word of the type manager's options.
bool has_copy_word(const char* options) {
  return any_word(options ? options : "", [](std::string_view w) { return w == "copy"; });
}

// The contributor's file for the repository library: its pathname when
// that names a file or there is no version; else none, and the library
// reads the version's data.
const char* file_or_version(const std::string& pname, uint32_t ver) {
  return (!ver || exists(pname)) ? pname.c_str() : nullptr;
}

// Runs the graphical tool; 0 when it ran and exited 0, else 1001.
int run_tool(const std::vector<std::string>& args) {
  char tool[kPname];
  if (ks_product_tool_dir(kTool, tool, sizeof tool) != 0) return fail(MSG_TEXT_MGR);
  std::vector<const char*> argv{tool};
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  int status = 0;
  if (sysutl_invokev_redirect(argv.data(), &status) != 0) {
    cmd__common(IMSG_ERROR, TBS_MSG_CALL_FAILED, tool, strerror(errno));
    return kFailed;
  }
  return status == 0 ? 0 : kFailed;
}

// The tool's words for the contributors.
int tool_contributors(vob_vob_h_t_struct* vob, const std::vector<std::string>& pnames,
                      const std::vector<uint32_t>& vers, std::vector<std::string>* args) {
  for (size_t i = 0; i < pnames.size(); ++i) {
    if (file_or_version(pnames[i], vers[i])) {
      args->push_back(pnames[i]);
      continue;
    }
    char data[kPname];
    if (int st = vob_ver_get_data_pname(vob, vers[i], sizeof data, data)) return st;
    args->insert(args->end(), {"-fname", pnames[i], data});
  }
  return 0;
}

// ---- diff ----

struct Contributor {
  std::string pname;
  uint32_t ver = 0;
};

int diff_run(cmd_diff_args_t* a) {
  const int n = a->pnames.count;
  char* const* ops = a->pnames.vec;
  if (n < (a->predecessor ? 1 : 2) && !a->prompt) return fail(MSG_TWO_OBJECTS);
  if (tracing()) imsg_print(IMSG_TRACE, nullptr, -1, "cmd_diff  num_pnames:%d\n", n);
  if (a->format == 0) a->format = CMD_DIFF_COLUMNS;
  for (int i = 0; i < n; ++i)
    if (!fits(ops[i])) return kFailed;

  std::vector<Contributor> cons;
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t type_src = 0;
  if (a->predecessor && n > 0) {
    vob_vob_h_t_struct* h = nullptr;
    uint32_t dbid = 0, elem = 0, pred = 0;
    vob_mtype_t kind = 0;
    char pname[kPname];
    if (int st = cmd_resolve_obj_long(ops[0], 0, 0, &h, &dbid, &elem, &kind, sizeof pname, pname))
      return st;
    int co = 0;
    if (cmd_mtype_is_version(kind) && vob_ver_is_checked_out(h, dbid, &co) != 0) co = 0;
    if (kind == CMD_MT_DO || co) {
      if (cmd_resolve_ckout_do_pred_ver(ops[0], &pred) != 0) return fail(MSG_NOT_VERSION, ops[0]);
    } else if (cmd_mtype_is_version(kind)) {
      int st = vob_ver_get_pred_ver(h, dbid, &pred);
      if (st != 0 && st != CMD_ST_NOT_FOUND) return st;
    } else {
      return fail(MSG_NOT_VERSION, ops[0]);
    }
    if (!pred) return fail(MSG_NO_PRED, ops[0]);
    char ext[kPname];
    if (int st = cmd_utl_get_vob_ext_pname(ops[0], h, pred, 0, 1, sizeof ext, ext)) return st;
    cons.push_back({ext, pred});
    vob = h;
    type_src = elem;
  }

  // The first operand decides whether directories or files are compared.
  bool first_dir = false;
  if (n > 0) {
    vob_vob_h_t_struct* h = nullptr;
    uint32_t dbid = 0, elem = 0;
    vob_mtype_t kind = 0;
    char pname[kPname];
    if (cmd_resolve_obj_long(ops[0], 1, 1, &h, &dbid, &elem, &kind, sizeof pname, pname) == 0)
      first_dir = kind == CMD_MT_NSDIR_VERSION;
    else
      first_dir = is_directory(ops[0]);
  }
  for (int i = 0; i < n; ++i) {
    vob_vob_h_t_struct* h = nullptr;
    uint32_t dbid = 0, elem = 0;
    vob_mtype_t kind = 0;
    char pname[kPname];
    Contributor c{ops[i], 0};
    bool dir = false;
    if (cmd_resolve_obj_long(ops[i], 1, 0, &h, &dbid, &elem, &kind, sizeof pname, pname) == 0) {
      dir = kind == CMD_MT_NSDIR_VERSION;
      if (cmd_mtype_is_version(kind)) {
        c.ver = dbid;
        vob = h;
        type_src = elem;
      }
    } else {
      dir = is_directory(ops[i]);
    }
    if (dir != first_dir) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_SAME_FILE_TYPE);
      return first_dir ? fail(MSG_DIR_BUT_NOT, ops[0], ops[i])
                       : fail(MSG_DIR_BUT_NOT, ops[i], ops[0]);
    }
    cons.push_back(c);
  }
  if (cons.size() < 2) return fail(MSG_TWO_OBJECTS);

  uint32_t eltype = 0;
  if (type_src && vob) {
    if (int st = vob_obj_get_type(vob, type_src, &eltype)) {
      imsg_print(IMSG_ERROR, cmd__cat(), MSG_NO_TYPE_MGR);
      return st;
    }
  } else {
    imsg_print(IMSG_WARNING, cmd__cat(), MSG_TEXT_MGR);
    vob = nullptr;
  }

  std::vector<std::string> names;
  std::vector<uint32_t> vers;
  for (const auto& c : cons) {
    names.push_back(c.pname);
    vers.push_back(c.ver);
  }
  if (a->graphical) {
    std::vector<std::string> args{"-diff"};
    if (a->window == 3) args.push_back("-tiny");
    if (a->format == CMD_DIFF_HSTACK) args.push_back("-hstack");
    if (a->format == CMD_DIFF_VSTACK) args.push_back("-vstack");
    if (a->options && *a->options) args.insert(args.end(), {"-options", a->options});
    if (int st = tool_contributors(vob, names, vers, &args)) return st;
    return run_tool(args);
  }
  std::vector<const char*> files;
  for (size_t i = 0; i < cons.size(); ++i) files.push_back(file_or_version(names[i], vers[i]));
  int same = 0;
  int st =
      vob_utl_compare(vob, eltype, a->graphical, a->options, a->window, layout_of(a->format),
                      a->columns, static_cast<int>(cons.size()), files.data(), vers.data(), &same);
  if (st != 0) return st;
  return same ? 0 : CMD_ST_PARTIAL;
}

// ---- merge ----

// The comment of the merge arrows: 0 with *text set (null: none), or 1001.
int read_comment(const cmd_comment_t& c, const void* entry, int* mode, std::string* text,
                 bool* has) {
  *mode = c.mode ? c.mode : cmd_utl_comment_default(entry);
  *has = false;
  if (*mode == CMD_COMMENT_FILE) {
    std::ifstream in(c.file ? c.file : "", std::ios::binary);
    if (!in) {
      cmd__common(IMSG_ERROR, TBS_MSG_READ, c.file ? c.file : "", strerror(errno));
      return kFailed;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    if (in.bad()) {
      cmd__common(IMSG_ERROR, TBS_MSG_READ, c.file ? c.file : "", strerror(errno));
      return kFailed;
    }
    *text = ss.str();
    *has = true;
  } else if (*mode == CMD_COMMENT_TEXT) {
    *text = c.text ? c.text : "";
    *has = true;
  }
  return 0;
}

// Asks for the comment with -cq (once) or -cqe (naming the object).
int prompt_comment(int mode, const char* name, stg_area_t area, std::string* text, bool* has) {
  std::string prompt;
  if (mode == CMD_COMMENT_QUERY) {
    prompt = cmd__common_text(TBS_MSG_COMMENT_ONCE);
  } else if (mode == CMD_COMMENT_QEACH) {
    char p[kPname + 64];
    imsg_sprintf(p, sizeof p, _tbs_tbs_msg_table_adr(), TBS_MSG_COMMENT_EACH, name);
    prompt = p;
  }
  if (prompt.empty()) return 0;
  char* answer = nullptr;
  if (int st = cmd_utl_prompt_text(prompt.c_str(), nullptr, 0, area, &answer)) return st;
  *text = answer ? answer : "";
  *has = true;
  return 0;
}

// The first free name of "<base>.<what>", "<base>.<what>.1", ...; false
// (after a message) when it would not fit a name slot.
bool free_name(const std::string& base, const char* what, std::string* out) {
  std::string name = base + "." + what;
  for (int k = 1; exists(name); ++k) name = base + "." + what + "." + std::to_string(k);
  if (name.size() >= kPname) {
    imsg_print_shared(IMSG_ERROR, "cmd", _tbs_tbs_msg_table_adr(), TBS_MSG_PATH_LONG);
    return false;
  }
  *out = name;
  return true;
}

// Puts the merge output in place of the checked-out target: the output is
// synced first, and no signal is taken between the two renames, so that an
// interrupt never leaves the target missing with its copy aside.
// The copy area follows a merged directory: its scope is loaded again, so
// names the merge added appear and names it removed go.  Outside a
// snapshot view there is nothing to load.
int reload_directory(const std::string& dir) {
  ws_handle_t* ws = nullptr;
  if (ws_get_handle(dir.c_str(), 0, &ws) != 0) return 0;
  char scope[kPname] = "";
  int st = ws_pname_to_scope(ws, dir.c_str(), sizeof scope, scope);
  const char* scopes[1] = {scope};
  if (st == 0) st = ws_load_scopes(ws, scopes, 1);
  ws_free_handle(ws);
  if (st != 0) imsg_print(IMSG_ERROR, nullptr, -1, "%s\n", view_last_error());
  return st;
}

// ---- merges in batches ----

struct pending_arrow {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t ver = 0;
  std::vector<uint32_t> from;
  vob_event_info_t event{};
  std::string comment;
  bool has_comment = false;
  std::string target;
  size_t said = 0;  // the held index of its "recorded" line
};

// A merged output put in place at the batch's end, once every such output's
// data is synced: its lines are held from said_from to said_to (its output
// line), its arrow (when one is held) is arrows[arrow].  Its data is in file:
// the output's own name, or the merge's temporary beside it, renamed to out
// only when it cannot be put in place.
struct pending_rename {
  std::string file, out, target, saved;
  bool discard = false;
  int fd = -1;
  size_t said_from = 0, said_to = 0;
  long arrow = -1;
};

// Threads beside the batch's own that sync its merged outputs: each sync
// waits on the device's cache flush, and flushes asked together are taken
// as one.
constexpr size_t kSyncHelpers = 7;

// Syncs a batch's merged outputs on threads of their own from the time
// each is made, while the batch goes on merging, so that its end waits only
// for what is left.  The threads take no signal: those stay the batch's
// thread's.
class output_syncer {
 public:
  output_syncer() = default;
  output_syncer(const output_syncer&) = delete;
  output_syncer& operator=(const output_syncer&) = delete;
  ~output_syncer() {
    {
      std::lock_guard<std::mutex> hold(mu_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : threads_) t.join();
  }

  // fd's sync queued, its result the next of what wait() gives.
  void add(int fd) {
    std::lock_guard<std::mutex> hold(mu_);
    fds_.push_back(fd);
    errs_.push_back(0);
    // Another helper while the syncs not yet done outnumber them.
    if (!no_more_ && threads_.size() < kSyncHelpers && fds_.size() - done_ > threads_.size())
      start_helper();
    if (idle_ > 0) work_.notify_one();
  }

  // Every queued sync done (those not begun taken here too): their errnos
  // (0 for one that went through) in the order of the adds, the queue
  // then empty.
  std::vector<int> wait() {
    std::unique_lock<std::mutex> lk(mu_);
    while (next_ < fds_.size()) sync_next(lk);
    waiting_ = true;
    done_cv_.wait(lk, [&] { return done_ == fds_.size(); });
    waiting_ = false;
    std::vector<int> errs;
    errs.swap(errs_);
    fds_.clear();
    next_ = done_ = 0;
    return errs;
  }

 private:
  // fsync, not fdatasync: an output's mode was set after its data.
  void sync_next(std::unique_lock<std::mutex>& lk) {
    const size_t k = next_++;
    const int fd = fds_[k];
    lk.unlock();
    const int e = os_fsync(fd) != 0 ? errno : 0;
    lk.lock();
    errs_[k] = e;
    if (++done_ == fds_.size() && waiting_) done_cv_.notify_all();
  }

  void run() {
    std::unique_lock<std::mutex> lk(mu_);
    for (;;) {
      idle_++;
      work_.wait(lk, [&] { return stop_ || next_ < fds_.size(); });
      idle_--;
      if (next_ >= fds_.size()) return;
      sync_next(lk);
    }
  }

  void start_helper() {
    // When none can be had the batch's thread syncs what the others do not.
    if (!os_start_quiet_thread(&threads_, [this] { run(); })) no_more_ = true;
  }

  std::mutex mu_;
  std::condition_variable work_, done_cv_;
  std::vector<int> fds_, errs_;
  size_t next_ = 0, done_ = 0, idle_ = 0;  // idle_: helpers waiting for work
  bool stop_ = false, no_more_ = false, waiting_ = false;
  std::vector<std::thread> threads_;
};

struct merge_batch {
  cmd__msg_hold hold;
  std::vector<pending_arrow> arrows;
  std::vector<std::string> dirs;  // distinct, in the order first renamed in
  bool defer_renames = false;
  std::vector<pending_rename> renames;
  std::vector<bool> lost;  // arrows whose merge was not put in place
  output_syncer syncs;     // of renames' outputs, in their order
};

merge_batch* g_batch = nullptr;

void sync_dir(const std::string& dir) {
  int dfd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    close(dfd);
  }
}

void sync_batch_dirs(merge_batch& b) {
  // Several at once: the device's flushes for them are shared.
  std::vector<int> dfds;
  dfds.reserve(b.dirs.size());
  for (const auto& d : b.dirs)
    dfds.push_back(open(d.empty() ? "." : d.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  (void)os_sync_all(dfds.data(), dfds.size(), 0, nullptr);
  for (int dfd : dfds)
    if (dfd >= 0) close(dfd);
  b.dirs.clear();
}

int write_arrow(pending_arrow& p) {
  if (p.has_comment) p.event.comment = const_cast<char*>(p.comment.c_str());
  return vob_ver_create_merges(p.vob, p.ver, p.from.data(), static_cast<int>(p.from.size()),
                               &p.event);
}

// An arrow written alone after its batch's change failed: a failure's
// error takes the place of its held "recorded" line.
bool write_arrow_alone(merge_batch& b, pending_arrow& p) {
  if (write_arrow(p) == 0) return true;
  imsg_print(IMSG_ERROR, cmd__cat(), MSG_MERGE_NOT_RECORDED, p.target.c_str());
  b.hold.put_last_at(p.said);
  return false;
}

// Every signal blocked while it lives (a batch's renames block them once
// for all of its elements).
struct signals_blocked {
  sigset_t old;
  signals_blocked() {
    sigset_t all;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &old);
  }
  ~signals_blocked() { sigprocmask(SIG_SETMASK, &old, nullptr); }
  signals_blocked(const signals_blocked&) = delete;
  signals_blocked& operator=(const signals_blocked&) = delete;
};

// The two renames (one when the old data is discarded), no signal taken
// between them (blocked here unless the caller has); the merge's data is in
// file, named out in what is said.
int put_in_place(const std::string& file, const std::string& out, const std::string& target,
                 const std::string& saved, bool discard, bool blocked = false) {
  std::optional<signals_blocked> block;
  if (!blocked) block.emplace();
  int status = 0;
  if (discard) {
    // The target's old data is not kept: one rename replaces it at once.
    if (rename(file.c_str(), target.c_str()) != 0) {
      cmd__common(IMSG_ERROR, TBS_MSG_RENAME, target.c_str(), out.c_str(), strerror(errno));
      status = kFailed;
    }
  } else if (rename(target.c_str(), saved.c_str()) != 0) {
    cmd__common(IMSG_ERROR, TBS_MSG_RENAME, saved.c_str(), target.c_str(), strerror(errno));
    status = kFailed;
  } else if (rename(file.c_str(), target.c_str()) != 0) {
    cmd__common(IMSG_ERROR, TBS_MSG_RENAME, target.c_str(), out.c_str(), strerror(errno));
    status = kFailed;
  }
  return status;
}

// The folder a target's renames change.
std::string dir_of(const std::string& target) {
  const size_t slash = target.rfind('/');
  return target.substr(0, slash == std::string::npos ? 0 : slash);
}

void note_dir(merge_batch& b, const std::string& target) {
  std::string dir = dir_of(target);
  if (std::find(b.dirs.begin(), b.dirs.end(), dir) == b.dirs.end()) b.dirs.push_back(dir);
}

// Held lines [from, to) forgotten, the places kept of the arrows' and the
// renames' lines after them.
void drop_said(merge_batch& b, size_t from, size_t to) {
  if (from >= to) return;
  b.hold.drop_range(from, to);
  const size_t n = to - from;
  for (auto& p : b.arrows)
    if (p.said >= to) p.said -= n;
  for (auto& r : b.renames) {
    if (r.said_from >= to) r.said_from -= n;
    if (r.said_to >= to) r.said_to -= n;
  }
}

// Held lines [from, to) moved before the one at at (at <= from), the
// places of the arrows' and the renames' lines following them.
void move_said(merge_batch& b, size_t from, size_t to, size_t at) {
  if (at >= from || from >= to) return;
  b.hold.move_before(from, to, at);
  auto moved = [&](size_t& i) {
    if (i >= at && i < from)
      i += to - from;
    else if (i >= from && i < to)
      i = at + (i - from);
  };
  for (auto& p : b.arrows) moved(p.said);
  for (auto& r : b.renames) {
    moved(r.said_from);
    moved(r.said_to);
  }
}

// Waits for the syncs of the batch's merged outputs (begun each when it
// was made, with its writeback), then puts each in place.  One that fails says
// why in place of its lines, and its arrow is not written; false when the
// one of target mine failed.
bool flush_renames(merge_batch& b, const char* mine = nullptr) {
  bool mine_ok = true;
  if (b.renames.empty()) return mine_ok;
  const std::vector<int> errs = b.syncs.wait();
  for (auto& r : b.renames) {
    close(r.fd);
    r.fd = -1;
  }
  // A kill here leaves the batch's outputs beside their files, each file
  // checked out with its old data.
  cmd__vw_fault_point("cmd.merge.batch_renames");
  signals_blocked block;
  for (size_t k = 0; k < b.renames.size(); k++) {
    auto& r = b.renames[k];
    const size_t before = b.hold.mark();
    int st = 0;
    if (errs[k] != 0) {
      cmd__common(IMSG_ERROR, TBS_MSG_WRITE, r.out.c_str(), strerror(errs[k]));
      st = kFailed;
    } else {
      st = put_in_place(r.file, r.out, r.target, r.saved, r.discard, true);
    }
    if (st == 0) continue;
    // What is left of it stays under the output's name, as the merge made it.
    if (r.file != r.out) rename(r.file.c_str(), r.out.c_str());
    if (mine && r.target == mine) mine_ok = false;
    // The error takes the place of the lines of a merge that did not
    // stand: its output lines and its arrow's.
    const size_t said = b.hold.mark() - before;
    if (r.arrow >= 0) {
      const size_t rec = b.arrows[static_cast<size_t>(r.arrow)].said;
      b.lost[static_cast<size_t>(r.arrow)] = true;
      drop_said(b, rec, rec + 1);
    }
    drop_said(b, r.said_from, r.said_to);
    const size_t now = b.hold.mark();
    move_said(b, now - said, now, r.said_from);
  }
  b.renames.clear();
  return mine_ok;
}

// file holds the merge's data: out itself, or the merge's temporary beside
// it, which a failure here leaves under out.
int replace_target(const std::string& file, const std::string& out, const std::string& target,
                   bool discard) {
  auto failed = [&] {
    if (file != out) rename(file.c_str(), out.c_str());
    return kFailed;
  };
  struct stat st;
  if (stat(target.c_str(), &st) != 0) {
    cmd__common(IMSG_ERROR, TBS_MSG_STAT, target.c_str(), strerror(errno));
    return failed();
  }
  // The output takes the target's mode, set through the descriptor that
  // syncs it, and only when it differs (a mode set anew is an inode write).
  // An output that cannot be opened as it is gets its mode by name first,
  // each failure said as before.
  int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (chmod(file.c_str(), st.st_mode & 07777) != 0) {
      cmd__common(IMSG_ERROR, TBS_MSG_STAT, out.c_str(), strerror(errno));
      return failed();
    }
    if ((fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)) < 0) {
      cmd__common(IMSG_ERROR, TBS_MSG_WRITE, out.c_str(), strerror(errno));
      return failed();
    }
  }
  struct stat made;
  if (fstat(fd, &made) != 0 ||
      ((made.st_mode & 07777) != (st.st_mode & 07777) && fchmod(fd, st.st_mode & 07777) != 0)) {
    int e = errno;
    close(fd);
    cmd__common(IMSG_ERROR, TBS_MSG_STAT, out.c_str(), strerror(e));
    return failed();
  }
  // A batch that puts its outputs in place at its end only starts the
  // writeback here: it syncs them all before the first is renamed in.
  const bool later = g_batch && g_batch->defer_renames;
  if ((!later && fsync(fd) != 0) ||
      (later && sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE) != 0)) {
    int e = errno;
    close(fd);
    cmd__common(IMSG_ERROR, TBS_MSG_WRITE, out.c_str(), strerror(e));
    return failed();
  }
  if (!later) close(fd);
  std::string saved;
  if (!discard && !free_name(target, "contrib", &saved)) {
    if (later) close(fd);
    return failed();
  }
  if (later) {
    pending_rename p;
    p.file = file;
    p.out = out;
    p.target = target;
    p.saved = saved;
    p.discard = discard;
    p.fd = fd;
    p.said_from = p.said_to = g_batch->hold.mark();
    g_batch->renames.push_back(std::move(p));
    g_batch->syncs.add(fd);
    note_dir(*g_batch, target);
  } else {
    if (put_in_place(file, out, target, saved, discard) != 0) return failed();
    // The directory entries of the renames are made durable too (in a
    // batch, once a folder before the batch's arrows are written).
    if (g_batch) {
      note_dir(*g_batch, target);
    } else {
      sync_dir(dir_of(target));
    }
  }
  if (!discard)
    imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_MOVED_CONTRIB, target.c_str(), saved.c_str());
  return 0;
}

int merge_run(cmd_merge_args_t* a, const void* entry) {
  if (a->window == 0) a->window = 1;
  int cmode = 0;
  std::string comment;
  bool has_comment = false;
  if (read_comment(a->comment, entry, &cmode, &comment, &has_comment)) return kFailed;
  if (a->format == 0) a->format = CMD_DIFF_COLUMNS;
  if (a->query == 0) a->query = CMD_MERGE_QDEFAULT;
  const int nops = a->contributors.count;
  if (nops == 0 || (nops == 1 && !a->to && !a->base)) return fail(MSG_CONTRIBUTORS_REQUIRED);
  for (int i = 0; i < nops; ++i)
    if (!fits(a->contributors.vec[i])) return kFailed;
  if (!fits(a->to) || !fits(a->base) || !fits(a->out)) return kFailed;

  const int capacity = nops + 1;
  std::vector<char> slots(static_cast<size_t>(capacity) * kPname, '\0');
  std::vector<uint32_t> vers(static_cast<size_t>(capacity), 0);
  char base_pname[kPname] = "";
  uint32_t base_ver = 0;
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t elem = 0;
  int count = 0, nvers = 0, dir_merge = 0, arrows = 0, target_co = 0;
  cmd__merge_names resolved;
  if (int st = cmd_utl_setup_merge(a, has_comment ? comment.c_str() : nullptr, 0, &vob, &elem,
                                   base_pname, &base_ver, capacity, &count, slots.data(), &nvers,
                                   vers.data(), &dir_merge, &arrows, &target_co))
    return st;

  uint32_t eltype = 0;
  int mergetype = MERGE_TEXT;
  if (vob && elem) {
    int library_kind = 0;
    int st = 0;
    // The caller that handed over the target may have read both already.
    auto given = resolved.given ? resolved.names.find(a->to ? a->to : "") : resolved.names.end();
    if (given != resolved.names.end() && resolved.eltype && given->second.vob == vob &&
        given->second.elem == elem) {
      eltype = resolved.eltype;
      library_kind = resolved.eltype_merge;
    } else {
      st = vob_obj_get_type(vob, elem, &eltype);
      if (st == 0) st = vob_eltype_get_mergetype(vob, eltype, &library_kind);
    }
    if (st != 0) return st;
    mergetype = merge_kind_of(library_kind);
    const char* to = a->to ? a->to : "";
    if (mergetype == MERGE_NEVER) return fail(MSG_MERGE_PROHIBITED, to);
    if (mergetype == MERGE_MANUAL && !a->manual_override && !a->ndata && !has_copy_word(a->options))
      return fail(MSG_MERGE_MANUAL, to);
  }
  if (tracing()) imsg_print(IMSG_TRACE, nullptr, -1, "cmd_do_merge  versions:%d\n", nvers);

  vob_vob_h_t_struct* tvob = nullptr;
  uint32_t tver = 0, telem = 0;
  char target[kPname] = "";
  if (a->to) {
    vob_mtype_t kind = 0;
    if (int st =
            cmd__merge_resolve(a->to, 0, 0, &tvob, &tver, &telem, &kind, sizeof target, target))
      return st;
    // The plain pathname, without a version extension.
    if (char* mark = strstr(target, TBS_VER_EXT_MARK)) *mark = '\0';
    // A target merged once already in the batch is read as merged.
    if (g_batch)
      for (const auto& r : g_batch->renames)
        if (r.target == target) {
          flush_renames(*g_batch);
          break;
        }
  }
  if (a->ndata) resolved.end();

  auto slot = [&](int i) { return slots.data() + static_cast<size_t>(i) * kPname; };
  std::string base_view;  // the view of the base, when the merge looked it up
  if (!a->ndata) {
    std::string out;
    if (a->out) {
      out = a->out;
    } else if (dir_merge) {
      out = a->to;
    } else if (target[0]) {
      if (!free_name(target, "merge", &out)) return kFailed;
    } else {
      return fail(MSG_OUTPUT_REQUIRED, count > 0 ? slot(0) : "");
    }
    std::string options = a->options ? a->options : "";
    if (mergetype == MERGE_COPY) options = "copy";
    if (has_copy_word(options.c_str()) && nops > 1) return fail(MSG_COPY_TWO_ONLY);
    const std::string lib_options = without_copy(options);
    if (!vob || !elem) {
      imsg_print(IMSG_WARNING, cmd__cat(), MSG_TEXT_MGR);
      vob = nullptr;
      eltype = 0;
    }
    char tag[256] = "";
    // The set-up named the base in a view it had found: the base's view.
    if (base_pname[0] && !resolved.base_view.empty() && resolved.base_view.size() < sizeof tag) {
      memcpy(tag, resolved.base_view.c_str(), resolved.base_view.size() + 1);
      base_view = tag;
    } else if (base_pname[0] && cmd_utl_get_view_tag(base_pname, 1, sizeof tag, tag) == 0) {
      base_view = tag;
    }

    // The contributors and their versions, in slot order; the versions
    // the set-up found belong to the slots whose names resolve to them.
    std::vector<std::string> names;
    std::vector<uint32_t> cvers;
    for (int i = 0; i < count; ++i) {
      names.emplace_back(slot(i));
      vob_vob_h_t_struct* h = nullptr;
      uint32_t dbid = 0, e = 0;
      vob_mtype_t kind = 0;
      char pn[kPname];
      uint32_t v = 0;
      if (cmd__merge_resolve(slot(i), 1, 0, &h, &dbid, &e, &kind, sizeof pn, pn) == 0 &&
          cmd_mtype_is_version(kind) && h == vob)
        v = dbid;
      cvers.push_back(v);
    }
    resolved.end();
    // The merge library's base: its file when that exists, else its version.
    const std::string base_name = base_pname;
    const char* base_file = base_name.empty() ? nullptr : file_or_version(base_name, base_ver);
    int aborted = 0;
    // The merge's result, when the batch renames it into place straight from
    // the merge's temporary (one rename and one name less an element).
    std::string made;
    if (a->graphical) {
      std::vector<std::string> args{"-merge"};
      if (a->window == 3) args.push_back("-tiny");
      if (a->format == CMD_DIFF_HSTACK) args.push_back("-hstack");
      if (a->format == CMD_DIFF_VSTACK) args.push_back("-vstack");
      if (!options.empty()) args.insert(args.end(), {"-options", options});
      if (base_pname[0]) {
        std::vector<std::string> b{base_pname};
        std::vector<uint32_t> bv{base_ver};
        std::vector<std::string> words;
        if (int st = tool_contributors(vob, b, bv, &words)) return st;
        args.push_back("-base");
        args.insert(args.end(), words.begin(), words.end());
      }
      args.insert(args.end(), {"-out", out});
      if (int st = tool_contributors(vob, names, cvers, &args)) return st;
      aborted = run_tool(args) != 0;
    } else {
      std::vector<const char*> files;
      for (int i = 0; i < count; ++i)
        files.push_back(
            file_or_version(names[static_cast<size_t>(i)], cvers[static_cast<size_t>(i)]));
      const char* opts = lib_options.empty() ? nullptr : lib_options.c_str();
      int st = 0;
      if (g_batch && g_batch->defer_renames && target_co && !a->out && !dir_merge) {
        char file[kPname + 32] = "";
        st = vob_utl_merge_beside(vob, eltype, base_file, base_file ? 0 : base_ver, out.c_str(),
                                  merge_mode_of(a->query), opts, count, files.data(), cvers.data(),
                                  sizeof file, file, &aborted);
        made = file;
      } else {
        st = vob_utl_merge(vob, eltype, 0, base_file, base_file ? 0 : base_ver, out.c_str(),
                           merge_mode_of(a->query), opts, a->window, layout_of(a->format),
                           a->columns, count, files.data(), cvers.data(), tag, &aborted);
      }
      if (st != 0) return st;
    }
    if (aborted) return fail(MSG_MERGE_ABORTED);
    if (dir_merge) {
      if (int st = reload_directory(out)) return st;
    } else {
      if (target_co && !a->out) {
        if (int st = replace_target(made.empty() ? out : made, out, target, a->rm_moved != 0))
          return st;
        imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_OUTPUT_IN, target);
        if (g_batch && g_batch->defer_renames && !g_batch->renames.empty())
          g_batch->renames.back().said_to = g_batch->hold.mark();
      } else {
        imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_OUTPUT_IN, out.c_str());
      }
    }
  }

  if (!arrows) return 0;
  if (int st = prompt_comment(cmode, target, a->area, &comment, &has_comment)) return st;
  vob_event_info_t event;
  if (int st = vob_event_info_get_def_or_curr(tvob ? tvob : vob, cmd__area(a->area), &event))
    return st;
  if (has_comment) event.comment = const_cast<char*>(comment.c_str());
  char tag[256] = "";
  const char* view_of = base_pname[0] ? base_pname
                        : a->to       ? a->to
                        : nops > 0    ? a->contributors.vec[0]
                                      : nullptr;
  // The arrows need the view; the base's, looked up for the merge, is it.
  if (base_view.empty() || view_of != base_pname)
    if (int st = cmd_utl_get_view_tag(view_of, 0, sizeof tag, tag)) return st;
  (void)tag;
  std::vector<uint32_t> from;
  for (int k = 0; k < nvers; ++k)
    if (vers[static_cast<size_t>(k)] && vers[static_cast<size_t>(k)] != tver)
      from.push_back(vers[static_cast<size_t>(k)]);
  if (g_batch) {
    // Its line is held with the batch's and stands once the arrows are
    // written; an arrow of another repository than the batch's is written
    // at once, after the outputs and the folders renamed in so far.
    const bool alone =
        !g_batch->arrows.empty() && g_batch->arrows.front().vob != (tvob ? tvob : vob);
    if (alone) {
      if (!flush_renames(*g_batch, target)) return kFailed;
      sync_batch_dirs(*g_batch);
    }
    pending_arrow p;
    p.vob = tvob ? tvob : vob;
    p.ver = tver;
    p.from = std::move(from);
    p.event = event;
    p.has_comment = has_comment;
    if (has_comment) p.comment = comment;
    p.target = target;
    p.said = g_batch->hold.mark();
    imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_MERGE_RECORDED, target);
    if (alone) return write_arrow_alone(*g_batch, p) ? 0 : kFailed;
    g_batch->arrows.push_back(std::move(p));
    g_batch->lost.push_back(false);
    // Its output, when it waits for the batch's end, goes with this arrow.
    auto& renames = g_batch->renames;
    if (!renames.empty() && renames.back().arrow < 0 && renames.back().target == target)
      renames.back().arrow = static_cast<long>(g_batch->arrows.size() - 1);
    return 0;
  }
  int st = vob_ver_create_merges(tvob ? tvob : vob, tver, from.data(),
                                 static_cast<int>(from.size()), &event);
  if (st != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_MERGE_NOT_RECORDED, target);
    return st;
  }
  imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_MERGE_RECORDED, target);
  return 0;
}

// ---- rmmerge ----

int rmmerge_run(cmd_rmmerge_args_t* a) {
  int cmode = 0;
  std::string comment;
  bool has_comment = false;
  if (read_comment(a->comment, reinterpret_cast<const void*>(&cmd_rmmerge), &cmode, &comment,
                   &has_comment))
    return kFailed;
  const char* from_name = a->from ? a->from : "";
  const char* to_name = a->to ? a->to : "";
  if (!fits(from_name) || !fits(to_name)) return kFailed;
  struct end {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t ver = 0;
  } from, to;
  for (auto* e : {&from, &to}) {
    const char* name = e == &from ? from_name : to_name;
    uint32_t elem = 0;
    vob_mtype_t kind = 0;
    char pname[kPname];
    if (int st =
            cmd_resolve_obj_long(name, 0, 0, &e->vob, &e->ver, &elem, &kind, sizeof pname, pname))
      return st;
    if (!cmd_mtype_is_version(kind)) return fail(MSG_NOT_VERSION, name);
  }
  uint32_t hlink = 0;
  int st = vob_ver_find_merge(to.vob, from.ver, to.ver, &hlink);
  if (st == CMD_ST_NOT_FOUND) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_MERGE_NOT_FOUND, from_name, to_name);
    return CMD_ST_NOT_FOUND;
  }
  if (st != 0) return st;
  if ((st = prompt_comment(cmode, to_name, a->area, &comment, &has_comment))) return st;
  vob_event_info_t event;
  if ((st = vob_event_info_get_def_or_curr(to.vob, cmd__area(a->area), &event))) return st;
  if (has_comment) event.comment = const_cast<char*>(comment.c_str());
  char tag[256] = "";
  if ((st = cmd_utl_get_view_tag(to_name, 0, sizeof tag, tag))) return st;
  vob_hlink_ref_t ref{to.vob, hlink};
  if ((st = vob_hlink_delete(&ref, nullptr, tag, &event))) {
    imsg_print(IMSG_ERROR, cmd__cat(), MSG_ARROW_NOT_REMOVED, from_name, to_name);
    return st;
  }
  imsg_print(IMSG_OUTPUT, cmd__cat(), MSG_ARROW_REMOVED, from_name, to_name);
  return 0;
}

// The conversion step of xmerge: a merge record of the xmerge record, merged
// graphically.
int cmd_xdiff(cmd_xmerge_args_t* x) {
  if (x->stacking != 0 && x->stacking != CMD_DIFF_HSTACK && x->stacking != CMD_DIFF_VSTACK)
    return CMD_INT_ERROR("cmd_xdiff", "lib/cmd/cmd_diff");
  cmd_merge_args_t m;
  memset(&m, 0, sizeof m);
  m.revision = CMD_MERGE_ARGS_REVISION;
  m.area = x->area;
  m.contributors = x->contributors;
  m.version = x->version;
  m.to = x->to;
  m.base = x->base;
  m.out = x->out;
  m.spare1 = x->words[0];
  m.manual_override = x->words[1];
  m.ndata = x->ndata;
  m.narrows = x->narrows;
  m.replace = x->replace;
  m.insert = x->insert;
  m.delete_ = x->delete_;
  m.query = x->query;
  m.window = x->window ? x->window : 2;
  m.format = x->stacking;
  m.options = x->options;
  m.comment = x->comment;
  m.graphical = 1;
  return cmd_merge(&m);
}

}  // namespace

bool cmd__merge_batch_begin(bool outputs_at_end) {
  if (g_batch) return false;
  g_batch = new merge_batch;
  g_batch->defer_renames = outputs_at_end;
  return true;
}

size_t cmd__merge_batch_held() {
  return g_batch ? g_batch->arrows.size() : 0;
}

size_t cmd__merge_batch_said() {
  return g_batch ? g_batch->hold.mark() : 0;
}

void cmd__merge_batch_said_move(size_t from, size_t to, size_t at) {
  if (g_batch) move_said(*g_batch, from, to, at);
}

void cmd__merge_batch_said_drop(size_t from, size_t to) {
  if (g_batch) drop_said(*g_batch, from, to);
}

int cmd__merge_batch_end(std::vector<size_t>* lost_at) {
  std::unique_ptr<merge_batch> b(g_batch);
  if (!b) return 0;
  g_batch = nullptr;
  flush_renames(*b);
  sync_batch_dirs(*b);
  // A kill here leaves the batch's elements merged in the view, their
  // arrows unrecorded and their lines unsaid.
  cmd__vw_fault_point("cmd.merge.batch_arrows");
  int lost = 0;
  if (!b->arrows.empty()) {
    vob_vob_h_t_struct* vob = b->arrows.front().vob;
    const bool opened = vob_change_begin(vob) == 0;
    bool written = opened;
    for (size_t k = 0; written && k < b->arrows.size(); k++)
      if (!b->lost[k]) written = write_arrow(b->arrows[k]) == 0;
    if (written)
      written = vob_change_end(vob, 1) == 0;
    else if (opened)
      vob_change_end(vob, 0);
    // Nothing of a failed change stays: each arrow is written again alone.
    // An arrow of a merge not put in place is not written at all.
    for (size_t k = 0; k < b->arrows.size(); k++)
      if (b->lost[k] || (!written && !write_arrow_alone(*b, b->arrows[k]))) {
        lost++;
        if (lost_at) lost_at->push_back(k);
      }
  }
  b->hold.release();
  vob_ob_end_reads();
  return lost;
}

extern "C" {

int cmd_diff(cmd_diff_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_diff", "lib/cmd/cmd_diff");
  if (args->window == 0) args->window = 1;
  int st = diff_run(args);
  vob_ob_end_reads();
  return st;
}

int cmd_merge(cmd_merge_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_merge", "lib/cmd/cmd_diff");
  int st = merge_run(args, args->graphical ? reinterpret_cast<const void*>(&cmd_xmerge)
                                           : reinterpret_cast<const void*>(&cmd_merge));
  // The next merge of a batch reads on in this shared read while it is
  // young (no lock round trip a merge); the batch's end ends it.
  if (!g_batch || !g_batch->defer_renames) vob_ob_end_reads();
  return st;
}

int cmd_xmerge(cmd_xmerge_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_xmerge", "lib/cmd/cmd_diff");
  return cmd_xdiff(args);
}

int cmd_rmmerge(cmd_rmmerge_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_rmmerge", "lib/cmd/cmd_diff");
  int st = rmmerge_run(args);
  vob_ob_end_reads();
  return st;
}

}  // extern "C"
