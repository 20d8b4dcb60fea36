// db/db_cursor.h - listing cursors (the record is in db/db_handle.h).
#pragma once

#include "db/db_handle.h"

// A new cursor with the owner word; every position word zero, no release
// routine, no nested cursor.  Allocation failure is an internal error.
db_cursor_t* db__cursor_create(db_handle_t* h, intptr_t owner);
// Closes a nested cursor first, calls the release routine when there is
// one, frees the record and nulls *cursor.  A null *cursor does nothing.
void db__cursor_close(db_handle_t* h, db_cursor_t** cursor);
