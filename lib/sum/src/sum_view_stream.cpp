// sum_view_stream.cpp - views attached to streams, as the view commands
// ask about them: the stream a view keeps, the text its stream generates
// for it, attach and detach with the stream's kept text, and whether an
// update of a snapshot view may run.
#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ks/fileutl.h"
#include "ks/imsg.h"
#include "os/replace.h"
#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_event_info.h"
#include "sum/sum_imsg.h"
#include "sum/sum_names.h"
#include "sum/sum_rebase.h"
#include "sum/sum_stg_area.h"
#include "sum/sum_stream.h"
#include "sum/sum_msg.h"
#include "sum/sum_trace.h"
#include "sum/sum_trigger.h"
#include "sum/sum_version.h"
#include "sum/sum_view.h"
#include "sum_fault_point.h"
#include "sum_int_error.h"
#include "sum_view_spec.h"
#include "tbs/oid.h"
#include "tbs/log.h"
#include "view/view.h"
#include "view/view_stg.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_cspec.h"

extern "C" const imsg_catalog_t* _sum_stream_sum_msg_table_adr(void);
extern "C" const imsg_catalog_t* _sum_view_sum_msg_table_adr(void);

namespace {

// The stream a view was last seen on, so a removed view can still be
// taken off its stream once its storage is gone.
std::map<std::string, std::string>& last_seen() {
  static std::map<std::string, std::string> m;
  return m;
}

struct Handle {
  view_handle_t* h = nullptr;
  ~Handle() {
    if (h) view_free_handle(h);
  }
};

int open_view(const char* tag, Handle& out) {
  if (!tag || !*tag) return 1072;
  return view_get_handle_by_tag(tag, 0, &out.h);
}

int selector_of(const SUM_Stream& s, SUM_String& out);

// The view's stream; 1002 when it is attached to none.
int stream_of(const char* tag, SUM_Stream& out, std::string* selector = nullptr) {
  if (!tag || !*tag) return 1072;
  vob_vob_h_t_struct* h = nullptr;
  uint32_t id = 0;
  SUM_StgArea area;
  int st = vob_utl_view_get_stream(tag, area, &h, &id);
  if (st) return st;
  if (!id) return 1002;
  out = SUM_Stream(SUM_Vob(h), id);
  SUM_String sel;
  if ((st = selector_of(out, sel)) != 0) return st;
  if (selector) *selector = static_cast<const char*>(sel);
  last_seen()[tag] = static_cast<const char*>(sel);
  return 0;
}

int read_file(const char* path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return 1001;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return 0;
}

// Written beside and renamed over, so a kill never leaves half a spec.  Not
// synced: the file is the input of a set of the view's spec, which keeps its
// own durable copy of what it compiles.
int write_file(const char* path, const char* text) {
  std::string p(path);
  size_t slash = p.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : p.substr(0, slash));
  std::string name = slash == std::string::npos ? p : p.substr(slash + 1);
  if (name.empty()) return 1001;
  return os_replace_file_unsynced(dir.c_str(), name.c_str(), text, strlen(text), 0644) == 0 ? 0
                                                                                            : 1001;
}

// A stream's selector that survives a rename: its universal selector.
int selector_of(const SUM_Stream& s, SUM_String& out) {
  SUM_String u;
  int st = s.univ_selector(u);
  if (st) return st;
  out = SUM_String("stream:") + u;
  return 0;
}

// Drops the kept text once at most one view is left.
int check_kept_text(SUM_Stream& s) {
  int persistent = 0;
  int st = s.need_persistent_cspec(persistent);
  if (st || persistent) return st;
  SUM_String kept;
  if ((st = s.config_spec(kept, 0)) != 0) return st;
  return kept.IsEmpty() ? 0 : s.remove_cspec();
}

void say_stream(int kind, int index, const char* arg = nullptr) {
  imsg_print(kind, _sum_stream_sum_msg_table_adr(), index, arg);
}

// 1 when the stream already counts the view.
int counts_view(const SUM_Stream& s, const char* view_tag, int& counted) {
  counted = 0;
  std::vector<char> tag(strlen(view_tag) + 2);
  for (int i = 0;; i++) {
    int st = vob_wkf_stream_view_tag(s.vob().handle(), s.dbid(), i, tag.size(), tag.data());
    if (st == 1002) return 0;
    if (st == 1084) continue;  // a longer tag: not this one
    if (st) return st;
    if (std::strcmp(tag.data(), view_tag) == 0) {
      counted = 1;
      return 0;
    }
  }
}

