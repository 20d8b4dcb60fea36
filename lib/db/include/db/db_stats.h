// db/db_stats.h - per-handle call and lock statistics.
#pragma once

#include <cstddef>
#include <cstdint>

#include "db/db_handle.h"
#include "ks/stg.h"

// One query record per statistics record, fields back to back:
//   OFFSET  SIZE  DESCRIPTION
//   0       1024  VOB name, NUL-terminated
//   1024    1024  client name, NUL-terminated
//   2048    40    call-time accumulator (double accumulator of num_stats)
//   2088    20    processor accumulator (integer accumulator)
//   2108    480   twelve lock accumulators: waits, then holds, each for
//                 area 1 'r', 'w', 'i', area 2 'r', 'w', 'i'
#define DB_STATS_QUERY_SIZE 2588
typedef struct db_stats_query {
  uint8_t bytes[DB_STATS_QUERY_SIZE];
} db_stats_query_t;

db_stats_t* db__stats_alloc(db_handle_t* h);
void db__stats_pre_free(db_stats_t* s);
void db__stats_free(db_stats_t** s);
void db__stats_collect_test(db_stats_t* s);
void db__stats_print_cond(db_stats_t* s);
void db__stats_start_call(db_stats_t* s, const char* name);
void db__stats_end_call(db_stats_t* s, const char* name);
void db__stats_abort_call(db_stats_t* s, const char* name);
void db__stats_print(db_stats_t* s, int delta);
void db__stats_zero(db_stats_t* s);
void db__stats_request_locks(db_stats_t* s);
void db__stats_locks_granted(db_stats_t* s, db_handle_t* h, int failed, int area, char letter);
void db__stats_locks_promoted(db_stats_t* s, db_handle_t* h);
void db__stats_locks_freed(db_stats_t* s, db_handle_t* h);
void db__stats_rpc_start(void);
// Keeps length bytes of the request's data for the slow-request report and
// answers the copy, or forgets the kept data (null) when the report is off
// or nothing was given.
const void* db__stats_rpc_copy_Sover(int number, const void* data, size_t length);
void db__stats_rpc_end(void);
// One query record per statistics record in list order, allocated in the
// caller's area; 0 and a null array when there are none.  Records of closed
// handles kept for the query (-retain) are freed afterwards.
int db__stats_get_all_stats(stg_area_t area, int* count, db_stats_query_t** out);
