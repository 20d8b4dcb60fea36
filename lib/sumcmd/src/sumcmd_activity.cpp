// sumcmd_activity.cpp - the activity commands mkactivity and rmactivity:
// activities made in a named stream and removed again, one operand's
// failure reported and the next one taken.
#include <cstring>
#include <string>

#include "cmd/sumcmd_args.h"
#include "cmd_comment_int.h"
#include "ks/imsg.h"
#include "sum/sum_activity.h"
#include "sum/sum_stream.h"
#include "sumcmd/sumcmd_utl.h"
#include "tbs/log.h"
#include "vob/vob.h"

namespace {

constexpr int kCount = 42;
struct Catalog {
  const char* texts[kCount] = {};
  uint16_t numbers[kCount] = {};
  imsg_catalog_t cat;
  Catalog() {
    static const struct {
      int index;
      uint16_t number;
      const char* text;
    } rows[] = {
        {0, 1, "Unable to find parent stream \"%s\".\n"},
        {1, 2, "Unable to create activity.\n"},
        {2, 3, "Unable to create activity \"%s\".\n"},
        {3, 4, "Created activity \"%s\".\n"},
        {4, 5, "Stream selector or view context is required to create a new activity.\n"},
        {6, 7, "Unable to find activity \"%s\".\n"},
        {14, 15,
         "The \"mkactivity\" command can not be used in a stream which is\ncontained in a "
         "Ostrova-enabled project. To create an activity in this\nstream, use the \"setactivity\" "
         "command in one of the stream's views.\n"},
        {18, 19, "Unable to remove activity \"%s\".\n"},
        {19, 20, "Remove activity \"%s\"? "},
        {20, 21, "Removed activity \"%s\".\n"},
    };
    for (int i = 0; i < kCount; i++) {
      texts[i] = "";
      numbers[i] = static_cast<uint16_t>(i + 2);
    }
    for (const auto& r : rows) {
      texts[r.index] = r.text;
      numbers[r.index] = r.number;
    }
    cat = {"sumcmd_lib", "sumcmd/activity", 2, kCount, texts, numbers};
  }
};
const imsg_catalog_t* catalog() {
  static const Catalog c;
  return &c.cat;
}

enum {
  MSG_NO_STREAM = 0,
  MSG_CANNOT_CREATE = 1,
  MSG_CANNOT_CREATE_NAMED = 2,
  MSG_CREATED = 3,
  MSG_NEED_STREAM = 4,
  MSG_NO_ACTIVITY = 6,
  MSG_BOUND = 14,
  MSG_CANNOT_REMOVE = 18,
  MSG_REMOVE_QUESTION = 19,
  MSG_REMOVED = 20,
};
constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;
constexpr int kActivityKind = 18;
constexpr int kStreamKind = 36;

void error(int index, const char* a = nullptr) {
  imsg_print(IMSG_ERROR, catalog(), index, a);
}
void output(int index, const char* a) {
  imsg_print(IMSG_OUTPUT, catalog(), index, a);
}

int comment_of(cmd__comment& c, const char* name, const char** comment) {
  char prompt[1100];
  imsg_sprintf(prompt, sizeof prompt, _tbs_tbs_msg_table_adr(), TBS_MSG_COMMENT_EACH, name);
  return cmd__comment_for(&c, prompt, comment) ? kFailed : 0;
}

int find_stream(const char* selector, vob_vob_h_t_struct* vob, SUM_Stream& out) {
  vob_vob_h_t_struct* h = nullptr;
  uint32_t id = 0;
  char buf[1024] = "";
  int st = sumcmd_resolve_obj(selector, kStreamKind, vob, &h, &id, sizeof buf, buf);
  if (st) return st;
  out = SUM_Stream::convert(SUM_VobObject(SUM_Vob(h), id));
  return out.is_null() ? kNotFound : 0;
}

}  // namespace

