// sum_rebase_view.cpp - what a rebase asks of the view it runs in: its
// identity (the record names a view by it), whether it is a snapshot view
// and where its copy area is, and the config spec its stream generates for
// it, which follows the new baselines while a rebase runs in that view.
#include <memory>
#include <string>
#include <vector>

#include "sum/sum_rebase.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "sum_view_spec.h"
#include "tbs/oid.h"
#include "view/view.h"
#include "vob/vob.h"
#include "vob/vob_info.h"
#include "vob/vob_ver.h"
#include "vob/vob_view.h"
#include "xdr2/rgy.h"

namespace {

struct Handle {
  view_handle_t* h = nullptr;
  ~Handle() {
    if (h) view_free_handle(h);
  }
};

int open_view(const SUM_View& v, Handle& out) {
  if (v.is_null()) return SUM_LOG_INT_ERROR();
  return view_get_handle_by_tag(v.any_name(), 0, &out.h);
}

}  // namespace

int SUM_View::uuid(tbs_uuid_s& out) const {
  // The view library's identity first: it is the one the registry finds
  // the view by again (construct_from_uuid).
  Handle v;
  int st = open_view(*this, v);
  if (st == 0 && (st = view_get_uuid(v.h, &out)) == 0) return 0;
  // Else the identity the repository library knows the view by, when told.
  const vob_view_hooks_t* hooks = vob_view_get_hooks();
  if (!is_null() && hooks && hooks->view_by_tag) {
    vob_view_ident_t ident{};
    if (hooks->view_by_tag(hooks->ctx, m_tag, &ident) == 0 && !tbs_uuid_is_null(&ident.uuid)) {
      out = ident.uuid;
      return 0;
    }
  }
  return st;
}

int SUM_View::construct_from_uuid(const tbs_uuid_s& uuid, SUM_View& out) {
  const char* region = nullptr;
  int st = rgy_get_default_region(&region);
  if (st) return st;
  char tag[1024] = "";
  st = rgy_getstring_by_uuid(RGY_CLASS_VIEW_TAG, nullptr, region, RGY_F_VIEW_UUID, &uuid,
                             RGY_F_NAME, sizeof tag, tag, nullptr);
  if (st) return st;
  return construct_from_tag(tag, out);
}

int SUM_View::is_snapshot(int& answer) const {
  answer = 0;
  Handle v;
  int st = open_view(*this, v);
  if (st == 0) st = view_ws_is_ws_view(v.h, &answer);
  return st;
}

int SUM_View::view_root(SUM_String& out) const {
  tbs_uuid_s id{};
  int st = uuid(id);
  if (st) return st;
  char root[1024] = "";
  if ((st = ws_get_pname_by_view_uuid(&id, sizeof root, root)) != 0) return st;
  out = root;
  return 0;
}

int SUM_View::start() const {
  Handle v;
  return open_view(*this, v);
}

int SUM_View::is_attached(const SUM_Stream& stream, int& answer) const {
  answer = 0;
  SUM_Stream mine;
  int st = this->stream(mine);
  if (st == SUM_NOT_FOUND) return 0;
  if (st) return st;
  answer = mine == stream ? 1 : 0;
  return 0;
}

int SUM_View::update_config_spec(bool load) const {
  SUM_Trace t("SUM_View::update_config_spec");
  SUM_Stream s;
  int st = stream(s);
  if (st) return st;
  Handle v;
  if ((st = open_view(*this, v)) != 0) return st;
  // The current spec is read in place: a copy through the temporary file
  // would be written and synced only to be read back and replaced.
  std::string current;
  if ((st = sum_view_current_spec(v.h, current)) != 0) return st;
  SUM_String text;
  if ((st = sum_rebase_view_config_spec(s, *this, current.c_str(), text)) != 0) return st;
  // Handed over as text: a temporary file would be made, written and read
  // back only to be removed.
  int snapshot = 0;
  if ((st = view_ws_is_ws_view(v.h, &snapshot)) != 0) return st;
  if (snapshot) {
    // A snapshot view keeps its spec in its copy area, loaded by it here
    // or by the caller's update.
    SUM_String root;
    if ((st = view_root(root)) != 0) return st;
    ws_handle_t* ws = nullptr;
    if ((st = ws_get_handle(root, 0, &ws)) != 0) return st;
    if (!load) st = ws_set_load_preferences(ws, WS_PREF_SPEC_ONLY, 0);
    if (st == 0) st = ws_set_spec_text(ws, static_cast<const char*>(text));
    ws_free_handle(ws);
    if (st) return st;
  } else if ((st = view_set_spec_text(v.h, static_cast<const char*>(text))) != 0) {
    return st;
  }
  view_inval_view(m_tag, 0);
  return 0;
}

