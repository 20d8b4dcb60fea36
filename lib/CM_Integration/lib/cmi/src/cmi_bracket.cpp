// cmi_bracket.cpp -- the operation bracket of the commands (cmi_init,
// cmi_preop, cmi_preop_list, cmi_postop, cmi_commit) and the transitions
// that follow a checkout, a deliver or a set-activity.
#include <cstdio>
#include <set>

#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_session.h"
#include "cmi/cmi_session_engine.h"
#include "cmi/cmi_sessions.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_task.h"
#include "ks/sysutl.h"
#include "tbs/log.h"

namespace {

constexpr int kGeneralFailure = 9;  // "Some Change Management integration actions have failed."
constexpr int kUnableToPerform = 57;
constexpr int kErrorResolving = 40;

const imsg_catalog_t* cat() {
  return _cmi_cmi_msg_table_adr();
}

CMI_Session* body(cmi_session_t* h) {
  return reinterpret_cast<CMI_Session*>(h);
}

int invalid_call(int line) {
  const char* text = imsg_get_text(cat(), CMI_MSG_INTERNAL);
  tbs_log_int_error("cmi", text ? text : "internal error", __FILE__, line);
  return CMI_ST_INVALID_CALL;
}

// Session exceptions never cross the C boundary: a bad allocation or a
// library fault becomes 200001.
template <typename F>
int guarded(F&& fn) {
  try {
    return fn();
  } catch (...) {
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), CMI_MSG_INTERNAL, __FILE__, __LINE__);
    return CMI_ST_FAILURE;
  }
}

void general_failure() {
  imsg_print(IMSG_ERROR, cat(), kGeneralFailure);
}

}  // namespace

int cmi__repository_check(vob_vob_h_t_struct* vob) {
  int enabled = 0;
  if (CMI_TVVob(vob).cmi_enabled(enabled) != CMI_ST_OK) return CMI_ST_FAILURE;
  return enabled ? CMI_ST_OK : CMI_ST_NOT_IN_FORCE;
}

bool cmi__prompting_mode() {
  return ks_force_gui() || ks_gex_dynamic() || ks_web_gui();
}

