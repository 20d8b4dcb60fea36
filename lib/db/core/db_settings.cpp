// db_settings.cpp - default values of the process-wide engine state that the
// public layer owns (db.conf settings, call name, call-object ids).  The
// definitions are weak: the public layer's own definitions replace them when
// it is linked into the library, and until then the storage layers run with
// the defaults.
#include "db/db_handle.h"
#include "db/db_settings.h"

#define DB_WEAK __attribute__((weak))

DB_WEAK db_stats_state_t db_stats_state = {0, 0, 0, 0, 0, 0, 86400, 86400, 1000, 0};
DB_WEAK int32_t db_transaction_timeout = 240;
DB_WEAK int32_t db_deadman_timeout = 60;
DB_WEAK int32_t db_taf_sleep = 10;
DB_WEAK int32_t db_taf_retries = 50;
DB_WEAK int32_t suppress_str_file_dsync = 0;
DB_WEAK int32_t db__next_h = 1;
DB_WEAK const char* db_this_call = "No Call";
DB_WEAK char db_debug_string[1024];
