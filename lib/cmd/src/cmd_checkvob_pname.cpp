// cmd_checkvob_pname.cpp - the two checkvob checks that run a session of
// the repository library's checking engine: named elements and derived
// objects (mode 0) and storage pools (mode 1), with the dialogue that
// agrees how much missing version data a forced pool fix may give up.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "cmd/cmd_admin_args.h"
#include "cmd/cmd_utl.h"
#include "cmd_checkvob_int.h"
#include "cmd_utl_int.h"
#include "ks/date_fmt.h"
#include "ks/imsg.h"
#include "ks/strutl.h"
#include "tbs/log.h"
#include "tbs/vpath.h"
#include "vob/vob_check.h"

namespace {

enum {
  MSG_NO_VIEW_INFO = 271,
  MSG_LOG_EXISTS = 1324,
  MSG_NO_FS_NAMES = 1325,
  MSG_LOG_IS = 1326,
  MSG_ELEM_LINE = 1327,
  MSG_NEW_DEBRIS = 1328,
  MSG_UNSUPPORTED = 1329,
  MSG_DO_FIX_NOTE = 1330,
  MSG_Q_FORCE = 1331,
  MSG_KINDS_LEFT = 1332,
  MSG_Q_MISSING = 1333,
  MSG_NEED_LIMIT = 1334,
  MSG_DATE_PROMPT = 1335,
  MSG_EOF = 1336,
  MSG_READ_ERROR = 1337,
  MSG_ALLOWING = 1338,
  MSG_Q_OLD_DATE = 1339,
  MSG_LIMIT_WARNING = 1340,
};

constexpr int kFailed = 1001;
constexpr int64_t kWeek = 604800;
constexpr int kAnswerMax = 1023;

// The pool table, in the order the kinds are processed.
struct pool_row {
  int bit;   // record bit of pool_parts
  int kind;  // the engine's pool kind
};
constexpr pool_row kPools[] = {{1, 1}, {2, 3}, {4, 2}};

const imsg_catalog_t* tbs() {
  return _tbs_tbs_msg_table_adr();
}

bool no_log(const char* log) {
  return log && strcmp(log, "NUL") == 0;
}

bool ask(int index, const char* arg = nullptr) {
  char q[2048];
  imsg_snprintf(q, sizeof q, cmd__cat(), index, arg);
  vob_ob_end_reads();
  return imsg_prompt_yes_no(0, q, IMSG_ANSWER_YES | IMSG_ANSWER_NO, IMSG_ANSWER_NO) ==
         IMSG_ANSWER_YES;
}

// The engine's check word: data, protections and debris as they are, the
// record's bit 0x10 as 8.
int check_word(int checks) {
  return (checks & 7) | ((checks & 0x10) ? 8 : 0);
}

// Steps 2 and 3 of both checks: the log, and the view tag (into tag).
int common_start(cmd_checkvob_args_t* a, char* tag, size_t size) {
  if (a->log && !no_log(a->log) && access(a->log, F_OK) == 0) {
    cmd__msgk(IMSG_ERROR, MSG_LOG_EXISTS, a->log);
    return kFailed;
  }
  tag[0] = '\0';
  if (a->view && *a->view) {
    if (strlen(a->view) > 255) {
      CMD_INT_ERROR("cmd_checkvob", __FILE__);
      return kFailed;
    }
    strutl_cpy_buf(tag, size, a->view);
  } else {
    int st = cmd_utl_get_view_tag(nullptr, 1, size, tag);
    if (st != 0) {
      cmd__msgk(IMSG_WARNING, MSG_NO_VIEW_INFO, tbs_strerror(st));
      tag[0] = '\0';
    }
  }
  if (!tag[0]) cmd__msgk(IMSG_WARNING, MSG_NO_FS_NAMES);
  return 0;
}

std::string when(int64_t t) {
  char buf[128] = "";
  date_fmt_long_date_time(t, sizeof buf, buf);
  return buf;
}

// The missing-data dialogue: 0 with *limit agreed (VOB_CK_NEVER when the
// user keeps the default), 1001 when the answer could not be read.
int missing_data_limit(int64_t* limit) {
  *limit = VOB_CK_NEVER;
  if (!ask(MSG_Q_MISSING)) return 0;
  imsg_print(IMSG_OUTPUT, nullptr, -1, "\n");
  cmd__msg(MSG_NEED_LIMIT);
  for (;;) {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "\n");
    cmd__msgk(IMSG_FRAGMENT, MSG_DATE_PROMPT);
    vob_ob_end_reads();
    fflush(stdout);
    char line[kAnswerMax + 2];
    errno = 0;
    if (!fgets(line, sizeof line, stdin)) {
      if (ferror(stdin))
        cmd__msgk(IMSG_ERROR, MSG_READ_ERROR, imsg_strerror(errno));
      else
        cmd__msgk(IMSG_ERROR, MSG_EOF);
      return kFailed;
    }
    // A longer line is read on as the next answer, never cut silently.
    std::string answer = line;
    while (!answer.empty() && isspace(static_cast<unsigned char>(answer.back()))) answer.pop_back();
    size_t lead = 0;
    while (lead < answer.size() && isspace(static_cast<unsigned char>(answer[lead]))) lead++;
    answer.erase(0, lead);
    int64_t t = 0;
    const cmd__ckv_date kind = cmd__checkvob_date_answer(answer.c_str(), time(nullptr), &t);
    if (kind == cmd__ckv_date::invalid) {
      if (answer.empty()) {
        CMD_INT_ERROR("date_str_to_time", __FILE__);
        return kFailed;
      }
      imsg_print_shared(IMSG_ERROR, "cmd", tbs(), TBS_MSG_BAD_DATE, answer.c_str());
      continue;
    }
    imsg_print(IMSG_OUTPUT, nullptr, -1, "\n");
    cmd__msg(MSG_ALLOWING, when(t).c_str());
    if (kind == cmd__ckv_date::recent || ask(MSG_Q_OLD_DATE)) {
      *limit = t;
      break;
    }
  }
  imsg_print(IMSG_OUTPUT, nullptr, -1, "\n");
  cmd__msgk(IMSG_WARNING, MSG_LIMIT_WARNING);
  return 0;
}

}  // namespace

