// vob_wkf_trig.cpp - the method operations' triggers: the trigger types of
// kind 3 that apply to one operation, the environment their execute
// actions see, and firing them before and after the operation.  Their
// actions run as the element triggers' do (vob_trig_int.h): label,
// attribute and hyperlink actions after the operation only, on the object
// it made or else on its own object.
//
// The environment is built from the typed record at set-up (and again on a
// reset): object slots become selectors, lists become selectors separated
// by blanks.  Every text reaches the action only as a variable of its own
// environment; the action's line is the type's stored text, run as
// "/bin/sh -c <text>" by the shared runner.
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "vob/vob_ver.h"
#include "vob/vob_wkf_trig.h"
#include "vob_data.h"
#include "vob_trig_int.h"

namespace {

constexpr int kWkfTrigger = 3;
constexpr int kAnyWkfOp = 88;  // "WKF": every operation of the method

struct Prepared {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t obj = 0;
  vob_op_t op = 0, parent_op = 0;
  std::string view_tag, comment;
  std::vector<uint32_t> pre, post;  // trigger types, in the repository's order
  std::vector<std::pair<std::string, std::string>> vars;
};

std::map<uint32_t, std::unique_ptr<Prepared>> g_handles;
uint32_t g_next_handle = 1;
long g_actions = 0;

bool watches(const vob_trtype_info_t& t, int op) {
  auto bit = [&](int c) {
    int b = c - 1;
    return b >= 0 && b < 32 * 5 && (t.ops[b / 32] >> (b % 32) & 1u);
  };
  return bit(op) || bit(kAnyWkfOp);
}

std::string login_name() {
  struct passwd* pw = getpwuid(geteuid());
  return pw && pw->pw_name ? pw->pw_name : std::to_string(geteuid());
}

// Set when a selector did not fit: the environment would carry a cut name.
bool g_too_long = false;

// An object that cannot be read leaves its variable empty.
std::string selector_of(vob_vob_h_t_struct* h, uint32_t id) {
  if (!h || !id) return "";
  char buf[4096];
  buf[0] = '\0';
  if (vob_obj_get_selector(h, id, sizeof buf, buf) != 0) {
    if (std::strlen(buf) == sizeof buf - 1) g_too_long = true;
    return "";
  }
  return buf;
}

std::string list_of(int32_t n, vob_vob_h_t_struct* const* vobs, const uint32_t* ids) {
  std::string out;
  for (int32_t i = 0; i < n && vobs && ids; i++) {
    std::string s = selector_of(vobs[i], ids[i]);
    if (s.empty()) continue;
    if (!out.empty()) out += ' ';
    out += s;
  }
  return out;
}

const char* op_word(vob_op_t op) {
  const char* w = vob_trig_code_to_str(op);
  return w ? w : "";
}

// One variable per slot of the record; a slot's new-object name stands in
// for its object until the object exists.
void build_vars(Prepared* p, const vob_wkf_trig_env_t& e) {
  auto obj_or_name = [](vob_vob_h_t_struct* h, uint32_t id, const char* name) {
    std::string s = selector_of(h, id);
    return s.empty() && name ? std::string(name) : s;
  };
  auto text = [](const char* t) { return t ? std::string(t) : std::string(); };
  p->vars = {
      {"TOLVANE_OP_KIND", op_word(p->op)},
      {"TOLVANE_POP_KIND", op_word(p->parent_op)},
      {"TOLVANE_VIEW_TAG", p->view_tag},
      {"TOLVANE_COMMENT", p->comment},
      {"TOLVANE_USER", login_name()},
      {"TOLVANE_ACTIVITY", obj_or_name(e.activity_vob, e.activity, e.activity_name)},
      {"TOLVANE_TO_ACTIVITY", selector_of(e.activity2_vob, e.activity2)},
      {"TOLVANE_VERSION", selector_of(e.version_vob, e.version)},
      {"TOLVANE_ACTIVITY_LIST", list_of(e.activity_count, e.activity_vobs, e.activities)},
      {"TOLVANE_FOLDER", obj_or_name(e.folder_vob, e.folder, e.folder_name)},
      {"TOLVANE_TO_FOLDER", selector_of(e.folder2_vob, e.folder2)},
      {"TOLVANE_PROJECT", obj_or_name(e.project_vob, e.project, e.project_name)},
      {"TOLVANE_STREAM", obj_or_name(e.stream_vob, e.stream, e.stream_name)},
      {"TOLVANE_FROM_STREAM", selector_of(e.src_stream_vob, e.src_stream)},
      {"TOLVANE_COMPONENT", obj_or_name(e.component_vob, e.component, e.component_name)},
      {"TOLVANE_BASELINE_LIST", list_of(e.baseline_count, e.baseline_vobs, e.baselines)},
      {"TOLVANE_BASELINE", text(e.baseline_name)},
      {"TOLVANE_COMPONENT_LIST", list_of(e.component_count, e.component_vobs, e.components)},
      {"TOLVANE_PARENT_STREAM", selector_of(e.parent_stream_vob, e.parent_stream)},
      {"TOLVANE_PLEVEL", text(e.plevel)},
      {"TOLVANE_STREAM_CHANGE", text(e.stream_change)},
  };
}

// A restriction names the object itself or one the record places it in;
// object 0 stands for every object of its kind.
bool admits(const vob_trtype_info_t& t, uint32_t obj, const vob_wkf_trig_env_t& e) {
  if (t.restriction_count == 0) return t.all != 0;
  const uint32_t around[] = {obj, e.project, e.stream, e.parent_stream, e.component, e.src_stream};
  for (int i = 0; i < t.restriction_count; i++) {
    uint32_t d = t.restrictions[i].dbid;
    if (d == 0) return true;
    for (uint32_t a : around)
      if (a && a == d) return true;
  }
  return false;
}

// Label, attribute and hyperlink actions work on the object the operation
// made (made in made_vob), else on the operation's own object.
int run(Prepared* p, const std::vector<uint32_t>& types, int pre,
        vob_vob_h_t_struct* made_vob = nullptr, uint32_t made = 0) {
  vob_vob_h_t_struct* on_vob = made && made_vob ? made_vob : p->vob;
  uint32_t on = made && made_vob ? made : p->obj;
  for (uint32_t t : types) {
    vob_trtype_info_t info{};
    if (vob_trtype_get_info(p->vob, t, 1, &info) != 0) {
      if (pre) return VOB_ST_FAIL;
      continue;
    }
    char tname[256] = "";
    vob_obj_get_name(p->vob, t, sizeof tname, tname);
    auto vars = p->vars;
    vars.emplace_back("TOLVANE_TRTYPE", tname);
    bool blocked =
        vob__trig_run_actions(on_vob, on, info, tname, vars, pre, op_word(p->op), &g_actions);
    vob_trtype_free_info(&info);
    if (blocked) return VOB_ST_FAIL;
  }
  return 0;
}

Prepared* held(const uint32_t* handle) {
  if (!handle || !*handle) return nullptr;
  auto it = g_handles.find(*handle);
  return it == g_handles.end() ? nullptr : it->second.get();
}

}  // namespace

