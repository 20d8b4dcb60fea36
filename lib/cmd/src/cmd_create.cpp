// cmd_create.cpp - element creation: mkelem and mkdir, one engine for both.
//
// Per element the engine makes sure the parent directory is checked out in
// the view (checking it out, or creating it, with -mkpath), chooses the
// element type, moves view-private data out of the way, creates and
// catalogs the element and then, by the options, checks out version 0,
// checks in the first version and checks the element out again.  Private
// data is never lost: it returns as the checkout's content, or is kept under
// a unique name with a warning, or is removed only with -nco -rm.
//
// Module state: the flag that a directory stack is in use (the parents that
// this command checked out, checked in at its end); one command at a time.
#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cmd/cmd_create.h"
#include "cmd/cmd_meta_args.h"
#include "cmd/cmd_utl_session.h"
#include "cmd_comment_int.h"
#include "cmd_create_int.h"
#include "cmd_type_int.h"
#include "ks/fileutl.h"
#include "ks/imsg.h"
#include "ks/strutl.h"
#include "os/clock.h"
#include "os/watch.h"
#include "view/view.h"
#include "view/view_stg.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"
#include "vob/vob_view.h"
#include "xdr2/brkd_knob.h"

namespace {

constexpr size_t kPathSize = 1024;
// The location broker's setting whose text holds "-master" when new
// elements are to be mastered here by default.
constexpr int32_t kKnobMkelemOptions = 56;
constexpr unsigned kCoNwarn = 0x4, kCoNdata = 0x8, kCoUnloaded = 0x100, kCoMaster = 0x400,
                   kCoPtime = 0x800, kCoSrfm = 0x2000;

bool g_stack_in_use = false;

// mkbranch's rows of the "cmd" catalog.
enum {
  CMD_BR_CREATED_ROW = CMD_BR_CREATED,
  CMD_BR_CANT_ROW = CMD_BR_CANT,
  CMD_BR_COMMENT_EACH_ROW = CMD_BR_COMMENT_EACH,
  CMD_BR_CHECKED_OUT_ROW = 1591,
  CMD_BR_ATTACHED_ROW = 1592
};

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

// A parent directory this command checked out, to be checked in at the end.
struct stacked_dir {
  std::string pname;
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t elem = 0, branch = 0, ver = 0;
};

struct view_info {
  char tag[256] = "";
  char host[256] = "";
  char stg[kPathSize] = "";
  tbs_uuid_t uuid{};
};

struct engine {
  cmd_mkelem_args_t* a = nullptr;
  vob_co_choice_fn choice = nullptr;
  void* choice_data = nullptr;
  cmd__comment* cmt = nullptr;
  cmi_session_t* session = nullptr;
  std::vector<stacked_dir>* stack = nullptr;
  bool failed = false;
  bool stop = false;  // an aborted prompt or the caller's callback ended the command
  bool ci_not_master = false;
  // The repository whose open change this element's calls join (a batch of
  // operands written together), or none.
  vob_vob_h_t_struct* batch_vob = nullptr;
  // The parent's checked-out version in this view when the batch found it
  // so under the batch's write lock, or 0.
  uint32_t batch_dir_ver = 0;
  // The operand's own status, taken by batch_fit just before this element
  // is made (lstat's answer): the operand it names, else none.
  const char* status_of = nullptr;
  bool status_found = false;
  struct stat status {};
  bool dropped() const { return batch_vob && vob_change_dropped(batch_vob); }

  bool opt(int word) const { return a->option_words[word] != 0; }
  bool directory() const { return opt(CMD_MKELEM_DIRECTORY); }
  bool recheckout() const { return opt(CMD_MKELEM_RECHECKOUT); }
  bool ci_any() const { return a->ci || recheckout(); }

  // Hands a progress code to the caller's callback: true when there is
  // none and the engine prints its own message.  A zero answer stops the
  // command, except that for an error a non-zero answer goes on with the
  // next element.
  bool print_own(int code, const char* pname) {
    if (!a->file_fn) return true;
    int r = a->file_fn(code, pname, a->file_ctx);
    if (r == 0) stop = true;
    return false;
  }
  // An element's failure with its message (kind 6) unless the callback
  // takes it.
  template <typename... Args>
  int fail(const char* pname, int index, Args... args) {
    if (print_own(CMD_MKELEM_ERROR, pname)) imsg_print(IMSG_ERROR, cmd__cat(), index, args...);
    return kCmdCrFailed;
  }
  template <typename... Args>
  void warn(const char* pname, int index, Args... args) {
    if (print_own(CMD_MKELEM_WARNING, pname)) imsg_print(IMSG_WARNING, cmd__cat(), index, args...);
  }
  template <typename... Args>
  void info(const char* pname, int index, Args... args) {
    if (print_own(CMD_MKELEM_INFO, pname)) imsg_print(IMSG_OUTPUT, cmd__cat(), index, args...);
  }
  void progress(int code, const char* pname) {
    if (a->file_fn && a->file_fn(code, pname, a->file_ctx) == 0) stop = true;
  }
};

// An event for a change, carrying the comment (none: no comment).
vob_event_info_t make_event(vob_vob_h_t_struct* vob, const char* comment) {
  vob_event_info_t ev{};
  vob_event_info_get_curr(vob, nullptr, &ev);
  ev.comment = const_cast<char*>(comment);
  return ev;
}

void version_id(vob_vob_h_t_struct* vob, uint32_t ver, char* buf, size_t size) {
  if (vob_ver_get_idstr(vob, ver, size, buf) != 0) strutl_cpy_buf(buf, size, "?");
}

// Tells the view that the element's version is what its copy area now holds
// at pname, so the view counts the new element as loaded.
void view_loads(const char* tag, vob_vob_h_t_struct* vob, uint32_t elem, uint32_t ver,
                const char* pname) {
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  if (hooks && hooks->load_notify)
    hooks->load_notify(hooks->ctx, tag, vob, elem, ver, VOB_VIEW_LOAD_CHECKIN, pname);
}

// renameat2 with RENAME_NOREPLACE, by its system call: the library's wrapper
// is the only code of its page a short command would run.  Safe in a signal
// handler; -1 with errno as the wrapper.
int rename_noreplace(const char* from, const char* to) {
  return static_cast<int>(syscall(SYS_renameat2, AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE));
}

// Renames path to path + ext, or path + ext + ".N" for the first N free; the
// new name in *to.  0, or an errno value.
int rename_unique(const std::string& path, const std::string& ext, std::string* to) {
  for (int n = 0; n < 1000; n++) {
    std::string cand = path + ext + (n ? "." + std::to_string(n) : std::string());
    if (cand.size() >= kPathSize) return ENAMETOOLONG;
    if (rename_noreplace(path.c_str(), cand.c_str()) == 0) {
      *to = cand;
      return 0;
    }
    if (errno != EEXIST) return errno;
  }
  return EEXIST;
}

// While private data sits under its moved-aside name, an interrupting signal
// puts it back before the process ends: the names and the warning are made
// ready beforehand, so the handler only renames and writes.
class aside_on_signal {
 public:
  aside_on_signal(const char* pname, const std::string& aside) {
    strutl_cpy_buf(from_, sizeof from_, aside.c_str());
    strutl_cpy_buf(to_, sizeof to_, pname);
    char text[3 * kPathSize];
    if (imsg_sprintf(text, sizeof text, cmd__cat(), CMD_CR_MSG_NOT_BACK, pname, aside.c_str(),
                     imsg_strerror(EEXIST)) < 0)
      text[0] = '\0';
    const char* app = imsg_get_app_name();
    // "APP: Warning: TEXT\n", cut to the buffer as a formatted line would be.
    const std::string line =
        std::string(app && *app ? app : "tolvtool") + ": Warning: " + text + "\n";
    warn_len_ = line.size() < sizeof warn_ ? line.size() : sizeof warn_ - 1;
    memcpy(warn_, line.data(), warn_len_);
    warn_[warn_len_] = '\0';
    struct sigaction sa {};
    sa.sa_handler = &aside_on_signal::on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) sigaddset(&sa.sa_mask, sig);
    active_ = this;
    // Only signals that would end the process are taken: one that is
    // ignored or handled lets the command go on and bring the data back.
    for (size_t i = 0; i < kCount; ++i)
      if (sigaction(kSignals[i], nullptr, &old_[i]) == 0 && !(old_[i].sa_flags & SA_SIGINFO) &&
          old_[i].sa_handler == SIG_DFL)
        sigaction(kSignals[i], &sa, nullptr);
  }
  ~aside_on_signal() { disarm(); }
  aside_on_signal(const aside_on_signal&) = delete;
  aside_on_signal& operator=(const aside_on_signal&) = delete;