// The stream counts the view (once); a second view makes the stream keep
// its text, without a new version.
int count_view(SUM_Stream& s, const char* view_tag) {
  // Counting a view the stream already counts changes nothing, so the
  // change (and its commit's sync) is made only for a view not yet counted.
  int counted = 0;
  int st = counts_view(s, view_tag, counted);
  if (st) return st;
  if (!counted) {
    SUM_EventInfo ev(nullptr, s.vob(), 0);
    if ((st = vob_utl_view_set_stream(s.vob().handle(), view_tag, s.dbid(), ev.record())) != 0)
      return st;
  }
  int persistent = 0;
  SUM_String kept;
  if ((st = s.need_persistent_cspec(persistent)) != 0) return st;
  if (!persistent) return 0;
  if ((st = s.config_spec(kept, 0)) != 0) return st;
  return kept.IsEmpty() ? s.regen_cspec(1) : 0;
}

}  // namespace

// The view's current spec, read from its storage as view_get_config_spec
// reads it (an absent spec is empty), without a copy through a file.
int sum_view_current_spec(view_handle_t* v, std::string& out) {
  char spec[4096];
  int st = view_get_spec_pname(v, sizeof spec, spec);
  if (st) return st;
  const char* slash = std::strrchr(spec, '/');
  if (!slash || slash == spec) return 1072;
  std::string text;
  st = view::stg_read_text(std::string(spec, static_cast<size_t>(slash - spec)), slash + 1, &text,
                           nullptr);
  if (st == 1002)
    text.clear();
  else if (st)
    return st;
  out = std::move(text);
  return 0;
}

// ---- the method's view of a view ----

int SUM_View::stream(SUM_Stream& out) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  return stream_of(m_tag, out);
}

// The view's own checkouts (made in this view, whatever activity holds
// them) of elements in its stream's components.
int SUM_View::has_checkouts(int& has) const {
  SUM_Trace t("SUM_View::has_checkouts");
  has = 0;
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_Stream s;
  int st = stream(s);
  if (st) return st;
  SUM_ComponentList comps;
  int incomplete = 0;
  if ((st = s.components(comps, incomplete)) != 0) return st;
  if (incomplete) {
    imsg_print(IMSG_ERROR, _sum_view_sum_msg_table_adr(), 7,
               static_cast<const char*>(s.any_name()));
    return SUM_FAILED;
  }
  // The component roots, by repository.
  std::map<vob_vob_h_t_struct*, std::vector<uint32_t>> roots;
  for (unsigned i = 0; i < comps.length(); i++) {
    SUM_Element root;
    int unavailable = 0;
    if (comps[i].crde(root, unavailable) == 0 && !unavailable && !root.is_null())
      roots[root.vob().handle()].push_back(root.dbid());
  }
  for (auto& [h, dirs] : roots) {
    // In a replicated repository a checkout counts only where it is
    // mastered; one that names no replica of its own counts them all.
    uint32_t here = 0;
    int replicated = 0;
    if ((st = vob_ob_is_replicated(h, &replicated)) != 0) return st;
    if (replicated && (st = vob_ob_get_wk_obj(h, VOB_WKOBJ_THIS_REPLICA, &here)) != 0) {
      if (st != SUM_NOT_FOUND) return st;
      replicated = 0;
    }
    vob_cursor_h_t_struct* cursor = nullptr;
    while (!has) {
      uint32_t vers[16];
      int n = 0;
      st = vob_ob_next_ckouts(h, m_tag, &cursor, 16, vers, &n);
      if (st == SUM_NOT_FOUND) st = 0;
      if (st || n == 0) break;
      for (int k = 0; k < n && !has && !st; k++) {
        SUM_Element e;
        uint32_t crde = 0;
        uint32_t master = 0;
        if (replicated && (st = vob_ver_ckout_get_master(h, vers[k], &master)) != 0) break;
        if (replicated && master != here) continue;
        if (SUM_Version(SUM_Vob(h), vers[k]).element(e) != 0 || e.is_null()) continue;
        if (vob_elem_get_crde(h, e.dbid(), &crde) != 0) crde = 0;
        for (uint32_t d : dirs) has = has || d == crde || d == e.dbid();
      }
      if (st || !cursor) break;
    }
    vob_ob_cursor_close(h, &cursor);
    if (st) return st;
    if (has) break;
  }
  return 0;
}

// ---- the view's own spec ----

namespace {

// A private temporary file (0600, in the process's private directory),
// removed on every path.
struct SpecFile {
  char path[1024] = "";
  int make() {
    if (fileutl_tmpfile_ext(path, sizeof path, nullptr) == 0) return 0;
    const int e = errno;
    path[0] = '\0';
    imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), 41, imsg_strerror(e));
    return tbs_errno2status(e);
  }
  ~SpecFile() {
    if (path[0]) unlink(path);
  }
};

}  // namespace

int SUM_View::config_spec_id(SUM_ConfigSpecId& out) const {
  SUM_Trace t("SUM_View::config_spec_id", 4);
  if (is_null()) return SUM_LOG_INT_ERROR();
  int ver = -1;
  int st = cspec_version(ver);
  if (st) return st;
  out = SUM_ConfigSpecId("*", "*", ver);
  return 0;
}

