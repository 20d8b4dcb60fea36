// db/db_settings.h - the engine's process-wide settings from db.conf, read
// by the public layer and used by the storage layers.
//
// The public layer's settings reader owns these variables (db5_conf.cpp);
// they hold the defaults of a host with no db.conf until it has been read.
#pragma once

#include <cstdint>

// Ten 32-bit words in db.conf's order.
typedef struct db_stats_state {
  int32_t collect;        // -collect: statistics collection on
  int32_t interval;       // -collect N: report interval in seconds
  int32_t cache;          // -cache: page-cache statistics on
  int32_t retain;         // -retain: keep records of closed handles
  int32_t locks;          // -locks_held / -locks_wait: lock reports on
  int32_t rpc_time;       // -rpc_time: request-time report on
  int32_t locks_held;     // lock-held threshold, seconds (86400)
  int32_t locks_wait;     // lock-wait threshold, seconds (86400)
  int32_t rpc_threshold;  // request-time threshold, milliseconds (1000)
  int32_t journal_limit;  // -journal_file_limit, bytes; 0 the kernel's default
} db_stats_state_t;

extern db_stats_state_t db_stats_state;
extern int32_t db_transaction_timeout;   // seconds (240)
extern int32_t db_deadman_timeout;       // seconds (60)
extern int32_t db_taf_sleep;             // milliseconds (10)
extern int32_t db_taf_retries;           // tries (50)
extern int32_t suppress_str_file_dsync;  // strings file synced at commit (0)
// The client's description of the transaction in progress (empty: none).
extern char db_debug_string[1024];