  // The data is back or stays aside by the engine's own decision.
  void disarm() {
    if (active_ != this) return;
    for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &old_[i], nullptr);
    active_ = nullptr;
  }

 private:
  static constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};
  static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];

  static void on_signal(int sig) {
    const int saved = errno;
    if (aside_on_signal* me = active_) {
      active_ = nullptr;
      int rc = rename_noreplace(me->from_, me->to_);
      struct stat st;
      // The empty file of a fresh checkout gives way to the data.
      if (rc != 0 && errno == EEXIST && lstat(me->to_, &st) == 0 && S_ISREG(st.st_mode) &&
          st.st_size == 0 && unlink(me->to_) == 0)
        rc = rename_noreplace(me->from_, me->to_);
      // ENOENT: the data went back on the normal path just before.
      if (rc != 0 && errno != ENOENT) {
        ssize_t w = write(STDERR_FILENO, me->warn_, me->warn_len_);
        (void)w;
      }
      for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &me->old_[i], nullptr);
    }
    errno = saved;
    // Delivered again once this handler returns, now to the old disposition.
    raise(sig);
  }

  static inline aside_on_signal* volatile active_ = nullptr;
  char from_[kPathSize];
  char to_[kPathSize];
  char warn_[4 * kPathSize];
  size_t warn_len_ = 0;
  struct sigaction old_[kCount] = {};
};

// Writes what a view that loads version 0 of a new element holds at pname: an
// empty file, or a directory.
void lay_out_version0(const char* pname, bool dir) {
  if (dir) {
    mkdir(pname, 0755);
    return;
  }
  int fd = open(pname, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) close(fd);
}

int run_engine(engine* e);
int make_one(engine* e, const char* pname);

// Creates the directory element pname with a one-operand copy of the
// record: no comment for a parent made by -mkpath, no checkout unless the
// record asks for a second one.  The directory stack is shared.
int make_directory_element(engine* outer, const char* pname, bool parent) {
  cmd_mkelem_args_t sub = *outer->a;
  char* operand = const_cast<char*>(pname);
  sub.pnames.vec = &operand;
  sub.pnames.count = 1;
  sub.eltype = nullptr;
  sub.option_words[CMD_MKELEM_DIRECTORY] = 1;
  sub.ci = 0;
  sub.nco = outer->recheckout() ? 0 : 1;
  cmd__comment none;
  engine e = *outer;
  e.a = &sub;
  e.failed = false;
  e.batch_dir_ver = 0;
  e.status_of = nullptr;
  if (parent) e.cmt = &none;
  int st = make_one(&e, pname);
  outer->stop = e.stop;
  outer->ci_not_master = outer->ci_not_master || e.ci_not_master;
  return st;
}

// Checks a parent directory in at the end of the command, with the comment
// of its checkout.
void checkin_stacked(engine* e, const view_info& view, const stacked_dir& d, int identical) {
  vob_event_t co_ev{};
  stg_area_t area = stg_create_area(1024);
  const char* comment = nullptr;
  if (area && vob_obj_find_event(d.vob, d.ver, static_cast<vob_evkind_t>(3), area, &co_ev) == 0)
    comment = co_ev.comment;
  vob_event_info_t ev = make_event(d.vob, comment);
  bool integrated = e->session != nullptr;
  if (integrated) {
    int st = cmi_preop(e->session, view.tag, d.vob, 0, d.ver, d.pname.c_str());
    if (st == CMI_ST_NOT_IN_FORCE) {
      integrated = false;
    } else if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_CANT_CI, d.pname.c_str());
      e->failed = true;
      if (area) stg_free_area(area);
      return;
    }
  }
  uint32_t nv = 0;
  int st = vob_utl_checkin(d.vob, d.pname.c_str(), nullptr, d.elem, d.branch, view.tag,
                           e->a->nwarn ? 0 : 1, 0, e->a->ptime, 0, identical, 0, &ev, &nv);
  if (area) stg_free_area(area);
  if (st != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_CANT_CI, d.pname.c_str());
    if (st == 1041) e->ci_not_master = true;
    e->failed = true;
    return;
  }
  char id[kPathSize];
  version_id(d.vob, nv, id, sizeof id);
  imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_CHECKED_IN, d.pname.c_str(), id);
  if (integrated) {
    int ps = cmi_postop(e->session, view.tag, d.vob, 0, nullptr, nv, d.pname.c_str());
    if (ps != 0 && ps != CMI_ST_NOT_IN_FORCE) e->failed = true;
  }
}

