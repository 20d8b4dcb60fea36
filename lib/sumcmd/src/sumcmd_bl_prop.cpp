// sumcmd_bl_prop.cpp - what the command layer prints of a baseline: its
// "-fmt" properties (stream, component, members direct and transitive,
// labeling status, composites it is a member of, promotion level, nearest
// predecessor, version map) and the baseline lines of describe and of
// lsbl -long.  Texts come from the "sumcmd/baseline" catalog.
#include <cstring>
#include <string>

#include "ks/imsg.h"
#include "ks/strutl.h"
#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_baseline_dependency.h"
#include "sum/sum_component.h"
#include "sum/sum_foundation.h"
#include "sum/sum_plevel.h"
#include "sum/sum_stream.h"
#include "sumcmd/sumcmd.h"
#include "sumcmd/sumcmd_baseline.h"
#include "tbs/log.h"

namespace {

constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;

// Property codes of the repository library's table.
enum {
  PROP_STREAM = 9,
  PROP_COMPONENT = 13,
  PROP_MEMBERS = 25,
  PROP_ALL_MEMBERS = 26,
  PROP_LABEL_STATUS = 43,
  PROP_MEMBER_OF = 48,
  PROP_ALL_MEMBER_OF = 49,
  PROP_PLEVEL = 64,
  PROP_PREDECESSOR = 69,
  PROP_VERMAP = 94,
};

// Indexes of the "sumcmd/baseline" catalog.
enum {
  MSG_NOT_LABELED = 11,
  MSG_INITIALLY = 12,
  MSG_INCREMENTALLY = 13,
  MSG_FULLY = 14,
  MSG_CHANGE_SETS = 15,
  MSG_LABEL_STATUS = 18,
  MSG_STREAM_LINE = 20,
  MSG_COMPONENT_LINE = 21,
  MSG_INDENTED = 22,
  MSG_PLEVEL_LINE = 28,
  MSG_UNAVAILABLE = 53,
  MSG_DEPENDS_ON = 54,
  MSG_NO_MEMBER_SELECTOR = 55,
  MSG_MEMBER_LINE = 65,
  MSG_NO_COMPONENT = 66,
  MSG_NO_BASELINE = 67,
  MSG_NO_VERSIONS = 68,
};

const imsg_catalog_t* catalog() {
  return _sumcmd_baseline_sumcmd_msg_table_adr();
}

std::string text(int index) {
  char buf[512] = "";
  imsg_sprintf(buf, sizeof buf, catalog(), index);
  return buf;
}

std::string label_status_text(const SUM_Baseline& bl) {
  SUM_Baseline::LabelingStatus status = SUM_Baseline::NOT_LABELED;
  if (bl.labeling_status(status)) return text(MSG_UNAVAILABLE);
  switch (status) {
    case SUM_Baseline::NOT_LABELED:
      return text(MSG_NOT_LABELED);
    case SUM_Baseline::INCREMENTALLY_LABELED:
      return text(MSG_INCREMENTALLY);
    case SUM_Baseline::FULLY_LABELED:
      return text(MSG_FULLY);
    case SUM_Baseline::IS_INITIAL:
      return text(MSG_INITIALLY);
    case SUM_Baseline::NO_VERSIONS_TO_LABEL:
      return text(MSG_NO_VERSIONS);
  }
  return "";
}

// A single object by name, or by selector with "X".
int single(const SUM_VobObject& o, bool selectors, int full, size_t size, char* buf) {
  SUM_String t;
  int st = selectors ? (full ? o.selector(1, t) : o.selector(t))
                     : SUM_NamedObject(o.vob(), o.dbid()).name(t);
  if (st) return kFailed;
  strutl_cpy_buf(buf, size, t);
  return 0;
}

// Appends after the text already there, bounded by the buffer's size.
void append(char* buf, size_t size, const char* sep, bool& first, const char* item) {
  size_t used = std::strlen(buf);
  if (used + 1 < size)
    strutl_concat(buf + used, size - used, first ? "" : sep, item,
                  static_cast<const char*>(nullptr));
  first = false;
}

// A list of baselines by full selector; a selector that cannot be read is
// warned about and counted.
void append_list(const SUM_BaselineList& list, const char* sep, size_t size, char* buf,
                 int& failures, const SUM_Baseline* skip = nullptr) {
  bool first = true;
  for (unsigned i = 0; i < list.length(); i++) {
    SUM_String sel;
    if (list[i].selector(1, sel)) {
      imsg_print(IMSG_WARNING, catalog(), MSG_NO_MEMBER_SELECTOR, list[i].any_name());
      failures++;
      continue;
    }
    if (skip && list[i] == *skip) continue;
    append(buf, size, sep, first, sel);
  }
}

void heading(const char* piece) {
  imsg_print(IMSG_HEADING, nullptr, -1, "%s", piece);
}

}  // namespace