cmd__ckv_date cmd__checkvob_date_answer(const char* answer, int64_t now, int64_t* limit) {
  *limit = 0;
  if (!answer) return cmd__ckv_date::invalid;
  int64_t t = 0;
  if (date_str_to_time(*answer ? answer : "yesterday", &t) != 0) return cmd__ckv_date::invalid;
  *limit = t;
  if (!*answer) return cmd__ckv_date::recent;
  // Not older than a week is taken at once; anything else, a date in the
  // future included, is asked about again.
  return t >= now - kWeek && t <= now ? cmd__ckv_date::recent : cmd__ckv_date::old;
}

extern "C" {

int cmd_checkvob_pname_check_args(cmd_checkvob_args_t* a) {
  if (a->mode == CMD_CHECKVOB_PNAMES) {
    // Cleartext belongs to the pools: elements keep none of their own.
    if (a->cleartext) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs(), TBS_MSG_BAD_COMBINATION);
      return 1072;
    }
    if (a->pnames.count > 0) return 0;
    imsg_print_shared(IMSG_ERROR, "cmd", tbs(), TBS_MSG_MISSING_OPERAND);
    return 1072;
  }
  if (a->lock || a->cleartext || a->pnames.count > 0) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs(), TBS_MSG_BAD_COMBINATION);
    return 1072;
  }
  return 0;
}

int cmd_checkvob_pool_check_args(cmd_checkvob_args_t* a) {
  if (a->mode == CMD_CHECKVOB_POOL) {
    if (a->pool_pname && *a->pool_pname) return 0;
    imsg_print_shared(IMSG_ERROR, "cmd", tbs(), TBS_MSG_MISSING_OPERAND);
    return 1072;
  }
  if (a->lock_pool || a->pool_parts || a->pool_pname) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs(), TBS_MSG_BAD_COMBINATION);
    return 1072;
  }
  return 0;
}