// The parent directory of pname checked out in the view: its element and
// checked-out version.  Checks it out (or creates it) with -mkpath.
int writable_parent(engine* e, const view_info& view, const char* pname, char* parent,
                    vob_vob_h_t_struct** vob, uint32_t* dir_ver, stacked_dir* checked_out) {
  cmd_mkelem_args_t* a = e->a;
  uint32_t dir = 0;
  int st = vob_resolve_nsdir(parent, a->mkpath, vob, &dir);
  if (st == VOB_ST_NOT_FOUND && a->mkpath) {
    e->info(parent, CMD_CR_MSG_MK_PARENT, parent);
    if (e->stop) return kCmdCrFailed;
    if (make_directory_element(e, parent, true) != 0) return kCmdCrFailed;
    st = vob_resolve_nsdir(parent, a->mkpath, vob, &dir);
  }
  if (st != 0) return e->fail(pname, CMD_CR_MSG_CANT_CREATE, pname);
  if (vob_elem_get_ckout(*vob, dir, view.tag, dir_ver) == 0 &&
      vob_nsdir_check_writable(*vob, *dir_ver) == 0)
    return 0;
  if (!a->mkpath) return e->fail(pname, CMD_CR_MSG_DIR_NOT_CO, parent);
  e->info(parent, CMD_CR_MSG_CO_PARENT, parent);
  if (e->stop) return kCmdCrFailed;
  uint32_t loaded = 0, branch = 0;
  if ((st = vob_elem_get_view_version(*vob, dir, view.tag, 0, &loaded)) == 0)
    st = vob_ver_get_branch(*vob, loaded, &branch);
  if (st != 0) return e->fail(pname, CMD_CR_MSG_CANT_CO, parent);
  unsigned flags = 0;
  int replicated = 0;
  if (a->srfm && vob_ob_is_replicated(*vob, &replicated) == 0 && replicated) {
    int enabled = 0;
    uint32_t here = 0, master = 0;
    if (vob_ob_srfm_enabled(*vob, &enabled) == 0 && enabled)
      flags |= kCoSrfm;
    else if (vob_ob_get_wk_obj(*vob, VOB_WKOBJ_THIS_REPLICA, &here) == 0 &&
             vob_obj_get_master(*vob, branch, 0, &master) == 0 && master != here)
      e->warn(parent, CMD_CR_MSG_NO_SRFM);
  }
  if (a->nwarn) flags |= kCoNwarn;
  if (a->create_option) flags |= kCoUnloaded;
  if (a->ptime) flags |= kCoPtime;
  uint32_t co = 0;
  vob_event_info_t ev = make_event(*vob, nullptr);
  st = cmd_utl_checkout(*vob, parent, nullptr, dir, branch, 0, view.tag, view.host, view.stg,
                        &view.uuid, flags, nullptr, 0, &ev, e->choice, e->choice_data, &co);
  if (st != 0) return e->fail(parent, CMD_CR_MSG_CANT_CO, parent);
  e->progress(CMD_MKELEM_CHECKED_OUT, parent);
  *dir_ver = co;
  *checked_out = {parent, *vob, dir, branch, co};
  if (e->stack) {
    if (imsg_should_trace("cmd_create"))
      imsg_print(IMSG_TRACE, nullptr, -1, "Adding %s to the stack\n", parent);
    e->stack->push_back({parent, *vob, dir, branch, co});
  }
  if (!g_stack_in_use && e->session) {
    int ps = cmi_postop(e->session, view.tag, *vob, 0, nullptr, co, parent);
    if (ps != 0 && ps != CMI_ST_NOT_IN_FORCE) return kCmdCrFailed;
  }
  return 0;
}

int make_one_element(engine* e, const char* pname, stacked_dir* parent_co);

// One element, then, for a direct caller that asks for it, the parent
// directory this element's creation checked out is checked back in.
int make_one(engine* e, const char* pname) {
  stacked_dir parent_co;
  int st = make_one_element(e, pname, &parent_co);
  if (st == 0 && e->opt(CMD_MKELEM_CI_PARENT) && parent_co.vob && !e->stack) {
    view_info view;
    cmd_utl_get_view_info(parent_co.pname.c_str(), 1, sizeof view.tag, view.tag, 0, nullptr, 0,
                          nullptr, 0, nullptr, nullptr);
    bool failed = e->failed;
    e->failed = false;
    checkin_stacked(e, view, parent_co, 0);
    if (e->failed) st = kCmdCrFailed;
    e->failed = e->failed || failed;
  }
  return st;
}

