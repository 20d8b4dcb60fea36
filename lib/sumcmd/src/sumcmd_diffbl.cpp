// sumcmd_diffbl.cpp - diffbl: two baselines or streams compared by their
// activities and member baselines, or handed to the graphical compare
// program; option combinations the parser lets through are refused here.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "cmd/cmd_utl.h"
#include "cmd/sumcmd_args.h"
#include "cmd_utl_int.h"
#include "sumcmd_ahead.h"
#include "ks/imsg.h"
#include "ks/sysutl.h"
#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_baseline_diff.h"
#include "sum/sum_baseline_vr.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_component.h"
#include "sum/sum_progress_cb.h"
#include "sum/sum_stream.h"
#include "sumcmd/sumcmd_baseline.h"
#include "sumcmd/sumcmd_utl.h"
#include "tbs/log.h"
#include "vob/vob.h"
#include "vob/vob_wkf_title_ahead.h"

namespace {

enum {
  MSG_ACTIVITY_LINE = 8,
  MSG_NEED_SELECTOR = 9,
  MSG_NEED_VIEW = 52,
  MSG_MEMBER_LINE = 57,
  MSG_NO_STREAM_BASELINES = 58,
  MSG_CANNOT_CONSTRUCT = 59,
  MSG_NO_ACTIVITY_DIFFS = 60,
  MSG_NO_BASELINE_DIFFS = 61,
  MSG_GRAPHICAL_BASELINES = 62,
  MSG_DIFFERENT_COMPONENTS = 70,
  MSG_NMERGE_STREAMS = 76,
  MSG_COMPARING = 81,
  MSG_DIFFERENCES = 82,
  MSG_PRED_STREAM = 83,
  MSG_NONE = 84,
  MSG_NMERGE_GRAPHICAL = 85,
  MSG_ELEMENTS_VERSIONS = 87,
};
constexpr int kFailed = 1001;
constexpr int kBadArg = 1072;
// The graphical compare's command text had a bound of this many bytes.
constexpr size_t kGraphicalLimit = 1280;
constexpr const char* kTool = "tolvdiffbl";

const imsg_catalog_t* cat() {
  return _sumcmd_baseline_sumcmd_msg_table_adr();
}
void say(int kind, int index, const char* a = nullptr, const char* b = nullptr,
         const char* c = nullptr) {
  imsg_print(kind, cat(), index, a, b, c);
}

// One side: a baseline or a stream.
struct Side {
  SUM_Baseline baseline;
  SUM_Stream stream;
  bool is_stream() const { return !stream.is_null(); }
  const SUM_VobObject& object() const {
    return is_stream() ? static_cast<const SUM_VobObject&>(stream) : baseline;
  }
};

int resolve_side(const char* selector, Side& out) {
  vob_vob_h_t_struct* h = nullptr;
  uint32_t d = 0;
  // A selector without a kind names a baseline, else a stream.
  int st = sumcmd_resolve_obj(selector, VOB_OBJSEL_BASELINE, nullptr, &h, &d, 0, nullptr);
  if (st) st = sumcmd_resolve_obj(selector, VOB_OBJSEL_STREAM, nullptr, &h, &d, 0, nullptr);
  if (st) {
    imsg_print(IMSG_ERROR, cat(), 17, selector);
    return kFailed;
  }
  SUM_VobObject obj(SUM_Vob(h), d);
  out.baseline = SUM_Baseline::convert(obj);
  if (out.baseline.is_null()) out.stream = SUM_Stream::convert(obj);
  if (out.baseline.is_null() && out.stream.is_null()) {
    say(IMSG_ERROR, MSG_NEED_SELECTOR);
    return kFailed;
  }
  return 0;
}

// The program and the two selectors as separate arguments: no shell reads
// them, and a selector too long for the program's command line is refused.
int graphical(const sumcmd_diffbl_args_t* a, const Side& first, const Side& second) {
  char tool[1024];
  if (ks_product_tool_dir(kTool, tool, sizeof tool) != 0) return kFailed;
  SUM_String s1, s2;
  if (first.baseline.selector(1, s1) || second.baseline.selector(1, s2)) return kFailed;
  std::string one(static_cast<const char*>(s1)), two(static_cast<const char*>(s2));
  if (std::strlen(tool) + 2 + (a->predecessor ? 8 : 0) + 2 + one.size() + two.size() >=
      kGraphicalLimit) {
    imsg_print(IMSG_ERROR, nullptr, -1, "The baseline selectors are too long for \"%s\".\n", kTool);
    return kFailed;
  }
  std::vector<const char*> argv{tool};
  if (a->predecessor) argv.push_back("-ispred");
  argv.push_back(one.c_str());
  argv.push_back(two.c_str());
  argv.push_back(nullptr);
  int status = 0;
  if (sysutl_invokev_redirect(argv.data(), &status) != 0) {
    imsg_print(IMSG_ERROR, _tbs_tbs_msg_table_adr(), TBS_MSG_CALL_FAILED, tool, strerror(errno));
    return kFailed;
  }
  return status == 0 ? 0 : kFailed;
}

const char* marker(int kind, bool listing_activities) {
  switch (kind) {
    case 1:
      return "<<";
    case 2:
      return ">>";
    case 3:
      return listing_activities ? "<-" : "<<";
    case 4:
      return listing_activities ? "->" : ">>";
    default:
      return nullptr;
  }
}

// What the activity printer shows of each difference, and the elements-only
// table that lasts the whole run: each element once, with the sides it was
// seen on (1 first, 2 second, 3 both), in the order first met.
struct Shown {
  bool activities = true, versions = false, elements = false, elements_only = false;
  std::string view_tag;
  std::vector<std::pair<SUM_Element, int>> table;
};

void tbs_text(int index, const char* arg = nullptr) {
  imsg_print(IMSG_HEADING, _tbs_tbs_msg_table_adr(), index, arg);
}

std::string pname_of(const SUM_VobObject& o, const std::string& view_tag) {
  char buf[1024] = "";
  if (vob_obj_to_pname(o.vob().handle(), o.dbid(), view_tag.c_str(), sizeof buf, buf) != 0 || !*buf)
    return "??";
  return buf;
}

// A version or element line's start: the indent, then the marker when the
// activities are not listed, else a further indent below the activity's
// line (the same two blanks the activity lines are indented by).
void line_prefix(bool indented, const Shown& how, const char* m) {
  if (indented) imsg_print(IMSG_HEADING, nullptr, -1, "  ");
  if (!how.activities) {
    tbs_text(TBS_MSG_TEXT, m);
    tbs_text(TBS_MSG_LIST_OPEN);
  } else {
    imsg_print(IMSG_HEADING, nullptr, -1, "  ");
  }
}

// The titles of a stretch of a comparison's activities, read together
// ahead of their lines: the status and headline of each one's read.
struct ComparedTitles {
  stg_area_t area = stg_create_area(0);
  unsigned from = 0;
  int n = 0;
  uint32_t ids[kSumcmdAhead] = {};
  char* titles[kSumcmdAhead] = {};
  int sts[kSumcmdAhead] = {};
  ~ComparedTitles() { stg_free_area(area); }

