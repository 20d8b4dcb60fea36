// cmd_check_int.h - what the modules of the checkout family share: their
// messages, the view an operation names, the keep question, the settings
// that give checkout defaults, and the activity iteration.
#pragma once

#include <stdint.h>

#include <string>

#include "cmd/cmd_args.h"
#include "cmd/cmd_elem_args.h"
#include "cmd_utl_int.h"
#include "tbs/oid.h"
#include "vob/vob.h"

// Indexes of the family's texts in the "cmd" catalog.
enum {
  CMD_CK_ABORTED = 224,
  CMD_CK_NOT_ELEM = 232,
  CMD_CK_NO_CKOUT = 258,
  CMD_CK_CHECKED_OUT = 1100,
  CMD_CK_RECORDED_MERGE = 1101,
  CMD_CK_CANT_CHECKOUT = 1102,
  CMD_CK_ALREADY = 1103,
  CMD_CK_DIR_OUT = 1104,
  CMD_CK_NO_BRANCH = 1105,
  CMD_CK_NOT_VERSION = 1106,
  CMD_CK_NMASTER_UNREPL = 1107,
  CMD_CK_NO_SRFM = 1108,
  CMD_CK_NO_VERSION = 1109,
  CMD_CK_CO_PROMPT = 1110,
  CMD_CK_ATTACHED = 1111,
  CMD_CK_NO_CANDIDATE = 1112,
  CMD_CK_OTHERS = 1113,
  CMD_CK_CAND = 1114,
  CMD_CK_CAND_ID = 1115,
  CMD_CK_CAND_BY = 1116,
  CMD_CK_CAND_ON = 1117,
  CMD_CK_CAND_NOT_CO = 1118,
  CMD_CK_CAND_MKBRANCH = 1119,
  CMD_CK_CAND_HIJACK = 1120,
  CMD_CK_CAND_UPDATE = 1121,
  CMD_CK_CAND_LATEST = 1122,
  CMD_CK_CAND_LOADED = 1123,
  CMD_CK_NOT_LATEST = 1124,
  CMD_CK_HIJACK_MERGE_Q = 1125,
  CMD_CK_HIJACK_Q = 1126,
  CMD_CK_ONLY_ONE_Q = 1127,
  CMD_CK_CHOOSE = 1128,
  CMD_CK_NOT_SELECTABLE = 1129,
  CMD_CK_MASTERED_Q = 1130,
  CMD_CK_RESERVED_Q = 1131,
  CMD_CK_CHECKED_IN = 1132,
  CMD_CK_CANT_CHECKIN = 1133,
  CMD_CK_CI_PROMPT = 1134,
  CMD_CK_ATOMIC_FAILED = 1135,
  CMD_CK_ATOMIC_ACTIVITY = 1136,
  CMD_CK_SAVE_Q = 1137,
  CMD_CK_DO_VIEW = 1138,
  CMD_CK_NO_CR = 1139,
  CMD_CK_CANT_UNCO = 1140,
  CMD_CK_ONLY_ZERO = 1141,
  CMD_CK_CANCELLED = 1142,
  CMD_CK_NO_ACTIVITY = 1143,
  CMD_CK_ACT_EMPTY = 1144,
  CMD_CK_RESERVED = 1145,
  CMD_CK_CANT_RESERVE = 1146,
  CMD_CK_UNRESERVED = 1147,
  CMD_CK_CANT_UNRESERVE = 1148,
  CMD_CK_NO_VIEW_CKOUT = 1149,
  CMD_CK_TWO_BRANCHES = 1150,
  CMD_CK_NO_TYPE = 1151,
  CMD_CK_SET_VIEW = 1152,
  CMD_CK_BAD_SLINK = 1153,
  CMD_CK_NO_NAME = 1154,
  CMD_CK_NAME_LONG = 1155
};

// The frame of one command run: its name pushed as the current command,
// its shared reads ended when it returns, and the repositories it opened
// closed cleanly when the process ends.
struct cmd__ck_frame {
  explicit cmd__ck_frame(const char* name);
  ~cmd__ck_frame();
  cmd__ck_frame(const cmd__ck_frame&) = delete;
  cmd__ck_frame& operator=(const cmd__ck_frame&) = delete;
};