int make_one_element(engine* e, const char* pname, stacked_dir* parent_co) {
  cmd_mkelem_args_t* a = e->a;
  bool want_dir = e->directory();
  struct stat sb;
  bool exists;
  if (e->status_of == pname) {
    exists = e->status_found;
    sb = e->status;
  } else {
    exists = lstat(pname, &sb) == 0;
  }
  e->status_of = nullptr;
  // 1. The first version comes from a readable file.
  if (e->ci_any() && !(want_dir && a->mkpath)) {
    const char* why = nullptr;
    if (exists && S_ISREG(sb.st_mode)) {
      // A regular file (no link followed) needs only the right to read it.
      if (faccessat(AT_FDCWD, pname, R_OK, AT_EACCESS) != 0) why = imsg_strerror(errno);
    } else {
      // Opened without waiting: a FIFO or device there is refused, never read.
      int fd = open(pname, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      struct stat fst;
      if (fd < 0)
        why = imsg_strerror(errno);
      else if (fstat(fd, &fst) != 0)
        why = imsg_strerror(errno);
      else if (!S_ISREG(fst.st_mode) && !S_ISDIR(fst.st_mode))
        why = "not a regular file";
      if (fd >= 0) close(fd);
    }
    if (why) {
      if (e->print_own(CMD_MKELEM_ERROR, pname))
        imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_STAT, pname, why);
      if (e->print_own(CMD_MKELEM_ERROR, nullptr))
        imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_NO_VERSION);
      return kCmdCrFailed;
    }
  }
  // 2. The view that holds the pathname.
  char parent[kPathSize], leaf[kPathSize];
  if (strlen(pname) >= kPathSize) {
    if (e->print_own(CMD_MKELEM_ERROR, pname))
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_PATH_LONG);
    return e->fail(pname, CMD_CR_MSG_CANT_CREATE, pname);
  }
  if (fileutl_strip_leaf(pname, parent, sizeof parent, leaf, sizeof leaf) != 0)
    return CMD_INT_ERROR("fileutl_strip_leaf", "lib/cmd/cmd_create");
  if (!parent[0]) strutl_cpy_buf(parent, sizeof parent, ".");
  if (!leaf[0] || !strcmp(leaf, ".") || !strcmp(leaf, ".."))
    return e->fail(pname, CMD_CR_MSG_CANT_CREATE, pname);
  view_info view;
  if (cmd_utl_get_view_info(parent, 0, sizeof view.tag, view.tag, sizeof view.host, view.host,
                            sizeof view.stg, view.stg, 0, nullptr, &view.uuid) != 0)
    return e->fail(pname, CMD_CR_MSG_CANT_CREATE, pname);
  // 3.-4. The parent directory, followed through a symbolic link with -mkpath
  // (a batch's operand has a parent that batch_fit found no link under the
  // batch's lock).
  if (a->mkpath && !(e->batch_vob && e->batch_dir_ver)) {
    vob_vob_h_t_struct* lv = nullptr;
    uint32_t ldb = 0, lelem = 0;
    vob_mtype_t lkind = 0;
    char target[kPathSize];
    if (cmd_resolve_general(parent, 1, 1, 0, &lv, &ldb, &lelem, &lkind, 0, nullptr, 0, nullptr) ==
            0 &&
        lkind == 7 &&
        cmd_utl_lookup_slink(parent, &lv, &ldb, &lelem, &lkind, sizeof target, target) == 0) {
      fileutl_remove_embedded_dots(target);
      imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_FOLLOW_LINK, parent, target);
      strutl_cpy_buf(parent, sizeof parent, target);
    }
  }
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dir_ver = 0;
  // 5. The name must be free in the parent.
  {
    uint32_t dir = 0, sel = 0, found = 0;
    if (e->batch_vob && e->batch_dir_ver) {
      vob = e->batch_vob;
      dir_ver = e->batch_dir_ver;
    } else if (vob_resolve_nsdir(parent, 0, &vob, &dir) == 0 &&
               vob_elem_get_view_version(vob, dir, view.tag, 0, &sel) == 0 &&
               vob_elem_get_ckout(vob, dir, view.tag, &dir_ver) != 0)
      dir_ver = sel;
    if (dir_ver && vob_nsdir_lookup_obj(vob, dir_ver, leaf, &found) == 0) {
      e->fail(pname, CMD_CR_MSG_ENTRY_EXISTS, leaf);
      return e->fail(pname, CMD_CR_MSG_CANT_CREATE, pname);
    }
  }
  // 6. The role map.
  if (a->rolemap && *a->rolemap) {
    vob_vob_h_t_struct* rv = nullptr;
    uint32_t rm = 0;
    if (cmd_resolve_general(a->rolemap, 45, 0, 0, &rv, &rm, nullptr, nullptr, 0, nullptr, 0,
                            nullptr) != 0)
      return kCmdCrFailed;
  }
  // 7. The parent checked out in this view.
  if (!(e->batch_vob && e->batch_dir_ver) &&
      writable_parent(e, view, pname, parent, &vob, &dir_ver, parent_co) != 0)
    return kCmdCrFailed;
  if (e->stop) return kCmdCrFailed;
  // 8. The element type.
  const vob_event_info_t filled = make_event(vob, nullptr);
  vob_event_info_t type_ev = filled;
  uint32_t eltype = 0;
  const char* type_name = nullptr;
  char name_buf[256] = "";
  if (want_dir) {
    if (vob_ob_get_wk_obj(vob, VOB_WKOBJ_ELTYPE_DIRECTORY, &eltype) != 0)
      return e->fail(pname, CMD_CR_MSG_CANT_CREATE, pname);
  } else if (a->eltype && *a->eltype) {
    if (!cmd__create_slot(a->eltype, sizeof name_buf, name_buf) ||
        vob_type_auto_mktype(vob, 13, name_buf, &type_ev, &eltype) != 0)
      return e->fail(pname, CMD_CR_MSG_CANT_CREATE, pname);
    type_name = name_buf;
  } else if (cmd_utl_file_type(vob, pname, 1, view.tag, 1, a->area, &eltype, &type_name) != 0) {
    return e->fail(pname, CMD_CR_MSG_CANT_CREATE, pname);
  }
  vob_mtype_t elem_mtype = 0;
  if (vob_eltype_get_elem_mtype(vob, eltype, &elem_mtype) != 0)
    return e->fail(pname, CMD_CR_MSG_CANT_CREATE, pname);
  const bool is_dir = elem_mtype == 2;
  if (type_name)
    strutl_cpy_buf(name_buf, sizeof name_buf, type_name);
  else
    vob_type_get_name(vob, eltype, sizeof name_buf, name_buf);
  // 9. A directory's first version is no file.
  if (is_dir && e->ci_any() && !a->mkpath) return e->fail(pname, CMD_CR_MSG_DIR_CI, pname);
  // 10. (Copy areas keep an existing directory as the new element's.)
  // 11. The creation comment.
  const char* comment = nullptr;
  {
    char prompt[kPathSize + 64];
    if (imsg_sprintf(prompt, sizeof prompt, cmd__cat(), CMD_CR_MSG_PROMPT, pname) < 0)
      prompt[0] = '\0';
    if (cmd__comment_for(e->cmt, prompt, &comment) != 0) {
      e->stop = true;
      return kCmdCrFailed;
    }
  }
  // The same process ids as the type's event, filled anew otherwise.
  vob_event_info_t ev = filled;
  ev.time = static_cast<int32_t>(os_clock_seconds());
  ev.comment = const_cast<char*>(comment);
  // 12. Private data at the pathname goes aside (or, with -nco -rm, away).
  // A batch's file checked in at once stays in place: nothing writes the
  // name before the checkin reads it, and a failure that keeps the batch
  // moves it aside then, as it would have been.
  std::string aside;
  mode_t private_mode = exists ? sb.st_mode : 0;
  const bool private_dir = exists && S_ISDIR(sb.st_mode);
  const bool data_in_place =
      e->batch_vob == vob && exists && S_ISREG(sb.st_mode) && !is_dir && e->ci_any() && !a->nco;
  if (exists && !(is_dir && private_dir) && !data_in_place) {
    if (a->rm && a->nco) {
      if (fileutl_rm(pname) != 0)
        e->warn(pname, CMD_CR_MSG_CANT_RM_PRIVATE, pname, imsg_strerror(errno));
    } else {
      std::string ext = a->nco ? std::string(".keep")
                               : std::string(1, a->aside_sep ? a->aside_sep : '.') + "mkelem";
      int err = rename_unique(pname, ext, &aside);
      if (err != 0) {
        e->warn(pname, CMD_CR_MSG_CANT_MV_PRIVATE, pname, imsg_strerror(err));
        aside.clear();
      } else if (a->nco) {
        e->warn(pname, CMD_CR_MSG_MOVED_PRIVATE, pname, aside.c_str());
        aside.clear();
      }
    }
    if (e->stop) return kCmdCrFailed;
  }
  // The remembered data comes back whatever happens from here on, an
  // interrupting signal included (disarmed after the guard has run).
  std::unique_ptr<aside_on_signal> on_signal;
  if (!aside.empty()) on_signal = std::make_unique<aside_on_signal>(pname, aside);
  struct restore_guard {
    engine* e;
    const char* pname;
    std::string* aside;
    ~restore_guard() {
      if (aside->empty()) return;
      if (rename_noreplace(aside->c_str(), pname) != 0)
        e->warn(pname, CMD_CR_MSG_NOT_BACK, pname, aside->c_str(), imsg_strerror(errno));
      aside->clear();
    }
  } guard{e, pname, &aside};
  // 13. Create and catalog the element.  In a batch, data checked in at
  // once replaces version 0's container before anything reads it.
  if (data_in_place) vob_change_next_elem_checked_in(vob);
  uint32_t elem = 0, ver0 = 0;
  int st = vob_elem_create_cat_pname_update(vob, dir_ver, leaf, eltype, &ev, &elem, &ver0);
  if (st != 0) {
    if (is_dir) return e->fail(pname, CMD_CR_MSG_CANT_CREATE_DIR, pname);
    // The data goes where it would have gone aside before the creation.
    if (data_in_place && !e->dropped() && !a->restore) {
      std::string ext = std::string(1, a->aside_sep ? a->aside_sep : '.') + "mkelem";
      int err = rename_unique(pname, ext, &aside);
      if (err != 0) {
        e->warn(pname, CMD_CR_MSG_CANT_MV_PRIVATE, pname, imsg_strerror(err));
        aside.clear();
      }
    }
    // Without -restore the data stays under its new name, as the warning of
    // the guard does not say otherwise: the data is never lost.  A dropped
    // batch puts it back, for the operand is made again.
    if (!a->restore && !aside.empty() && !e->dropped()) {
      on_signal.reset();
      e->warn(pname, CMD_CR_MSG_NOT_BACK, pname, aside.c_str(), "the element was not created");
      aside.clear();
    }
    return e->fail(pname, CMD_CR_MSG_CANT_CREATE, pname);
  }
  if (comment) cmd__comment_remember(comment);
  if (is_dir) {
    if (e->print_own(CMD_MKELEM_INFO, pname))
      imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_CREATED_DIR, pname);
  } else if (e->print_own(CMD_MKELEM_INFO, pname)) {
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_CREATED, pname, name_buf);
  }
  e->progress(CMD_MKELEM_CREATED, pname);
  if (e->stop) return kCmdCrFailed;
  // 14. Its main branch.
  uint32_t branch = 0;
  if ((st = vob_elem_get_main_branch(vob, elem, &branch)) != 0 ||
      (!ver0 && (st = vob_branch_get_ver(vob, branch, 0, &ver0)) != 0))
    return e->fail(pname, CMD_CR_MSG_CANT_CO, pname);
  if (a->nco) {
    // The copy area holds version 0 until the view is next updated.
    if (!private_dir) lay_out_version0(pname, is_dir);
    view_loads(view.tag, vob, elem, ver0, pname);
    return 0;
  }
  // 15. Check out version 0; the private data becomes its content.
  if (is_dir && !private_dir) lay_out_version0(pname, true);
  unsigned flags = 0;
  if (a->nwarn) flags |= kCoNwarn;
  if (a->master) flags |= kCoMaster;
  if (a->create_option) flags |= kCoUnloaded;
  if (a->ptime) flags |= kCoPtime;
  // Private data that is checked in at once becomes the checkout's content:
  // version 0's copy would only be written, synced and removed again.
  const bool data_aside = (!is_dir && !aside.empty() && e->ci_any()) || data_in_place;
  if (data_aside) flags |= kCoNdata;
  uint32_t co = 0;
  // Known to the view first, so that its spec's -mkbranch for the new
  // element applies to this checkout.  In a batch (whose view's spec has no
  // -mkbranch) the view hears of the element only once the batch is
  // written: the checkout's record adds it, so no record can name an
  // element that a kill left unmade.
  if (!e->batch_vob) view_loads(view.tag, vob, elem, ver0, pname);
  st = cmd_utl_checkout(vob, pname, pname, elem, branch, ver0, view.tag, view.host, view.stg,
                        &view.uuid, flags, nullptr, 0, &ev, e->choice, e->choice_data, &co);
  if (st != 0) return e->fail(pname, CMD_CR_MSG_CANT_CO, pname);
  // The checkout may be on a branch the view's spec had made.
  uint32_t co_branch = 0;
  if (vob_ver_get_branch(vob, co, &co_branch) == 0 && co_branch) branch = co_branch;
  e->progress(CMD_MKELEM_CHECKED_OUT, pname);
  if (!aside.empty()) {
    struct stat now;
    if (lstat(pname, &now) == 0 && now.st_size > 0) {
      e->warn(pname, CMD_CR_MSG_NOT_BACK, pname, aside.c_str(), imsg_strerror(EEXIST));
      aside.clear();
    } else {
      if (lstat(pname, &now) == 0) unlink(pname);
      if (rename_noreplace(aside.c_str(), pname) != 0) {
        const int err = errno;
        // As with a copy of version 0 there: the empty file is checked in.
        if (data_aside) {
          int fd = open(pname, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
          if (fd >= 0) {
            if (fchmod(fd, 0644) != 0) {
              // the mode of the create stays
            }
            close(fd);
          }
        }
        e->warn(pname, CMD_CR_MSG_NOT_BACK, pname, aside.c_str(), imsg_strerror(err));
      } else if (!e->ci_any() && !is_dir && !(private_mode & S_IWUSR)) {
        if (chmod(pname, (private_mode & 07777) | S_IWUSR) == 0)
          e->info(pname, CMD_CR_MSG_MADE_WRITABLE, pname);
        else
          e->warn(pname, CMD_CR_MSG_CANT_WRITABLE, pname, imsg_strerror(errno));
      }
      aside.clear();
    }
    on_signal.reset();
  }
  // 16. Left checked out.
  char id[kPathSize];
  if (!e->ci_any()) {
    version_id(vob, ver0, id, sizeof id);
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_CHECKED_OUT, pname, id);
    cmd_utl_print_activities_of_ver(vob, co, 0, cmd__msg_text(CMD_CR_MSG_ACTIVITY).c_str(), 0, 2);
    if (e->session) {
      int ps = cmi_postop(e->session, view.tag, vob, 0, nullptr, co, pname);
      if (ps != 0 && ps != CMI_ST_NOT_IN_FORCE) return kCmdCrFailed;
    }
    return 0;
  }
  // 17. The first version checked in.  A batch runs only where the
  // integration is not in force.
  bool integrated = e->session != nullptr && !e->batch_vob;
  if (integrated) {
    int ps = cmi_preop(e->session, view.tag, vob, 0, co, pname);
    if (ps == CMI_ST_NOT_IN_FORCE)
      integrated = false;
    else if (ps != 0)
      return e->fail(pname, CMD_CR_MSG_CANT_CI, pname);
  }
  uint32_t nv = 0;
  st = vob_utl_checkin(vob, pname, nullptr, elem, branch, view.tag, a->nwarn ? 0 : 1, 0, a->ptime,
                       0, 1, 0, &ev, &nv);
  if (st != 0) {
    if (st == 1041) e->ci_not_master = true;
    if (integrated) cmi_postop(e->session, view.tag, vob, 0, nullptr, co, pname);
    return e->fail(pname, CMD_CR_MSG_CANT_CI, pname);
  }
  version_id(vob, nv, id, sizeof id);
  imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_CHECKED_IN, pname, id);
  cmd_utl_print_activities_of_ver(vob, nv, 0, cmd__msg_text(CMD_CR_MSG_ACTIVITY).c_str(), 0, 2);
  if (integrated) {
    int ps = cmi_postop(e->session, view.tag, vob, 0, nullptr, nv, pname);
    if (ps != 0 && ps != CMI_ST_NOT_IN_FORCE) return kCmdCrFailed;
  }
  e->progress(CMD_MKELEM_CHECKED_IN, pname);
  // 18. Checked out again.
  if (e->recheckout()) {
    uint32_t co2 = 0;
    unsigned f2 = (a->nwarn ? kCoNwarn : 0) | (a->master ? kCoMaster : 0) |
                  (a->create_option ? kCoUnloaded : 0);
    st = cmd_utl_checkout(vob, pname, nullptr, elem, branch, nv, view.tag, view.host, view.stg,
                          &view.uuid, f2, nullptr, 0, &ev, e->choice, e->choice_data, &co2);
    if (st != 0) return e->fail(pname, CMD_CR_MSG_CANT_CO, pname);
    if (!a->ci || is_dir) {
      imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CR_MSG_CHECKED_OUT, pname, id);
      cmd_utl_print_activities_of_ver(vob, co2, 0, cmd__msg_text(CMD_CR_MSG_ACTIVITY).c_str(), 0,
                                      2);
      if (e->session) cmi_postop(e->session, view.tag, vob, 0, nullptr, co2, pname);
    }
  }
  return 0;
}

