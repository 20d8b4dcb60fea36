// sum_stream_cspec.cpp - the config spec a stream generates for its views:
// its identity in "SUM_CSPEC_ID", the generated text, the view's custom
// areas carried across regeneration, and the race-checked regeneration.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <signal.h>
#include <unistd.h>

#include "ks/date_fmt.h"
#include "ks/stg.h"
#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_event_info.h"
#include "sum/sum_stream.h"
#include "sum/sum_trace.h"
#include "sum/sum_version.h"
#include "sum/sum_vob.h"
#include "sum_int_error.h"
#include "sum_fault_point.h"
#include "tbs/oid.h"
#include "vob/vob.h"
#include "vob/vob_info.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_cspec.h"

extern "C" const imsg_catalog_t* _sum_stream_sum_msg_table_adr(void);

namespace {

// The race tests' points, between reading the identity and exchanging it
// and between the store and the read-back: the open read is ended first,
// so that a stopped process (TVANE_FAULT_SIGNAL) holds back no writer.
void fault_point(const char* name, vob_vob_h_t_struct* vob) {
  if (!sum__fault_point_wanted("", name)) return;
  vob_ob_end_trans(vob);
  sum__fault_point_kill();
}
#define TV_FAULT_POINT(name, vob) fault_point(name, vob)

constexpr const char* kKind = "WKF.Stream";
constexpr const char* kPvar = "SUM_CSPEC_ID";
constexpr const char* kElemBegin =
    "#WKFCustomElemBegin - DO NOT REMOVE - ADD CUSTOM ELEMENT RULES AFTER THIS LINE\n";
constexpr const char* kElemEnd = "#WKFCustomElemEnd - DO NOT REMOVE - END CUSTOM ELEMENT RULES\n";
constexpr const char* kLoadBegin =
    "#WKFCustomLoadBegin - DO NOT REMOVE - ADD CUSTOM LOAD RULES AFTER THIS LINE\n";
constexpr int kRegenOp = 97;

void say(int kind, int index, const char* a = nullptr, const char* b = nullptr,
         const char* c = nullptr) {
  imsg_print(kind, _sum_stream_sum_msg_table_adr(), index, a, b, c);
}

bool starts(const std::string& line, const char* prefix) {
  return line.compare(0, std::strlen(prefix), prefix) == 0;
}

// Calls f with each line of text, its line feed kept.
template <typename F>
void each_line(const char* text, F f) {
  const char* p = text ? text : "";
  while (*p) {
    const char* nl = std::strchr(p, '\n');
    size_t n = nl ? static_cast<size_t>(nl - p) + 1 : std::strlen(p);
    f(std::string(p, n));
    p += n;
  }
}

// The trailer every generated and null text ends with.
std::string trailer(const char* main_brtype) {
  std::string s = "end wkf\n\n";
  s += kElemBegin;
  s += kElemEnd;
  s += "\n# Non-included component backstop rule: no checkouts\n";
  s += std::string("element * /") + main_brtype + "/0 -wkf -nocheckout\n\n";
  s += kLoadBegin;
  return s;
}

SUM_String now_token() {
  char buf[64] = "";
  date_fmt_token_date_time(static_cast<int64_t>(std::time(nullptr)), sizeof buf, buf);
  return buf;
}

int wk_name(const SUM_Vob& vob, vob_wkobj_t number, SUM_String& out) {
  unsigned dbid = 0;
  int st = vob.wk_obj(number, dbid);
  if (st) return st;
  return SUM_NamedObject(vob, dbid).name(out);
}

bool in_list(const SUM_ComponentList& list, const SUM_Component& c) {
  return list.find(c) >= 0;
}

struct GroupInputs {
  int top = 1;
  SUM_Stream deliver;
  SUM_ComponentList stream_only;
  SUM_String stream_name;
  int read_only = 1;
  SUM_String branch;
  SUM_ComponentList project_mod;
};

int component_group(const SUM_Baseline& bl, const GroupInputs& in, SUM_String& out) {
  SUM_Trace t("per_component_cspec_fragment", 3);
  out.Empty();
  SUM_Component comp;
  int st = bl.component(comp);
  if (st) return st;
  int has = 0;
  if ((st = comp.has_crde(has)) != 0) return st;
  if (!has) return 0;
  SUM_Element root;
  int unavailable = 0;
  if ((st = comp.crde(root, unavailable)) != 0) return st;
  SUM_String cname;
  if ((st = comp.name(cname)) != 0) return st;
  SUM_String rel;
  int sub = 0, un2 = 0;
  if ((st = comp.is_subvob(sub, un2)) != 0) return st;
  if (sub) {
    if ((st = comp.crde_relpath(rel)) != 0) return st;
    rel += "/";
  }
  if (unavailable) {
    SUM_Oid family;
    if ((st = comp.crde_vob_family_oid(family)) != 0) return st;
    char u[64] = "";
    tbs_oid_s o = family.oid();
    tbs_oid_to_str(&o, u, sizeof u);
    out.Format("# ERROR: component \"%s\" is unavailable\n%s \"[%s]%s%s...\" %s\n\n",
               (const char*)cname, "element", u, "/", (const char*)rel, "-error");
    say(IMSG_WARNING, 31, in.stream_name, cname, in.stream_name);
    return 0;
  }
  char pname[1079];
  if ((st = vob_ob_get_uvob_pname(root.vob().handle(), sizeof pname, pname)) != 0) return st;
  SUM_String tag(pname), cstr;
  if ((st = bl.config_str(cstr)) != 0) return st;
  int comp_ro = in_list(in.project_mod, comp) ? 0 : 1;
  if (!comp_ro && !in.top) {
    int flowed = 0;
    if ((st = bl.has_flowed_to(in.deliver, flowed)) != 0) return st;
    if (!flowed) {
      SUM_Baseline theirs;
      SUM_String blname;
      bl.name(blname);
      int look = in.deliver.foundation_baseline(comp, theirs);
      say(IMSG_WARNING, look == 1002 ? 27 : 28, in.stream_name, blname, cname);
      say(IMSG_WARNING, 29, cname);
      say(IMSG_WARNING, 30, in.stream_name);
      comp_ro = 1;
    }
  }
  SUM_String pattern;
  pattern.Format("%s \"%s%s%s...\"", "element", (const char*)tag, "/", (const char*)rel);
  int only = in_list(in.stream_only, comp) ? 1 : 0;
  if (!only && (comp_ro || in.read_only)) {
    out.Format("%s %s %s\n\n", (const char*)pattern, (const char*)cstr, "-nocheckout");
    return 0;
  }
  SUM_String branch = only ? in.stream_name + "_nonmod" : in.branch;
  SUM_String latest, initial;
  if ((st = wk_name(root.vob(), VOB_WKOBJ_LBTYPE_LATEST, latest)) != 0) return st;
  if ((st = wk_name(root.vob(), VOB_WKOBJ_MAIN_BRTYPE, initial)) != 0) return st;
  SUM_String a, b, c;
  a.Format("%s ...%s%s%s%s\n", (const char*)pattern, "/", (const char*)branch, "/",
           (const char*)latest);
  b.Format("%s %s %s %s\n", (const char*)pattern, (const char*)cstr, "-mkbranch",
           (const char*)branch);
  c.Format("%s %s%s%s%s %s %s\n", (const char*)pattern, "/", (const char*)initial, "/", "0",
           "-mkbranch", (const char*)branch);
  out = a + b + c + "\n";
  return 0;
}

// The version of a kept text's identity line ("identity K I V" second);
// -1 when it has none.
int kept_version(const char* text) {
  if (!text || std::strncmp(text, "wkf\nidentity ", 13) != 0) return -1;
  const char* end = std::strchr(text + 4, '\n');
  const char* last = nullptr;
  for (const char* p = text + 4; *p && p != end; p++)
    if (*p == ' ') last = p;
  if (!last) return -1;
  char* stop = nullptr;
  errno = 0;
  long v = std::strtol(last + 1, &stop, 10);
  if (stop == last + 1 || (end ? stop != end : *stop) || errno || v < 0 || v > INT_MAX) return -1;
  return static_cast<int>(v);
}

// The stream's stored text: a first-class stream keeps it itself, an older
// one in the config-spec field of its information record (1001 when that
// record cannot be read).
int read_stored(const SUM_Vob& vob, unsigned dbid, std::string& out) {
  out.clear();
  if (vob.supports_fc_objs()) {
    char* text = nullptr;
    int st = vob_wkf_stream_get_cspec(vob.handle(), dbid, &text);
    if (st == 0 && text) out = text;
    stg_free(text);
    return st;
  }
  vob_act_info_t* info = nullptr;
  if (vob_act_get_info(vob.handle(), dbid, 0x80, nullptr, &info, nullptr) != 0 || !info)
    return SUM_FAILED;
  if (info->config_spec) out = info->config_spec;
  vob_act_free_info(info);
  return 0;
}

// Stores the text; raised: written right after a version raise (flag 1 of
// the first-class call, the information record's update otherwise).
int write_stored(const SUM_Vob& vob, unsigned dbid, const char* text, vob_event_info_t* ev,
                 int raised) {
  if (vob.supports_fc_objs()) return vob_wkf_stream_set_cspec(vob.handle(), dbid, text, ev, raised);
  if (raised)
    return vob_act_update(vob.handle(), dbid, 0x80, nullptr, text, 0, nullptr, 0, 0, 0, 0, 0, 0, 0,
                          0, 0, 0, nullptr, nullptr, 0, 0, ev);
  return vob_act_update_cspec(vob.handle(), dbid, text, ev);
}

}  // namespace

