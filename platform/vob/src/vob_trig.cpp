// vob_trig.cpp - trigger types: the operation codes they watch, their
// creation with a whole definition, and firing them around operations:
// element triggers around the operations on elements, their branches and
// versions and their metadata; type triggers around the operations on the
// type objects they name (making, removing, renaming, locking, unlocking,
// protecting a type, changing its events or its master, its attributes and
// hyperlinks; "MODIFY_TYPE" stands for every one of them but the making).
// What an action is told is read before the operation, so a removal's
// post-operation triggers fire though the element, the type and their
// lists are gone.
//
// Label, attribute and hyperlink actions run after the operation only, on
// the object it made or concerned (a checkin's new version, a new
// element's or branch's version 0, the object of a metadata operation, the
// type object of a type trigger), each its own change through the
// repository library: a trigger's own changes fire no triggers, so an
// action never sets off itself.  A failed action is told and leaves the
// operation, already committed, as it is.
//
// An execute action is stored as typed and runs only here, as
// "/bin/sh -c <text>" in a process group of its own: running the line is
// the action's job.  While it runs, a signal that would end this process
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT) first ends the action's group, then
// takes its usual course, so a hanging action never holds the command.
// Pre-operation actions run before the operation's transaction and
// post-operation ones after its commit: a killed command never leaves a
// half-made change behind.
#include <errno.h>
#include <pwd.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "db/db_api_trigger.h"
#include "vob_data.h"
#include "vob_trig_int.h"

namespace {
constexpr int kTypeTrigger = 1, kElementTrigger = 2;
constexpr vob_mtype_t kEltypeKind = 13, kBrtypeKind = 14, kAttypeKind = 15, kHltypeKind = 16,
                      kLbtypeKind = 20;
}  // namespace

// The types an operation concerns, by the kind a restriction names them
// with; 0 where the operation has none of that kind.
struct vob__trig_subject {
  uint32_t eltype = 0, brtype = 0, lbtype = 0, attype = 0, hltype = 0;

  uint32_t of_kind(vob_mtype_t k) const {
    switch (k) {
      case kEltypeKind:
        return eltype;
      case kBrtypeKind:
        return brtype;
      case kLbtypeKind:
        return lbtype;
      case kAttypeKind:
        return attype;
      case kHltypeKind:
        return hltype;
      default:
        return 0;
    }
  }
};