int cmd_checkvob_pname(cmd_checkvob_args_t* a) {
  if (cmd_checkvob_pname_check_args(a) != 0) return kFailed;
  char tag[256];
  if (common_start(a, tag, sizeof tag) != 0) return kFailed;
  cmd__msg(MSG_LOG_IS, a->log);
  const int checks = check_word(a->checks);
  bool failed = false, first = true;
  for (int i = 0; i < a->pnames.count; i++) {
    const char* name = a->pnames.vec[i];
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t dbid = 0, elem = 0;
    vob_mtype_t kind = 0;
    int st = cmd_resolve_general(name, a->oselect ? 1 : 0, 0, 0, &vob, &dbid, &elem, &kind, 0,
                                 nullptr, 0, nullptr);
    if (st != 0) {
      imsg_print(IMSG_ERROR, cmd__cat(), 234, name);
      failed = true;
      continue;
    }
    // A plain pathname names the element whose version the view selects;
    // a version-extended one names the version.
    if (vob_utl_mtype_is_version(kind) && !a->oselect && !strstr(name, TBS_VER_EXT_MARK)) {
      dbid = elem;
      vob_obj_get_mtype(vob, elem, &kind);
    }
    if (vob_utl_mtype_is_elem(kind) && elem == dbid) {
      if (a->setup) {
        char line[2048];
        imsg_snprintf(line, sizeof line, cmd__cat(), MSG_ELEM_LINE, name);
        cmd__msg(MSG_ELEM_LINE, name);
        st = vob_ck_elem_setup(vob, tag, elem, a->fix, a->force, a->ignore, a->log, first, line);
        // A set-up that fails ends the run; what it leaves undone is a
        // failure of the whole check, never a success.
        if (st != 0) {
          failed = true;
          break;
        }
      } else {
        int32_t debris = 0;
        st = vob_ck_elem_session(vob, tag, elem, checks, a->lock, a->fix, a->force, VOB_CK_NEVER,
                                 a->ignore, a->log, first, &debris);
        if (st != 0)
          failed = true;
        else if (debris > 0)
          cmd__msg(MSG_NEW_DEBRIS, (int)debris);
      }
      first = false;
    } else if (vob_utl_mtype_is_do(kind)) {
      st = vob_ck_do_session(vob, tag, dbid, checks, a->fix, a->force, a->log, first);
      if (st != 0) failed = true;
      first = false;
    } else {
      const char* text = "";
      cmd_event_get_kind_str(vob, dbid, kind, &text);
      cmd__msgk(IMSG_ERROR, MSG_UNSUPPORTED, name, text ? text : "");
      failed = true;
    }
  }
  return failed ? kFailed : 0;
}

int cmd_checkvob_pool(cmd_checkvob_args_t* a) {
  int st = cmd_checkvob_pool_check_args(a);
  if (st != 0) return st;
  char tag[256];
  if (common_start(a, tag, sizeof tag) != 0) return kFailed;
  vob_vob_h_t_struct* vob = nullptr;
  if ((st = vob_resolve_vob_stg_or_pn(a->pool_pname, &vob)) != 0) {
    imsg_print(IMSG_ERROR, cmd__cat(), 234, a->pool_pname);
    return st;
  }
  const int parts = a->pool_parts ? a->pool_parts : 7;
  const char* data_logs = getenv(
      "TOLVANE_"
      "CHECKVOB_DATA_LOGS");
  const int data_log = data_logs && *data_logs;
  cmd__msg(MSG_LOG_IS, a->log);
  const int checks = check_word(a->checks);
  int64_t source_limit = VOB_CK_NEVER;
  if (!a->setup && a->fix && a->force && parts != 2 && (checks == 0 || (checks & 1))) {
    if ((parts & 1) && missing_data_limit(&source_limit) != 0) return kFailed;
    if (parts & 4) cmd__msg(MSG_DO_FIX_NOTE);
    if (!ask(MSG_Q_FORCE)) return 0;
  }
  bool first = true;
  for (size_t i = 0; i < sizeof kPools / sizeof kPools[0]; i++) {
    if (!(parts & kPools[i].bit)) continue;
    const int kind = kPools[i].kind;
    if (a->setup) {
      st =
          vob_ck_pool_setup(vob, tag, a->log, first, a->fix, a->force, a->ignore, kind, a->trssize);
    } else {
      const int64_t limit = kind == 1 ? source_limit : kind == 2 ? 0 : VOB_CK_NEVER;
      vob_ck_stats_t stats{};
      st = vob_ck_pool_session(vob, tag, a->log, first, a->fix, a->force, limit, a->ignore,
                               a->lock_pool, kind, 0, 0, a->trssize, checks, data_log, -1, &stats);
    }
    first = false;
    if (st != 0) {
      bool left = false;
      for (size_t k = i + 1; k < sizeof kPools / sizeof kPools[0]; k++)
        left = left || (parts & kPools[k].bit);
      if (left) cmd__msgk(IMSG_ERROR, MSG_KINDS_LEFT);
      return st;
    }
  }
  return 0;
}

}  // extern "C"