extern "C" {

int vob_wkf_trig_setup(vob_vob_h_t_struct* h, uint32_t obj, vob_op_t op, vob_op_t parent_op,
                       const vob_wkf_trig_env_t* env, const char* view_tag, vob_event_info_t* event,
                       uint32_t* handle) {
  if (!h || !env || !handle || op < 1 || op > VOB_TRIG_OP_MAX) return VOB_BAD_ARG();
  *handle = 0;
  std::vector<uint32_t> types;
  vob_cursor_h_t_struct* cur = nullptr;
  uint32_t batch[32];
  int n = 0;
  do {
    int st = vob_ob_next_objs(h, VOB_MTYPE_TRIGGER_TYPE, &cur, 32, batch, &n);
    if (st != 0) return st;
    types.insert(types.end(), batch, batch + n);
  } while (n > 0);
  auto p = std::make_unique<Prepared>();
  std::string me = login_name();
  for (uint32_t t : types) {
    vob_trtype_info_t info{};
    if (vob_trtype_get_info(h, t, 1, &info) != 0) continue;
    bool applies = info.kind == kWkfTrigger && watches(info, op) && admits(info, obj, *env);
    for (int i = 0; applies && i < info.user_count; i++)
      if (me == info.users[i]) applies = false;
    if (applies) (info.firing == 1 ? p->pre : p->post).push_back(t);
    vob_trtype_free_info(&info);
  }
  if (p->pre.empty() && p->post.empty()) return 0;
  p->vob = h;
  p->obj = obj;
  p->op = op;
  p->parent_op = parent_op;
  p->view_tag = view_tag ? view_tag : "";
  p->comment = event && event->comment ? event->comment : "";
  g_too_long = false;
  build_vars(p.get(), *env);
  if (g_too_long) {
    vob__say("A selector in the trigger environment of the %s operation is too long.\n",
             op_word(op));
    return VOB_ST_FAIL;
  }
  uint32_t id = g_next_handle++;
  if (g_next_handle == 0) g_next_handle = 1;
  g_handles[id] = std::move(p);
  *handle = id;
  return 0;
}

int vob_wkf_trig_fire_pre_triggers(vob_vob_h_t_struct*, uint32_t* handle) {
  Prepared* p = held(handle);
  if (!p) return handle && *handle == 0 ? 0 : VOB_BAD_ARG();
  return run(p, p->pre, 1);
}

int vob_wkf_trig_fire_post_triggers(vob_vob_h_t_struct*, uint32_t* handle, uint32_t made,
                                    vob_vob_h_t_struct* made_vob) {
  Prepared* p = held(handle);
  if (!p) return handle && *handle == 0 ? 0 : VOB_BAD_ARG();
  return run(p, p->post, 0, made_vob, made);
}

int vob_wkf_trig_reset_evs(const vob_wkf_trig_env_t* env, uint32_t* handle) {
  Prepared* p = held(handle);
  if (!p || !env) return VOB_BAD_ARG();
  g_too_long = false;
  build_vars(p, *env);
  if (g_too_long) {
    vob__say("A selector in the trigger environment of the %s operation is too long.\n",
             op_word(p->op));
    return VOB_ST_FAIL;
  }
  return 0;
}

int vob_wkf_trig_cleanup(uint32_t* handle) {
  if (!handle || !g_handles.erase(*handle)) return VOB_BAD_ARG();
  *handle = 0;
  return 0;
}

long vob_wkf_trig_action_count(void) {
  return g_actions;
}

}  // extern "C"
