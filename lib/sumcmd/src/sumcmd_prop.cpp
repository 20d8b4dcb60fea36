// sumcmd_prop.cpp - the "-fmt" properties of method objects that the format
// engine hands over: the activities of a stream or a baseline, the
// contributors of an integration activity (contrib_acts, contrib_bls), an
// activity's title and stream, a stream's project.  Growing lists extend
// the engine's growable text; the others stay within its size.
#include <cstring>
#include <string>

#include "ks/imsg.h"
#include "ks/strfmt.h"
#include "ks/strutl.h"
#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_baseline_vr.h"
#include "sum/sum_stream.h"
#include "sumcmd/sumcmd.h"

namespace {

constexpr int kFailed = 1001;
// A growing list stops here: a stream with that much activity text is
// listed in part rather than exhausting memory.
constexpr size_t kGrowLimit = 4u << 20;

enum {
  PROP_ACTIVITIES = 1,
  PROP_CONTRIB_ACTS = 17,
  PROP_CONTRIB_BLS = 18,
  PROP_ACT_TITLE = 38,
  PROP_STREAM_PROJECT = 72,
  PROP_ACT_STREAM = 84,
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
  bool cut = false;
  int item(const std::string& text, const char* sep, bool grow) {
    if (cut) return 0;
    std::string piece = (first ? "" : sep) + text;
    first = false;
    if (grow) {
      if (std::strlen(*buf) + piece.size() >= kGrowLimit ||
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

}  // namespace

extern "C" int sumcmd_ls_sprint_prop(vob_vob_h_t_struct* vob, uint32_t dbid, int prop,
                                     const char* modifiers, size_t size, char** buf) {
  if (!vob || !buf || !*buf) return 0;
  SUM_VobObject obj(SUM_Vob(vob), dbid);
  Style style(modifiers);
  Out out{buf, size};
  SUM_Activity act = SUM_Activity::convert(obj);
  SUM_Stream stream = SUM_Stream::convert(obj);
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
    default:
      return 0;
  }
}
