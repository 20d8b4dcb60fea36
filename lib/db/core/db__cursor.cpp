// db__cursor.cpp - the scratch record every listing keeps between calls.
// A listing creates it on its first call, hands it back to its caller
// between calls and closes it when the scan ends; the public layer keeps
// it in the handle's call-object list meanwhile.
#include "db/db_cursor.h"

#include "db/db_err.h"
#include "ks/stg.h"

#define DB__UNIT "lib/db/db__cursor"

db_cursor_t* db__cursor_create(db_handle_t* h, intptr_t owner) {
  db_inhibit_scope defer;
  db_cursor_t* c = (db_cursor_t*)stg_calloc(1, sizeof *c);
  if (!c) DB_INTERNAL(h);
  c->owner = owner;
  return c;
}

void db__cursor_close(db_handle_t* h, db_cursor_t** cursor) {
  db_inhibit_scope defer;
  if (!cursor || !*cursor) return;
  db_cursor_t* c = *cursor;
  if (c->nested) db__cursor_close(h, &c->nested);
  if (c->release) c->release(h, cursor);
  stg_free(c);
  *cursor = nullptr;
}