// ---- batches ----

// Elements made together, at most this many: one change of their
// repository, one sync and one write for all.
constexpr int kBatch = 1000;
// The page cache while batches run.  A folder's batch changes a few hundred
// index pages at random places: in the ordinary 60 each was spilled to the
// change's log and read back many times over.  Each page costs 4 KiB of the
// peak, which a large batch reaches in its last batches, with the view's
// kept form at its largest; 96 reads and writes the log about 16% more
// often than 128 (no more syncs), and 80 half as much again.
constexpr int kBatchPages = 96;

// Where an operand would be made: its parent's repository and the view
// that holds it.
struct batch_place {
  vob_vob_h_t_struct* vob = nullptr;
  std::string tag;
  uint32_t dir_ver = 0;  // the parent's checkout
  bool locked = false;   // found while the batch held the write lock
};

// Whether the command's operands may be made in batches: file elements
// checked in at once, with nothing asked, called back or set up per element
// (a -cq question is asked before the first batch).
bool command_batches(const engine* e) {
  const cmd_mkelem_args_t* a = e->a;
  return a->ci && !a->nco && !e->recheckout() && !e->directory() && !a->file_fn && !e->choice &&
         !a->master && !a->create_option && !(a->eltype && *a->eltype) &&
         !(a->rolemap && *a->rolemap) && !e->opt(CMD_MKELEM_CI_PARENT) &&
         e->cmt->mode != CMD_COMMENT_QEACH && (e->cmt->mode != CMD_COMMENT_QUERY || e->cmt->asked);
}