int SUM_View::cspec_version(int& out) const {
  out = -1;
  Handle v;
  int st = open_view(*this, v);
  if (st == 0) st = view_getprop(v.h, VIEW_PROP_CFS_VERSION, &out);
  return st;
}

int SUM_View::unique_view(const SUM_Stream& stream, SUM_View& out) {
  int n = 0;
  int st = stream.num_of_views(n);
  if (st) return st;
  if (n == 0) return SUM_NOT_FOUND;
  // Views are known to their stream by tag only: the one view is found
  // when the working directory lies in it.
  SUM_View here;
  int attached = 0;
  if (n != 1 || current_view(here) || here.is_attached(stream, attached) || !attached)
    return SUM_FAILED;
  out = here;
  return 0;
}

int sum_rebase_view_config_spec(const SUM_Stream& stream, const SUM_View& view,
                                const SUM_String& view_spec, SUM_String& out) {
  SUM_Trace t("sum_rebase_view_config_spec", 3);
  int in_progress = 0;
  SUM_View recorded;
  SUM_NewConfig* raw = nullptr;
  SUM_ConfigSpecId csid;
  int st = SUM_Rebase::has_rebase_in_progress(stream, in_progress, recorded, 1, raw, csid);
  std::unique_ptr<SUM_NewConfig> config(raw);
  if (st) return st;
  if (!in_progress || !config || recorded.is_null() || !(recorded == view) || csid.is_null())
    return stream.config_spec(view_spec, out);
  SUM_BaselineList bls;
  SUM_String generated, elem, load;
  if ((st = config->new_foundation(bls)) != 0) return st;
  if ((st = stream.regen_cspec_util(bls, csid, generated)) != 0) return st;
  SUM_Stream::config_spec_user_text(view_spec, elem, load);
  return SUM_Stream::augment_config_spec(generated, elem, load, out);
}

int SUM_View::remove_viewref_all_vobs(const tbs_uuid_s& view) {
  SUM_Trace t("SUM_View::remove_viewref_all_vobs");
  const std::vector<std::string> tags = vob_registered_tags();
  bool ok = true;
  for (const std::string& tag : tags) {
    vob_vob_h_t_struct* vob = nullptr;
    if (vob_resolve_vob(tag.c_str(), 0, &vob) != 0) {
      ok = false;
      continue;
    }
    uint32_t dbid = 0;
    int st = vob_ob_view_uuid_to_view(vob, &view, &dbid);
    if (st == 0) {
      vob_event_info_t event{};
      st = vob_event_info_get_curr(vob, nullptr, &event);
      if (st == 0) st = vob_ob_delete_view_refs(vob, dbid, &event, nullptr);
    } else if (st == VOB_ST_NOT_FOUND) {
      st = 0;  // it holds nothing of the view
    }
    vob_ob_end_reads();
    if (st) ok = false;
  }
  return ok ? 0 : SUM_FAILED;
}

int SUM_View::untag_unregister_view() const {
  SUM_Trace t("SUM_View::untag_unregister_view");
  if (is_null()) return SUM_LOG_INT_ERROR();
  return view_rm_view_tag(m_tag, nullptr, nullptr, 1) == 0 ? 0 : SUM_FAILED;
}
