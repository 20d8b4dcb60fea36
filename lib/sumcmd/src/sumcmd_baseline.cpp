// sumcmd_baseline.cpp - the baseline commands chbl, rmbl and lsbl: selectors
// resolved, comments gathered, the work done by SUM_Baseline, one
// baseline's failure reported and the next one taken; the "sumcmd/baseline"
// catalog the baseline commands share.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmd/cmd_utl.h"
#include "cmd/sumcmd_args.h"
#include "cmd_comment_int.h"
#include "cmd_utl_int.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "sum/sum_baseline.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_component.h"
#include "sum/sum_plevel.h"
#include "sum/sum_stg_area.h"
#include "sum/sum_stream.h"
#include "sum/sum_timeline.h"
#include "sum/sum_vermap.h"
#include "sumcmd/sumcmd_baseline.h"
#include "sumcmd/sumcmd_utl.h"
#include "tbs/log.h"
#include "vob/vob.h"

namespace {

const char* const kTexts[] = {
    /*  0 */ "Unable to create baselines.\n",
    /*  1 */ "View \"%s\" is not a WKF view.\n",
    /*  2 */ "No changes in stream \"%s\" since last baseline(s).\nNo new baselines created.\n",
    /*  3 */ "Created baseline \"%s\" in component \"%s\".\n",
    /*  4 */ "Must specify label to import.\n",
    /*  5 */ "Unable to find component \"%s\".\n",
    /*  6 */ "Unable to find label type \"%s\".\n",
    /*  7 */ "No baseline created for component \"%s\" because it is not an atomic component.\n",
    /*  8 */ "%s %s \"%s\"\n",
    /*  9 */ "Baseline or stream selector required.\n",
    /* 10 */ "baseline \"%s\"\n",
    /* 11 */ "Not Labeled",
    /* 12 */ "Initially Labeled",
    /* 13 */ "Incrementally Labeled",
    /* 14 */ "Fully Labeled",
    /* 15 */ "change sets:\n",
    /* 16 */ "Unable to list component \"%s\".\n",
    /* 17 */ "Unable to find baseline \"%s\".\n",
    /* 18 */ "  label status: ",
    /* 19 */ "Unknown Label Status\n",
    /* 20 */ "  stream: %s\n",
    /* 21 */ "  component: %s\n",
    /* 22 */ "  %s\n",
    /* 23 */ "No changes in component \"%s\" since last baseline; no baseline created.\n",
    /* 24 */ "Can't create baseline for component \"%s\".\n",
    /* 25 */ "Unable to change baseline \"%s\".\n",
    /* 26 */ "Unable to find baseline \"%s\".\n",
    /* 27 */ "Changed baseline \"%s\".\n",
    /* 28 */ "  promotion level: %s\n",
    /* 29 */ "fully",
    /* 30 */ "incrementally",
    /* 31 */ "Begin %s labeling baseline \"%s\".\n",
    /* 32 */ "Done %s labeling baseline \"%s\".\n",
    /* 33 */ "Error %s labeling baseline \"%s\".\n",
    /* 34 */ "Baseline \"%s\" is already %s labeled.\n",
    /* 35 */ "View tag not found: \"%s\".\n",
    /* 36 */ "Error labeling baselines.\n",
    /* 37 */ "Some baselines could not be labeled.\n",
    /* 38 */ "One or more components in stream \"%s\" were not available for baselining.\n",
    /* 39 */ "Could not create one or more baselines in stream \"%s\".\n",
    /* 40 */ "Could not label one or more baselines in stream \"%s\".\n",
    /* 41 */ "Unable to find stream \"%s\".\n",
    /* 42 */ "Unable to get promotion level for \"%s\".\n",
    /* 43 */ "Removed baseline \"%s\".\n",
    /* 44 */ "Remove baseline \"%s\"? ",
    /* 45 */ "Unable to remove baseline \"%s\".\n",
    /* 46 */ "Created baseline \"%s\" in component \"%s\" from lbtype \"%s\".\n",
    /* 47 */ "There are checkouts in view \"%s\".\n",
    /* 48 */ "Unable to list baseline.\n",
    /* 49 */ "Some baselines are unavailable.\n",
    /* 50 */ "ok to use this message",
    /* 51 */ "VOB \"%s\" is not a WKF component.\n",
    /* 52 */ "The diffbl command requires a view context to print versions.\n",
    /* 53 */ "<unavailable>",
    /* 54 */ "  depends on: \n",
    /* 55 */ "Unable to get member baseline object selector for \"%s\".\n",
    /* 56 */ "Cannot determine view context.\n",
    /* 57 */ "%s %s (%s)\n",
    /* 58 */ "The -baseline option cannot be used with a stream.\n",
    /* 59 */ "Unable to construct objects for diffbl.\n",
    /* 60 */ "Unable to get activity diffs.\n",
    /* 61 */ "Unable to get baseline diffs.\n",
    /* 62 */ "diffbl -graphical option only supports baseline diffs.\n",
    /* 63 */ "The list of activities specified is incomplete.\n",
    /* 64 */ "Detected cycle in baseline dependency graph:\n\t%s\n",
    /* 65 */ "  %s (%s)\n",
    /* 66 */ "<component unavailable>",
    /* 67 */ "<baseline unavailable>",
    /* 68 */ "No Versions to Label",
    /* 69 */ "Component \"%s\" is not in stream \"%s\".\n",
    /* 70 */ "Comparing baselines of different components.\n",
    /* 71 */
    "Cannot make baseline of component \"%s\" because it is not in the configuration of stream "
    "\"%s\".\n",
    /* 72 */ "  %s (component %s)\n",
    /* 73 */
    "Some of stream \"%s\"'s latest baselines are not labeled\nUnlabeled baselines can't be "
    "recommended and can't be rebased to.\nUse \"tolvtool chbl -incremental <baseline-selector>\" "
    "to label these baselines:\n",
    /* 74 */ "Cannot create baselines in read only stream \"%s\".\n",
    /* 75 */ "The -nmerge option cannot be used with a stream.\n",
    /* 76 */ "The -nmerge option requires that both baselines be from the same stream.\n",
    /* 77 */ "The current baseline naming scheme for project \"%s\" does not accept a basename.\n",
    /* 78 */
    "The current baseline naming scheme for project \"%s\" requires that a basename is provided.\n",
    /* 79 */ "  member of:\n",
    /* 80 */ "Label type \"%s\" must be in a VOB-level component VOB.\n",
    /* 81 */ "Comparing the following:\n  %s\n  %s\n",
    /* 82 */ "Differences:\n",
    /* 83 */ "The -predecessor option cannot be used with a stream.\n",
    /* 84 */ "none\n",
    /* 85 */ "diffbl -nmerge is not supported with -graphical.\n",
    /* 86 */ "Using current foundation baseline \"%s\" as member baseline for component \"%s\".\n",
    /* 87 */ "The -elements option cannot be used with -versions.\n",
    /* 88 */ "A name is required when cloning a baseline.\n",
    /* 89 */ "The source of the cloned baseline, \"%s\" must be in the current stream.\n",
    /* 90 */ "Cannot determine stream of baseline to be cloned, \"%s\".\n",
};
const uint16_t kNumbers[] = {1,  2,  3,  4,   5,   6,   7,   8,   9,   14,  15, 16, 17, 18, 19, 20,
                             21, 22, 23, 24,  25,  26,  27,  28,  29,  30,  31, 32, 33, 35, 36, 37,
                             38, 39, 40, 41,  42,  43,  44,  45,  46,  49,  51, 52, 53, 54, 55, 57,
                             58, 59, 60, 61,  63,  64,  65,  67,  71,  72,  73, 74, 75, 76, 77, 78,
                             79, 80, 81, 82,  83,  85,  86,  87,  88,  89,  90, 91, 92, 93, 94, 96,
                             97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107};
const imsg_catalog_t kCatalog = {"sumcmd_lib", "sumcmd/baseline", 7, 91, kTexts, kNumbers};

enum {
  MSG_NO_COMPONENT = 5,
  MSG_LIST_COMPONENT = 16,
  MSG_STREAM_LINE = 20,
  MSG_COMPONENT_LINE = 21,
  MSG_CANNOT_CHANGE = 25,
  MSG_NO_BASELINE = 26,
  MSG_CHANGED = 27,
  MSG_LABEL_ERROR = 36,
  MSG_SOME_UNLABELED = 37,
  MSG_NO_STREAM = 41,
  MSG_NO_PLEVEL = 42,
  MSG_REMOVED = 43,
  MSG_REMOVE_QUESTION = 44,
  MSG_CANNOT_REMOVE = 45,
  MSG_CANNOT_LIST = 48,
  MSG_SOME_UNAVAILABLE = 49,
  MSG_MEMBER_OF = 79,
};
constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;

void error(int index, const char* arg = nullptr) {
  imsg_print(IMSG_ERROR, &kCatalog, index, arg);
}
void output(int index, const char* arg = nullptr) {
  imsg_print(IMSG_OUTPUT, &kCatalog, index, arg);
}

// The comment of one baseline: -cqe asks with the baseline's name.
int comment_of(cmd__comment& c, const char* name, const char** comment) {
  char prompt[1100];
  imsg_sprintf(prompt, sizeof prompt, _tbs_tbs_msg_table_adr(), TBS_MSG_COMMENT_EACH, name);
  return cmd__comment_for(&c, prompt, comment) ? kFailed : 0;
}

// The selector as an object of the kind; 1002 also for an object of
// another kind.
template <class T>
int resolve_as(const char* selector, int kind, T& out, std::string* name = nullptr) {
  vob_vob_h_t_struct* h = nullptr;
  uint32_t d = 0;
  char buf[1024] = "";
  int st = sumcmd_resolve_obj(selector, kind, nullptr, &h, &d, sizeof buf, buf);
  if (st) return st;
  out = T::convert(SUM_VobObject(SUM_Vob(h), d));
  if (out.is_null()) return kNotFound;
  if (name) *name = buf;
  return 0;
}

// ---- lsbl ----

// The names of a timeline's baselines, read 64 to an engine call as the
// listing reaches them; a name the read of many could not give is left to
// the baseline's own call, which reports it as it always has.
class Names {
 public:
  // A baseline entry names its baseline itself: only the identities are
  // kept here, the listing takes each from its record again.
  Names(const SUM_Timeline& tl, const vob_timeline_t* recs, int count) : vob_(tl.vob().handle()) {
    for (int i = 0; i < count; i++)
      if (recs[i].kind == VOB_TL_BASELINE && recs[i].dbid) ids_.push_back(recs[i].dbid);
  }
  // Asked in the timeline's order; baselines the listing skips are passed over.
  const char* of(const SUM_Baseline& bl) {
    if (bl.vob().handle() != vob_) return nullptr;
    size_t j = pos_;
    while (j < ids_.size() && ids_[j] != bl.dbid()) j++;
    if (j == ids_.size()) return nullptr;
    pos_ = j + 1;
    if (j < first_ || j >= first_ + sts_.size()) {
      first_ = j;
      const size_t n = std::min(kChunk, ids_.size() - j);
      sts_.assign(n, 1);
      bufs_.resize(n * kRoom);
      if (vob_objs_get_names(vob_, static_cast<int>(n), ids_.data() + j, kRoom, bufs_.data(),
                             sts_.data()) != 0)
        std::fill(sts_.begin(), sts_.end(), 1);
    }
    const size_t k = j - first_;
    return sts_[k] == 0 ? bufs_.data() + k * kRoom : nullptr;
  }