// Whether the view's config spec may give a new element a -mkbranch: such a
// rule needs the element in the view's load state before its checkout,
// which a batch writes only after.  A spec that cannot be read may.  Asked
// once per view storage for the command.
bool spec_may_branch(const std::string& stg, std::map<std::string, bool>* seen) {
  auto it = seen->find(stg);
  if (it != seen->end()) return it->second;
  std::string text, err;
  const bool may = view::stg_read_text(stg, "config_spec", &text, &err) != 0 ||
                   text.find("mkbranch") != std::string::npos ||
                   text.find("include") != std::string::npos;
  (*seen)[stg] = may;
  return may;
}

// The last parent batch_fit found fit, and where: the operands of a tree
// come folder by folder, and their parent's answer holds until an operand
// made alone (which may check parents out or make them) or a batch's end.
struct fit_memo {
  std::string parent;
  batch_place place;
  void forget() { parent.clear(); }
};

// Where operand pname would be made in a batch; false when it is made
// alone: a directory (later operands may name it), a parent not checked
// out in this view yet (the work of -mkpath) or reached through a symbolic
// link, or a view whose spec may branch.  Reads only.
bool batch_fit(engine* e, const char* pname, std::map<std::string, bool>* specs, fit_memo* memo,
               batch_place* out) {
  e->status_of = nullptr;
  struct stat sb;
  const bool found = lstat(pname, &sb) == 0;
  if (found && S_ISDIR(sb.st_mode)) return false;
  e->status_of = pname;
  e->status_found = found;
  e->status = sb;
  char parent[kPathSize], leaf[kPathSize];
  if (strlen(pname) >= kPathSize ||
      fileutl_strip_leaf(pname, parent, sizeof parent, leaf, sizeof leaf) != 0)
    return false;
  if (!parent[0]) strutl_cpy_buf(parent, sizeof parent, ".");
  if (!leaf[0] || !strcmp(leaf, ".") || !strcmp(leaf, "..")) return false;
  if (!memo->parent.empty() && memo->parent == parent) {
    *out = memo->place;
    return true;
  }
  memo->forget();
  view_info view;
  if (cmd_utl_get_view_info(parent, 1, sizeof view.tag, view.tag, 0, nullptr, sizeof view.stg,
                            view.stg, 0, nullptr, nullptr) != 0 ||
      spec_may_branch(view.stg, specs))
    return false;
  if (e->a->mkpath) {
    vob_vob_h_t_struct* lv = nullptr;
    uint32_t ldb = 0, lelem = 0;
    vob_mtype_t lkind = 0;
    if (cmd_resolve_general(parent, 1, 1, 0, &lv, &ldb, &lelem, &lkind, 0, nullptr, 0, nullptr) ==
            0 &&
        lkind == CMD_MT_SLINK)
      return false;
  }
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dir = 0, dir_ver = 0;
  if (vob_resolve_nsdir(parent, 0, &vob, &dir) != 0 ||
      vob_elem_get_ckout(vob, dir, view.tag, &dir_ver) != 0 ||
      vob_nsdir_check_writable(vob, dir_ver) != 0)
    return false;
  out->vob = vob;
  out->tag = view.tag;
  out->dir_ver = dir_ver;
  memo->parent = parent;
  memo->place = *out;
  return true;
}

using watch_hold = os_watch_scope;

