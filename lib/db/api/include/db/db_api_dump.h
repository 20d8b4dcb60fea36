// db/db_api_dump.h - entry points of the database dump and reload.  An open
// call hands back an id from the same counter as scan cursors; its context
// lives in the handle's call-object table until the matching close (or the
// handle's close) frees it.
#pragma once

#include <cstdint>

#include "db/db_handle.h"

extern "C" {

// A dump of h's database into dump_dir (which must exist); skip_dos leaves
// out derived objects.  Each step writes a progress text (possibly empty)
// into buf; area_switch is 1 on the step after which the caller must end
// its area-1 transaction; finished is 1 once the dump is complete.
int32_t db_dump_open(db_handle_t* h, const char* dump_dir, int32_t skip_dos, int32_t* dump_id);
int32_t db_dump_more(db_handle_t* h, int32_t dump_id, int32_t size, char* buf, int32_t* area_switch,
                     int32_t* finished);
int32_t db_dump_close(db_handle_t* h, int32_t* dump_id);  // 1: no such id

// A load of dump_dir into h's (new, empty) database of schema `schema`;
// the dumped database's schema comes back in dump_schema.  h must be open
// for write with no transaction: the steps run their own.
int32_t db_load_open(db_handle_t* h, const char* dump_dir, int32_t schema, int32_t* dump_schema,
                     int32_t* load_id);
int32_t db_load_more(db_handle_t* h, int32_t load_id, int32_t size, char* buf, int32_t* finished);
int32_t db_load_close(db_handle_t* h, int32_t* load_id);  // 1: no such id

}  // extern "C"
