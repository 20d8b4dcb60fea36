// dbk_epoch.h - when what a task read beside its cached pages is current.
#pragma once

#include <cstdint>

#include "dbk/dbk.h"

// A value that changes whenever the task's cached pages are dropped (another
// process changed a file, the task closed or aborted) and that no other task
// ever had: what a caller read from the database's other files beside those
// pages is current while it stays the same.
uint64_t dbk_cache_epoch(dbk_task_t* task);