namespace {

struct OpName {
  int code;
  const char* word;
};

// The operation words; codes without a word here cannot be named.
const OpName kOps[] = {
    {1, "MODIFY_TYPE"},
    {2, "MODIFY_ELEM"},
    {3, "MODIFY_DATA"},
    {4, "MODIFY_MD"},
    {5, "mktype"},
    {6, "rmtype"},
    {7, "rntype"},
    {8, "lock"},
    {9, "unlock"},
    {10, "checkout"},
    {11, "mkelem"},
    {12, "mkbranch"},
    {13, "checkin"},
    {14, "rmelem"},
    {15, "rmbranch"},
    {16, "rmver"},
    {17, "rmname"},
    {18, "chtype"},
    {19, "mklabel"},
    {20, "mkattr"},
    {21, "mkhlink"},
    {22, "mktrigger"},
    {23, "rmlabel"},
    {24, "rmattr"},
    {25, "rmhlink"},
    {26, "rmtrigger"},
    {27, "uncheckout"},
    {30, "protect"},
    {32, "lnname"},
    {33, "mkslink"},
    {37, "reserve"},
    {41, "unreserve"},
    {44, "chevent"},
    {49, "chmaster"},
    {58, "mkactivity"},
    {63, "chactivity"},
    {75, "rmactivity"},
    {88, "WKF"},
    {89, "deliver_start"},
    {90, "deliver_complete"},
    {91, "deliver_cancel"},
    {92, "rebase_start"},
    {93, "rebase_complete"},
    {94, "rebase_cancel"},
    {95, "setactivity"},
    {96, "mkstream"},
    {97, "chstream"},
    {98, "rmstream"},
    {99, "mkbl"},
    {100, "chbl"},
    {101, "rmbl"},
    {102, "mkproject"},
    {103, "chproject"},
    {104, "rmproject"},
    {105, "mkcomp"},
    {106, "rmcomp"},
    {107, "mkfolder"},
    {108, "chfolder"},
    {109, "rmfolder"},
    {110, "mkbl_complete"},
    {111, "reqmaster"},
    {112, "setactivity_none"},
    {113, "deliver_resume"},
    {114, "mkpolicy"},
    {115, "rmpolicy"},
    {116, "mkrolemap"},
    {117, "rmrolemap"},
    {118, "setrolemap"},
    {119, "read_name"},
    {120, "read_info"},
    {121, "modpolicy"},
    {122, "modrolemap"},
    {123, "modtimeline"},
    {124, "modcomp"},
    {125, "setstream"},
    {126, "unsetstream"},
    {127, "mktimeline"},
    {128, "rmtimeline"},
    {129, "write_info"},
    {130, "search_info"},
};

bool watches_code(const vob_trtype_info_t& t, int op) {
  int bit = op - 1;
  return bit >= 0 && bit < 32 * 5 && (t.ops[bit / 32] >> (bit % 32) & 1u);
}

constexpr int kModifyType = 1, kMktype = 5;

// The operations that change a type object that exists: those a type
// trigger watching "MODIFY_TYPE" fires around.
bool modifies_type(int op) {
  switch (op) {
    case 6:   // rmtype
    case 7:   // rntype
    case 8:   // lock
    case 9:   // unlock
    case 20:  // mkattr
    case 21:  // mkhlink
    case 24:  // rmattr
    case 25:  // rmhlink
    case 30:  // protect
    case 44:  // chevent
    case 49:  // chmaster
      return true;
    default:
      return false;
  }
}

bool watches(const vob_trtype_info_t& t, int op) {
  if (watches_code(t, op)) return true;
  return t.kind == kTypeTrigger && modifies_type(op) && watches_code(t, kModifyType);
}

std::string login_name() {
  struct passwd* pw = getpwuid(geteuid());
  return pw && pw->pw_name ? pw->pw_name : std::to_string(geteuid());
}

// Each kind of restriction narrows on its own: the element's type must be
// one of the element-type restrictions (when there are any), the branch's
// type one of the branch-type ones, and so on for the label, attribute
// and hyperlink types of the operations that have one.  Object 0 stands
// for every object of the kind.  A kind the operation has no object of
// concerns other operations.
bool admits(const vob_trtype_info_t& t, const vob__trig_subject& s) {
  for (vob_mtype_t k : {kEltypeKind, kBrtypeKind, kLbtypeKind, kAttypeKind, kHltypeKind}) {
    uint32_t have = s.of_kind(k);
    if (!have && k != kEltypeKind && k != kBrtypeKind) continue;
    bool listed = false, ok = false;
    for (int i = 0; i < t.restriction_count; i++) {
      const auto& r = t.restrictions[i];
      if (r.mtype != k) continue;
      listed = true;
      ok = ok || r.dbid == 0 || (have && r.dbid == have);
    }
    if (listed && !ok) return false;
  }
  return true;
}

// A type trigger watches the type objects its inclusion list names.
bool includes(const vob_trtype_info_t& t, vob_mtype_t kind, uint32_t type) {
  for (int i = 0; i < t.restriction_count; i++)
    if (t.restrictions[i].mtype == kind &&
        (t.restrictions[i].dbid == 0 || t.restrictions[i].dbid == type))
      return true;
  return false;
}

// The signal that arrived while an action ran, and the action's group.
volatile sig_atomic_t g_caught = 0;
volatile pid_t g_group = 0;

void on_signal(int sig) {
  g_caught = sig;
  pid_t g = g_group;
  if (g > 0) kill(-g, SIGKILL);
}

const int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

}  // namespace