 private:
  static constexpr size_t kChunk = 64, kRoom = 256;
  std::vector<uint32_t> ids_;
  vob_vob_h_t_struct* vob_ = nullptr;
  size_t pos_ = 0, first_ = 0;
  std::vector<int> sts_;
  std::vector<char> bufs_;
};

// A baseline's short line, its name alone, printed with the same kind read
// and output call as the event printer's short form, without the printer's
// other steps.  Event separators are the printer's: with them asked for,
// or for a kind it would name otherwise, the printer prints the line.
int print_short_line(vob_vob_h_t_struct* h, uint32_t dbid, vob_mtype_t kind, const char* name) {
  static const bool separated = std::getenv("TOLVANE_EVNT_SEP") != nullptr;
  if (separated || !cmd_mtype_is_named_kind(kind) || std::strlen(name) >= 1024)
    return cmd_utl_print_event(h, dbid, kind, 0, name, 1, nullptr, 0, nullptr, CMD_FORMAT_SHORT,
                               nullptr, 0, nullptr);
  const char* shown = nullptr;
  if (int st = cmd_event_get_kind_str(h, dbid, kind, &shown)) return st;
  imsg_print(IMSG_HEADING, _tbs_tbs_msg_table_adr(), TBS_MSG_TEXT_LINE, name);
  return 0;
}

struct Lister {
  explicit Lister(const sumcmd_lsbl_args_t* args) : a(args) {}
  const sumcmd_lsbl_args_t* a;
  bool filtered = false;
  SUM_PLevelList levels;
  SUM_PLevel level, gt, lt;
  bool level_given = false, gt_given = false, lt_given = false;

