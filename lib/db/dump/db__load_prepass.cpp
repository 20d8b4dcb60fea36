// db__load_prepass.cpp - the pre-passes that a dump in an older format
// (34, 35) needs before pass 1 when it is loaded into schema 80: whether it
// is a project repository's, the identifiers of its well-known objects, and
// the type of every object, which the object reader uses to turn older
// activities and checkpoints into the method objects they stand for.
#include <cstring>

#include "db__dump.h"
#include "db/db_msg.h"
#include "ks/imsg.h"

static std::string key_of(const tbs_oid_t& oid) {
  return std::string((const char*)oid.bytes, 16);
}

// The rest of a record up to and including its "]" (only white space and
// tokens may come before it; the file's end is a decode failure).
static void skip_rest(db__load_state_t* st) {
  FILE* f = st->cur;
  for (;;) {
    char* p;
    if (size_t room = db__load_buffered(f, &p)) {  // the buffer searched whole
      char* close = (char*)memchr(p, ']', room);
      const size_t upto = close ? (size_t)(close - p) : room;
      if (memchr(p, '[', upto)) db__load_decode_error(st, __LINE__);
      db__load_consume(f, close ? close + 1 : p + room);
      if (close) break;
      continue;
    }
    int c = getc_unlocked(f);
    if (c == EOF) db__load_decode_error(st, __LINE__);
    if (c == ']') break;
    if (c == '[') db__load_decode_error(st, __LINE__);
  }
  db__load_release(st);
}

static void unexpected_eof(db__load_state_t* st) {
  imsg_print(IMSG_ERROR, DB_CAT, 18, db__load_file_name(st));
  db__err_abort_call();
}

void db__load_pvob_prepass(db__load_state_t* st, int32_t n, char* buf, int32_t* done) {
  imsg_print(IMSG_OUTPUT, DB_CAT, 98);
  if (n >= 1) buf[0] = 0;
  *done = 0;
  // A repository that is not a project one may still hold older activities
  // (a schema-80 dump at an older feature level): their kind on reload comes
  // from their type, so the type pre-passes run for them too.
  bool vob_seen = false;
  while (!*done) {
    int32_t kind = 0;
    if (!db__load_read_header(st, &kind)) unexpected_eof(st);
    if (kind == DB_REC_OBJ) {
      (void)DL_W(st);
      tbs_oid_t oid;
      DL_U(st, &oid);
      uint32_t mtype = DL_W(st);
      (void)DL_S(st);
      uint32_t flags = DL_W(st);
      if (mtype == VOB_MTYPE_VOB) {
        st->pvob = (flags & 0x120000) != 0;
        vob_seen = true;
      }
      if (mtype == VOB_MTYPE_CG_ACTIVITY) st->older_activities = 1;
      if (vob_seen && (st->pvob || st->older_activities)) *done = 1;
    } else if (kind == DB_REC_END) {
      *done = 1;
    }
    skip_rest(st);
  }
  imsg_print(IMSG_OUTPUT, DB_CAT, st->pvob ? 99 : 100);
}

// The whole of pass 1 is read for the well-known records: the same cache
// as a search from the end gives, in one more read of the file.
void db__load_wk_prepass(db__load_state_t* st, int32_t n, char* buf, int32_t* done) {
  imsg_print(IMSG_OUTPUT, DB_CAT, 101);
  if (n >= 1) buf[0] = 0;
  *done = 0;
  while (!*done) {
    int32_t kind = 0;
    if (!db__load_read_header(st, &kind)) unexpected_eof(st);
    if (kind == DB_REC_WK_OBJ) {
      uint32_t index = DL_W(st);
      tbs_oid_t oid;
      DL_U(st, &oid);
      st->wk_cache.emplace(key_of(oid), std::make_pair((db_dbid_t)0, (int32_t)index));
    } else if (kind == DB_REC_OBJ) {
      (void)DL_W(st);
      tbs_oid_t oid;
      DL_U(st, &oid);
      if (DL_W(st) == VOB_MTYPE_CG_ACTIVITY &&
          st->older_index.emplace(key_of(oid), st->older_oids.size()).second) {
        st->older_oids.push_back(oid);
        st->older_types.push_back(TBS_OID_NULL);
        st->older_typed.push_back(0);
      }
    } else if (kind == DB_REC_END) {
      *done = 1;
    }
    skip_rest(st);
  }
  imsg_print(IMSG_OUTPUT, DB_CAT, 102);
}

