// cmd_checkvob_int.h - what the checkvob modules share with each other and
// with their tests and fuzz harness.
#pragma once

#include <stdint.h>

#include <string>

#include "cmd/cmd_admin_args.h"

// Catalog indexes of the checkvob texts shared between its modules.
enum {
  CMD_CKV_MSG_LOG_NAME = 1341,  // "checkvob", the stem of a made-up log name
};

// A unique session log pathname in the working directory, from the stem
// "checkvob"; "" when none could be made.
std::string cmd__checkvob_unique_log();

// What an answer to the missing-data prompt means.
enum class cmd__ckv_date {
  invalid,  // not a date: ask again
  recent,   // a date within the last seven days: taken as it is
  old,      // an older date (or one in the future): confirmed first
};
// Reads one answer (white space already stripped; empty means
// "yesterday") against the time now; *limit the time it names.
cmd__ckv_date cmd__checkvob_date_answer(const char* answer, int64_t now, int64_t* limit);