extern "C" {

const imsg_catalog_t* _sumcmd_activity_sumcmd_msg_table_adr(void) {
  return catalog();
}

int sumcmd_mkactivity(sumcmd_mkactivity_args_t* a) {
  if (!a) return kFailed;
  // No view knows its stream yet: the stream is named with -in.
  if (!a->stream) {
    error(MSG_NEED_STREAM);
    return kFailed;
  }
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_mkactivity), &c))
    return kFailed;
  if (a->activities.count <= 0) {
    error(MSG_CANNOT_CREATE);
    return kFailed;
  }
  bool failed = false;
  for (int i = 0; i < a->activities.count; i++) {
    const char* sel = a->activities.vec[i];
    char n[1024], repo[1024];
    vob_objsel_kind_t k = 0;
    vob_vob_h_t_struct* h = nullptr;
    if (vob_utl_parse_objsel(sel, 0, &k, n, sizeof n, repo, sizeof repo) != 0 || !*n ||
        (k != VOB_OBJSEL_NONE && k != kActivityKind) ||
        (*repo && (vob_resolve_vob(repo, 0, &h) != 0 || !h))) {
      error(MSG_CANNOT_CREATE_NAMED, sel);
      return kFailed;
    }
    SUM_Stream stream;
    int st = find_stream(a->stream, h, stream);
    if (st) {
      if (st == kNotFound) error(MSG_NO_STREAM, a->stream);
      error(MSG_CANNOT_CREATE_NAMED, sel);
      failed = true;
      continue;
    }
    const char* comment = nullptr;
    if (comment_of(c, n, &comment)) return kFailed;
    int bound = 0;
    if (stream.is_ov_enabled(bound)) {
      error(MSG_CANNOT_CREATE);
      return kFailed;
    }
    if (bound) {
      error(MSG_BOUND);
      return kFailed;
    }
    SUM_Activity made;
    st = stream.vob().supports_fc_objs()
             ? SUM_Activity::wkf_create(n, a->headline, stream, 0, nullptr, comment, made)
             : SUM_Activity::create(n, a->headline, stream, 0, nullptr, comment, made);
    if (st) {
      error(MSG_CANNOT_CREATE);
      failed = true;
      continue;
    }
    output(MSG_CREATED, n);
  }
  return failed ? kFailed : 0;
}

int sumcmd_rmactivity(sumcmd_rmactivity_args_t* a) {
  if (!a || a->activities.count <= 0) return kFailed;
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_rmactivity), &c))
    return kFailed;
  bool failed = false;
  for (int i = 0; i < a->activities.count; i++) {
    const char* sel = a->activities.vec[i];
    vob_vob_h_t_struct* h = nullptr;
    uint32_t id = 0;
    char buf[1024] = "";
    SUM_Activity act;
    int st = sumcmd_resolve_obj(sel, kActivityKind, nullptr, &h, &id, sizeof buf, buf);
    if (st == 0) act = SUM_Activity::convert(SUM_VobObject(SUM_Vob(h), id));
    if (act.is_null()) {
      error(MSG_NO_ACTIVITY, sel);
      error(MSG_CANNOT_REMOVE, sel);
      failed = true;
      continue;
    }
    const char* comment = nullptr;
    if (comment_of(c, buf, &comment)) return kFailed;
    if (!a->force) {
      char question[1100];
      imsg_sprintf(question, sizeof question, catalog(), MSG_REMOVE_QUESTION, sel);
      if (imsg_prompt_yes_no(0, question, IMSG_ANSWER_YES | IMSG_ANSWER_NO, IMSG_ANSWER_NO) ==
          IMSG_ANSWER_NO)
        continue;
    }
    if (act.destroy(nullptr, comment, SUM_NamedObject::OV_DEFAULT)) {
      error(MSG_CANNOT_REMOVE, sel);
      failed = true;
      continue;
    }
    output(MSG_REMOVED, sel);
  }
  return failed ? kFailed : 0;
}

}  // extern "C"