// Ends the command's shared reads before it waits on the user.
void cmd__ck_before_prompt();

// While one is alive on the thread, a checkout-family command leaves its
// shared read open when it returns: the caller reads on at once (the read
// still ends when it is old, at the next change, or at a prompt).
struct cmd__ck_reads_go_on {
  cmd__ck_reads_go_on();
  ~cmd__ck_reads_go_on();
  cmd__ck_reads_go_on(const cmd__ck_reads_go_on&) = delete;
  cmd__ck_reads_go_on& operator=(const cmd__ck_reads_go_on&) = delete;

 private:
  bool outer_;
};

// Name slots are 1024 bytes; a longer operand is refused, never cut.
constexpr size_t kCkNameSlot = 1024;
// True (after the family's error) when the operand does not fit a slot.
bool cmd__ck_name_too_long(const char* name);

// The name to resolve for an operand: a relative pathname made absolute
// (the repository library resolves absolute pathnames), a selector as it
// is.  False after the family's error when it does not fit a slot.
bool cmd__ck_abs_name(const char* name, char out[1024]);

// The view of an operation, as checkouts record it.
struct cmd__ck_view {
  char tag[256] = "";
  char host[256] = "";
  char stg[1024] = "";
  tbs_uuid_t uuid{};
};

// The setting `number` of the location broker as text ("" when unset).
// 0, or the status of a setting store that cannot be read.
int cmd__ck_setting(int number, std::string* text);

// Whether a copy of the view-private file is kept: none for a missing file
// or a directory element; keep keeps; rm, or neither without `ask`, keeps
// none; otherwise the user answers "Save private copy of ...".
// shown: the name the question gives.
bool cmd__ck_keep(vob_vob_h_t_struct* vob, uint32_t elem, const char* pname, const char* shown,
                  bool keep, bool rm, bool ask);

// A yes/no question; abort_ok offers the abort answer.  Returns the
// answer bit (IMSG_ANSWER_*).
int cmd__ck_yes_no(const std::string& question, bool abort_ok);

// The answer to a checkin's -cq question, kept for the rest of the process
// once given, so an activity's checkins and the operands around them share
// the one question.
struct cmd__ck_cq_answer {
  bool given = false;
  bool has = false;  // false: the answer was no comment
  std::string text;
};
const cmd__ck_cq_answer& cmd__ck_cq();
void cmd__ck_cq_keep(const char* text);

// Kinds of the activity iteration.
enum { CMD_ACT_CHECKIN = 0, CMD_ACT_UNCHECKOUT = 1, CMD_ACT_RESERVE = 2, CMD_ACT_UNRESERVE = 3 };

// The command record the activity iteration hands on, by kind.
struct cmd__act_rec {
  int kind = 0;
  cmd_checkin_args_t ci{};
  cmd_uncheckout_args_t unco{};
  cmd_reserve_args_t res{};
  cmd_unreserve_args_t unres{};
  bool cq_asked = false;
};

// "-cact": every checkout of the working view's current activity through
// the command of rec's kind.  0 or 1001.
int cmd__ck_current_activity(cmd__act_rec* rec);

// The activity's checkouts in the view, each through the command of rec's
// kind.  0 or 1001.
int forall_act_checkouts(cmd__act_rec* rec, const char* act_name, vob_vob_h_t_struct* vob,
                         uint32_t activity, const char* view_tag, const char* view_host,
                         const char* view_stg, const tbs_uuid_t* view_uuid);

// Opens a change of vob (vob_change_begin) for checkouts made one by one
// in the view, written together: false (nothing opened) where checkouts
// must each be written alone (see co_batch::can_open).
bool cmd__ck_change_for_many(vob_vob_h_t_struct* vob, const char* view_tag);

// While one is alive on the thread, each checkout made on its own (outside
// a batch) is noted in it: the version made, which the repository names
// for the element in that view from then on (inside a change too, whose
// reads see it), so the caller need not ask for it again.
struct cmd__ck_made {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t elem = 0, ver = 0;
  std::string view_tag;
  cmd__ck_made();
  ~cmd__ck_made();
  cmd__ck_made(const cmd__ck_made&) = delete;
  cmd__ck_made& operator=(const cmd__ck_made&) = delete;

 private:
  cmd__ck_made* outer_;
};