// An older activity becomes the method object its type names, and only a
// well-known type of a method kind names one.  One that cannot convert
// stops the load here, before pass 1 has created any object.
static void check_older_activities(db__load_state_t* st) {
  static const int32_t convertible[] = {34, 55, 56, 57, 61, 62, 63};
  for (size_t i = 0; i < st->older_oids.size(); i++) {
    int32_t index = 0;
    if (st->older_typed[i]) {
      auto it = st->wk_cache.find(key_of(st->older_types[i]));
      if (it != st->wk_cache.end()) index = it->second.second;
    }
    bool ok = false;
    for (int32_t c : convertible) ok = ok || c == index;
    if (ok) continue;
    char what[64], type[64];
    db__dump_oid_text(&st->older_oids[i], what, sizeof what);
    db__dump_oid_text(&st->older_types[i], type, sizeof type);
    std::string why = !st->older_typed[i] ? std::string("it has no type")
                                          : "its type " + std::string(type) +
                                                " is not a well-known type of a change-method kind";
    imsg_print(
        IMSG_ERROR, nullptr, -1,
        "Cannot load older activity %s into schema %d: %s.  Schema %d makes the objects of older "
        "activities only from those types; this dump loads into schema 54.\n",
        what, (int)st->target_schema, why.c_str(), (int)st->target_schema);
    db__err_abort_call();
  }
}

void db__load_obj_type_prepass(db__load_state_t* st, int32_t n, char* buf, int32_t* done) {
  if (n >= 1) buf[0] = 0;
  *done = 0;
  for (;;) {
    int32_t kind = 0;
    if (!db__load_read_header(st, &kind)) unexpected_eof(st);
    if (kind == DB_REC_OBJ_TYPE) {
      tbs_oid_t obj, type;
      DL_U(st, &obj);
      DL_U(st, &type);
      if (st->obj_types_in_db)
        DL_CHECK(st, db_obj_type_set_type(st->h, &obj, &type));
      else
        st->obj_types.emplace(key_of(obj), type);
      st->obj_types_found++;
      auto older = st->older_index.find(key_of(obj));
      if (older != st->older_index.end() && !st->older_typed[older->second]) {
        st->older_types[older->second] = type;
        st->older_typed[older->second] = 1;
      }
    } else if (kind == DB_REC_END) {
      *done = 1;
    }
    skip_rest(st);
    if (*done) {
      check_older_activities(st);
      if (n >= 1) (void)imsg_sprintf(buf, (size_t)n, DB_CAT, 96);
      return;
    }
    if (st->recno % 3000 == 0) {
      char text[256];
      (void)imsg_sprintf(text, sizeof text, DB_CAT, 95, st->recno, st->obj_types_found);
      db__load_progress(st, text, n, buf);
      return;
    }
  }
}

int db__load_wk_lookup(db__load_state_t* st, const tbs_oid_t* oid, db_dbid_t* dbid,
                       int32_t* index) {
  *dbid = 0;
  auto it = st->wk_cache.find(key_of(*oid));
  if (it == st->wk_cache.end()) return 0;
  if (!it->second.first) {
    // An identifier that no object of the new database carries cannot come
    // from a consistent dump: the load stops with a report.
    DL_CHECK(st, db_obj_oid_to_dbid(st->h, oid, &it->second.first));
  }
  *dbid = it->second.first;
  *index = it->second.second;
  return 1;
}

int32_t db__load_wk_index_of(db__load_state_t* st, db_dbid_t dbid) {
  if (!dbid) return 0;
  for (const auto& [oid, entry] : st->wk_cache)
    if (entry.first == dbid) return entry.second;
  return 0;
}

void db__load_obj_type_lookup(db__load_state_t* st, const tbs_oid_t* obj, tbs_oid_t* type) {
  *type = TBS_OID_NULL;
  if (st->obj_types_in_db) {
    DL_CHECK(st, db_obj_type_get_and_rm_type(st->h, obj, type));
    return;
  }
  auto it = st->obj_types.find(key_of(*obj));
  if (it != st->obj_types.end()) *type = it->second;
}
