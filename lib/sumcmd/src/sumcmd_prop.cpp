// sumcmd_prop.cpp - the "-fmt" properties of method objects that the format
// engine hands over: the activities of a stream or a baseline, the
// contributors of an integration activity (contrib_acts, contrib_bls), an
// activity's title, stream, views and tracking record, a stream's project,
// components, baselines, views and policies, a folder's contents, a
// project's streams, model and policies, a version's activity.  Growing
// lists extend the engine's growable text; the others stay within its size.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "nimbocore/nimbo_ca.h"
#include "cmd/cmd_utl.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "ks/strfmt.h"
#include "ks/strutl.h"
#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_baseline_vr.h"
#include "sum/sum_component.h"
#include "sum/sum_folder.h"
#include "sum/sum_foundation.h"
#include "sum/sum_iter.h"
#include "sum/sum_ov_entity.h"
#include "sum/sum_plevel.h"
#include "sum/sum_policy.h"
#include "sum/sum_stream.h"
#include "sum/sum_version.h"
#include "sumcmd/sumcmd.h"
#include "sumcmd_describe_int.h"
#include "vob/vob_info.h"

namespace {

constexpr int kFailed = 1001;
// A growing list stops at the bound: a stream with that much activity
// text is listed in part rather than exhausting memory.
size_t g_grow_limit = 4u << 20;

constexpr int kNotFound = 1002;

enum {
  PROP_ACTIVITIES = 1,
  PROP_VERSION_ACTIVITY = 2,
  PROP_CONFIG_SPEC = 11,
  PROP_COMPONENTS = 14,
  PROP_SUBFOLDERS = 15,
  PROP_PROJECTS = 16,
  PROP_CONTRIB_ACTS = 17,
  PROP_CONTRIB_BLS = 18,
  PROP_OV_DB = 19,
  PROP_OV_RECORD = 20,
  PROP_OV_TYPE = 21,
  PROP_OV_STATE = 22,
  PROP_DELIVER_STREAM = 23,
  PROP_REBASE_PLEVEL = 24,
  PROP_DEV_STREAMS = 30,
  PROP_FOLDER = 34,
  PROP_FOUNDATION = 35,
  PROP_ACT_TITLE = 38,
  PROP_INTEGRATION_STREAM = 42,
  PROP_LATEST_BLS = 44,
  PROP_MOD_COMPS = 50,
  PROP_MODEL = 51,
  PROP_RESOLVER_VIEW = 54,
  PROP_NON_MOD_COMPS = 55,
  PROP_POLICIES = 66,
  PROP_STREAM_PROJECT = 72,
  PROP_READ_ONLY = 73,
  PROP_REC_BLS = 74,
  PROP_ACT_STREAM = 84,
  PROP_CURRENT_VIEW = 97,
  PROP_VIEWS = 98,
};

// How list items are joined and objects written, from the modifiers.
struct Style {
  const char* sep = " ";
  bool selectors = false;
  explicit Style(const char* mods) {
    const char* m = mods ? mods : "";
    if (std::strchr(m, 'C'))
      sep = ", ";
    else if (std::strchr(m, 'N'))
      sep = "\n";
    selectors = std::strchr(m, 'X') != nullptr;
  }
};

int text_of(const SUM_VobObject& o, const Style& s, std::string& out) {
  SUM_String t;
  int st = s.selectors ? o.selector(t) : SUM_NamedObject(o.vob(), o.dbid()).name(t);
  if (st) return kFailed;
  out = static_cast<const char*>(t);
  return 0;
}

// The output text: one value replacing it, or list items appended with
// their separator, growing the text where the list may be long.
struct Out {
  char** buf;
  size_t size;
  bool first = true;
  int single(const std::string& text) const {
    strutl_cpy_buf(*buf, size, text.c_str());
    return 0;
  }
  // A value added to what is there, within the size.
  int append(const std::string& text) const {
    size_t used = std::strlen(*buf);
    if (used + 1 < size)
      strutl_concat(*buf + used, size - used, text.c_str(), static_cast<const char*>(nullptr));
    return 0;
  }
  bool cut = false;
  int item(const std::string& text, const char* sep, bool grow) {
    if (cut) return 0;
    std::string piece = (first ? "" : sep) + text;
    first = false;
    if (grow) {
      if (std::strlen(*buf) + piece.size() >= g_grow_limit ||
          strfmt_gbuf_append(buf, piece.c_str(), piece.size()) != 0)
        cut = true;
      return 0;
    }
    size_t used = std::strlen(*buf);
    if (used + 1 < size)
      strutl_concat(*buf + used, size - used, piece.c_str(), static_cast<const char*>(nullptr));
    return 0;
  }
};

template <class List>
int objects(const List& list, const Style& s, Out& out, bool grow) {
  for (unsigned i = 0; i < list.length(); i++) {
    std::string text;
    if (text_of(list[i], s, text) || out.item(text, s.sep, grow)) return kFailed;
  }
  return 0;
}

template <class Iter>
int iterated(Iter* raw, const Style& s, Out& out, bool grow, const SUM_VobObject* skip = nullptr) {
  std::unique_ptr<Iter> it(raw);
  if (!it) return kFailed;
  for (it->first(); !it->is_done(); it->next()) {
    if (skip && it->current_item() == *skip) continue;
    std::string text;
    // An item whose name cannot be read is left out.
    if (text_of(it->current_item(), s, text) == 0) out.item(text, s.sep, grow);
  }
  return it->status() ? kFailed : 0;
}

std::string catalog_text(int index, const char* arg = nullptr) {
  char text[1024] = "";
  imsg_sprintf(text, sizeof text, sumcmd__describe_catalog(), index, arg ? arg : "");
  return text;
}

// A policy as the -fmt text shows it; project values may hand the choice
// to each stream.
std::string policy_text(const SUM_Policy& p, bool project) {
  const SUM_String v = p.value();
  const std::string name = static_cast<const char*>(p.pvar_name());
  std::string t = "    ";
  if (v == "False" || v == "DISABLED")
    t += catalog_text(SUMCMD_DESCRIBE_MSG_DISABLED, name.c_str());
  else if (!project || v == "True" || v == "ENABLED")
    t += catalog_text(SUMCMD_DESCRIBE_MSG_ENABLED, name.c_str());
  else if (v == "ENABLED_BY_STREAM")
    t += catalog_text(SUMCMD_DESCRIBE_MSG_ENABLED_BY_STREAM, name.c_str());
  return t;
}

// The stream's modifiable components: its own list when it keeps one,
// else those of its components that its project modifies.
int stream_mod_comps(const SUM_Stream& s, SUM_ComponentList& out) {
  if (s.stream_mod_comps(out)) return kFailed;
  if (out.length() > 0) return 0;
  SUM_Project p;
  SUM_ComponentList mine, mods;
  if (s.project(p) || p.mod_comps(mods) || sumcmd__stream_components(s, mine)) return kFailed;
  for (unsigned i = 0; i < mine.length(); i++)
    if (mods.find(mine[i]) >= 0) out.append(mine[i]);
  return 0;
}

// Foundation and recommended baselines: their names, or with
// TVANE_EXPANDED_MSGS their dependency trees as output lines (the text
// stays empty).
int baselines(const SUM_BaselineList& bls, const Style& s, Out& out) {
  if (!sumcmd__expanded_msgs()) return objects(bls, s, out, false);
  SUM_Foundation f;
  if (SUM_Foundation::construct_from_bls_no_lbl_chk(bls, f)) return kFailed;
  size_t size = out.size;
  for (unsigned i = 0; i < bls.length(); i++)
    if (sumcmd_ls_bl_recurse(nullptr, bls[i], f, 0, &size, out.buf)) return kFailed;
  return 0;
}

int project_status(const SUM_Project& p, SUM_Project::SUM_OVEnableStatus& status) {
  status = SUM_Project::OV_NOT_ENABLED;
  return p.get_ov_status(status) ? kFailed : 0;
}

// The tracking-product lines of an activity and a project (codes 20 to 22).
int ov_prop(int prop, const SUM_Activity& act, const SUM_Project& project, const Out& out) {
  SUM_Project p = project;
  if (!act.is_null()) {
    SUM_Stream s;
    if (act.stream(s) || s.project(p)) return kFailed;
  }
  SUM_Project::SUM_OVEnableStatus status;
  if (project_status(p, status)) return kFailed;
  SUM_OVEntityID record;
  SUM_String text;
  if (act.is_null()) {
    if (prop != PROP_OV_RECORD || status == SUM_Project::OV_NOT_ENABLED) return 0;
    if (p.bound_ov_entity_id(record, 1)) return kFailed;
    record.display_name(text);
    return out.single(static_cast<const char*>(text));
  }
  int enabled = 0;
  if (act.is_ov_enabled(enabled, prop == PROP_OV_TYPE ? 0 : 1)) return kFailed;
  if (prop == PROP_OV_TYPE) {
    if (act.bound_ov_entity_id(record, 0)) return kFailed;
    record.entitydef_name(text);
    return out.append(static_cast<const char*>(text));
  }
  if (!enabled) return 0;
  if (prop == PROP_OV_RECORD) {
    if (act.bound_ov_entity_id(record, status == SUM_Project::OV_SUSPENDED ? 0 : 1)) return kFailed;
    record.display_name(text);
    return out.single(static_cast<const char*>(text));
  }
  if (status == SUM_Project::OV_SUSPENDED)
    return out.single(catalog_text(SUMCMD_DESCRIBE_MSG_SUSPENDED_VALUE));
  if (status == SUM_Project::OV_NOT_ENABLED) return 0;
  SUM_String db;
  if (act.bound_ov_entity_id(record, 1)) return kFailed;
  record.display_name(text);
  record.user_database_name(db);
  std::string state;
  if (CNimbo_CA_GetInfo::GetOVEntityState(static_cast<const char*>(text),
                                          static_cast<const char*>(db), state))
    return kFailed;
  return out.single(state);
}

}  // namespace

