// sumcmd_tree.cpp - the history tree of a component as lscomp -tree and
// lsbl -tree print it: each stream's timeline, its baselines one level
// deeper, and below each baseline the timelines of the streams based on it.
#include <string>

#include "cmd/cmd_args.h"
#include "cmd/cmd_utl.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "sum/sum_baseline.h"
#include "sum/sum_stream.h"
#include "sum/sum_timeline.h"
#include "sumcmd/sumcmd_baseline.h"
#include "sumcmd/sumcmd_utl.h"
#include "vob/vob.h"

namespace {

constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;
constexpr const char* kLine = "%[  ]i%[name]p%[32]Tt%-10.10m";

enum {
  UTL_CANNOT_LIST = 1,
  UTL_SOME_UNAVAILABLE = 4,
  UTL_INITIAL = 5,
  UTL_IMPORT = 6,
  UTL_CANNOT_PRINT = 7
};

void utl_error(int index, const char* arg = nullptr) {
  imsg_print(IMSG_ERROR, _sumcmd_utl_sumcmd_msg_table_adr(), index, arg);
}

int print_line(const SUM_VobObject& obj, vob_mtype_t kind, const char* name, int depth,
               const std::string& fmt) {
  cmd_event_rec_t ev{};
  vob_event_t stored{};
  stg_area_t area = stg_create_area(256);
  if (area &&
      vob_obj_find_event(obj.vob().handle(), obj.dbid(), VOB_EVKIND_CREATE, area, &stored) == 0)
    cmd_event_from_stored(&stored, area, &ev);
  int st = cmd_utl_print_event(obj.vob().handle(), obj.dbid(), kind, 0, name, 1, nullptr, depth,
                               &ev, CMD_FORMAT_FMT, fmt.c_str(), 0, nullptr);
  stg_free_area(area);
  if (st) utl_error(UTL_CANNOT_PRINT, name);
  return 0;
}

}  // namespace

int sumcmd_list_timeline_recurse(const SUM_Timeline& tl, int include_obsolete, int depth) {
  int obsolete = 0;
  if (!include_obsolete) {
    if (int st = tl.is_obsolete(obsolete)) return st;
  }
  int entry_depth = depth;
  if (!obsolete) {
    SUM_Stream stream;
    int st = tl.stream(stream);
    if (st && st != kNotFound) {
      utl_error(UTL_CANNOT_LIST);
      return kFailed;
    }
    if (st == 0) {
      char name[256] = "";
      if (stream.name(name)) {
        utl_error(UTL_CANNOT_LIST);
        return kFailed;
      }
      vob_mtype_t kind = stream.vob().supports_fc_objs() ? CMD_MT_STREAM : CMD_MT_CG_ACTIVITY;
      print_line(stream, kind, name, depth, std::string(kLine) + " \n");
      entry_depth = depth + 1;
    }
  }
  SUM_TimelineEntryList entries;
  if (tl.entries(entries)) {
    utl_error(UTL_CANNOT_LIST);
    return kFailed;
  }
  for (unsigned i = 0; i < entries.length(); i++) {
    if (entries[i].kind() != SUM_TimelineEntry::BASELINE) continue;
    SUM_Baseline bl;
    if (entries[i].baseline(bl)) {
      utl_error(UTL_CANNOT_LIST);
      return kFailed;
    }
    sumcmd_list_baseline_recurse(bl, include_obsolete, entry_depth, 0);
  }
  return 0;
}

int sumcmd_list_baseline_recurse(const SUM_Baseline& bl, int include_obsolete, int depth,
                                 int skip_obsolete_check) {
  int obsolete = 0;
  if (!skip_obsolete_check && !include_obsolete) {
    if (int st = bl.is_obsolete(obsolete)) return st;
  }
  if (!obsolete) {
    char name[256] = "";
    if (bl.name(name)) return kFailed;
    int initial = 0, import = 0;
    if (int st = bl.is_initial(initial)) return st;
    if (!initial) {
      if (int st = bl.is_import(import)) return st;
    }
    std::string fmt = kLine;
    if (initial || import) {
      fmt += imsg_get_text(_sumcmd_utl_sumcmd_msg_table_adr(), initial ? UTL_INITIAL : UTL_IMPORT);
    } else {
      fmt += " \n";
    }
    vob_mtype_t kind = bl.vob().supports_fc_objs() ? CMD_MT_BASELINE : CMD_MT_CHECKPOINT;
    print_line(bl, kind, name, depth, fmt);
  }
  SUM_TimelineList based;
  int unavailable = 0;
  if (int st = bl.timelines_based_on_this(based, unavailable)) return st;
  if (unavailable) utl_error(UTL_SOME_UNAVAILABLE);
  for (unsigned i = 0; i < based.length(); i++)
    sumcmd_list_timeline_recurse(based[i], include_obsolete, depth + 1);
  return 0;
}