  // The promotion-level filters in the repository of the listing.
  int prepare(const SUM_Vob& vob) {
    filtered = a->level || a->gtlevel || a->ltlevel;
    if (!filtered) return 0;
    if (SUM_PLevel::get_plevels(vob, levels)) return kFailed;
    if (a->level) {
      int st = SUM_PLevel::construct_from_string(a->level, vob, 0, level);
      // An unknown level matches no baseline.
      if (st && st != kNotFound) return kFailed;
      level_given = true;
    }
    if (a->gtlevel) {
      if (SUM_PLevel::construct_from_string(a->gtlevel, vob, 0, gt)) return kFailed;
      gt_given = true;
    }
    if (a->ltlevel) {
      if (SUM_PLevel::construct_from_string(a->ltlevel, vob, 0, lt)) return kFailed;
      lt_given = true;
    }
    return 0;
  }

  // Whether the baseline passes the level filters; an unreadable level is
  // reported and the baseline skipped.
  bool passes(const SUM_Baseline& bl) {
    if (!filtered) return true;
    SUM_PLevel own;
    int st = bl.plevel(own);
    if (st && st != kNotFound) {
      error(MSG_NO_PLEVEL, bl.any_name());
      return false;
    }
    if (level_given && (level.is_null() || own != level)) return false;
    if (lt_given && SUM_PLevel::compare(own, lt, levels) != -1) return false;
    if (gt_given && SUM_PLevel::compare(own, gt, levels) != 1) return false;
    return true;
  }