// Runs one action line; its exit status, or -1 when it could not run.
// A caught ending signal is raised again under the caller's handling once
// the action's group is gone.
int vob__trig_run_action(const std::string& text,
                         const std::vector<std::pair<std::string, std::string>>& vars) {
  struct sigaction mine {};
  mine.sa_handler = on_signal;
  sigemptyset(&mine.sa_mask);
  mine.sa_flags = 0;  // no restart: the wait below sees the signal
  struct sigaction old[4];
  g_caught = 0;
  g_group = 0;
  for (int i = 0; i < 4; i++) sigaction(kEndingSignals[i], &mine, &old[i]);
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    setpgid(0, 0);
    for (int sig : kEndingSignals) signal(sig, SIG_DFL);
    for (const auto& v : vars) setenv(v.first.c_str(), v.second.c_str(), 1);
    execl("/bin/sh", "sh", "-c", text.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = -1;
  if (pid > 0) {
    setpgid(pid, pid);  // either side may get there first
    g_group = pid;
    if (g_caught) kill(-pid, SIGKILL);
    int ws = 0;
    for (;;) {
      pid_t r = waitpid(pid, &ws, 0);
      if (r == pid) break;
      if (r < 0 && errno != EINTR) break;
    }
    g_group = 0;
    if (WIFEXITED(ws))
      status = WEXITSTATUS(ws);
    else
      status = 128 + (WIFSIGNALED(ws) ? WTERMSIG(ws) : 0);
  }
  int caught = g_caught;
  for (int i = 0; i < 4; i++) sigaction(kEndingSignals[i], &old[i], nullptr);
  if (caught) {
    raise(caught);
    return -1;  // the caller's handling let the process go on
  }
  return status;
}

// One operation's trigger candidates and the facts their actions are told,
// read before the operation: a removal's post-operation triggers still
// fire once the element and its lists are gone.
struct vob_trig_prep {
  vob_vob_h_t_struct* h = nullptr;
  int op = 0;
  uint32_t target = 0;  // what label, attribute and hyperlink actions work on
  int want_kind = 0;    // element triggers, or type triggers on a type object
  vob_mtype_t type_kind = 0;
  uint32_t type_obj = 0;
  vob__trig_subject subject;
  // The candidates; false: fires only when defined for all objects.
  std::vector<std::pair<uint32_t, bool>> types;
  std::vector<std::pair<std::string, std::string>> env;  // besides the type's name
};

namespace {

// Appends the trigger types of a cursor call, each once.
template <typename Next>
int collect(vob_trig_prep* p, bool listed, Next next) {
  vob_cursor_h_t_struct* cur = nullptr;
  uint32_t batch[32];
  int n = 0;
  do {
    int st = next(&cur, batch, &n);
    if (st != 0) return st;
    for (int i = 0; i < n; i++) {
      auto it = std::find_if(p->types.begin(), p->types.end(),
                             [&](const auto& t) { return t.first == batch[i]; });
      if (it == p->types.end())
        p->types.push_back({batch[i], listed});
      else
        it->second = it->second || listed;
    }
  } while (n > 0);
  return 0;
}

int all_trtypes(vob_trig_prep* p, bool listed) {
  return collect(p, listed, [&](vob_cursor_h_t_struct** c, uint32_t* b, int* n) {
    return vob_ob_next_objs(p->h, VOB_MTYPE_TRIGGER_TYPE, c, 32, b, n);
  });
}

std::string name_of(vob_vob_h_t_struct* h, uint32_t obj) {
  char buf[1024] = "";
  return obj && vob_obj_get_name(h, obj, sizeof buf, buf) == 0 ? buf : "";
}

void put(vob_trig_prep* p, const char* var, const std::string& value, bool always = false) {
  if (always || !value.empty()) p->env.push_back({var, value});
}

// The element triggers of an element (elem 0: one about to be made of
// type eltype in the directory element direlem, which can be watched by
// the trigger types defined for all elements and by those the directory
// passes on).
int prepare(vob_vob_h_t_struct* h, uint32_t elem, uint32_t eltype, uint32_t branch, uint32_t ver,
            uint32_t direlem, int op, const char* pname, const vob_trig_args_t* args,
            vob_trig_prep* p) {
  p->h = h;
  p->op = op;
  p->want_kind = kElementTrigger;
  int st;
  if (elem) {
    uint32_t ops[DB_TRTYPE_OP_WORDS] = {0};
    ops[(op - 1) / 32] |= 1u << ((op - 1) % 32);
    st = collect(p, true, [&](vob_cursor_h_t_struct** c, uint32_t* b, int* n) {
      return vob__next(h, c, n, [&](db_handle_t* d, int32_t* id, int32_t* got) {
        return db_obj_next_trtype_candidates(d, elem, ops, id, 32, b, got);
      });
    });
  } else {
    st = direlem ? collect(p, true,
                           [&](vob_cursor_h_t_struct** c, uint32_t* b, int* n) {
                             return vob_obj_next_trigger_list(h, direlem, 0, c, 32, b, n);
                           })
                 : 0;
    if (st == 0) st = all_trtypes(p, false);
  }
  if (st != 0) return st;
  // Nothing can fire: the subject's facts would never be read.
  if (p->types.empty()) return 0;
  if (elem) vob_obj_get_type(h, elem, &eltype);
  p->subject.eltype = eltype;
  // A new branch's actions work on its version 0, as a new element's do.
  p->target = ver ? ver : branch ? branch : elem;
  if (op == VOB_TRIG_OP_MKBRANCH && branch && vob_branch_get_ver(h, branch, 0, &p->target) != 0)
    p->target = 0;
  if (branch) vob_obj_get_type(h, branch, &p->subject.brtype);
  if (args) {
    p->subject.lbtype = args->lbtype;
    p->subject.attype = args->attype;
    p->subject.hltype = args->hltype;
  }
  const char* word = vob_trig_code_to_str(op);
  put(p, "TOLVANE_OP_KIND", word ? word : "", true);
  put(p, "TOLVANE_PN", pname ? pname : "", true);
  char buf[1024];
  uint32_t named = ver ? ver : branch ? branch : elem;
  std::string xpn, id;
  if (named && vob_obj_get_name_ext(h, named, sizeof buf, buf) == 0) xpn = buf;
  if (ver && vob_ver_get_idstr(h, ver, sizeof buf, buf) == 0) id = buf;
  put(p, "TOLVANE_XPN", xpn, true);
  put(p, "TOLVANE_ID_STR", id, true);
  vob_mtype_t kind = 0;
  if (named && vob_obj_get_mtype(h, named, &kind) == 0)
    put(p, "TOLVANE_MTYPE", vob_utl_mtype_to_str(kind));
  put(p, "TOLVANE_ELTYPE", name_of(h, eltype));
  put(p, "TOLVANE_BRTYPE", name_of(h, p->subject.brtype));
  return 0;
}

// The facts every action is told, and those of the operation's arguments.
void put_common(vob_trig_prep* p, const vob_trig_args_t* args) {
  put(p, "TOLVANE_USER", login_name());
  char tag[1024] = "";
  if (vob_ob_get_tag(p->h, 0, sizeof tag, tag) == 0) put(p, "TOLVANE_VOB_PN", tag);
  if (!args) return;
  put(p, "TOLVANE_LBTYPE", name_of(p->h, args->lbtype));
  put(p, "TOLVANE_ATTYPE", name_of(p->h, args->attype));
  put(p, "TOLVANE_HLTYPE", name_of(p->h, args->hltype));
  put(p, "TOLVANE_VAL", args->value ? args->value : "");
  put(p, "TOLVANE_FTEXT", args->ftext ? args->ftext : "");
  put(p, "TOLVANE_TTEXT", args->ttext ? args->ttext : "");
  put(p, "TOLVANE_FXPN", args->fxpn ? args->fxpn : "");
  put(p, "TOLVANE_TXPN", args->txpn ? args->txpn : "");
}

// ---- label, attribute and hyperlink actions ----

constexpr int kMklabel = 2, kMkattr = 3, kMkhlink = 4;

const char* kind_word(int kind) {
  return kind == kMklabel ? "-mklabel" : kind == kMkattr ? "-mkattr" : "-mkhlink";
}

std::string name_of_target(vob_vob_h_t_struct* h, uint32_t obj) {
  char buf[1024] = "";
  if (obj && vob_obj_get_name_ext(h, obj, sizeof buf, buf) == 0 && buf[0]) return buf;
  return obj ? name_of(h, obj) : "";
}

std::string trimmed(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The type an action names, in its object's repository h: the
// repository's own, else the local copy of a global type of its
// administration hierarchy, made now.  A type of another repository
// cannot go on the object.
int action_type(vob_vob_h_t_struct* h, vob_objsel_kind_t kind, vob_mtype_t mtype,
                const std::string& sel, uint32_t* type) {
  const char* what = kind == VOB_OBJSEL_LBTYPE   ? "label type"
                     : kind == VOB_OBJSEL_ATTYPE ? "attribute type"
                                                 : "hyperlink type";
  char name[1024], repo[1024];
  vob_objsel_kind_t k = 0;
  if (sel.empty() ||
      vob_utl_parse_objsel(sel.c_str(), 0, &k, name, sizeof name, repo, sizeof repo) != 0 ||
      (k != VOB_OBJSEL_NONE && k != kind)) {
    vob__say("Invalid %s selector: \"%s\".\n", what, sel.c_str());
    return VOB_ST_INVALID;
  }
  vob_vob_h_t_struct* tv = nullptr;
  int st = vob_resolve_general_parsed(kind, name, repo, kind, h, 1, &tv, type);
  if (st == 0 && tv != h) {
    vob__say("The %s \"%s\" is not in the repository of the object.\n", what, sel.c_str());
    return VOB_ST_INVALID;
  }
  if (st != VOB_ST_NOT_FOUND) return st;
  if (!repo[0]) {
    int n = 0;
    vob_vob_h_t_struct** admins = nullptr;
    uint32_t g = 0;
    vob_vob_h_t_struct* gv = nullptr;
    if (vob_ob_get_admin_vobs(h, 1, 0, &n, &admins) == 0)
      for (int i = 0; i < n && !gv; i++) {
        int global = 0;
        if (vob_type_lookup(admins[i], mtype, name, &g) == 0 &&
            vob_type_get_globalness(admins[i], g, &global) == 0 && global == 1)
          gv = admins[i];
      }
    std::free(admins);
    if (gv) {
      vob_event_info_t ev{};
      vob_event_info_get_curr(h, nullptr, &ev);
      if (mtype == VOB_MTYPE_LABEL_TYPE)
        return vob__type_make_local_copy(h, gv, g, &ev, type, false);
      int made = 0;
      return vob_dup_copy_type(h, gv, g, nullptr, 0, nullptr, &ev, 0, &made, type);
    }
  }
  char shown[2100];
  if (vob_utl_create_objsel(kind, name, repo, sizeof shown, shown) != 0)
    snprintf(shown, sizeof shown, "%s", sel.c_str());
  vob__say("Object not found: \"%s\".\n", shown);
  return st;
}

// "-mklabel <label type>": the label goes on the version, moved there
// from another version of the element when it is elsewhere.
int run_mklabel(vob_vob_h_t_struct* h, uint32_t obj, const std::string& text) {
  vob_mtype_t kind = 0;
  int st = vob_obj_get_mtype(h, obj, &kind);
  if (st != 0) return st;
  if (kind != VOB_MTYPE_VERSION && kind != VOB_MTYPE_NSDIR_VERSION) {
    vob__say("Labels go on versions only, not on a %s.\n", vob_utl_mtype_to_str(kind));
    return VOB_ST_INVALID;
  }
  vob__trig_change c;
  uint32_t lbtype = 0;
  if (!vob__trig_parse_change(kMklabel, text, &c)) {
    vob__say("A label action needs a label type.\n");
    return VOB_ST_INVALID;
  }
  if ((st = action_type(h, VOB_OBJSEL_LBTYPE, VOB_MTYPE_LABEL_TYPE, c.type, &lbtype)) != 0)
    return st;
  vob_event_info_t ev{};
  vob_event_info_get_curr(h, nullptr, &ev);
  uint32_t prev = 0;
  int one = VOB_ST_FAIL;
  st = vob_vers_add_label(h, &obj, 1, lbtype, 1, nullptr, &ev, &prev, &one);
  return st != 0 ? st : one;
}

// "-mkattr <attribute type>=<value>": the value is read as mkattr reads
// it; an attribute of the type already there takes the new value.
int run_mkattr(vob_vob_h_t_struct* h, uint32_t obj, const std::string& text) {
  vob__trig_change c;
  if (!vob__trig_parse_change(kMkattr, text, &c)) {
    vob__say("An attribute action needs an attribute type, \"=\" and a value: \"%s\".\n",
             text.c_str());
    return VOB_ST_INVALID;
  }
  uint32_t attype = 0;
  int st = action_type(h, VOB_OBJSEL_ATTYPE, VOB_MTYPE_ATTR_TYPE, c.type, &attype);
  if (st != 0) return st;
  int32_t vtype = 0;
  if ((st = vob_attype_get_vtype(h, attype, &vtype)) != 0) return st;
  vob_attr_value_t value{};
  // A value that does not convert is told by the conversion.
  if ((st = vob_val_str_to_value(vtype, c.value.c_str(), &value)) != 0) return st;
  vob_event_info_t ev{};
  vob_event_info_get_curr(h, nullptr, &ev);
  st = vob_obj_add_attr(h, obj, attype, &value, &ev);
  vob_attr_value_free(&value);
  return st;
}

// "-mkhlink <hyperlink type>,to=<pathname>" links the object to what the
// pathname names, ",from=<pathname>" that to the object.
int run_mkhlink(vob_vob_h_t_struct* h, uint32_t obj, const std::string& text) {
  vob__trig_change c;
  if (!vob__trig_parse_change(kMkhlink, text, &c)) {
    vob__say(
        "A hyperlink action needs a hyperlink type, \",\" and \"to=\" or \"from=\" with a "
        "pathname: \"%s\".\n",
        text.c_str());
    return VOB_ST_INVALID;
  }
  const std::string& path = c.path;
  const std::string& sel = c.type;
  const bool to = c.to;
  vob_vob_h_t_struct* ov = nullptr;
  uint32_t other = 0;
  int st = vob_resolve_l_vob_obj(path.c_str(), 0, &ov, &other);
  if (st != 0 || !ov || !other) {
    vob__say("Not a repository object: \"%s\".\n", path.c_str());
    return st != 0 ? st : VOB_ST_NOT_FOUND;
  }
  uint32_t here_type = 0, there_type = 0;
  if ((st = action_type(h, VOB_OBJSEL_HLTYPE, VOB_MTYPE_HLINK_TYPE, sel, &here_type)) != 0)
    return st;
  there_type = here_type;
  if (ov != h &&
      (st = action_type(ov, VOB_OBJSEL_HLTYPE, VOB_MTYPE_HLINK_TYPE, sel, &there_type)) != 0)
    return st;
  char other_tag[256] = "";
  if (vob_utl_get_view_from_path(path.c_str(), sizeof other_tag, other_tag) != 0)
    other_tag[0] = '\0';
  vob_event_info_t ev{};
  vob_event_info_get_curr(to ? h : ov, nullptr, &ev);
  uint32_t hl = 0;
  if (to)
    return vob_hlink_create(h, obj, here_type, 0, 0, ov, other, there_type, 0, 0, 0, 0, "",
                            other_tag, &ev, &hl);
  return vob_hlink_create(ov, other, there_type, 0, 0, h, obj, here_type, 0, 0, 0, 0, other_tag, "",
                          &ev, &hl);
}

// One label, attribute or hyperlink action on obj; 0 when it was done.
int run_change(vob_vob_h_t_struct* h, uint32_t obj, int kind, const std::string& text) {
  if (!obj) {
    vob__say("The operation left no object for the action.\n");
    return VOB_ST_NOT_FOUND;
  }
  if (kind == kMklabel) return run_mklabel(h, obj, text);
  if (kind == kMkattr) return run_mkattr(h, obj, text);
  return run_mkhlink(h, obj, text);
}

int fire_prepared(vob_trig_prep* p, int pre) {
  if (p->types.empty()) return 0;
  vob_vob_h_t_struct* h = p->h;
  std::string me = login_name();
  const char* word = vob_trig_code_to_str(p->op);
  std::string opword = word ? word : "";
  for (const auto& [t, listed] : p->types) {
    vob_trtype_info_t info{};
    if (vob_trtype_get_info(h, t, 1, &info) != 0) continue;
    bool fires =
        info.kind == p->want_kind && (info.firing == 1) == (pre != 0) && watches(info, p->op);
    if (fires && p->want_kind == kTypeTrigger)
      fires = includes(info, p->type_kind, p->type_obj);
    else if (fires)
      fires = (listed || info.all) && admits(info, p->subject);
    for (int i = 0; fires && i < info.user_count; i++)
      if (me == info.users[i]) fires = false;
    if (!fires) {
      vob_trtype_free_info(&info);
      continue;
    }
    char tname[256] = "";
    vob_obj_get_name(h, t, sizeof tname, tname);
    auto vars = p->env;
    vars.push_back({"TOLVANE_TRTYPE", tname});
    bool blocked = vob__trig_run_actions(h, p->target, info, tname, vars, pre, opword, nullptr);
    vob_trtype_free_info(&info);
    if (blocked) return VOB_ST_FAIL;
  }
  return 0;
}

bool type_kind(vob_mtype_t k) {
  return (k >= kEltypeKind && k <= 18) || k == kLbtypeKind;
}

// The type triggers of an operation on a type object of kind (obj 0: one
// about to be made, watched only by the inclusions of every type of its
// kind).
int prepare_type(vob_vob_h_t_struct* h, vob_mtype_t kind, uint32_t obj, int op, const char* pname,
                 const vob_trig_args_t* args, vob_trig_prep* p) {
  p->h = h;
  p->op = op;
  p->want_kind = kTypeTrigger;
  p->type_kind = kind;
  p->type_obj = obj;
  p->target = obj;
  if (int st = all_trtypes(p, true)) return st;
  const char* word = vob_trig_code_to_str(op);
  put(p, "TOLVANE_OP_KIND", word ? word : "", true);
  put(p, "TOLVANE_PN", pname ? pname : "", true);
  put(p, "TOLVANE_MTYPE", vob_utl_mtype_to_str(kind));
  put_common(p, args);
  return 0;
}

int prepare_obj(vob_vob_h_t_struct* h, uint32_t obj, int op, const char* pname,
                const vob_trig_args_t* args, vob_trig_prep* p) {
  vob_mtype_t kind = 0;
  int st = vob_obj_get_mtype(h, obj, &kind);
  if (st != 0) return st;
  uint32_t elem = 0, branch = 0, ver = 0;
  if (kind == VOB_MTYPE_NSDIR_VERSION || kind == VOB_MTYPE_VERSION || kind == 6) {
    ver = obj;
    if ((st = vob_ver_get_elem(h, obj, &elem)) == 0) st = vob_ver_get_branch(h, obj, &branch);
  } else if (kind == VOB_MTYPE_BRANCH) {
    branch = obj;
    st = vob_branch_get_elem(h, obj, &elem);
  } else if (kind == VOB_MTYPE_NSDIR_ELEM || kind == VOB_MTYPE_FILE_ELEM) {
    elem = obj;
  } else if (type_kind(kind)) {
    return prepare_type(h, kind, obj, op, pname, args, p);
  } else {
    p->h = h;
    p->op = op;
    return 0;  // no element, no type: nothing watches it
  }
  if (st != 0) return st;
  if ((st = prepare(h, elem, 0, branch, ver, 0, op, pname, args, p)) != 0) return st;
  p->target = obj;
  if (!p->types.empty()) put_common(p, args);
  return 0;
}

}  // namespace

bool vob__trig_run_actions(vob_vob_h_t_struct* h, uint32_t target, const vob_trtype_info_t& info,
                           const char* tname,
                           const std::vector<std::pair<std::string, std::string>>& vars, int pre,
                           const std::string& opword, long* execs) {
  for (int a = 0; a < info.action_count; a++) {
    const auto& act = info.actions[a];
    const char* text = act.text ? act.text : "";
    if (act.kind == kMklabel || act.kind == kMkattr || act.kind == kMkhlink) {
      // They change what the operation made: never before it.
      if (pre) continue;
      vob_ob_end_reads();
      if (info.print) vob__say("Firing trigger \"%s\": %s\n", tname, text);
      if (run_change(h, target, act.kind, text) != 0) {
        std::string on = name_of_target(h, target);
        vob__say("Trigger \"%s\" action \"%s %s\" failed after the %s operation on \"%s\".\n",
                 tname, kind_word(act.kind), text, opword.c_str(), on.c_str());
      }
      continue;
    }
    // "-execwin" lines are for Windows hosts: this host runs -exec and
    // -execunix ones only.
    if (act.kind != 1 && act.kind != 5) continue;
    vob_ob_end_reads();
    if (info.print) vob__say("Firing trigger \"%s\": %s\n", tname, text);
    if (execs) ++*execs;
    int rc = vob__trig_run_action(text, vars);
    if (rc == 0) continue;
    if (pre) {
      vob__say("Trigger \"%s\" refused the %s operation (exit status %d).\n", tname, opword.c_str(),
               rc);
      return true;
    }
    vob__say("Trigger \"%s\" action failed after the %s operation (exit status %d).\n", tname,
             opword.c_str(), rc);
  }
  return false;
}

bool vob__trig_parse_change(int kind, const std::string& text, vob__trig_change* out) {
  *out = vob__trig_change{};
  if (kind == kMklabel) {
    out->type = trimmed(text);
    return !out->type.empty();
  }
  size_t cut = text.find(kind == kMkattr ? '=' : ',');
  if (cut == std::string::npos || (kind != kMkattr && kind != kMkhlink)) return false;
  out->type = trimmed(text.substr(0, cut));
  std::string rest = trimmed(text.substr(cut + 1));
  if (kind == kMkattr) {
    out->value = rest;
    return !out->type.empty() && !out->value.empty();
  }
  out->to = rest.compare(0, 3, "to=") == 0;
  bool from = rest.compare(0, 5, "from=") == 0;
  if (!out->to && !from) return false;
  out->path = trimmed(rest.substr(out->to ? 3 : 5));
  return !out->type.empty() && !out->path.empty();
}

extern "C" {

int vob_trig_str_to_code(const char* word) {
  if (!word) return 0;
  for (const auto& o : kOps)
    if (std::strcmp(o.word, word) == 0) return o.code;
  return 0;
}

const char* vob_trig_code_to_str(int code) {
  for (const auto& o : kOps)
    if (o.code == code) return o.word;
  return nullptr;
}

int vob_trtype_create_def(vob_vob_h_t_struct* h, const char* name, const vob_trtype_info_t* info,
                          vob_event_info_t* event, uint32_t* type) {
  if (!h || !name || !info || !type) return VOB_BAD_ARG();
  uint32_t made = 0;
  int st = vob_trtype_create(h, name, nullptr, event, &made);
  if (st != 0) return st;
  st = vob_trtype_redefine(h, made, info, event);
  if (st != 0) {
    // A type without its definition would fire on nothing and mislead.
    vob_trtype_delete(h, made, event);
    return st;
  }
  *type = made;
  return 0;
}

int vob_trig_fire(vob_vob_h_t_struct* h, uint32_t elem, uint32_t branch, uint32_t ver, int op,
                  int pre, const char* pname) {
  if (!h || !elem || op < 1 || op > VOB_TRIG_OP_MAX) return VOB_BAD_ARG();
  vob_trig_prep p;
  int st = prepare(h, elem, 0, branch, ver, 0, op, pname, nullptr, &p);
  if (st != 0) return pre ? st : 0;
  if (!p.types.empty()) put_common(&p, nullptr);
  return fire_prepared(&p, pre);
}

int vob_trig_fire_mkelem(vob_vob_h_t_struct* h, uint32_t dirver, uint32_t eltype,
                         const char* pname) {
  if (!h || !eltype) return VOB_BAD_ARG();
  uint32_t direlem = 0;
  if (dirver && vob_ver_get_elem(h, dirver, &direlem) != 0) direlem = 0;
  vob_trig_prep p;
  int st = prepare(h, 0, eltype, 0, 0, direlem, VOB_TRIG_OP_MKELEM, pname, nullptr, &p);
  if (st != 0) return st;
  if (!p.types.empty()) put_common(&p, nullptr);
  return fire_prepared(&p, 1);
}

int vob_trig_prepare(vob_vob_h_t_struct* h, uint32_t obj, int op, const char* pname,
                     const vob_trig_args_t* args, vob_trig_prep_t** prep) {
  if (!prep) return VOB_BAD_ARG();
  *prep = nullptr;
  if (!h || !obj || op < 1 || op > VOB_TRIG_OP_MAX) return VOB_BAD_ARG();
  auto* p = new vob_trig_prep;
  int st = prepare_obj(h, obj, op, pname, args, p);
  if (st != 0) {
    delete p;
    return st;
  }
  *prep = p;
  return 0;
}

int vob_trig_prepare_mktype(vob_vob_h_t_struct* h, vob_mtype_t kind, const char* name,
                            vob_trig_prep_t** prep) {
  if (!prep) return VOB_BAD_ARG();
  *prep = nullptr;
  if (!h || !type_kind(kind)) return VOB_BAD_ARG();
  auto* p = new vob_trig_prep;
  int st = prepare_type(h, kind, 0, kMktype, name, nullptr, p);
  if (st != 0) {
    delete p;
    return st;
  }
  *prep = p;
  return 0;
}

int vob_trig_watched(vob_vob_h_t_struct* h, int op, int* answer) {
  if (!h || !answer || op < 1 || op > VOB_TRIG_OP_MAX) return VOB_BAD_ARG();
  *answer = 0;
  vob_trig_prep p;
  p.h = h;
  int st = all_trtypes(&p, true);
  if (st != 0) return st;
  for (const auto& t : p.types) {
    vob_trtype_info_t info{};
    if (vob_trtype_get_info(h, t.first, 1, &info) != 0) continue;
    if ((info.kind == kElementTrigger || info.kind == kTypeTrigger) && watches(info, op))
      *answer = 1;
    vob_trtype_free_info(&info);
    if (*answer) break;
  }
  return 0;
}

int vob_trig_fire_prepared(vob_trig_prep_t* prep, int pre) {
  return prep ? fire_prepared(prep, pre) : 0;
}

void vob_trig_prep_free(vob_trig_prep_t* prep) {
  delete prep;
}

int vob_trig_fire_obj(vob_vob_h_t_struct* h, uint32_t obj, int op, int pre, const char* pname,
                      const vob_trig_args_t* args) {
  vob_trig_prep_t* p = nullptr;
  int st = vob_trig_prepare(h, obj, op, pname, args, &p);
  if (st != 0) return pre ? st : 0;
  st = fire_prepared(p, pre);
  delete p;
  return st;
}

// The mastership request's trigger session: the request's own pre- and
// post-operation triggers on the object (op 0: reqmaster), as
// vob_trig_fire_obj fires them on a branch, a type or anything else.
int vob_ms_trig_reqmaster(vob_vob_h_t_struct*) {
  return 0;
}
int vob_ms_trig_fire_pre_triggers(vob_vob_h_t_struct* h, uint32_t obj, int op) {
  if (op == 0) op = VOB_TRIG_OP_REQMASTER;
  if (!h || !obj || op < 1 || op > VOB_TRIG_OP_MAX) return 0;
  return vob_trig_fire_obj(h, obj, op, 1, nullptr, nullptr);
}
int vob_ms_trig_fire_post_triggers(vob_vob_h_t_struct* h, uint32_t obj, int op) {
  if (op == 0) op = VOB_TRIG_OP_REQMASTER;
  if (!h || !obj || op < 1 || op > VOB_TRIG_OP_MAX) return 0;
  return vob_trig_fire_obj(h, obj, op, 0, nullptr, nullptr);
}
int vob_ms_trig_end_session(void) {
  return 0;
}

}  // extern "C"
