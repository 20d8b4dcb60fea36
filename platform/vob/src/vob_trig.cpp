// vob_trig.cpp - trigger types: the operation codes they watch, their
// creation with a whole definition, and firing them around element
// operations.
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

constexpr int kElementTrigger = 2;
constexpr vob_mtype_t kEltypeKind = 13, kBrtypeKind = 14;

bool watches(const vob_trtype_info_t& t, int op) {
  int bit = op - 1;
  return bit >= 0 && bit < 32 * 5 && (t.ops[bit / 32] >> (bit % 32) & 1u);
}

std::string login_name() {
  struct passwd* pw = getpwuid(geteuid());
  return pw && pw->pw_name ? pw->pw_name : std::to_string(geteuid());
}

// Each kind of restriction narrows on its own: the element's type must be
// one of the element-type restrictions (when there are any), the branch's
// type one of the branch-type ones.  Object 0 stands for every object of
// the kind.  Restrictions of other kinds concern other operations.
bool admits(const vob_trtype_info_t& t, uint32_t eltype, uint32_t brtype) {
  bool el_listed = false, el_ok = false, br_listed = false, br_ok = false;
  for (int i = 0; i < t.restriction_count; i++) {
    const auto& r = t.restrictions[i];
    if (r.mtype == kEltypeKind) {
      el_listed = true;
      el_ok = el_ok || r.dbid == 0 || (eltype && r.dbid == eltype);
    } else if (r.mtype == kBrtypeKind) {
      br_listed = true;
      br_ok = br_ok || r.dbid == 0 || (brtype && r.dbid == brtype);
    }
  }
  return (!el_listed || el_ok) && (!br_listed || br_ok);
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

struct Env {
  std::string op, trtype, pn, xpn, id;
};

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

namespace {

int run_action(const std::string& text, const Env& env) {
  return vob__trig_run_action(text, {{"TOLVANE_OP_KIND", env.op},
                                     {"TOLVANE_TRTYPE", env.trtype},
                                     {"TOLVANE_PN", env.pn},
                                     {"TOLVANE_XPN", env.xpn},
                                     {"TOLVANE_ID_STR", env.id}});
}

// The trigger types that may fire: the element's attached lists (the
// engine's attached list, and the list vob_obj_add_trigger keeps) and the
// element trigger types defined for all elements, each once.
int candidates(vob_vob_h_t_struct* h, uint32_t elem, int op, std::vector<uint32_t>* out) {
  if (elem) {
    uint32_t ops[DB_TRTYPE_OP_WORDS] = {0};
    ops[(op - 1) / 32] |= 1u << ((op - 1) % 32);
    vob_cursor_h_t_struct* cur = nullptr;
    uint32_t batch[32];
    int n = 0;
    do {
      int st = vob__next(h, &cur, &n, [&](db_handle_t* d, int32_t* id, int32_t* got) {
        return db_obj_next_trtype_candidates(d, elem, ops, id, 32, batch, got);
      });
      if (st != 0) return st;
      out->insert(out->end(), batch, batch + n);
    } while (n > 0);
    // The list this library's attach call writes (vob_obj_add_trigger).
    cur = nullptr;
    do {
      int st = vob_obj_next_triggers(h, elem, &cur, 32, batch, &n);
      if (st != 0) return st;
      out->insert(out->end(), batch, batch + n);
    } while (n > 0);
  } else {
    vob_cursor_h_t_struct* cur = nullptr;
    uint32_t batch[32];
    int n = 0;
    do {
      int st = vob_ob_next_objs(h, VOB_MTYPE_TRIGGER_TYPE, &cur, 32, batch, &n);
      if (st != 0) return st;
      out->insert(out->end(), batch, batch + n);
    } while (n > 0);
  }
  std::vector<uint32_t> seen;
  for (uint32_t t : *out)
    if (std::find(seen.begin(), seen.end(), t) == seen.end()) seen.push_back(t);
  out->swap(seen);
  return 0;
}

// elem 0: an element of type eltype about to be made (only the trigger
// types defined for all elements can watch it).
int fire(vob_vob_h_t_struct* h, uint32_t elem, uint32_t eltype, uint32_t branch, uint32_t ver,
         int op, int pre, const char* pname) {
  std::vector<uint32_t> types;
  int st = candidates(h, elem, op, &types);
  if (st != 0) return pre ? st : 0;
  if (types.empty()) return 0;
  uint32_t brtype = 0;
  if (elem) vob_obj_get_type(h, elem, &eltype);
  if (branch) vob_obj_get_type(h, branch, &brtype);
  Env env;
  env.op = vob_trig_code_to_str(op) ? vob_trig_code_to_str(op) : "";
  env.pn = pname ? pname : "";
  char buf[1024];
  if (ver && vob_obj_get_name_ext(h, ver, sizeof buf, buf) == 0) env.xpn = buf;
  if (ver && vob_ver_get_idstr(h, ver, sizeof buf, buf) == 0) env.id = buf;
  std::string me = login_name();
  for (uint32_t t : types) {
    vob_trtype_info_t info{};
    if (vob_trtype_get_info(h, t, 1, &info) != 0) continue;
    bool fires = info.kind == kElementTrigger && (info.firing == 1) == (pre != 0) &&
                 watches(info, op) && (elem || info.all) && admits(info, eltype, brtype);
    for (int i = 0; fires && i < info.user_count; i++)
      if (me == info.users[i]) fires = false;
    if (!fires) {
      vob_trtype_free_info(&info);
      continue;
    }
    char tname[256] = "";
    vob_obj_get_name(h, t, sizeof tname, tname);
    env.trtype = tname;
    int blocked = 0;
    for (int a = 0; a < info.action_count && !blocked; a++) {
      const auto& act = info.actions[a];
      // Execute actions for another system's shell are not ours to run.
      if (act.kind != 1 && act.kind != 5) continue;
      vob_ob_end_reads();
      if (info.print) vob__say("Firing trigger \"%s\": %s\n", tname, act.text);
      int rc = run_action(act.text, env);
      if (rc != 0) {
        if (pre) {
          vob__say("Trigger \"%s\" refused the %s operation (exit status %d).\n", tname,
                   env.op.c_str(), rc);
          blocked = 1;
        } else {
          vob__say("Trigger \"%s\" action failed after the %s operation (exit status %d).\n", tname,
                   env.op.c_str(), rc);
        }
      }
    }
    vob_trtype_free_info(&info);
    if (blocked) return VOB_ST_FAIL;
  }
  return 0;
}

}  // namespace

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
  return fire(h, elem, 0, branch, ver, op, pre, pname);
}

