// db__dump_actype.cpp - activity types (0x35, pass 2) and, in formats 38
// and 39, the well-known record (0xe, pass 1) of an activity type that
// stands for one of the method's object kinds.
#include "db__dump.h"
#include "db/db_api_legacy.h"

namespace {

// The well-known indexes of the method's activity types: formats 38 and 39
// write them right after the type instead of among the well-known records.
bool method_index(int32_t index) {
  return (index >= 55 && index <= 58) || (index >= 61 && index <= 63);
}

}  // namespace

void db__dump_actype(db__dump_state_t* st, db_dbid_t actype) {
  db_handle_t* h = st->h;
  actype_info_t info{};
  db__dump_release freed{[&] { (void)db_actype_free_info(h, &info); }};
  DD_CHECK(st, db_actype_get_info(h, actype, &info));
  db__dump_begin(st, DB_REC_ACTYPE, 2);
  db__dump_put_oid(st, actype);
  db__dump_put_w(st, info.word_a);
  db__dump_put_s(st, info.text_a);
  db__dump_put_w(st, info.word_b);
  db__dump_put_oid(st, info.obj);
  db__dump_put_s(st, info.text_b);
  db__dump_end(st);
  if (st->format < DB_DUMP_FMT_38) return;
  // An activity type that is not well-known is a type of the users' own:
  // it has no well-known record to write.
  auto it = st->wk.find(actype);
  if (it != st->wk.end() && method_index(it->second)) db__dump_wk_obj(st, it->second, actype);
}

void db__load_actype(db__load_state_t* st) {
  db_dbid_t actype = DL_O(st);
  actype_info_t info{};
  info.word_a = DL_W(st);
  uint64_t a = DL_S(st);
  info.word_b = DL_W(st);
  info.obj = DL_O(st);
  uint64_t b = DL_S(st);
  if (!actype) db__load_decode_error(st, __LINE__);
  info.text_a = db__load_dup_str(st, a);
  info.text_b = db__load_dup_str(st, b);
  DL_CHECK(st, db_actype_set_info(st->h, actype, &info));
}