  // The kind a baseline of the repository shows as: the scheme the
  // repository's level gives, asked once per repository of the listing (the
  // command's cache scope keeps the level for its whole run anyway).
  vob_vob_h_t_struct* kind_vob = nullptr;
  vob_mtype_t kind_of_vob = 0;
  vob_mtype_t kind_in(const SUM_Vob& vob) {
    if (!kind_vob || vob.handle() != kind_vob) {
      kind_of_vob = vob.supports_fc_objs() ? CMD_MT_BASELINE : CMD_MT_CHECKPOINT;
      kind_vob = vob.handle();
    }
    return kind_of_vob;
  }

  // known: the baseline's name when a read of many has given it.
  int print(const SUM_Baseline& bl, const char* known = nullptr) {
    char name[256] = "";
    if (known)
      std::strcpy(name, known);
    else if (bl.name(name))
      return kFailed;
    vob_vob_h_t_struct* h = bl.vob().handle();
    vob_mtype_t kind = kind_in(bl.vob());
    int form = a->format.form;
    if (form == CMD_FORMAT_SHORT) {
      if (print_short_line(h, bl.dbid(), kind, name)) return kFailed;
      if (a->member_of) member_of(bl);
      return 0;
    }
    std::unique_ptr<stg_area_t_struct, void (*)(stg_area_t)> area(stg_create_area(1000),
                                                                  stg_free_area);
    if (!area) return kFailed;
    vob_event_t stored{};
    if (vob_obj_find_event(h, bl.dbid(), VOB_EVKIND_CREATE, area.get(), &stored)) return kFailed;
    cmd_event_rec_t ev{};
    cmd_event_from_stored(&stored, area.get(), &ev);
    const char* fmt = form == CMD_FORMAT_FMT ? a->format.fmt : "%d  %n  %u  %[28]St\"%[title]p\"\n";
    int pform = form == CMD_FORMAT_LONG ? 3 : CMD_FORMAT_FMT;
    int level = form == CMD_FORMAT_DEFAULT ? 3 : 1;
    if (cmd_utl_print_event(h, bl.dbid(), kind, level, name, 1, nullptr, 0, &ev, pform, fmt, 0,
                            nullptr))
      return kFailed;
    if (form == CMD_FORMAT_FMT) return 0;
    if (form == CMD_FORMAT_LONG) {
      if (a->member_of) member_of(bl);
      return cmd_print_obj_info(name, name, h, bl.dbid(), 0, kind, 2, area.get()) ? kFailed : 0;
    }
    SUM_Stream stream;
    int st = bl.stream(stream);
    if (st == 0) {
      SUM_String sel;
      if (stream.selector(1, sel)) return kFailed;
      output(MSG_STREAM_LINE, sel);
    } else if (st != kNotFound) {
      return kFailed;
    }
    SUM_Component comp;
    SUM_String csel;
    if (bl.component(comp) || comp.selector(1, csel)) return kFailed;
    output(MSG_COMPONENT_LINE, csel);
    if (a->member_of) member_of(bl);
    return 0;
  }