  void read(const BaselineDiffList& diffs, unsigned at) {
    from = at;
    n = 0;
    if (!area) return;
    stg_reset_area(area);
    sumcmd__run_ahead(
        diffs, at, [](const auto& d) -> const SUM_Activity& { return d.change_set(); },
        [&](vob_vob_h_t_struct* h, int count, const uint32_t* got) {
          // A null activity is left to its own read, which reports it.
          for (int k = 0; k < count && got[k]; k++) ids[n++] = got[k];
          if (n && vob_wkf_activities_get_titles(h, n, ids, area, titles, sts) != 0) n = 0;
        });
  }
  // Line i's title when its read ahead found a headline; *failed set when
  // that read failed (and said why: it is not read again).
  const char* title(const BaselineDiffList& diffs, unsigned i, bool* failed) const {
    const unsigned k = i - from;
    *failed = false;
    if (i < from || k >= static_cast<unsigned>(n) || diffs[i].change_set().dbid() != ids[k])
      return nullptr;
    *failed = sts[k] != 0;
    if (sts[k] != 0 || !titles[k] || !*titles[k]) return nullptr;
    return titles[k];
  }
};

int print_activities(const BaselineDiffList& diffs, bool indented, bool swapped, Shown& how) {
  ComparedTitles ahead;
  for (unsigned i = 0; i < diffs.length(); i++) {
    // Each line's selector reads from the activities described ahead, its
    // title from those read ahead.
    if (how.activities && i % kSumcmdAhead == 0) {
      sumcmd__describe_ahead(diffs, i,
                             [](const auto& d) -> const SUM_Activity& { return d.change_set(); });
      ahead.read(diffs, i);
    }
    int kind = diffs[i].kind();
    // The comparison was made the other way round.
    if (swapped && kind >= 1 && kind <= 4) kind = kind % 2 ? kind + 1 : kind - 1;
    const char* m = marker(kind, how.activities);
    if (!m) return kBadArg;
    if (how.activities) {
      const SUM_Activity& act = diffs[i].change_set();
      SUM_String title;
      char sel[1024];
      // An empty headline is the title's own read's to answer; a failed read ahead
      // has said why, as that read would.
      bool failed = false;
      const char* t = ahead.title(diffs, i, &failed);
      if (!t)
        t = !failed && act.title(title) == 0 ? static_cast<const char*>(title)
                                             : "<title not available>";
      const char* s = act.selector(sel) == 0 ? sel : act.any_name();
      if (indented) imsg_print(IMSG_HEADING, nullptr, -1, "  ");
      say(IMSG_HEADING, MSG_ACTIVITY_LINE, m, s, t);
    }
    if (!how.versions && !how.elements) continue;
    SUM_VersionList vers;
    if (int st = diffs[i].versions(vers)) return st;
    std::vector<SUM_Element> seen;
    for (unsigned j = 0; j < vers.length(); j++) {
      if (how.versions) {
        line_prefix(indented, how, m);
        tbs_text(TBS_MSG_TEXT_LINE, pname_of(vers[j], how.view_tag).c_str());
        continue;
      }
      SUM_Element e;
      if (vers[j].element(e) != 0) continue;
      if (how.elements_only) {
        const int side = kind == 1 || kind == 3 ? 1 : 2;
        bool found = false;
        for (auto& [elem, sides] : how.table)
          if (elem == e) {
            found = true;
            if (sides != side) sides = 3;
          }
        if (!found) how.table.emplace_back(e, side);
        continue;
      }
      bool again = false;
      for (const auto& x : seen) again = again || x == e;
      if (again) continue;
      seen.push_back(e);
      line_prefix(indented, how, m);
      tbs_text(TBS_MSG_TEXT_LINE, pname_of(e, how.view_tag).c_str());
    }
  }
  return 0;
}

// The elements-only table, after the last difference.
void print_element_table(const Shown& how) {
  for (const auto& [elem, side] : how.table) {
    tbs_text(TBS_MSG_TEXT, side == 1 ? "<<" : side == 2 ? ">>" : "<<>>");
    tbs_text(TBS_MSG_LIST_OPEN);
    tbs_text(TBS_MSG_TEXT_LINE, pname_of(elem, how.view_tag).c_str());
  }
}

int member_line(const char* m, const SUM_Baseline& bl) {
  SUM_Component comp;
  if (bl.component(comp)) return kFailed;
  SUM_String bsel, csel;
  if (bl.selector(bsel)) bsel = bl.any_name();
  if (comp.selector(csel)) csel = comp.any_name();
  say(IMSG_HEADING, MSG_MEMBER_LINE, m, bsel, csel);
  return 0;
}

}  // namespace