// Opens the batch's change in the place's repository.  A batch holds the
// repository's write lock: never while the integration is in force for it,
// while a trigger (whose actions write the repository) watches what the
// batch does, or while the view has an activity whose change set each
// element's versions would join.
bool open_batch(const engine* e, const batch_place& p) {
  for (int op :
       {VOB_TRIG_OP_MKELEM, VOB_TRIG_OP_CHECKOUT, VOB_TRIG_OP_CHECKIN, VOB_TRIG_OP_MKTYPE}) {
    int watched = 1;
    if (vob_trig_watched(p.vob, op, &watched) != 0 || watched) return false;
  }
  int in_force = 1;
  if (e->session && (cmi_repository_in_force(p.vob, &in_force) != 0 || in_force)) return false;
  uint32_t act = 0;
  int st = vob_utl_view_get_activity(p.vob, p.tag.c_str(), &act);
  if (!(st == VOB_ST_NOT_FOUND || (st == 0 && act == 0))) return false;
  return vob_change_begin(p.vob) == 0;
}

// The engine over the record's operands; the caller has settled the comment.
// Operands that can go together are made in batches, each one change of
// their repository: a failed write call drops the batch and its operands
// are made again, the failing one alone, so every line and element is as if
// each had been made on its own.
int run_engine(engine* e) {
  cmd_mkelem_args_t* a = e->a;
  std::vector<stacked_dir> stack;
  const bool own_stack = a->ci_parents && !g_stack_in_use;
  if (own_stack) {
    e->stack = &stack;
    g_stack_in_use = true;
  }
  int rc = 0;
  std::map<std::string, bool> specs;
  fit_memo memo;
  // The registry's and view's files stay as they are until a batch is
  // written: they are looked at once for all its operands.
  std::optional<watch_hold> files;
  batch_place cur, fit;
  int fit_k = -1;
  bool fits = false;
  cmd__batch_steps steps;
  // Taken when a batch has its repository open, given back once it is
  // written, before the view's notices of its elements.  The view's load
  // state waits in its smaller reading form while a batch runs, and the
  // notices take its entries back: the pages and the entries (each about
  // 2 MB at 10,000 elements) are never held at once.
  struct batch_pages {
    bool on = false;
    void take() {
      if (!on) vob_ob_bulk_pages(1, kBatchPages);
      on = true;
    }
    static void give_back(void* p) {
      auto* self = static_cast<batch_pages*>(p);
      if (self->on) vob_ob_bulk_pages(0, 0);
      self->on = false;
      malloc_trim(0);
    }
    ~batch_pages() {
      if (on) vob_ob_bulk_pages(0, 0);
    }
  } pages;
  steps.may_batch = [&] { return command_batches(e); };
  steps.alone = [&](int k) {
    fit_k = k;
    fits = a->pnames.vec[k] && batch_fit(e, a->pnames.vec[k], &specs, &memo, &fit);
    // A memo left from before the lock was taken is forgotten at the lock.
    fit.locked = cur.vob != nullptr;
    return !fits;
  };
  steps.begin = [&] {
    view_hooks_pack_state();
    malloc_trim(0);
    cur = batch_place{};
    files.emplace();
  };
  steps.one = [&](int k, bool in_batch) {
    const char* pname = a->pnames.vec[k];
    if (!pname) return cmd__one_result::ok;
    if (!in_batch) memo.forget();
    // batch_fit's status of the operand serves only under the lock it was
    // taken in, moments before.
    if (!in_batch || !fit.locked) e->status_of = nullptr;
    if (in_batch) {
      // Another repository or view waits for the next batch.
      if (fit_k != k || !fits) return cmd__one_result::not_in_batch;
      if (cur.vob && (fit.vob != cur.vob || fit.tag != cur.tag))
        return cmd__one_result::not_in_batch;
      if (!cur.vob) {
        if (!open_batch(e, fit)) return cmd__one_result::not_in_batch;
        pages.take();
        vob_change_on_written(fit.vob, batch_pages::give_back, &pages);
        cur = fit;
        // What was found before the lock is found again under it.
        memo.forget();
      }
      e->batch_vob = cur.vob;
      e->batch_dir_ver = fit.locked ? fit.dir_ver : 0;
    }
    int st = make_one(e, pname);
    const bool dropped = e->dropped();
    e->batch_vob = nullptr;
    e->batch_dir_ver = 0;
    if (dropped) return cmd__one_result::change_failed;
    if (e->stop) return cmd__one_result::aborted;
    return st == 0 ? cmd__one_result::ok : cmd__one_result::failed;
  };
  steps.end = [&](bool keep) {
    const bool ok = cmd__end_batch_change(cur.vob, keep);
    cur.vob = nullptr;
    files.reset();
    memo.forget();
    return ok;
  };
  bool failed = false;
  cmd__run_batches(a->pnames.count, kBatch, steps, &failed);
  if (failed) e->failed = true;
  if (own_stack) {
    view_info view;
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
      cmd_utl_get_view_info(it->pname.c_str(), 1, sizeof view.tag, view.tag, 0, nullptr, 0, nullptr,
                            0, nullptr, nullptr);
      checkin_stacked(e, view, *it, 1);
    }
    g_stack_in_use = false;
  }
  if (e->ci_not_master)
    rc = 1041;
  else if (e->failed || e->stop)
    rc = kCmdCrFailed;
  return rc;
}

int mkelem(cmd_mkelem_args_t* a, vob_co_choice_fn choice, void* data, const void* entry) {
  a->work = 0;
  if (a->pnames.count < 1 || !a->pnames.vec) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kCmdCrFailed;
  }
  if (a->nco && (a->ci || a->option_words[CMD_MKELEM_RECHECKOUT])) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_BAD_COMBINATION);
    return kCmdCrFailed;
  }
  cmd__comment cmt;
  if (cmd__comment_begin(&a->comment, entry, &cmt) != 0) return kCmdCrFailed;
  engine e;
  e.a = a;
  e.choice = choice;
  e.choice_data = data;
  e.cmt = &cmt;
  cmd_late::cmi_init_deferred(CMI_OP_MKELEM, &e.session);
  if (!a->master) {
    char text[kPathSize] = "";
    int32_t st = brkd_knob_get_string(kKnobMkelemOptions, 0, text, sizeof text);
    if (st != 0) {
      // An early end after the session opened leaves nothing queued behind.
      if (e.session) cmi_commit(e.session, 1);
      return st;
    }
    if (strstr(text, "-master")) a->master = 1;
  }
  int rc = run_engine(&e);
  if (e.session && cmi_commit(e.session, e.stop ? 1 : 0) != 0 && rc == 0) rc = kCmdCrFailed;
  return rc;
}

// ---- mkbranch ----