extern "C" {

int cmi_repository_in_force(vob_vob_h_t_struct* vob, int* in_force) {
  if (!vob || !in_force) return invalid_call(__LINE__);
  *in_force = 0;
  return guarded([&] {
    int enabled = 0;
    if (CMI_TVVob(vob).cmi_enabled(enabled) != CMI_ST_OK) return CMI_ST_FAILURE;
    *in_force = enabled != 0;
    return CMI_ST_OK;
  });
}

int cmi_init(int op_kind, cmi_session_t** session) {
  CMI_Trace trace("CMI", "CMI", "cmi_init");
  if (!session) return invalid_call(__LINE__);
  *session = nullptr;
  return guarded([&]() -> int {
    std::unique_ptr<CMI_Session> made;
    int st = CMI_Session::get_session(op_kind, made);
    if (trace.shouldTrace(2)) {
      printf("Session %s\n", made ? "has started" : "NOT started");
      fflush(stdout);
    }
    int result = CMI_ST_OK;
    if (st == CMI_ST_OK && made) {
      if (made->Init() != CMI_ST_OK) {
        result = CMI_ST_SESSION_FAILED;
        trace.writeTrace(4, "Return from Init = %d", result);
      }
      *session = reinterpret_cast<cmi_session_t*>(made.release());
    }
    return st != CMI_ST_OK ? st : result;
  });
}

int cmi_preop(cmi_session_t* session, const char* view_tag, struct vob_vob_h_t_struct* vob,
              uint32_t brtype, uint32_t ver, const char* pname) {
  CMI_Trace trace("CMI", "CMI", "cmi_preop");
  if (!session) return CMI_ST_OK;
  if (brtype != 0 && brtype != CMI_RESERVED_BRTYPE && ver != 0) return invalid_call(__LINE__);
  int st = guarded([&] { return body(session)->Preop(view_tag, vob, brtype, ver, pname); });
  if (st != CMI_ST_OK && st != CMI_ST_NO_PROVIDER && st != CMI_ST_NO_TASKS &&
      st != CMI_ST_NOT_IN_FORCE)
    general_failure();
  trace.writeTrace(4, "Return from Preop = %d", st);
  return st;
}

int cmi_preop_list(cmi_session_t* session, const char* view_tag, void* vob, int count,
                   cmi_task_check_t* entries) {
  CMI_Trace trace("CMI", "CMI", "cmi_preop_list");
  if (!session || count < 0 || (count > 0 && !entries)) return invalid_call(__LINE__);
  int st = guarded([&] {
    return body(session)->PreopList(view_tag, static_cast<vob_vob_h_t_struct*>(vob), count,
                                    entries);
  });
  if (st != CMI_ST_OK && st != CMI_ST_NO_PROVIDER && st != CMI_ST_NO_TASKS &&
      st != CMI_ST_NOT_IN_FORCE)
    general_failure();
  trace.writeTrace(4, "Return from PreopList = %d", st);
  return st;
}

int cmi_postop(cmi_session_t* session, const char* view_tag, struct vob_vob_h_t_struct* vob,
               uint32_t type, const char* selector, uint32_t ver, const char* pname) {
  CMI_Trace trace("CMI", "CMI", "cmi_postop");
  if (!session) return CMI_ST_OK;
  if (type != 0 && ver != 0) return invalid_call(__LINE__);
  int st =
      guarded([&] { return body(session)->Postop(view_tag, vob, type, selector, ver, pname); });
  if (st != CMI_ST_OK && st != CMI_ST_NOT_IN_FORCE) general_failure();
  trace.writeTrace(4, "Return from Postop = %d", st);
  return st;
}

int cmi_commit(cmi_session_t* session, int abort_flag) {
  CMI_Trace trace("CMI", "CMI", "cmi_commit");
  if (!session) return invalid_call(__LINE__);
  std::unique_ptr<CMI_Session> owned(body(session));
  int result = CMI_ST_OK;
  if (abort_flag == 0) {
    int st = guarded([&] { return owned->Commit(); });
    if (st != CMI_ST_OK) {
      general_failure();
      result = CMI_ST_SESSION_FAILED;
    }
  }
  owned.reset();
  trace.writeTrace(4, "Return from Commit = %d", result);
  return result;
}

int cmi_transition(struct vob_vob_h_t_struct* vob, uint32_t object, int op_kind, const char* pname,
                   const char* view_tag) {
  CMI_Trace trace("CMI", "CMI", "cmi_transition");
  return guarded([&]() -> int {
    SUM_TaskList tasks;
    std::unique_ptr<CMI_Session_Transition> session;
    if (op_kind == CMI_OP_CHECKOUT) {
      CMI_TVVersion version(vob, object, pname, view_tag);
      session = std::make_unique<CMI_Session_Transition>(op_kind, vob, object, pname, view_tag);
      session->Init();
      session->transition_preop(op_kind);
      if (!vob || !object) {
        imsg_print(IMSG_ERROR, cat(), kErrorResolving, pname ? pname : "");
        return CMI_ST_FAILURE;
      }
      for (const auto& t : version.get_tasks_list()) tasks.append(SUM_Task(SUM_String(t.c_str())));
    } else if (op_kind == 90 || op_kind == 95) {
      CMI_TVActivity activity(vob, object);
      session = std::make_unique<CMI_Session_Transition>(op_kind, activity);
      session->Init();
      session->transition_preop(op_kind);
      SUM_Activity act = activity.get_activity();
      if (int st = act.get_tasks(tasks)) return st;
    } else {
      return invalid_call(__LINE__);
    }
    if (tasks.length() == 0) return CMI_ST_OK;
    if (int st = session->transition_postop(op_kind, tasks)) return st;
    if (int st = session->Commit()) {
      imsg_print(IMSG_ERROR, cat(), kUnableToPerform);
      return st;
    }
    return CMI_ST_OK;
  });
}

int cmi_transition_list(struct vob_vob_h_t_struct** vobs, const uint32_t* vers, int op_kind,
                        int count, char (*pnames)[1024], char (*view_tags)[256]) {
  CMI_Trace trace("CMI", "CMI", "cmi_transition_list");
  if (op_kind != CMI_OP_CHECKOUT || count < 0 || (count > 0 && (!vobs || !vers)))
    return invalid_call(__LINE__);
  return guarded([&]() -> int {
    std::set<std::string> seen;
    bool failed = false;
    for (int i = 0; i < count; ++i) {
      const char* pname = pnames ? pnames[i] : "";
      const char* tag = view_tags ? view_tags[i] : "";
      CMI_TVVersion version(vobs[i], vers[i], pname, tag);
      std::vector<std::string> names = version.get_tasks_list();
      CMI_Session_Transition session(op_kind, vobs[i], vers[i], pname, tag);
      session.Init();
      session.transition_preop(op_kind);
      SUM_TaskList tasks;
      // A task moves once per call, however many versions carry it.
      for (const auto& n : names)
        if (seen.insert(n).second) tasks.append(SUM_Task(SUM_String(n.c_str())));
      if (tasks.length() == 0) continue;
      int st = session.transition_postop(op_kind, tasks);
      if (st == CMI_ST_OK) st = session.Commit();
      if (st != CMI_ST_OK) {
        imsg_print(IMSG_ERROR, cat(), kUnableToPerform);
        failed = true;
      }
    }
    return failed ? CMI_ST_FAILURE : CMI_ST_OK;
  });
}

}  // extern "C"