extern "C" {

int sumcmd_diffbl(sumcmd_diffbl_args_t* a, int* usage) {
  if (usage) *usage = 0;
  if (!a || !a->first) return kFailed;
  SUM_CacheControl cache;
  auto refuse = [&](int index) {
    say(IMSG_ERROR, index);
    if (usage) *usage = 1;
    return kFailed;
  };
  Side first, second;
  if (resolve_side(a->first, first)) return kFailed;
  Shown how;
  if (a->versions || a->elements) {
    // The versions' and elements' paths are those of the current view.
    char tag[256] = "";
    if (cmd_utl_get_view_tag(nullptr, 1, sizeof tag, tag) != 0 || !*tag) {
      say(IMSG_ERROR, MSG_NEED_VIEW);
      return kFailed;
    }
    how.view_tag = tag;
  }
  if (a->graphical && a->nmerge) return refuse(MSG_NMERGE_GRAPHICAL);
  if (a->elements && a->versions) return refuse(MSG_ELEMENTS_VERSIONS);
  if (first.is_stream() && a->predecessor) return refuse(MSG_PRED_STREAM);
  if (a->predecessor) {
    second = first;
    if (int st = second.baseline.nearest_predecessor(first.baseline)) return st;
  } else {
    if (!a->second) return kFailed;
    if (resolve_side(a->second, second)) return kFailed;
  }
  if (a->nmerge) {
    SUM_Stream s1 = first.stream, s2 = second.stream;
    if ((!first.is_stream() && first.baseline.stream(s1)) ||
        (!second.is_stream() && second.baseline.stream(s2)))
      return kFailed;
    if (s1 != s2) {
      say(IMSG_ERROR, MSG_NMERGE_STREAMS);
      return kFailed;
    }
  }
  if (a->graphical) {
    if (first.is_stream() || second.is_stream()) return refuse(MSG_GRAPHICAL_BASELINES);
    return graphical(a, first, second);
  }
  // The differences are printed in one go, flushed once at the end.
  cmd__listing_hold hold;
  if (a->baselines && (first.is_stream() || second.is_stream())) {
    say(IMSG_ERROR, MSG_NO_STREAM_BASELINES);
    return kFailed;
  }
  if (!a->baselines && !a->activities && !a->versions && !a->elements) a->activities = 1;
  how.activities = a->activities || (!a->versions && !a->elements);
  how.versions = a->versions;
  how.elements = a->elements;
  how.elements_only = a->elements && !a->activities && !a->versions && !a->baselines;
  bool recursive = a->baselines && (a->activities || a->versions || a->elements) && !a->nrecurse;

  SUM_String sel1, sel2;
  if (first.object().selector(1, sel1) || second.object().selector(1, sel2)) return kFailed;
  say(IMSG_OUTPUT, MSG_COMPARING, sel1, sel2);

  BaselineDiff2 diff;
  SUM_Component comp;
  bool swapped = false;
  int st = 0;
  if (!first.is_stream() && !second.is_stream()) {
    SUM_Component c2;
    if (first.baseline.component(comp) || second.baseline.component(c2)) return kFailed;
    if (comp != c2) say(IMSG_WARNING, MSG_DIFFERENT_COMPONENTS);
    st = BaselineDiff2::construct(SUM_BaselineVR(first.baseline), SUM_BaselineVR(second.baseline),
                                  a->nmerge, a->first_only, diff);
  } else if (first.is_stream() && second.is_stream()) {
    st = BaselineDiff2::construct(first.stream, second.stream, a->nmerge, a->first_only, diff);
  } else {
    const Side& bl = first.is_stream() ? second : first;
    const Side& stream = first.is_stream() ? first : second;
    swapped = first.is_stream();
    if (bl.baseline.component(comp)) return kFailed;
    SUM_BaselineVRList list;
    list.append(SUM_BaselineVR(bl.baseline));
    st = BaselineDiff2::construct(list, stream.stream, a->nmerge, a->first_only, diff);
  }
  if (st) {
    say(IMSG_ERROR, MSG_CANNOT_CONSTRUCT);
    return kFailed;
  }
  say(IMSG_OUTPUT, MSG_DIFFERENCES);
  // Each component's activities are asked for once below.
  diff.keep_activity_diffs(false);

  bool found = false;
  auto activities_of = [&](const SUM_Component* c, int nclosure, BaselineDiffList& out) {
    int cancelled = 0;
    DiffBaselinesCb cb;
    int s = c ? diff.activity_diffs(*c, nclosure, 1, &cb, out, cancelled)
              : diff.activity_diffs(nclosure, out);
    if (s) say(IMSG_ERROR, MSG_NO_ACTIVITY_DIFFS);
    return s ? kFailed : 0;
  };
  if (recursive) {
    DependentDiffList members;
    if (diff.baseline_diffs(comp, 0, 1, members)) {
      say(IMSG_ERROR, MSG_NO_BASELINE_DIFFS);
      return kFailed;
    }
    for (unsigned i = 0; i < members.length(); i++) {
      SUM_Baseline b1, b2;
      if (members[i].baselines(b1, b2)) return kFailed;
      if (b1 == b2) continue;
      if (!b1.is_null() && member_line("<<", b1)) return kFailed;
      if (!a->first_only && !b2.is_null() && member_line(">>", b2)) return kFailed;
      if (a->first_only && b1.is_null()) continue;
      BaselineDiffList acts;
      SUM_Component mc = members[i].component();
      if (activities_of(&mc, 1, acts)) return kFailed;
      if (acts.length()) found = true;
      if (int s = print_activities(acts, true, swapped, how)) return s;
    }
  } else {
    if (a->activities || a->versions || a->elements) {
      BaselineDiffList acts;
      if (activities_of(comp.is_null() ? nullptr : &comp, a->nrecurse, acts)) return kFailed;
      if (acts.length()) found = true;
      if (int s = print_activities(acts, false, swapped, how)) return s;
      print_element_table(how);
    }
    if (a->baselines) {
      DependentDiffList members;
      if (diff.baseline_diffs(comp, a->nrecurse, 0, members)) {
        say(IMSG_ERROR, MSG_NO_BASELINE_DIFFS);
        return kFailed;
      }
      for (unsigned i = 0; i < members.length(); i++) {
        SUM_Baseline b1, b2;
        if (members[i].baselines(b1, b2)) return kFailed;
        if (b1 == b2) continue;
        found = true;
        if (!b1.is_null() && member_line("<<", b1)) return kFailed;
        if (!a->first_only && !b2.is_null() && member_line(">>", b2)) return kFailed;
      }
    }
  }
  if (!found) say(IMSG_OUTPUT, MSG_NONE);
  return 0;
}

}  // extern "C"