// The branch's display name: the element's version-extended pathname, the
// parent branch's path, a separator and the type's name.
std::string branch_display(vob_vob_h_t_struct* vob, uint32_t ver, const char* pname,
                           const char* type_name) {
  uint32_t parent = 0;
  char bpath[kPathSize] = "";
  if (vob_ver_get_branch(vob, ver, &parent) == 0)
    vob_branch_get_pname(vob, parent, sizeof bpath, bpath);
  std::string shown = pname;
  size_t at = shown.find("@@");
  if (at != std::string::npos) shown.erase(at);
  return shown + "@@" + bpath + "/" + type_name;
}
// The messages name each operand as it was given, as checkout's do.

int mkbranch(cmd_mkbranch_args_t* a) {
  cmd__comment cmt;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&cmd_mkbranch), &cmt) != 0)
    return kCmdCrFailed;
  if (a->pnames.count < 1 || !a->brtype || !*a->brtype) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_MISSING_OPERAND);
    return kCmdCrFailed;
  }
  cmi_session_t* session = nullptr;
  cmi_init(CMI_OP_MKBRANCH, &session);
  bool failed = false;
  for (int i = 0; i < a->pnames.count; i++) {
    const char* operand = a->pnames.vec[i];
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t ver = 0, elem = 0;
    vob_mtype_t kind = 0;
    char pname[kPathSize] = "";
    if (cmd_resolve_vob_obj_idstr_long(operand, a->version, 1, 1, 0, &vob, &ver, &elem, &kind,
                                       sizeof pname, pname) != 0) {
      failed = true;
      continue;
    }
    if (!pname[0]) strutl_cpy_buf(pname, sizeof pname, operand);
    // The type's name: at most 255 bytes, a longer one is refused whole.
    uint32_t brtype = 0;
    char type_name[256];
    vob_objsel_kind_t sk = 0;
    char vobpart[kPathSize];
    if (vob_utl_parse_objsel(a->brtype, 0, &sk, type_name, sizeof type_name, vobpart,
                             sizeof vobpart) != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_TY_BAD_NAME, a->brtype);
      failed = true;
      continue;
    }
    vob_event_info_t type_ev = make_event(vob, nullptr);
    if (cmd__local_type(vob, 14, type_name, &type_ev, &brtype) != 0) {
      failed = true;
      continue;
    }
    std::string shown = branch_display(vob, ver, pname, type_name);
    const char* comment = nullptr;
    char each[kPathSize + 128];
    if (imsg_sprintf(each, sizeof each, cmd__cat(), CMD_BR_COMMENT_EACH_ROW, shown.c_str()) < 0)
      each[0] = '\0';
    vob_ob_end_reads();
    if (cmd__comment_for(&cmt, each, &comment) != 0) {
      if (session) cmi_commit(session, 1);
      return kCmdCrFailed;
    }
    vob_event_info_t ev = make_event(vob, comment);
    char id[kPathSize];
    version_id(vob, ver, id, sizeof id);
    view_info view;
    if (cmd_utl_get_view_info(pname, 1, sizeof view.tag, view.tag, sizeof view.host, view.host,
                              sizeof view.stg, view.stg, 0, nullptr, &view.uuid) != 0)
      view.tag[0] = '\0';
    bool integrated = session != nullptr;
    if (integrated) {
      int ps = cmi_preop(session, view.tag, vob, 0, ver, pname);
      // A refused policy is told and the branch is still made.
      if (ps == CMI_ST_NOT_IN_FORCE)
        integrated = false;
      else if (ps != 0)
        failed = true;
    }
    uint32_t branch = 0;
    int st = vob_trig_fire(vob, elem, 0, ver, VOB_TRIG_OP_MKBRANCH, 1, pname);
    if (st == 0) st = vob_elem_create_branch(vob, ver, brtype, &ev, &branch);
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_BR_CANT_ROW, type_name, operand, id);
      failed = true;
      continue;
    }
    vob_trig_fire(vob, elem, branch, ver, VOB_TRIG_OP_MKBRANCH, 0, pname);
    cmd__comment_remember(comment);
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_BR_CREATED_ROW, type_name, operand, id);
    if (a->nco) continue;
    unsigned flags = 0x20 | (a->nwarn ? kCoNwarn : 0) | (a->ptime ? kCoPtime : 0);
    uint32_t co = 0;
    st = cmd_utl_checkout(vob, pname, pname, elem, branch, ver, view.tag, view.host, view.stg,
                          &view.uuid, flags, nullptr, 0, &ev, nullptr, nullptr, &co);
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), CMD_CR_MSG_CANT_CO, operand);
      failed = true;
      continue;
    }
    uint32_t pred = 0;
    char pred_id[kPathSize] = "?";
    if (vob_ver_get_pred_ver(vob, co, &pred) == 0) version_id(vob, pred, pred_id, sizeof pred_id);
    imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_BR_CHECKED_OUT_ROW, operand, pred_id);
    static const std::string heading = cmd__msg_text(CMD_BR_ATTACHED_ROW);
    cmd_utl_print_activities_of_ver(vob, co, 0, heading.c_str(), 0, 2);
    if (integrated) {
      int ps = cmi_postop(session, view.tag, vob, 0, nullptr, co, pname);
      if (ps != 0 && ps != CMI_ST_NOT_IN_FORCE) failed = true;
    }
  }
  if (session && cmi_commit(session, 0) != 0) failed = true;
  return failed ? kCmdCrFailed : 0;
}

}  // namespace

extern "C" {

int cmd_utl_mkelem(cmd_mkelem_args_t* args, vob_co_choice_fn choice, void* choice_data) {
  if (!args) return CMD_INT_ERROR("cmd_utl_mkelem", "lib/cmd/cmd_create");
  return mkelem(args, choice, choice_data, reinterpret_cast<const void*>(&cmd_mkelem));
}

int cmd_mkelem(cmd_mkelem_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_mkelem", "lib/cmd/cmd_create");
  return cmd__create_frame("cmd_mkelem", [&] {
    return mkelem(args, nullptr, nullptr, reinterpret_cast<const void*>(&cmd_mkelem));
  });
}

int cmd_mkbranch(cmd_mkbranch_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_mkbranch", "lib/cmd/cmd_create");
  return cmd__create_frame("cmd_mkbranch", [&] { return mkbranch(args); });
}

int cmd_mkdir(cmd_mkdir_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_mkdir", "lib/cmd/cmd_create");
  return cmd__create_frame("cmd_mkdir", [&] {
    cmd_mkelem_args_t m{};
    m.revision = CMD_MKELEM_ARGS_REVISION;
    m.area = args->area;
    m.pnames = args->pnames;
    m.nco = args->nco;
    m.master = args->master;
    m.rolemap = args->rolemap;
    m.comment = args->comment;
    m.option_words[CMD_MKELEM_DIRECTORY] = 1;
    return mkelem(&m, nullptr, nullptr, reinterpret_cast<const void*>(&cmd_mkdir));
  });
}

}  // extern "C"