int vob_trig_fire_mkelem(vob_vob_h_t_struct* h, uint32_t eltype, const char* pname) {
  if (!h || !eltype) return VOB_BAD_ARG();
  return fire(h, 0, eltype, 0, 0, VOB_TRIG_OP_MKELEM, 1, pname);
}
// The mastership request's trigger session: the request's own pre- and
// post-operation triggers on the branch.
int vob_ms_trig_reqmaster(vob_vob_h_t_struct*) {
  return 0;
}
int vob_ms_trig_fire_pre_triggers(vob_vob_h_t_struct* h, uint32_t obj, int op) {
  if (!h || !obj || op < 1 || op > VOB_TRIG_OP_MAX) return 0;
  uint32_t elem = 0;
  if (vob_branch_get_elem(h, obj, &elem) != 0 && vob_ver_get_elem(h, obj, &elem) != 0) elem = obj;
  return vob_trig_fire(h, elem, 0, 0, op, 1, nullptr);
}
int vob_ms_trig_fire_post_triggers(vob_vob_h_t_struct* h, uint32_t obj, int op) {
  if (!h || !obj || op < 1 || op > VOB_TRIG_OP_MAX) return 0;
  uint32_t elem = 0;
  if (vob_branch_get_elem(h, obj, &elem) != 0 && vob_ver_get_elem(h, obj, &elem) != 0) elem = obj;
  return vob_trig_fire(h, elem, 0, 0, op, 0, nullptr);
}
int vob_ms_trig_end_session(void) {
  return 0;
}

}  // extern "C"