  void member_of(const SUM_Baseline& bl) {
    output(MSG_MEMBER_OF);
    bl.reverse_dependency_print(a->recurse, 2);
  }

  // The baselines of one timeline, in its order; with walk, after each
  // baseline the timelines based on it, depth first.
  int list_timeline(const SUM_Timeline& tl, bool walk) {
    if (a->tree) return sumcmd_list_timeline_recurse(tl, a->obsolete, 0) ? kFailed : 0;
    // The timeline's records are walked as read: a listing of many
    // baselines keeps no entry object of each.
    SUM_StgArea area;
    const vob_timeline_t* recs = nullptr;
    int count = 0;
    if (tl.records(area, recs, count)) {
      error(MSG_LIST_COMPONENT, tl.any_name());
      return kFailed;
    }
    Names names(tl, recs, count);
    for (int i = 0; i < count; i++) {
      if (recs[i].kind != VOB_TL_BASELINE) continue;
      // A baseline entry without its baseline is the timeline's fault.
      if (!recs[i].dbid) {
        error(MSG_LIST_COMPONENT, tl.any_name());
        return kFailed;
      }
      SUM_Baseline bl(tl.vob(), recs[i].dbid);
      if (passes(bl)) {
        int obsolete = 0;
        if (!a->obsolete) {
          if (int st = bl.is_obsolete(obsolete)) return st;
        }
        if (!obsolete && print(bl, names.of(bl))) return kFailed;
      }
      if (!walk) continue;
      SUM_TimelineList based;
      int unavailable = 0;
      if (int st = bl.timelines_based_on_this(based, unavailable)) return st;
      if (unavailable) error(MSG_SOME_UNAVAILABLE);
      for (unsigned j = 0; j < based.length(); j++) list_timeline(based[j], true);
    }
    return 0;
  }
};

}  // namespace

extern "C" {

const imsg_catalog_t* _sumcmd_baseline_sumcmd_msg_table_adr(void) {
  return &kCatalog;
}

int sumcmd_chbl(sumcmd_chbl_args_t* a) {
  if (!a || a->baselines.count <= 0) return kFailed;
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_chbl), &c))
    return kFailed;
  SUM_CacheControl cache;
  SUM_BaselineList bls;
  for (int i = 0; i < a->baselines.count; i++) {
    const char* sel = a->baselines.vec[i];
    SUM_Baseline bl;
    int st = resolve_as(sel, VOB_OBJSEL_BASELINE, bl);
    if (st) {
      if (st == kNotFound) error(MSG_NO_BASELINE, sel);
      error(MSG_CANNOT_CHANGE, sel);
      return kFailed;
    }
    bls.append(bl);
  }
  if (a->level && *a->level) {
    SUM_PLevel level;
    SUM_Vob level_vob;
    for (unsigned i = 0; i < bls.length(); i++) {
      // The level is looked up once per project repository.
      if (i == 0 || bls[i].vob() != level_vob) {
        level_vob = bls[i].vob();
        if (SUM_PLevel::construct_from_string(a->level, level_vob, 1, level)) return kFailed;
      }
      char name[256] = "";
      bls[i].name(name);
      const char* comment = nullptr;
      if (comment_of(c, name, &comment)) return kFailed;
      if (bls[i].set_plevel(level, comment, 1)) {
        error(MSG_CANNOT_CHANGE, a->baselines.vec[i]);
        return kFailed;
      }
      output(MSG_CHANGED, a->baselines.vec[i]);
    }
  }
  if (a->label_mode == 1 || a->label_mode == 2) {
    const char* comment = nullptr;
    if (c.mode == CMD_COMMENT_QEACH) c.mode = CMD_COMMENT_QUERY;
    if (!(a->level && *a->level) && cmd__comment_for(&c, nullptr, &comment)) return kFailed;
    int incomplete = 0;
    int st = SUM_Baseline::upgrade_baselines(bls, a->label_mode == 2, !a->nrecurse, 0, nullptr,
                                             comment, LabelBaselinesCb(sumcmd_bl_label_cb, nullptr),
                                             incomplete, 1);
    if (st) {
      error(MSG_LABEL_ERROR);
      return st;
    }
    if (incomplete) {
      error(MSG_SOME_UNLABELED);
      return kFailed;
    }
  }
  return 0;
}