size_t& sumcmd__prop_grow_limit() {
  return g_grow_limit;
}

extern "C" int sumcmd_ls_sprint_prop(vob_vob_h_t_struct* vob, uint32_t dbid, int prop,
                                     const char* modifiers, size_t size, char** buf) {
  if (!vob || !buf || !*buf) return 0;
  SUM_VobObject obj(SUM_Vob(vob), dbid);
  Style style(modifiers);
  Out out{buf, size};
  SUM_Activity act = SUM_Activity::convert(obj);
  SUM_Stream stream = SUM_Stream::convert(obj);
  SUM_Project project = SUM_Project::convert(obj);
  SUM_Folder folder = SUM_Folder::convert(obj);
  switch (prop) {
    case PROP_ACTIVITIES: {
      SUM_ActivityList acts;
      SUM_Baseline bl = SUM_Baseline::convert(obj);
      if (!stream.is_null()) {
        if (stream.activities(acts)) return kFailed;
      } else if (!bl.is_null()) {
        if (bl.change_sets(acts)) return kFailed;
      } else {
        return 0;
      }
      if (objects(acts, style, out, true)) return kFailed;
      if (out.cut)
        imsg_print(IMSG_WARNING, nullptr, -1,
                   "Output is truncated due to buffer size limitation.\n");
      return 0;
    }
    case PROP_CONTRIB_ACTS: {
      if (act.is_null()) return 0;
      SUM_ActivityList acts;
      if (act.contrib_activities(acts)) return kFailed;
      return objects(acts, style, out, true);
    }
    case PROP_CONTRIB_BLS: {
      if (act.is_null()) return 0;
      SUM_BaselineVRList bls;
      if (act.contrib_baselines(bls)) return kFailed;
      for (unsigned i = 0; i < bls.length(); i++) {
        if (!bls[i].is_real()) return kFailed;
        std::string text;
        if (text_of(bls[i].real_bl(), style, text) || out.item(text, style.sep, false))
          return kFailed;
      }
      return 0;
    }
    case PROP_ACT_TITLE: {
      if (act.is_null()) return 0;
      SUM_String title;
      if (act.title(title)) return kFailed;
      return out.single(static_cast<const char*>(title));
    }
    case PROP_ACT_STREAM: {
      if (act.is_null()) return 0;
      SUM_Stream s;
      std::string text;
      if (act.stream(s) || text_of(s, style, text)) return kFailed;
      return out.single(text);
    }
    case PROP_STREAM_PROJECT: {
      if (stream.is_null()) return 0;
      SUM_Project p;
      std::string text;
      if (stream.project(p) || text_of(p, style, text)) return kFailed;
      return out.single(text);
    }
    case PROP_VERSION_ACTIVITY: {
      vob_mtype_t m = 0;
      if (obj.metatype(m) || !cmd_mtype_is_version(m)) return 0;
      SUM_Version v(obj.vob(), obj.dbid());
      SUM_Activity a;
      std::string text;
      int st = v.activity(a);
      if (st == kNotFound) return 0;
      if (st || text_of(a, style, text)) return kFailed;
      return out.single(text);
    }
    case PROP_CONFIG_SPEC: {
      if (!stream.is_null()) {
        SUM_String spec;
        if (stream.config_spec(spec, 1)) return kFailed;
        const char* t = spec;
        if (t && *t && strfmt_gbuf_append_str(buf, t)) return kFailed;
        return 0;
      }
      // Anything else: the text the repository keeps for the object.
      std::string text;
      if (obj.vob().supports_fc_objs()) {
        vob_wkf_stream_info_t info{};
        stg_area_t area = stg_create_area(1000);
        if (!area) return kFailed;
        int st = vob_wkf_stream_get_info(vob, dbid, area, &info);
        if (st == 0 && info.text) text = info.text;
        stg_free_area(area);
        if (st) return kFailed;
      } else {
        vob_act_info_t* info = nullptr;
        if (vob_act_get_info(vob, dbid, 0x80, nullptr, &info, nullptr)) return kFailed;
        if (info && info->config_spec) text = info->config_spec;
        vob_act_free_info(info);
      }
      return text.empty() ? 0 : out.single(text);
    }
    case PROP_COMPONENTS: {
      if (stream.is_null()) return 0;
      SUM_ComponentList comps;
      if (sumcmd__stream_components(stream, comps)) return kFailed;
      return objects(comps, style, out, false);
    }
    case PROP_SUBFOLDERS:
      return folder.is_null() ? 0 : iterated(folder.subfolders(), style, out, false);
    case PROP_PROJECTS:
      return folder.is_null() ? 0 : iterated(folder.projects(), style, out, false);
    case PROP_OV_DB: {
      if (project.is_null()) return 0;
      SUM_String db;
      SUM_Project::SUM_OVEnableStatus status;
      if (project.get_ov_user_database(db, 0) || project_status(project, status)) return kFailed;
      out.append(static_cast<const char*>(db));
      // Only a suspended binding says so; a project never bound is not
      // suspended.
      if (status == SUM_Project::OV_SUSPENDED)
        out.append(catalog_text(SUMCMD_DESCRIBE_MSG_SUSPENDED_SUFFIX));
      return 0;
    }
    case PROP_OV_RECORD:
      if (act.is_null() && project.is_null()) return 0;
      return ov_prop(prop, act, project, out);
    case PROP_OV_TYPE:
    case PROP_OV_STATE:
      return act.is_null() ? 0 : ov_prop(prop, act, project, out);
    case PROP_DELIVER_STREAM: {
      if (stream.is_null()) return 0;
      SUM_Stream target;
      int st = stream.deliver_stream(target);
      if (st == kNotFound || (st == 0 && target.is_null())) return 0;
      std::string text;
      if (st || text_of(target, style, text)) return kFailed;
      return out.single(text);
    }
    case PROP_REBASE_PLEVEL: {
      if (project.is_null()) return 0;
      SUM_PLevel level;
      int st = project.rebase_plevel(level);
      if (st == kNotFound) return 0;
      if (st) return kFailed;
      return out.single(static_cast<const char*>(level.string()));
    }
    case PROP_DEV_STREAMS: {
      if (!project.is_null()) {
        SUM_Stream integration;
        if (project.default_integration_stream(integration)) return kFailed;
        return iterated(project.streams(), style, out, true, &integration);
      }
      if (stream.is_null()) return 0;
      SUM_StreamList children;
      if (stream.streams(children, 0)) return kFailed;
      return objects(children, style, out, true);
    }
    case PROP_FOLDER: {
      SUM_Folder up;
      if (!folder.is_null()) {
        int st = folder.parent_folder(up);
        if (st == kNotFound || (st == 0 && up.is_null())) return 0;
        if (st) return kFailed;
      } else if (!project.is_null()) {
        if (project.folder(up)) return kFailed;
      } else {
        return 0;
      }
      std::string text;
      if (text_of(up, style, text)) return kFailed;
      return out.single(text);
    }
    case PROP_FOUNDATION:
    case PROP_LATEST_BLS: {
      if (stream.is_null()) return 0;
      SUM_BaselineList bls;
      int unavailable = 0;
      int st = prop == PROP_FOUNDATION ? stream.foundation_baselines(bls, unavailable)
                                       : stream.latest_or_foundation_baselines(bls, unavailable);
      if (st) return kFailed;
      if (prop == PROP_FOUNDATION) return baselines(bls, style, out);
      return objects(bls, style, out, false);
    }
    case PROP_INTEGRATION_STREAM: {
      if (project.is_null()) return 0;
      SUM_Stream integration;
      std::string text;
      if (project.default_integration_stream(integration) || text_of(integration, style, text))
        return kFailed;
      return out.single(text);
    }
    case PROP_MOD_COMPS:
    case PROP_NON_MOD_COMPS: {
      SUM_ComponentList mods;
      if (!project.is_null() && prop == PROP_MOD_COMPS) {
        if (project.mod_comps(mods)) return kFailed;
        return objects(mods, style, out, false);
      }
      if (stream.is_null()) return 0;
      if (stream_mod_comps(stream, mods)) return kFailed;
      if (prop == PROP_MOD_COMPS) return objects(mods, style, out, false);
      SUM_ComponentList all, rest;
      if (sumcmd__stream_components(stream, all)) return kFailed;
      for (unsigned i = 0; i < all.length(); i++)
        if (mods.find(all[i]) < 0) rest.append(all[i]);
      return objects(rest, style, out, false);
    }
    case PROP_MODEL: {
      if (project.is_null()) return 0;
      int single = 0;
      if (project.is_single_stream_project(single)) return kFailed;
      return out.single(single ? "SIMPLE" : "DEFAULT");
    }
    case PROP_RESOLVER_VIEW:
    case PROP_CURRENT_VIEW: {
      if (act.is_null()) return 0;
      // Names resolve in the view the activity is current in, else in the
      // first view of its stream.
      SUM_View view;
      int st = sumcmd__current_view_of(act, view);
      if (st == kFailed) return kFailed;
      if (st == 0) return out.append(static_cast<const char*>(view.any_name()));
      if (prop == PROP_CURRENT_VIEW) return 0;
      SUM_Stream s;
      std::vector<std::string> tags;
      if (act.stream(s) || sumcmd__stream_views(s, tags)) return kFailed;
      return tags.empty() ? 0 : out.append(tags[0]);
    }
    case PROP_POLICIES: {
      SUM_PolicyList list;
      if (!project.is_null()) {
        if (project.policy(list)) return kFailed;
        for (unsigned i = 0; i < list.length(); i++)
          if (list[i].policy_id() < SUM_POLICY_COUNT && list[i].visible())
            out.append(policy_text(list[i], true));
        SUM_Project::SUM_OVEnableStatus status;
        int enabled = 0;
        if (project.is_ov_enabled(enabled, 1) || project_status(project, status)) return kFailed;
        if (status == SUM_Project::OV_NOT_ENABLED) return 0;
        const std::string heading = "  " + catalog_text(SUMCMD_DESCRIBE_MSG_OV_POLICIES) + "    ";
        if (status == SUM_Project::OV_SUSPENDED)
          return out.append(heading + catalog_text(SUMCMD_DESCRIBE_MSG_SUSPENDED_VALUE));
        SUM_OVEntityID record;
        SUM_String db, psel;
        if (project.bound_ov_entity_id(record, 1) || project.selector(1, psel)) return kFailed;
        record.user_database_name(db);
        int count = 0;
        std::vector<std::string> names;
        std::vector<int> flags;
        if (CNimbo_CA_GetInfo::GetMaxNumberOfOVPolicies(count) ||
            CNimbo_CA_GetInfo::GetOVPolicies(static_cast<const char*>(psel),
                                             static_cast<const char*>(db), count, names, flags))
          return kFailed;
        out.append("  " + catalog_text(SUMCMD_DESCRIBE_MSG_OV_POLICIES));
        for (size_t i = 0; i < names.size(); i++)
          out.append("    " + catalog_text(flags[i] ? SUMCMD_DESCRIBE_MSG_ENABLED
                                                    : SUMCMD_DESCRIBE_MSG_DISABLED,
                                           names[i].c_str()));
        return 0;
      }
      if (stream.is_null()) return 0;
      int read_only = 0;
      if (stream.is_read_only(read_only)) return kFailed;
      if (!read_only) {
        if (stream.policy(list)) return kFailed;
        for (unsigned i = 0; i < list.length(); i++)
          if (list[i].policy_id() < SUM_POLICY_COUNT && list[i].visible())
            out.append(policy_text(list[i], false));
      }
      out.append("  " + catalog_text(SUMCMD_DESCRIBE_MSG_EFFECTIVE));
      if (read_only) return 0;
      SUM_PolicyList eff;
      if (sumcmd__stream_effective_policies(stream, eff)) return kFailed;
      for (unsigned i = 0; i < eff.length(); i++)
        if (eff[i].visible()) out.append(policy_text(eff[i], false));
      return 0;
    }
    case PROP_READ_ONLY: {
      if (stream.is_null()) return 0;
      int read_only = 0;
      if (stream.is_read_only(read_only)) return kFailed;
      return read_only ? out.append("read only") : 0;
    }
    case PROP_REC_BLS: {
      SUM_BaselineList recs;
      SUM_Stream from = stream;
      // A project recommends what its integration stream recommends.
      if (!project.is_null() && project.default_integration_stream(from)) return kFailed;
      if (from.is_null()) return 0;
      if (from.recbls(recs)) return kFailed;
      return baselines(recs, style, out);
    }
    case PROP_VIEWS: {
      if (stream.is_null()) return 0;
      std::vector<std::string> tags;
      if (sumcmd__stream_views(stream, tags)) return kFailed;
      for (const std::string& t : tags) out.item(t, style.sep, true);
      return 0;
    }
    default:
      return 0;
  }
}
