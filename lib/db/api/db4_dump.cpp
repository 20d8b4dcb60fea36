// db4_dump.cpp - the dump and load entry points.  Their contexts are nodes
// of the handle's call-object table (a cursor whose release closes the
// context), so db_cursor_close, db__scan_free_all and db_close_db free an
// abandoned dump or load like any scan.
#include "../dump/db__dump.h"
#include "db/db_api_dump.h"
#include "db_frame.h"
#include "ks/stg.h"

namespace {

// Owner words that tell a dump context from a load context.
const char dump_owner = 'd', load_owner = 'l';

void release_dump(db_handle_t* h, db_cursor_t** c) {
  auto* st = static_cast<db__dump_state_t*>((*c)->p[0]);
  (*c)->p[0] = nullptr;
  db__dump_close(h, &st);
}

void release_load(db_handle_t* h, db_cursor_t** c) {
  auto* st = static_cast<db__load_state_t*>((*c)->p[0]);
  (*c)->p[0] = nullptr;
  db__load_close(h, &st);
}

// Links a new context node and hands out its id.
int32_t link_context(db_handle_t* h, const char* owner, db_cursor_release_fn release, void* ctx) {
  db_cursor_t* c = db__cursor_create(h, (intptr_t)owner);
  c->release = release;
  c->p[0] = ctx;
  auto* node = static_cast<db_call_obj_t*>(stg_malloc(sizeof(db_call_obj_t)));
  if (!node || db__next_h == 0) {
    stg_free(node);
    db__cursor_close(h, &c);
    DB_CALLER_ERR(h, DB_UNIT_TRANS);
  }
  pfm_inhibit();
  node->id = db__next_h++;
  node->kind = DB_CALL_OBJ_CURSOR;
  node->obj = c;
  node->next = h->cursors;
  h->cursors = node;
  pfm_enable();
  return node->id;
}

db_call_obj_t** find_context(db_handle_t* h, int32_t id, const char* owner) {
  if (id == 0) return nullptr;
  for (db_call_obj_t** p = &h->cursors; *p; p = &(*p)->next) {
    if ((*p)->id != id || (*p)->kind != DB_CALL_OBJ_CURSOR || !(*p)->obj) continue;
    auto* c = static_cast<db_cursor_t*>((*p)->obj);
    if (c->owner == (intptr_t)owner && c->p[0]) return p;
  }
  return nullptr;
}

void* context_of(db_handle_t* h, int32_t id, const char* owner) {
  db_call_obj_t** p = find_context(h, id, owner);
  if (!p) DB_CALLER_ERR(h, DB_UNIT_TRANS);  // message 24, status 1
  return static_cast<db_cursor_t*>((*p)->obj)->p[0];
}

int32_t close_context(db_handle_t* h, int32_t* id, const char* owner) {
  if (!id) return DB_ST_FAIL;
  db_call_obj_t** p = find_context(h, *id, owner);
  if (!p) return DB_ST_FAIL;
  pfm_inhibit();
  db_call_obj_t* node = *p;
  *p = node->next;
  auto* c = static_cast<db_cursor_t*>(node->obj);
  stg_free(node);
  *id = 0;
  db__cursor_close(h, &c);
  pfm_enable();
  return 0;
}

}  // namespace

extern "C" int32_t db_dump_open(db_handle_t* h, const char* dump_dir, int32_t skip_dos,
                                int32_t* dump_id) {
  static const db_call_spec s = {"db_dump_open", DB_KIND_READ};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!dump_dir || !dump_id) DB_CALLER_ERR(h, DB_UNIT_TRANS);
    db__dump_state_t* st = db__dump_open(h, h->db_dir, skip_dos, dump_dir);
    if (!st) DB_CALLER_ERR(h, DB_UNIT_TRANS);
    *dump_id = link_context(h, &dump_owner, release_dump, st);
    return 0;
  });
}

extern "C" int32_t db_dump_more(db_handle_t* h, int32_t dump_id, int32_t size, char* buf,
                                int32_t* area_switch, int32_t* finished) {
  static const db_call_spec s = {"db_dump_more", DB_KIND_PLAIN};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!buf || size < 1 || !area_switch || !finished) DB_CALLER_ERR(h, DB_UNIT_TRANS);
    auto* st = static_cast<db__dump_state_t*>(context_of(h, dump_id, &dump_owner));
    const int32_t area = db__dump_which_area(h, st);
    if (area != 1 && area != 2) DB_CALLER_ERR(h, DB_UNIT_TRANS);
    if (h->deadman_count < 0) return DB_ST_FAIL;
    if (h->trans_kind == 0) {
      int32_t rc = db_start_trans_piggy(h, 1, area);
      if (rc != 0) return rc;
    }
    if (h->trans_area != area) DB_CALLER_ERR(h, DB_UNIT_TRANS);
    db__dump_more(h, st, size, buf, area_switch, finished);
    return 0;
  });
}

extern "C" int32_t db_dump_close(db_handle_t* h, int32_t* dump_id) {
  static const db_call_spec s = {"db_dump_close", DB_KIND_PLAIN};
  return db__call(s, h, {}, [&] { return close_context(h, dump_id, &dump_owner); });
}

extern "C" int32_t db_load_open(db_handle_t* h, const char* dump_dir, int32_t schema,
                                int32_t* dump_schema, int32_t* load_id) {
  static const db_call_spec s = {"db_load_open", DB_KIND_PLAIN};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!dump_dir || !dump_schema || !load_id) DB_CALLER_ERR(h, DB_UNIT_TRANS);
    db__load_state_t* st = db__load_open(h, dump_dir, schema, dump_schema);
    if (!st) DB_CALLER_ERR(h, DB_UNIT_TRANS);
    *load_id = link_context(h, &load_owner, release_load, st);
    return 0;
  });
}

extern "C" int32_t db_load_more(db_handle_t* h, int32_t load_id, int32_t size, char* buf,
                                int32_t* finished) {
  static const db_call_spec s = {"db_load_more", DB_KIND_PLAIN};
  return db__call(s, h, {}, [&]() -> int32_t {
    if (!buf || size < 1 || !finished) DB_CALLER_ERR(h, DB_UNIT_TRANS);
    auto* st = static_cast<db__load_state_t*>(context_of(h, load_id, &load_owner));
    db__load_more(h, st, size, buf, finished);
    return 0;
  });
}

extern "C" int32_t db_load_close(db_handle_t* h, int32_t* load_id) {
  static const db_call_spec s = {"db_load_close", DB_KIND_PLAIN};
  return db__call(s, h, {}, [&] { return close_context(h, load_id, &load_owner); });
}