int SUM_View::config_spec(SUM_String& out) const {
  SUM_Trace t("SUM_View::config_spec", 4);
  if (is_null()) return SUM_LOG_INT_ERROR();
  Handle v;
  int st = open_view(m_tag, v);
  if (st) return st;
  SpecFile file;
  if ((st = file.make()) != 0) return st;
  if ((st = view_get_config_spec(v.h, file.path, 0)) != 0) return st;
  std::string text;
  if (read_file(file.path, text) != 0) return SUM_FAILED;
  out = text.c_str();
  return 0;
}

int SUM_View::set_config_spec(const SUM_String& text) const {
  SUM_Trace t("SUM_View::set_config_spec", 4);
  if (is_null()) return SUM_LOG_INT_ERROR();
  Handle v;
  int st = open_view(m_tag, v);
  if (st) return st;
  SpecFile file;
  if ((st = file.make()) != 0) return st;
  {
    std::ofstream out(file.path, std::ios::binary | std::ios::trunc);
    out << static_cast<const char*>(text);
    if (!out.flush()) return SUM_FAILED;
  }
  if ((st = view_set_spec(v.h, file.path)) != 0) return st;
  st = view_inval_view(m_tag, 1);
  if (st && st != 1052)
    imsg_print(IMSG_WARNING, _sum_view_sum_msg_table_adr(), 11, static_cast<const char*>(m_tag));
  char cwd[1024];
  if (!getcwd(cwd, sizeof cwd)) imsg_print(IMSG_WARNING, _sum_view_sum_msg_table_adr(), 12);
  return 0;
}

int SUM_View::set_null_config_spec() const {
  SUM_Trace t("SUM_View::set_null_config_spec", 4);
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_Stream s;
  int st = stream(s);
  if (st) return st;
  SUM_String current, null_spec;
  if ((st = config_spec(current)) != 0) return st;
  if ((st = s.generate_null_cspec(current, null_spec)) != 0) return st;
  return set_config_spec(null_spec);
}

int SUM_View::get_freeze_info(int& state) const {
  SUM_Trace t("SUM_View::get_freeze_info", 4);
  if (is_null()) return SUM_LOG_INT_ERROR();
  int snapshot = 0;
  int st = is_snapshot(snapshot);
  if (st) return st;
  if (!snapshot) {
    imsg_print(IMSG_ERROR, _sum_view_sum_msg_table_adr(), 5, static_cast<const char*>(m_tag));
    return SUM_FAILED;
  }
  SUM_String root;
  ws_handle_t* ws = nullptr;
  if ((st = view_root(root)) == 0) st = ws_get_handle(root, 0, &ws);
  if (st) {
    imsg_print(IMSG_ERROR, _sum_view_sum_msg_table_adr(), 1);
    return st;
  }
  int32_t got = 0;
  st = ws_get_load_info(ws, &got, nullptr, 0, nullptr, 0, nullptr);
  ws_free_handle(ws);
  if (st) {
    imsg_print(IMSG_ERROR, _sum_view_sum_msg_table_adr(), 5, static_cast<const char*>(m_tag));
    return st;
  }
  state = got;
  return 0;
}

int SUM_View::needs_reload(int& out) const {
  SUM_Trace t("SUM_View::needs_reload", 4);
  if (is_null()) return SUM_LOG_INT_ERROR();
  out = 0;
  int snapshot = 0;
  int st = is_snapshot(snapshot);
  if (st || !snapshot) return st;
  int state = 0;
  if ((st = get_freeze_info(state)) != 0) return st;
  out = state != WS_LOAD_DONE && state != WS_LOAD_PARTIAL ? 1 : 0;
  return 0;
}

int SUM_View::sync_config_spec() const {
  SUM_Trace t("SUM_View::sync_config_spec", 4);
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_Stream s;
  int st = stream(s);
  if (st) return st;
  SUM_String current, text;
  if ((st = config_spec(current)) != 0) return st;
  if ((st = sum_rebase_view_config_spec(s, *this, current, text)) != 0) return st;
  return set_config_spec(text);
}

extern "C" const imsg_catalog_t* _sum_stream_sum_msg_table_adr(void);