int SUM_Stream::parse_cspec_pvar(const char* text, int& version) {
  const char* p = text ? text : "";
  char* end = nullptr;
  errno = 0;
  long format = std::strtol(p, &end, 10);
  if (end == p || *end != ':' || errno) return 15;
  if (format != 0) return 16;
  const char* v = end + 1;
  errno = 0;
  long ver = std::strtol(v, &end, 10);
  if (end == v || errno || ver < 0 || ver > INT_MAX) return 15;
  version = static_cast<int>(ver);
  return -1;
}

int SUM_Stream::config_spec_id(SUM_ConfigSpecId& out) const {
  SUM_Trace t("SUM_Stream::config_spec_id", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_String text, sel;
  int st = pvar(kPvar, text);
  if (st) return st;
  if ((st = univ_selector(sel)) != 0) return st;
  int ver = 0;
  if (!text.IsEmpty()) {
    int msg = parse_cspec_pvar(text, ver);
    if (msg >= 0) {
      say(IMSG_ERROR, msg, text);
      return 1001;
    }
  }
  out = SUM_ConfigSpecId(kKind, sel, ver);
  return 0;
}

SUM_String SUM_Stream::cspec_text(const char* stream_name, const char* date,
                                  const SUM_ConfigSpecId& id, const SUM_String& groups,
                                  const char* main_brtype) {
  SUM_String head;
  head.Format(
      "wkf\n%s %s %s %d\n\n# ONLY EDIT THIS CONFIG SPEC IN THE INDICATED \"CUSTOM\" AREAS\n#\n"
      "# This config spec was automatically generated by the WKF stream\n# \"%s\" at %s.\n#\n\n"
      "%s\n\n# Select checked out versions\nelement * CHECKEDOUT\n\n"
      "# Component selection rules...\n\n",
      "identity", (const char*)id.id_kind(), (const char*)id.id(), id.id_ver(), stream_name, date,
      "");
  std::string s = (const char*)head;
  s += (const char*)groups;
  s += "\n";
  s += trailer(main_brtype);
  return s.c_str();
}

SUM_String SUM_Stream::null_cspec_text(const char* date, const char* main_brtype) {
  std::string s =
      "wkf\n\n# ONLY EDIT THIS CONFIG SPEC IN THE INDICATED \"CUSTOM\" AREAS\n#\n"
      "# This config spec was automatically generated to be independent of WKF streams\n# at ";
  s += date;
  s += ".\n#\n\n\n# Select checked out versions\nelement * CHECKEDOUT\n\n"
       "# Component selection rules...\n\n\n";
  s += trailer(main_brtype);
  return s.c_str();
}

int SUM_Stream::config_spec_user_text(const SUM_String& spec, SUM_String& elem, SUM_String& load) {
  std::string e, l;
  bool wkf = false, elem_open = false, elem_seen = false, load_open = false;
  each_line(spec, [&](const std::string& line) {
    if (!wkf) {
      if (line == "wkf\n")
        wkf = true;
      else if (starts(line, "load "))
        l += line;
      return;
    }
    if (!elem_seen && starts(line, "#WKFCustomElemBegin - ")) {
      elem_seen = elem_open = true;
      return;
    }
    if (!load_open && !elem_open && starts(line, "#WKFCustomLoadBegin - ")) {
      load_open = true;
      return;
    }
    if (elem_open) {
      if (starts(line, "#WKFCustomElemEnd - "))
        elem_open = false;
      else
        e += line;
    } else if (load_open) {
      l += line;
    }
  });
  elem = e.c_str();
  load = l.c_str();
  return 0;
}

int SUM_Stream::augment_config_spec(const SUM_String& spec, const SUM_String& elem,
                                    const SUM_String& load, SUM_String& out) {
  std::string s;
  bool elem_done = false, load_done = false;
  each_line(spec, [&](const std::string& line) {
    s += line;
    if (!elem_done && starts(line, "#WKFCustomElemBegin - ")) {
      elem_done = true;
      s += (const char*)elem;
    } else if (!load_done && starts(line, "#WKFCustomLoadBegin - ")) {
      load_done = true;
      s += (const char*)load;
    }
  });
  out = s.c_str();
  return 0;
}

int SUM_Stream::regen_cspec_util(const SUM_BaselineList& baselines, const SUM_ConfigSpecId& id,
                                 SUM_String& out) const {
  SUM_Trace t("SUM_Stream::regen_cspec_util", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  GroupInputs in;
  SUM_BranchType bt;
  int st = branch_type(bt);
  if (st == 0) {
    in.read_only = 0;
    if ((st = bt.name(in.branch)) != 0) return st;
  } else if (st != 1002) {
    return st;
  }
  if ((st = name(in.stream_name)) != 0) return st;
  SUM_Project project;
  if ((st = this->project(project)) != 0) return st;
  if ((st = project.mod_comps(in.project_mod)) != 0) return st;
  if ((st = stream_mod_comps(in.stream_only)) != 0) return st;
  int integration = 0;
  if ((st = is_integration_stream(integration)) != 0) return st;
  st = deliver_stream(in.deliver);
  if (st == 1002 || integration) {
    in.top = 1;
  } else if (st) {
    return st;
  } else {
    in.top = 0;
  }
  SUM_String groups;
  for (unsigned i = 0; i < baselines.length(); i++) {
    SUM_String g;
    st = component_group(baselines[i], in, g);
    if (st) {
      int local = 0;
      if (check_local_mastership(1, local) || local) return st;
      SUM_Component c;
      SUM_String cn;
      baselines[i].component(c);
      c.name(cn);
      say(IMSG_WARNING, 79, cn);
      continue;
    }
    groups += g;
  }
  SUM_String main;
  if ((st = wk_name(vob(), VOB_WKOBJ_MAIN_BRTYPE, main)) != 0) return st;
  out = cspec_text(in.stream_name, now_token(), id, groups, main);
  return 0;
}

int SUM_Stream::generate_cspec(SUM_String& out) const {
  SUM_Trace t("SUM_Stream::generate_cspec", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_BaselineList baselines;
  int some_unavailable = 0;
  int st = foundation_baselines(baselines, some_unavailable);
  if (st) return st;
  if (some_unavailable) {
    SUM_String n;
    name(n);
    say(IMSG_WARNING, 57, n);
  }
  SUM_ConfigSpecId id;
  if ((st = config_spec_id(id)) != 0) return st;
  return regen_cspec_util(baselines, id, out);
}

int SUM_Stream::config_spec(SUM_String& out, int generate) const {
  SUM_Trace t("SUM_Stream::config_spec", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  std::string text;
  int st = read_stored(vob(), dbid(), text);
  if (st) return st;
  out = text.c_str();
  const int kept = kept_version(text.c_str());
  if (out.IsEmpty() && generate) return generate_cspec(out);
  if (generate) {
    // A regeneration killed after raising the identity left a text one
    // version behind: handing it out would leave every view out of step.
    SUM_ConfigSpecId id;
    if ((st = config_spec_id(id)) != 0) return st;
    if (kept != id.id_ver()) return generate_cspec(out);
  }
  return 0;
}

int SUM_Stream::config_spec(const SUM_String& view_spec, SUM_String& out) const {
  SUM_Trace t("SUM_Stream::config_spec(view)", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  // The stream's own text; a view a rebase runs in is given the new
  // configuration's by sum_rebase_view_config_spec.
  SUM_String stream_text, elem, load;
  int st = config_spec(stream_text, 1);
  if (st) return st;
  config_spec_user_text(view_spec, elem, load);
  return augment_config_spec(stream_text, elem, load, out);
}

int SUM_Stream::remove_cspec() const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_EventInfo ev(nullptr, vob(), 0);
  return write_stored(vob(), dbid(), "", ev.record(), 0);
}

int SUM_Stream::num_of_views(int& out) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  return vob_wkf_stream_num_views(vob().handle(), dbid(), &out);
}

int SUM_Stream::need_persistent_cspec(int& out) const {
  int n = 0;
  int st = num_of_views(n);
  if (st) return st;
  out = n > 1 ? 1 : 0;
  return 0;
}

int SUM_Stream::regen_cspec(int keep) {
  SUM_Trace t("SUM_Stream::regen_cspec", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  int below4 = 0;
  const int four = 4;
  int st = vob().is_feature_level_lt(four, below4);
  if (st) return st;
  SUM_String sname;
  name(sname);
  auto fail = [&](int status) {
    say(IMSG_ERROR, 8, sname);
    return status;
  };
  SUM_EventInfo ev("Regenerated config spec", vob(), below4 ? 0 : kRegenOp);
  SUM_ConfigSpecId old_id;
  if ((st = config_spec_id(old_id)) != 0) return fail(st);
  SUM_ConfigSpecId new_id = old_id;
  TV_FAULT_POINT("sum.stream.regen_cspec", vob().handle());
  if (!keep) {
    new_id.bump_version();
    SUM_String expected, value;
    expected.Format("0:%d", old_id.id_ver());
    value.Format("0:%d", new_id.id_ver());
    st = vob_obj_tas_process_var(vob().handle(), dbid(), kPvar,
                                 old_id.id_ver() == 0 ? nullptr : (const char*)expected, value,
                                 ev.record());
    if (st == 1087) {
      say(IMSG_ERROR, 24);
      return fail(1001);
    }
    if (st) return fail(st);
  }
  int persistent = 0;
  if ((st = need_persistent_cspec(persistent)) != 0) return fail(st);
  SUM_String text;
  if (persistent) {
    if ((st = generate_cspec(text)) != 0) return fail(st);
  } else {
    SUM_String kept;
    if ((st = config_spec(kept, 0)) != 0) return fail(st);
    if (!kept.IsEmpty() && (st = remove_cspec()) != 0) return fail(st);
  }
  if (!keep) {
    if (write_stored(vob(), dbid(), text, ev.record(), 1)) say(IMSG_WARNING, 25, sname);
  } else if (persistent) {
    write_stored(vob(), dbid(), text, ev.record(), 0);
  }
  TV_FAULT_POINT("sum.stream.regen_cspec.stored", vob().handle());
  SUM_ConfigSpecId now;
  if ((st = config_spec_id(now)) != 0) return fail(st);
  if (now.compare(new_id) != SUM_ConfigSpecId::SAME) {
    imsg_print(IMSG_ERROR, _sum_stream_sum_msg_table_adr(), 26, (const char*)sname);
    sum__int_error(__FILE__, __LINE__);
    return fail(1001);
  }
  return 0;
}

int SUM_Stream::generate_null_cspec(const SUM_String& view_spec, SUM_String& out) const {
  SUM_Trace t("SUM_Stream::generate_null_cspec", 3);
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_String main;
  int st = wk_name(vob(), VOB_WKOBJ_MAIN_BRTYPE, main);
  if (st) return st;
  char date[64] = "";
  date_fmt_token_short_date_time(static_cast<int64_t>(std::time(nullptr)), sizeof date, date);
  SUM_String elem, load;
  config_spec_user_text(view_spec, elem, load);
  return augment_config_spec(null_cspec_text(date, main), elem, load, out);
}