extern "C" {

int sumcmd_bl_sprint_prop(vob_vob_h_t_struct* vob, uint32_t dbid, int code, const char* modifiers,
                          size_t size, char* buf) {
  if (!vob || !buf || !size) return 0;
  SUM_Baseline bl = SUM_Baseline::convert(SUM_VobObject(SUM_Vob(vob), dbid));
  if (bl.is_null()) return 0;
  const char* m = modifiers ? modifiers : "";
  const char* sep = std::strchr(m, 'C') ? ", " : " ";
  const bool selectors = std::strchr(m, 'X') != nullptr;
  int failures = 0;
  switch (code) {
    case PROP_STREAM: {
      SUM_Stream s;
      if (bl.stream(s) || single(s, selectors, 0, size, buf)) return kFailed;
      break;
    }
    case PROP_COMPONENT: {
      SUM_Component c;
      if (bl.component(c) || single(c, selectors, 0, size, buf)) return kFailed;
      break;
    }
    case PROP_MEMBERS: {
      SUM_BaselineDependencyList deps;
      if (bl.dependencies(deps)) return kFailed;
      bool first = true;
      for (unsigned i = 0; i < deps.length(); i++) {
        SUM_Baseline member;
        SUM_String sel;
        if (deps[i].dependency(member, 0) != SUM_BaselineDependency::RESOLVED ||
            member.selector(1, sel)) {
          failures++;
          continue;
        }
        append(buf, size, sep, first, sel);
      }
      break;
    }
    case PROP_ALL_MEMBERS: {
      SUM_BaselineList one, closure;
      one.append(bl);
      SUM_Foundation f;
      if (int st = SUM_Foundation::construct_from_bls_no_lbl_chk(one, f)) return st;
      if (int st = f.closure(closure)) return st;
      // The closure holds the baseline itself, which is no member of it.
      append_list(closure, sep, size, buf, failures, &bl);
      break;
    }
    case PROP_LABEL_STATUS:
      strutl_cpy_buf(buf, size, label_status_text(bl).c_str());
      break;
    case PROP_MEMBER_OF:
    case PROP_ALL_MEMBER_OF: {
      SUM_BaselineList list;
      if (int st = bl.reverse_dependency_list(code == PROP_ALL_MEMBER_OF, list)) return st;
      append_list(list, sep, size, buf, failures);
      break;
    }
    case PROP_PLEVEL: {
      SUM_PLevel level;
      if (int st = bl.plevel(level)) return st;
      strutl_cpy_buf(buf, size, level.string());
      break;
    }
    case PROP_PREDECESSOR: {
      // An initial or imported baseline has none: an empty text.
      SUM_Baseline pred;
      int initial = 0;
      int st = bl.nearest_predecessor(pred, initial);
      if (st == kFailed) return kFailed;
      if (st == 0 && !pred.is_null() && single(pred, selectors, 1, size, buf)) return kFailed;
      break;
    }
    case PROP_VERMAP: {
      int has = 0;
      if (bl.has_vermap(has)) return kFailed;
      if (!has) break;
      SUM_VobObject map;
      int unavailable = 0;
      if (bl.vermap(map, unavailable)) return kFailed;
      if (unavailable)
        strutl_cpy_buf(buf, size, text(MSG_UNAVAILABLE).c_str());
      else if (single(map, selectors, 0, size, buf))
        return kFailed;
      break;
    }
    default:
      break;
  }
  return failures ? kFailed : 0;
}

int sumcmd_bl_print_obj_info(vob_vob_h_t_struct* vob, uint32_t dbid) {
  SUM_Baseline bl = SUM_Baseline::convert(SUM_VobObject(SUM_Vob(vob), dbid));
  if (bl.is_null()) return 0;
  const imsg_catalog_t* cat = catalog();
  SUM_Stream stream;
  int st = bl.stream(stream);
  if (st == 0) {
    SUM_String sel;
    if (stream.selector(1, sel)) return kFailed;
    imsg_print(IMSG_OUTPUT, cat, MSG_STREAM_LINE, static_cast<const char*>(sel));
  } else if (st != kNotFound) {
    return kFailed;
  }
  SUM_Component comp;
  SUM_String csel;
  if (bl.component(comp) || comp.selector(1, csel)) return kFailed;
  imsg_print(IMSG_OUTPUT, cat, MSG_COMPONENT_LINE, static_cast<const char*>(csel));
  imsg_print(IMSG_OUTPUT, cat, MSG_LABEL_STATUS);
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", label_status_text(bl).c_str());
  SUM_ActivityList acts;
  if ((st = bl.change_sets(acts)) != 0) return st;
  heading("  ");
  imsg_print(IMSG_OUTPUT, cat, MSG_CHANGE_SETS);
  for (unsigned i = 0; i < acts.length(); i++) {
    SUM_String sel;
    if (acts[i].selector(1, sel)) return kFailed;
    heading("  ");
    imsg_print(IMSG_OUTPUT, cat, MSG_INDENTED, static_cast<const char*>(sel));
  }
  SUM_PLevel level;
  st = bl.plevel(level);
  if (st && st != kNotFound) return st;
  imsg_print(IMSG_OUTPUT, cat, MSG_PLEVEL_LINE, st ? "" : static_cast<const char*>(level.string()));
  int feature = 0;
  if ((st = bl.vob().feature_level(feature)) != 0) return st;
  if (feature < 3) return 0;
  imsg_print(IMSG_OUTPUT, cat, MSG_DEPENDS_ON);
  SUM_BaselineDependencyList deps;
  if ((st = bl.dependencies(deps)) != 0) return st;
  for (unsigned i = 0; i < deps.length(); i++) {
    SUM_VobObject c;
    SUM_Baseline member;
    auto cst = deps[i].component_object(c, 0);
    auto bst = deps[i].dependency(member, 0);
    if (cst == SUM_BaselineDependency::UNRESOLVABLE || bst == SUM_BaselineDependency::UNRESOLVABLE)
      return kFailed;
    std::string ctext = text(MSG_NO_COMPONENT), btext = text(MSG_NO_BASELINE);
    SUM_String sel;
    if (cst == SUM_BaselineDependency::RESOLVED) {
      if ((st = c.selector(1, sel)) != 0) return st;
      ctext = static_cast<const char*>(sel);
    }
    if (bst == SUM_BaselineDependency::RESOLVED) {
      if ((st = member.selector(1, sel)) != 0) return st;
      btext = static_cast<const char*>(sel);
    }
    heading("  ");
    imsg_print(IMSG_OUTPUT, cat, MSG_MEMBER_LINE, btext.c_str(), ctext.c_str());
  }
  return 0;
}

}  // extern "C"