// The view of the working directory, else the one the process was set to.
int SUM_View::current_view(SUM_View& out) {
  char tag[256] = "";
  int st = view_cdview_view_info(tag, sizeof tag, nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  if (st || !*tag)
    st = view_current_view_info(tag, sizeof tag, nullptr, 0, nullptr, 0, nullptr, 0, nullptr);
  if (st || !*tag) return 1002;
  return construct_from_tag(tag, out);
}

namespace {

enum { MSG_ALREADY_SET = 6, MSG_OTHER_STREAM = 14, MSG_NOT_ATTACHED = 15, MSG_VIEW_BUSY = 31 };

void say_sum(int index, const char* a, const char* b) {
  imsg_print(IMSG_ERROR, _sum_sum_msg_table_adr(), index, a, b);
}

// The tag of the view a record of the repository stands for, else its
// identity as text.
std::string view_record_name(const SUM_Vob& pvob, uint32_t record) {
  tbs_uuid_t uuid{};
  char text[64] = "";
  if (vob_wkf_view_get_uuid(pvob.handle(), record, &uuid) == 0)
    tbs_uuid_to_str(&uuid, text, sizeof text);
  return text;
}

// The rebase running on the stream, if any: its view and the identity it
// recorded; status the failure to read its record.
struct RunningRebase {
  int running = 0;
  SUM_View view;
  SUM_ConfigSpecId id;
  int status = 0;
};

RunningRebase running_rebase(const SUM_Stream& s) {
  RunningRebase r;
  SUM_NewConfig* config = nullptr;
  r.status = SUM_Rebase::has_rebase_in_progress(s, r.running, r.view, 0, config, r.id);
  delete config;
  if (r.status) r.running = 0;
  return r;
}

// The same for the identity test alone, where an unreadable record counts
// as no rebase and says nothing.
RunningRebase running_rebase_quiet(const SUM_Stream& s) {
  SUM_ImsgRedirector quiet;
  RunningRebase r = running_rebase(s);
  quiet.clear();
  return r;
}

// The identity a view of the stream is compared with: the stream's, or,
// while a rebase runs in that very view, the new configuration's identity
// the rebase recorded (its merges check out against that one).
int reference_id(const SUM_Stream& s, const SUM_View& here, SUM_ConfigSpecId& id,
                 const RunningRebase& rebase) {
  if (int st = s.config_spec_id(id)) return st;
  if (here.is_null()) return 0;
  if (rebase.running && rebase.view == here && !rebase.id.is_null()) id = rebase.id;
  return 0;
}

int reference_id(const SUM_Stream& s, const SUM_View& here, SUM_ConfigSpecId& id) {
  return reference_id(s, here, id, here.is_null() ? RunningRebase() : running_rebase_quiet(s));
}

// Whether the element lies in a component: a failed lookup counts as in
// one, so that a rebase elsewhere is never overtaken by a checkout.
bool in_component(vob_vob_h_t_struct* vob, uint32_t elem) {
  uint32_t crde = 0;
  return !vob || !elem || vob_elem_get_crde(vob, elem, &crde) != 0 || crde != 0;
}

// The checkout warnings of an out-of-sync view brought up to date: a failed
// question that found nothing (18), or checkouts found (17 or 20).
void say_checkouts(const SUM_View& view, int found_index, const SUM_ImsgPresenter* presenter) {
  int has = 0;
  const int st = view.has_checkouts(has);
  const int index = st && !has ? 18 : has ? found_index : -1;
  if (index < 0) return;
  if (!presenter) {
    say_stream(IMSG_WARNING, index);
    return;
  }
  char text[1024];
  imsg_snprintf(text, sizeof text, _sum_stream_sum_msg_table_adr(), index);
  presenter->warn(text);
}

}  // namespace

int SUM_Stream::config_spec_in_sync(const SUM_View& view, int& in_sync) const {
  SUM_Trace t("SUM_Stream::config_spec_in_sync", 3);
  in_sync = 0;
  if (is_null() || view.is_null()) return SUM_LOG_INT_ERROR();
  SUM_ConfigSpecId reference, mine;
  int st = reference_id(*this, view, reference);
  if (st) return st;
  if ((st = view.config_spec_id(mine)) != 0) return st;
  in_sync = mine.compare(reference) == SUM_ConfigSpecId::SAME ? 1 : 0;
  return 0;
}

int SUM_Stream::snapshot_update_allowed(const SUM_View& view, const SUM_ImsgPresenter& presenter,
                                        int whole, int no_prompt, int& allowed) const {
  SUM_Trace t("SUM_Stream::snapshot_update_allowed", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  int in_sync = 0;
  int st = config_spec_in_sync(view, in_sync);
  if (st) return st;
  if (in_sync) {
    allowed = 1;
    return 0;
  }
  if (!no_prompt) {
    char question[512];
    imsg_snprintf(question, sizeof question, _sum_stream_sum_msg_table_adr(), whole ? 19 : 21);
    unsigned long answer = 0;
    const unsigned long dflt = whole ? IMSG_ANSWER_YES : IMSG_ANSWER_NO;
    st = presenter.prompt_yes_no(IMSG_WARNING, question, IMSG_ANSWER_YES | IMSG_ANSWER_NO, dflt,
                                 answer);
    // A partial update answered yes loads by the view's old spec.
    if (!whole) {
      allowed = st == 0 && answer == IMSG_ANSWER_YES ? 1 : 0;
      return 0;
    }
    if (st || answer != IMSG_ANSWER_YES) {
      allowed = 0;
      return 0;
    }
  }
  allowed = 1;
  if (!whole) return 0;
  say_checkouts(view, 20, &presenter);
  // The spec alone: the update that follows loads the copy area by it.
  return view.sync_config_spec();
}

int SUM_View::current_activity(SUM_Activity& out) const {
  SUM_Trace t("SUM_View::current_activity");
  out = SUM_Activity();
  if (is_null()) return 1072;
  SUM_Stream s;
  int st = stream(s);
  if (st) return st;
  uint32_t act = 0;
  if ((st = vob_wkf_view_get_activity(s.vob().handle(), m_tag, &act)) != 0) return st;
  if (!act) return 1002;
  out = SUM_Activity::convert(SUM_VobObject(s.vob(), act));
  return out.is_null() ? 1072 : 0;
}

int SUM_View::has_active_integration_activity(int& busy, const SUM_Activity& activity) const {
  busy = 0;
  SUM_Activity current;
  int st = current_activity(current);
  if (st) return st;
  int integration = 0, in_progress = 0;
  if ((st = current.is_integration_activity(integration, in_progress)) != 0) return st;
  busy = integration && in_progress;
  if (busy && !(current == activity)) {
    say_sum(MSG_VIEW_BUSY, m_tag, current.any_name());
    return 1001;
  }
  return 0;
}

int SUM_View::set_activity(const SUM_Activity& activity, const char* comment, int, int) const {
  SUM_Trace t("SUM_View::set_activity");
  if (is_null() || activity.is_null()) return 1072;
  SUM_EventInfo ev(comment, activity.vob(), 0);
  SUM_Stream act_stream, view_stream;
  int st = activity.stream(act_stream);
  if (st) return st;
  if ((st = stream(view_stream)) != 0) {
    if (st == 1002) say_sum(MSG_NOT_ATTACHED, m_tag, activity.any_name());
    return st;
  }
  if (!(act_stream == view_stream)) {
    say_sum(MSG_OTHER_STREAM, activity.any_name(), m_tag);
    return 1001;
  }
  int busy = 0;
  st = has_active_integration_activity(busy, activity);
  if (st && st != 1002) return st;
  SUM_Activity current;
  st = current_activity(current);
  if (st && st != 1002) return st;
  if (st == 0 && current == activity) return 0;
  // An activity is current in one view at most.
  uint32_t record = 0;
  if ((st = vob_wkf_activity_get_view_any(activity.vob().handle(), activity.dbid(), &record)) != 0)
    return st;
  if (record) {
    say_sum(MSG_ALREADY_SET, activity.any_name(), view_record_name(activity.vob(), record).c_str());
    return 1001;
  }
  SUM_TrigSetAct trig(activity, *this, comment, view_stream);
  if ((st = trig.fire_preop()) != 0) return st;
  // The repository keeps a view's first association: the previous
  // activity is taken off before the new one is recorded, both in one
  // change when the handle can open one, so that a kill leaves the view the
  // one or the other, never none.
  vob_vob_h_t_struct* h = activity.vob().handle();
  const bool swap = !current.is_null();
  const bool one = swap && vob_change_begin(h) == 0;
  st = swap ? vob_wkf_view_set_activity(h, m_tag, 0, ev) : 0;
  if (swap) sum__fault_point("sum.view.", "set_activity_swap");
  if (st == 0) st = vob_wkf_view_set_activity(h, m_tag, activity.dbid(), ev);
  if (one) {
    const int end = vob_change_end(h, st == 0);
    if (st == 0) st = end;
  }
  if (st) return st;
  trig.fire_postop(SUM_VobObject());
  return 0;
}

int SUM_View::unset_activity(int force, const char* comment) const {
  SUM_Trace t("SUM_View::unset_activity");
  if (is_null()) return 1072;
  SUM_Stream s;
  int st = stream(s);
  if (st) return st;
  if (!force) {
    int busy = 0;
    st = has_active_integration_activity(busy, SUM_Activity());
    if (st && st != 1002) return st;
  }
  SUM_Activity current;
  st = current_activity(current);
  if (st && st != 1002) return st;
  SUM_Project project;
  if ((st = s.project(project)) != 0) return st;
  SUM_TrigSetActNone on_stream(*this, 1, comment, s, current);
  SUM_TrigSetActNone on_project(*this, 0, comment, s, current);
  if ((st = on_stream.fire_preop()) != 0 || (st = on_project.fire_preop()) != 0) return st;
  SUM_EventInfo ev(comment, s.vob(), 0);
  if ((st = vob_wkf_view_set_activity(s.vob().handle(), m_tag, 0, ev)) != 0) return st;
  on_stream.fire_postop(SUM_VobObject());
  on_project.fire_postop(SUM_VobObject());
  return 0;
}

extern "C" {

int sum_view_get_stream(const char* view_tag, int* has_stream) {
  SUM_Trace t("sum_view_get_stream");
  if (!has_stream) return 1072;
  *has_stream = 0;
  SUM_Stream s;
  int st = stream_of(view_tag, s);
  if (st == 1002) return 0;
  if (st) return st;
  *has_stream = 1;
  return 0;
}

int sum_view_snapshot_update_allowed(const char* view_tag, int whole, int no_prompt, int* allowed) {
  SUM_Trace t("sum_view_snapshot_update_allowed");
  if (!allowed) return 1072;
  SUM_Stream s;
  int st = stream_of(view_tag, s);
  if (st == 1002) {
    *allowed = 1;
    return 0;
  }
  if (st) return st;
  SUM_View view;
  if ((st = SUM_View::construct_from_tag(view_tag, view)) != 0) return st;
  SUM_ImsgPresenter presenter;
  return s.snapshot_update_allowed(view, presenter, whole, no_prompt, *allowed);
}

int sum_view_config_spec_in_sync(const char* view_tag, int* wkf, int* in_sync) {
  SUM_Trace t("sum_view_config_spec_in_sync");
  if (!wkf || !in_sync) return 1072;
  *wkf = 0;
  SUM_Stream s;
  int st = stream_of(view_tag, s);
  if (st == 1002) return 0;
  if (st) return st;
  *wkf = 1;
  SUM_View view;
  if ((st = SUM_View::construct_from_tag(view_tag, view)) != 0) return st;
  return s.config_spec_in_sync(view, *in_sync);
}

int sumcmd_write_cspec(const char* view_tag, const char* pname) {
  SUM_Trace t("sumcmd_write_cspec");
  SUM_Stream s;
  int st = stream_of(view_tag, s);
  if (st == 1002) {
    imsg_print(IMSG_ERROR, nullptr, -1,
               "Cannot set config spec from stream for non-WKF view \"%s\".\n",
               view_tag ? view_tag : "");
    return 1001;
  }
  if (st) return st;
  if (!pname || !*pname) return 1072;
  // A view whose attach was cut short is counted by its stream again.
  if ((st = count_view(s, view_tag)) != 0) return st;
  Handle v;
  if ((st = open_view(view_tag, v)) != 0) return st;
  // The view's current spec, whose custom areas the stream's text carries
  // over.
  std::string current;
  if ((st = sum_view_current_spec(v.h, current)) != 0) return st;
  SUM_String text;
  SUM_View view;
  if ((st = SUM_View::construct_from_tag(view_tag, view)) != 0) return st;
  if ((st = sum_rebase_view_config_spec(s, view, current.c_str(), text)) != 0) return st;
  return write_file(pname, text) ? 1001 : 0;
}

int sum_view_integration_in_progress(const char* view_tag, int* in_progress) {
  if (!in_progress) return 1072;
  *in_progress = 0;
  SUM_View view;
  SUM_Activity current;
  if (SUM_View::construct_from_tag(view_tag, view)) return 0;
  int st = view.current_activity(current);
  if (st == 1002) return 0;
  if (st) return st;
  int integration = 0, running = 0;
  if ((st = current.is_integration_activity(integration, running)) != 0) return st;
  *in_progress = integration && running;
  return 0;
}

int sum_view_attach_stream(const char* view_tag, const char* stream) {
  SUM_Trace t("sum_view_attach_stream");
  SUM_Stream s;
  int st = SUM_Stream::construct_from_selector(stream ? stream : "", SUM_Vob(), 1, s);
  if (st) return st;
  SUM_String sel;
  if ((st = selector_of(s, sel)) != 0) return st;
  Handle v;
  if ((st = open_view(view_tag, v)) != 0) return st;
  if ((st = view_wkf_set_stream(v.h, sel)) != 0) return st;
  last_seen()[view_tag] = static_cast<const char*>(sel);
  if ((st = count_view(s, view_tag)) != 0) view_wkf_set_stream(v.h, nullptr);
  return st;
}

int sum_view_detach_stream(const char* view_tag) {
  SUM_Trace t("sum_view_detach_stream");
  SUM_Stream s;
  std::string sel;
  int st = stream_of(view_tag, s, &sel);
  if (st == 1002) return 0;
  if (st) return st;
  SUM_EventInfo ev(nullptr, s.vob(), 0);
  st = vob_utl_view_unset_stream(s.vob().handle(), view_tag, s.dbid(), ev.record());
  if (st && st != 1002) return st;
  Handle v;
  if ((st = open_view(view_tag, v)) != 0) return st;
  if ((st = view_wkf_set_stream(v.h, nullptr)) != 0) return st;
  last_seen().erase(view_tag);
  return check_kept_text(s);
}

int sum_view_check_stream_cspec(const char* view_tag) {
  SUM_Trace t("sum_view_check_stream_cspec");
  auto it = last_seen().find(view_tag ? view_tag : "");
  if (it == last_seen().end()) return 0;
  SUM_Stream s;
  int st = SUM_Stream::construct_from_selector(it->second.c_str(), SUM_Vob(), 1, s);
  last_seen().erase(it);
  if (st) return st;
  SUM_EventInfo ev(nullptr, s.vob(), 0);
  st = vob_utl_view_unset_stream(s.vob().handle(), view_tag, s.dbid(), ev.record());
  if (st && st != 1002) return st;
  return check_kept_text(s);
}

// Whether the stream lets the view check the element out: refused while a
// snapshot view is out of step with its stream; with TVANE_EXPANDED_MSGS
// also for a read-only stream or one without foundation.
int sum_view_checkouts_allowed(view_handle* view, vob_vob_h_t_struct* vob, uint32_t elem, void*,
                               int* is_stream, int* allowed) {
  SUM_Trace t("sum_view_checkouts_allowed");
  if (!view || !is_stream || !allowed) return 1072;
  *is_stream = 0;
  int wkf = 0;
  int st = view_getprop(view, VIEW_PROP_WKF, &wkf);
  if (st || !wkf) return st;
  char sel[1024];
  if ((st = view_wkf_get_stream(view, sizeof sel, sel)) == 1002) return 0;
  if (st) return st;
  SUM_Stream s;
  if ((st = SUM_Stream::construct_from_selector(sel, SUM_Vob(), 1, s)) != 0) return st;
  *is_stream = 1;
  int view_ver = -1, snapshot = 0;
  if ((st = view_getprop(view, VIEW_PROP_CFS_VERSION, &view_ver)) != 0) return st;
  SUM_ConfigSpecId id;
  tbs_uuid_s uuid{};
  SUM_View here;
  if (view_get_uuid(view, &uuid) != 0 || SUM_View::construct_from_uuid(uuid, here) != 0)
    here = SUM_View();
  // A rebase in another view of the stream is changing its components:
  // no element of one is checked out here until it ends.
  const RunningRebase rebase = running_rebase(s);
  if (rebase.status) return rebase.status;
  if (rebase.running && !rebase.view.is_null() && (here.is_null() || !(rebase.view == here)) &&
      in_component(vob, elem)) {
    // A view no tag names is shown by its identity.
    char text[64] = "";
    SUM_String name = here.any_name();
    if (here.is_null() && tbs_uuid_to_str(&uuid, text, sizeof text) == 0) name = text;
    imsg_print(IMSG_ERROR, _sum_stream_sum_msg_table_adr(), 12, static_cast<const char*>(name),
               static_cast<const char*>(rebase.view.any_name()));
    *allowed = 0;
    return 0;
  }
  if ((st = reference_id(s, here, id, rebase)) != 0) return st;
  if (SUM_ConfigSpecId("*", "*", view_ver).compare(id) != SUM_ConfigSpecId::SAME) {
    if ((st = view_ws_is_ws_view(view, &snapshot)) != 0) return st;
    if (snapshot) {
      say_stream(IMSG_ERROR, 14);
      *allowed = 0;
      return 0;
    }
    // Any other view is brought up to date on the spot.
    say_stream(IMSG_WARNING, 13);
    if (!here.is_null()) {
      say_checkouts(here, 17, nullptr);
      if ((st = here.sync_config_spec()) != 0) return st;
    }
  }
  const char* expanded = getenv("TVANE_EXPANDED_MSGS");
  if (expanded && *expanded) {
    SUM_String name;
    s.name(name);
    SUM_BranchType bt;
    if (s.branch_type(bt) == 1002) {
      say_stream(IMSG_ERROR, 90, name);
      *allowed = 0;
      return 0;
    }
    SUM_BaselineList fdn;
    int some_unavailable = 0;
    if ((st = s.foundation_baselines(fdn, some_unavailable)) != 0) return st;
    if (some_unavailable || fdn.length() == 0) {
      say_stream(IMSG_ERROR, some_unavailable ? 92 : 91, name);
      *allowed = 0;
      return 0;
    }
    // The element's component must be modifiable here: in the project, or
    // in this stream only (its changes go on the "_nonmod" branch).  An
    // element in no component is left to the spec's backstop rule.
    uint32_t crde = 0;
    if (vob && elem && (st = vob_elem_get_crde(vob, elem, &crde)) != 0) return st;
    SUM_Component comp;
    st = crde ? SUM_Component::construct_from_crde(SUM_Element(SUM_Vob(vob), crde), comp, 1)
              : SUM_NOT_FOUND;
    if (st && st != SUM_NOT_FOUND) return st;
    if (st == 0) {
      SUM_ComponentList mods, only;
      int incomplete = 0;
      if ((st = s.mod_comps(mods, incomplete)) != 0) return st;
      if (mods.find(comp) < 0 && (st = s.stream_mod_comps(only)) != 0) return st;
      if (mods.find(comp) < 0 && only.find(comp) < 0) {
        SUM_String cname;
        comp.name(cname);
        say_stream(IMSG_ERROR, 29, cname);
        *allowed = 0;
        return 0;
      }
    }
  }
  *allowed = 1;
  return 0;
}

// chview -stream: moves the view to another stream of the same project
// repository.  The view holds the null spec while it moves; a failed
// attach puts the view back on its former stream with that stream's spec.
int sumcmd_chview_stream(const char* view_tag, const char* stream, int force) {
  SUM_Trace t("sumcmd_chview_stream");
  const char* tag = view_tag ? view_tag : "";
  SUM_Stream target;
  int st = SUM_Stream::construct_from_selector(stream ? stream : "", SUM_Vob(), 1, target);
  if (st) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to find target stream \"%s\".\n",
               stream ? stream : "");
    return st;
  }
  SUM_String tname;
  target.name(tname);
  auto could_not = [&](int status) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Could not change view \"%s\" to stream \"%s\".\n", tag,
               (const char*)tname);
    return status;
  };
  // Mastered here and not locked; a refusal of the mastership prints
  // nothing of its own here.
  auto changeable = [&](const SUM_Stream& s) {
    int local = 0, locked = 0;
    int rc = s.check_local_mastership(0, local);
    if (rc) return rc;
    if (!local) return 1001;
    if ((rc = s.is_locked(locked)) != 0) return rc;
    if (locked) {
      SUM_String full;
      if (selector_of(s, full) != 0) full = s.any_name();
      imsg_print(IMSG_ERROR, nullptr, -1, "Lock on \"%s\" prevented the operation.\n",
                 (const char*)full);
      return 1001;
    }
    return 0;
  };
  if ((st = changeable(target)) != 0) return could_not(st);
  SUM_Stream current;
  std::string former;
  st = stream_of(tag, current, &former);
  if (st == 1002) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Cannot set the stream for non-WKF view \"%s\".\n", tag);
    return could_not(1001);
  }
  if (st) return could_not(st);
  SUM_View view;
  if ((st = SUM_View::construct_from_tag(tag, view)) != 0) return could_not(st);
  int has = 0;
  if ((st = view.has_checkouts(has)) != 0) return could_not(st);
  if (has) {
    imsg_print(IMSG_ERROR, nullptr, -1, "View \"%s\" has checkouts.  Cannot change streams.\n",
               tag);
    return could_not(1001);
  }
  int busy = 0;
  if ((st = sum_view_integration_in_progress(tag, &busy)) != 0) return could_not(st);
  if (busy) {
    imsg_print(IMSG_ERROR, nullptr, -1,
               "View \"%s\" has a WKF deliver or rebase operation in progress.\nPlease complete "
               "or cancel the WKF operation before changing this view.\n",
               tag);
    return could_not(1001);
  }
  if ((st = changeable(current)) != 0) return could_not(st);
  SUM_String cname;
  current.name(cname);
  if (current == target) {
    imsg_print(IMSG_ERROR, nullptr, -1, "View \"%s\" is already attached to stream \"%s\"\n", tag,
               (const char*)tname);
    return could_not(1001);
  }
  if (current.vob() != target.vob()) {
    imsg_print(IMSG_ERROR, nullptr, -1,
               "The new stream, \"%s\", must be in the same PVOB as the current stream, "
               "\"%s\".\n",
               (const char*)tname, (const char*)cname);
    return could_not(1001);
  }
  imsg_print(IMSG_WARNING, nullptr, -1,
             "Activities in stream \"%s\" will remain in \"%s\".\nIf any of these activities need "
             "to be delivered, you will need another view on stream \"%s\" to deliver them.\n",
             (const char*)cname, (const char*)cname, (const char*)cname);
  if (!force) {
    SUM_String q;
    q.Format("Change view to stream \"%s\"? ", (const char*)tname);
    if (imsg_prompt_yes_no(0, q, IMSG_ANSWER_YES | IMSG_ANSWER_NO, IMSG_ANSWER_NO) !=
        IMSG_ANSWER_YES)
      return 0;
  }
  // Nothing of the former stream's configuration goes with the view.
  if ((st = view.set_null_config_spec()) != 0) return could_not(st);
  if (sum_view_detach_stream(tag) != 0) {
    imsg_print(IMSG_ERROR, nullptr, -1,
               "Cannot detach view \"%s\" from stream \"%s\".\nIt may be necessary to run setcs "
               "-stream to regenerate the config spec.\n",
               tag, (const char*)cname);
    return could_not(1001);
  }
  SUM_String tsel;
  selector_of(target, tsel);
  if (sum_view_attach_stream(tag, tsel) != 0) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Cannot attach view \"%s\" to stream \"%s\".\n", tag,
               (const char*)tname);
    // Back on the former stream, with its kept text and the view's spec
    // brought up to date.
    if (sum_view_attach_stream(tag, former.c_str()) == 0 && current.regen_cspec(1) == 0)
      view.sync_config_spec();
    return could_not(1001);
  }
  imsg_print(IMSG_OUTPUT, nullptr, -1, "Moved view \"%s\" to stream \"%s\".\n", tag,
             (const char*)tname);
  imsg_print(IMSG_WARNING, nullptr, -1,
             "If view tag \"%s\" refers to the previous stream, you may wish to re-tag the view "
             "now.\n",
             tag);
  int snapshot = 0;
  if (view.is_snapshot(snapshot) == 0 && snapshot)
    imsg_print(IMSG_WARNING, nullptr, -1,
               "Run \"tolvtool update\" command to ensure the view is loaded with the correct "
               "versions.\n");
  return 0;
}

}  // extern "C"