int sumcmd_rmbl(sumcmd_rmbl_args_t* a) {
  SUM_CacheControl cache;
  if (!a || a->baselines.count <= 0) return kFailed;
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_rmbl), &c))
    return kFailed;
  bool failed = false;
  for (int i = 0; i < a->baselines.count; i++) {
    const char* sel = a->baselines.vec[i];
    SUM_Baseline bl;
    std::string name;
    int st = resolve_as(sel, VOB_OBJSEL_BASELINE, bl, &name);
    if (st) {
      if (st == kNotFound) error(MSG_NO_BASELINE, sel);
      error(MSG_CANNOT_REMOVE, sel);
      failed = true;
      continue;
    }
    const char* comment = nullptr;
    if (comment_of(c, name.c_str(), &comment)) return kFailed;
    if (!a->force) {
      char question[1200];
      imsg_sprintf(question, sizeof question, &kCatalog, MSG_REMOVE_QUESTION, sel);
      if (imsg_prompt_yes_no(0, question, IMSG_ANSWER_YES | IMSG_ANSWER_NO, IMSG_ANSWER_NO) ==
          IMSG_ANSWER_NO)
        continue;
    }
    if (bl.destroy(a->ignore, 0, nullptr, comment)) {
      error(MSG_CANNOT_REMOVE, sel);
      failed = true;
      continue;
    }
    output(MSG_REMOVED, sel);
  }
  return failed ? kFailed : 0;
}

int sumcmd_lsbl(sumcmd_lsbl_args_t* a) {
  if (!a) return kFailed;
  SUM_CacheControl cache;
  cmd__listing_hold hold;
  Lister l(a);
  SUM_Component comp;
  SUM_Stream stream;
  if (a->component) {
    int st = resolve_as(a->component, VOB_OBJSEL_COMPONENT, comp);
    if (st) {
      if (st == kNotFound) error(MSG_NO_COMPONENT, a->component);
      error(MSG_CANNOT_LIST);
      return kFailed;
    }
  }
  if (a->stream) {
    int st = resolve_as(a->stream, VOB_OBJSEL_STREAM, stream);
    if (st) {
      if (st == kNotFound) error(MSG_NO_STREAM, a->stream);
      error(MSG_CANNOT_LIST);
      return kFailed;
    }
  } else if (a->cview && a->baselines.count <= 0 && !a->component) {
    // The stream of the view the working directory lies in.
    SUM_View view;
    if (SUM_View::current_view(view) != 0) {
      imsg_print(IMSG_ERROR, _sumcmd_utl_sumcmd_msg_table_adr(), 9);
      return kFailed;
    }
    if (int st = view.stream(stream)) return st;
  }
  if (!comp.is_null() && stream.is_null()) {
    SUM_Timeline main;
    if (comp.main_timeline(main)) {
      error(MSG_LIST_COMPONENT, comp.any_name());
      return kFailed;
    }
    if (l.prepare(comp.vob()) || l.list_timeline(main, true)) return kFailed;
    return 0;
  }
  if (!stream.is_null() && comp.is_null()) {
    SUM_TimelineList tls;
    if (int st = stream.component_timelines(tls)) return st;
    if (tls.length() && l.prepare(tls[0].vob())) return kFailed;
    for (unsigned i = 0; i < tls.length(); i++)
      if (int st = l.list_timeline(tls[i], false)) return st;
    return 0;
  }
  if (!stream.is_null()) {
    SUM_Timeline tl;
    int st = stream.component_timeline(comp, tl);
    if (st == kNotFound) return 0;
    if (st) return st;
    return l.prepare(tl.vob()) || l.list_timeline(tl, false) ? kFailed : 0;
  }
  bool failed = false;
  for (int i = 0; i < a->baselines.count; i++) {
    const char* sel = a->baselines.vec[i];
    SUM_Baseline bl;
    int st = resolve_as(sel, VOB_OBJSEL_BASELINE, bl);
    if (st) {
      if (st == kNotFound) error(MSG_NO_BASELINE, sel);
      error(MSG_CANNOT_LIST);
      failed = true;
      continue;
    }
    if (a->tree)
      sumcmd_list_baseline_recurse(bl, a->obsolete, 0, 1);
    else
      l.print(bl);
  }
  return failed ? kFailed : 0;
}

}  // extern "C"
