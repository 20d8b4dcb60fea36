// db_call_kinds.h - rows of the tvdb call driver built from an entry
// point and its argument kinds, instead of a function written by hand.
//
// A row DB_CALL_ROW(db_ver_get_elem, "i >i:elem") is the call
// "ver_get_elem VER" that prints "ver_get_elem 0 elem=5".  The kinds name
// one token per parameter after the handle, in order; the compiler checks
// that each fits its parameter's type.  Tokens that read a script word:
//
//   i       an integer (decimal, 0x hex, negative)
//   t       a text; "-" is none (null); \xNN stands for any byte
//   o  u    an OID, a UUID: text form, "-" for the null one, or a number n
//           for the fixed identifier made from n (as the link-count rows)
//   l  lN   a list of integers "1,2,3" ("-" empty); lN pads it to N words
//   L       a list of OIDs "a,b,c"
//   r       a record "field=value,field=value" (fields left out are 0);
//           R the same, printed again after the call (the call changes it)
//   e       a list of records "f=v,f=v;f=v" (';' between records)
//   I:name  an integer passed by address and printed after the call
//   c       a scan cursor slot (0 to 63), printed as cursor=
//   p       a raw cursor slot of the dump utilities, printed as cursor=0/1
//   m       the maximum count of a scan (0 to 256): the room of its lists
//   s       the size of the text buffer that the next >b passes (0 to 65536)
//
// Tokens that read no word: '#' the count of the list, records or text
// beside it (the one before, else the one after); '0' zero; 'D' the
// database directory; 'C' and 'S' the process's own whole and compact
// credentials (a script never names another identity).  Outputs:
//
//   >i:name >o:name >u:name   an integer, OID or UUID
//   >r  >r:name               a record: its fields, as name.field= with a name
//   >b:name                   the text of the last s's buffer
//   >l  >l:name               a list, filled up to >#: room of the last m, or
//                             the count of the list given
//   >a  >a:name               a list the call allocates, ># long
//   >#                        the count of the lists, printed as count=
//
// Outputs print for statuses 0, 2 and 14; list entries print one after the
// other, each list's entry i in turn.  A record field prints as
// name=value: integers, "a:b" for fixed arrays, texts escaped, OIDs and
// UUIDs as given above, byte blocks in hex, lists as items joined by ':',
// record items as fields joined by '/'.  Parsing takes the same forms, so a
// printed record can be written back.  Field names drop a two-letter
// prefix ("ei_kind" is kind).  A row with a release entry point
// (DB_CALL_ROW_FREE) hands its records or allocated lists to it after
// printing them, whatever the status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "db/db_api.h"
#include "db/db_api_legacy.h"
#include "db/db_api_proc.h"
#include "db/db_sec_api.h"
#include "db/db_wkf_api.h"
#include "db_call_rows.h"
#include "ks/credutl.h"
#include "tbs/procdef.h"

// ---- records ----

// Field kinds (also the kinds of list items).
enum : uint8_t {
  DBC_F_INT,   // signed integer of width bytes, n of them
  DBC_F_UINT,  // unsigned integer
  DBC_F_REAL,  // 64-bit floating point
  DBC_F_TEXT,  // char*: a NUL-terminated text or null
  DBC_F_OID,   // tbs_oid_t, n of them
  DBC_F_UUID,  // tbs_uuid_t, n of them
  DBC_F_HEX,   // a block of width bytes
  DBC_F_BYTE,  // list items only: bytes, read and printed as one text
  DBC_F_REC,   // list items only: records of the item layout
  DBC_F_LIST,  // a counted list of items
};

struct db_call_record;
typedef const db_call_record* (*db_call_record_fn)();

// One field of a record layout.  Lists keep their count in another field
// (count_off, count_width) and their items behind a pointer at off, or in
// the record itself at off (inline, room items at most).
struct db_call_field {
  const char* name;
  uint32_t off;
  uint8_t kind;
  uint8_t width;  // scalar width, block length, or item width
  uint8_t n = 1;  // fixed array length of scalars, OIDs, UUIDs
  bool is_signed = false;
  uint8_t item = 0;  // lists: the items' kind
  bool inline_items = false;
  uint8_t room = 0;  // inline lists: the room for items
  uint32_t count_off = 0;
  uint8_t count_width = 0;
  db_call_record_fn sub = nullptr;  // record items' layout
};

struct db_call_record {
  const char* name;
  uint32_t size;
  const db_call_field* fields;
  uint32_t count;
};

// The layout of a record type S; only the types given by DB_CALL_RECORD.
template <class S>
struct db_call_rec;

template <class S>
concept db_call_is_record = requires {
  db_call_rec<S>::get();
};

template <class T>
constexpr db_call_field dbc_field(const char* name, size_t off) {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_array_v<U>) {
    using E = std::remove_cv_t<std::remove_extent_t<U>>;
    if constexpr (std::is_same_v<E, uint8_t>) {
      return {name, (uint32_t)off, DBC_F_HEX, (uint8_t)std::extent_v<U>};
    } else {
      db_call_field f = dbc_field<E>(name, off);
      f.n = (uint8_t)std::extent_v<U>;
      return f;
    }
  } else if constexpr (std::is_integral_v<U>) {
    db_call_field f{name, (uint32_t)off, std::is_signed_v<U> ? DBC_F_INT : DBC_F_UINT,
                    (uint8_t)sizeof(U)};
    f.is_signed = std::is_signed_v<U>;
    return f;
  } else if constexpr (std::is_floating_point_v<U>) {
    static_assert(sizeof(U) == 8, "reals are 64-bit");
    return {name, (uint32_t)off, DBC_F_REAL, 8};
  } else if constexpr (std::is_same_v<U, char*> || std::is_same_v<U, const char*>) {
    return {name, (uint32_t)off, DBC_F_TEXT, (uint8_t)sizeof(char*)};
  } else if constexpr (std::is_same_v<U, tbs_oid_t>) {
    return {name, (uint32_t)off, DBC_F_OID, 16};
  } else if constexpr (std::is_same_v<U, tbs_uuid_t>) {
    return {name, (uint32_t)off, DBC_F_UUID, 16};
  } else {
    static_assert(sizeof(U) == 0, "no argument kind for this field");
    return {};
  }
}

// A list field: its count member C and its items member P (a pointer, or
// an inline array); Item gives record items another layout than P's.
template <class C, class P, class Item = void>
constexpr db_call_field dbc_list(const char* name, size_t count_off, size_t off) {
  using U = std::remove_cv_t<P>;
  db_call_field f{name, (uint32_t)off, DBC_F_LIST, 0};
  f.count_off = (uint32_t)count_off;
  f.count_width = (uint8_t)sizeof(C);
  static_assert(std::is_integral_v<C>, "a list's count is an integer");
  using E = std::remove_cv_t<
      std::conditional_t<std::is_array_v<U>, std::remove_extent_t<U>, std::remove_pointer_t<U>>>;
  if constexpr (std::is_array_v<U>) {
    f.inline_items = true;
    f.room = (uint8_t)std::extent_v<U>;
  }
  if constexpr (!std::is_void_v<Item>) {
    f.item = DBC_F_REC;
    f.width = (uint8_t)sizeof(Item);
    f.sub = &db_call_rec<Item>::get;
  } else if constexpr (std::is_same_v<E, char> || std::is_void_v<E>) {
    f.item = DBC_F_BYTE;
    f.width = 1;
  } else if constexpr (db_call_is_record<E>) {
    f.item = DBC_F_REC;
    f.width = (uint8_t)sizeof(E);
    f.sub = &db_call_rec<E>::get;
  } else {
    db_call_field one = dbc_field<E>(name, 0);
    f.item = one.kind;
    f.is_signed = one.is_signed;
    f.width = (uint8_t)sizeof(E);
  }
  return f;
}

#define DBC_F(S, m) dbc_field<decltype(S::m)>(#m, offsetof(S, m))
#define DBC_L(S, count, m) \
  dbc_list<decltype(S::count), decltype(S::m)>(#m, offsetof(S, count), offsetof(S, m))
#define DBC_LR(S, count, m, Item) \
  dbc_list<decltype(S::count), decltype(S::m), Item>(#m, offsetof(S, count), offsetof(S, m))
#define DB_CALL_RECORD(S, ...)                                                 \
  template <>                                                                  \
  struct db_call_rec<S> {                                                      \
    static const db_call_record* get() {                                       \
      static const db_call_field f[] = {__VA_ARGS__};                          \
      static const db_call_record r{#S, sizeof(S), f, sizeof f / sizeof f[0]}; \
      return &r;                                                               \
    }                                                                          \
  };

// A replica-type entry: 8 bytes of the record's entry block.
struct db_call_rptype_entry {
  int32_t kind;
  db_dbid_t obj;
};

DB_CALL_RECORD(db_ctime_t, DBC_F(db_ctime_t, sec), DBC_F(db_ctime_t, usec))
DB_CALL_RECORD(db_req_desc_t, DBC_F(db_req_desc_t, type), DBC_F(db_req_desc_t, text))
DB_CALL_RECORD(pvob_info_t, DBC_F(pvob_info_t, root_activity), DBC_F(pvob_info_t, component_folder),
               DBC_F(pvob_info_t, kind_uuids))
DB_CALL_RECORD(vob_owner_info_t, DBC_F(vob_owner_info_t, owner), DBC_F(vob_owner_info_t, group),
               DBC_L(vob_owner_info_t, ngroups, groups))
DB_CALL_RECORD(fstat_db_t, DBC_F(fstat_db_t, w), DBC_F(fstat_db_t, owner), DBC_F(fstat_db_t, group),
               DBC_F(fstat_db_t, pad), DBC_F(fstat_db_t, v64), DBC_F(fstat_db_t, mbz0),
               DBC_F(fstat_db_t, w6), DBC_F(fstat_db_t, mbz1), DBC_F(fstat_db_t, mbz2),
               DBC_F(fstat_db_t, w8))
DB_CALL_RECORD(pool_info_t, DBC_F(pool_info_t, words), DBC_F(pool_info_t, text))
DB_CALL_RECORD(db_cr_data_t, DBC_F(db_cr_data_t, kind), DBC_L(db_cr_data_t, length, data))
DB_CALL_RECORD(db_attr_value_t, DBC_F(db_attr_value_t, av_int), DBC_F(db_attr_value_t, av_real),
               DBC_F(db_attr_value_t, av_time), DBC_F(db_attr_value_t, av_bytes))
DB_CALL_RECORD(db_event_info_t, DBC_F(db_event_info_t, ei_reserved),
               DBC_F(db_event_info_t, ei_kind), DBC_F(db_event_info_t, ei_time),
               DBC_F(db_event_info_t, ei_extra), DBC_F(db_event_info_t, ei_login),
               DBC_F(db_event_info_t, ei_group), DBC_F(db_event_info_t, ei_full_name),
               DBC_F(db_event_info_t, ei_host), DBC_F(db_event_info_t, ei_comment),
               DBC_F(db_event_info_t, ei_ref_obj), DBC_F(db_event_info_t, ei_op))
DB_CALL_RECORD(db_event_legacy_info_t, DBC_F(db_event_legacy_info_t, ei_reserved),
               DBC_F(db_event_legacy_info_t, ei_kind), DBC_F(db_event_legacy_info_t, ei_time),
               DBC_F(db_event_legacy_info_t, ei_login), DBC_F(db_event_legacy_info_t, ei_group),
               DBC_F(db_event_legacy_info_t, ei_full_name), DBC_F(db_event_legacy_info_t, ei_host),
               DBC_F(db_event_legacy_info_t, ei_comment), DBC_F(db_event_legacy_info_t, ei_ref_obj),
               DBC_F(db_event_legacy_info_t, ei_op))
DB_CALL_RECORD(db_event_long_info_t, DBC_F(db_event_long_info_t, event),
               DBC_F(db_event_long_info_t, event_again), DBC_F(db_event_long_info_t, kind),
               DBC_F(db_event_long_info_t, time), DBC_F(db_event_long_info_t, extra),
               DBC_F(db_event_long_info_t, obj), DBC_F(db_event_long_info_t, obj_oid),
               DBC_F(db_event_long_info_t, obj_mtype), DBC_F(db_event_long_info_t, elem),
               DBC_F(db_event_long_info_t, elem_oid), DBC_F(db_event_long_info_t, ref_obj),
               DBC_F(db_event_long_info_t, op))
DB_CALL_RECORD(db_event_legacy_long_info_t, DBC_F(db_event_legacy_long_info_t, event),
               DBC_F(db_event_legacy_long_info_t, event_again),
               DBC_F(db_event_legacy_long_info_t, kind), DBC_F(db_event_legacy_long_info_t, time),
               DBC_F(db_event_legacy_long_info_t, obj), DBC_F(db_event_legacy_long_info_t, obj_oid),
               DBC_F(db_event_legacy_long_info_t, obj_mtype),
               DBC_F(db_event_legacy_long_info_t, elem),
               DBC_F(db_event_legacy_long_info_t, elem_oid),
               DBC_F(db_event_legacy_long_info_t, ref_obj), DBC_F(db_event_legacy_long_info_t, op))
DB_CALL_RECORD(db_trtype_action_t, DBC_F(db_trtype_action_t, kind), DBC_F(db_trtype_action_t, text))
DB_CALL_RECORD(db_trtype_restriction_t, DBC_F(db_trtype_restriction_t, mtype),
               DBC_F(db_trtype_restriction_t, dbid))
DB_CALL_RECORD(db_trtype_info_t, DBC_F(db_trtype_info_t, ti_all),
               DBC_F(db_trtype_info_t, ti_unused), DBC_F(db_trtype_info_t, ti_flags),
               DBC_F(db_trtype_info_t, ti_scope), DBC_F(db_trtype_info_t, ti_ops),
               DBC_L(db_trtype_info_t, ti_action_count, ti_actions),
               DBC_L(db_trtype_info_t, ti_name_count, ti_names),
               DBC_L(db_trtype_info_t, ti_restriction_count, ti_restrictions))
DB_CALL_RECORD(db_trtype_legacy_info_t, DBC_F(db_trtype_legacy_info_t, ti_all),
               DBC_F(db_trtype_legacy_info_t, ti_unused), DBC_F(db_trtype_legacy_info_t, ti_flags),
               DBC_F(db_trtype_legacy_info_t, ti_scope), DBC_F(db_trtype_legacy_info_t, ti_ops),
               DBC_L(db_trtype_legacy_info_t, ti_action_count, ti_actions),
               DBC_L(db_trtype_legacy_info_t, ti_name_count, ti_names),
               DBC_L(db_trtype_legacy_info_t, ti_restriction_count, ti_restrictions))
DB_CALL_RECORD(db_inherited_hlink_t, DBC_F(db_inherited_hlink_t, ver),
               DBC_F(db_inherited_hlink_t, hltype), DBC_F(db_inherited_hlink_t, hlink_oid),
               DBC_F(db_inherited_hlink_t, depth))
DB_CALL_RECORD(db_lock_info_t, DBC_L(db_lock_info_t, count, users))
DB_CALL_RECORD(db_call_rptype_entry, DBC_F(db_call_rptype_entry, kind),
               DBC_F(db_call_rptype_entry, obj))
DB_CALL_RECORD(db_rptype_info_t, DBC_F(db_rptype_info_t, value),
               DBC_LR(db_rptype_info_t, count, entries, db_call_rptype_entry))
DB_CALL_RECORD(db_replica_info_t, DBC_F(db_replica_info_t, host), DBC_F(db_replica_info_t, pad),
               DBC_F(db_replica_info_t, value))
DB_CALL_RECORD(db_epoch_entry_t, DBC_F(db_epoch_entry_t, col), DBC_F(db_epoch_entry_t, value))
DB_CALL_RECORD(db_oplog_entry_t, DBC_F(db_oplog_entry_t, oe_replica),
               DBC_F(db_oplog_entry_t, oe_id), DBC_F(db_oplog_entry_t, oe_op_time),
               DBC_F(db_oplog_entry_t, oe_cr), DBC_L(db_oplog_entry_t, oe_event_count, oe_events),
               DBC_L(db_oplog_entry_t, oe_data_len, oe_data), DBC_F(db_oplog_entry_t, oe_time),
               DBC_F(db_oplog_entry_t, oe_number))
DB_CALL_RECORD(wkf_baseline_cset_entry_t, DBC_F(wkf_baseline_cset_entry_t, obj),
               DBC_F(wkf_baseline_cset_entry_t, number))
DB_CALL_RECORD(wkf_component_baseline_entry_t, DBC_F(wkf_component_baseline_entry_t, time),
               DBC_F(wkf_component_baseline_entry_t, baseline),
               DBC_F(wkf_component_baseline_entry_t, unused))
DB_CALL_RECORD(wkf_cset_entry_t, DBC_F(wkf_cset_entry_t, number), DBC_F(wkf_cset_entry_t, kind),
               DBC_F(wkf_cset_entry_t, obj))
DB_CALL_RECORD(wkf_view_assoc_t, DBC_F(wkf_view_assoc_t, view), DBC_F(wkf_view_assoc_t, obj))
DB_CALL_RECORD(task_info_t, DBC_F(task_info_t, dbid), DBC_F(task_info_t, kind),
               DBC_F(task_info_t, name))
DB_CALL_RECORD(proc_rule_result_t, DBC_F(proc_rule_result_t, object),
               DBC_F(proc_rule_result_t, def), DBC_F(proc_rule_result_t, rule_index),
               DBC_F(proc_rule_result_t, status))
// The decoded action of a result is left out: the library reads and frees it.
DB_CALL_RECORD(proc_action_result_t, DBC_F(proc_action_result_t, object),
               DBC_F(proc_action_result_t, def), DBC_F(proc_action_result_t, rule_index),
               DBC_F(proc_action_result_t, action_index), DBC_F(proc_action_result_t, status))
DB_CALL_RECORD(vob_procdef_lib_t, DBC_F(vob_procdef_lib_t, kind), DBC_F(vob_procdef_lib_t, name))

// Parses a record word of layout r into the zeroed record at base; its
// texts and lists live in the storage of frame f.  False with why set.
class db_call_frame;
bool db_call_parse_record(db_call_frame& f, const db_call_record* r, const std::string& word,
                          void* base, std::string* why);

// ---- parameters ----

// What a parameter's type lets a token be.
enum : uint8_t {
  DBC_P_OTHER,
  DBC_P_HANDLE,      // db_handle_t*: the driver's handle, no token
  DBC_P_INT,         // an integer
  DBC_P_CSTR,        // const char*
  DBC_P_STR,         // char*
  DBC_P_CVOID,       // const void*
  DBC_P_VOID,        // void*
  DBC_P_COID,        // const tbs_oid_t*
  DBC_P_OID,         // tbs_oid_t*
  DBC_P_CUUID,       // const tbs_uuid_t*
  DBC_P_UUID,        // tbs_uuid_t*
  DBC_P_CINTS,       // const integer*
  DBC_P_INTS,        // integer*
  DBC_P_CREC,        // const record*
  DBC_P_REC,         // record*
  DBC_P_ALLOC_REC,   // record**
  DBC_P_ALLOC_INT,   // integer**
  DBC_P_ALLOC_CHAR,  // char**
  DBC_P_CURSOR,      // db_cursor_t**
  DBC_P_WHOLE,       // const credutl_whole_credentials*
};

struct db_call_ptype {
  uint8_t cat = DBC_P_OTHER;
  uint8_t width = 0;  // the integer's (or pointed-to integer's) width
  bool is_signed = false;
  db_call_record_fn rec = nullptr;
};

template <class T>
constexpr db_call_ptype db_call_ptype_of() {
  using U = std::remove_cv_t<T>;
  if constexpr (std::is_same_v<U, db_handle_t*>) {
    return {DBC_P_HANDLE};
  } else if constexpr (std::is_integral_v<U>) {
    return {DBC_P_INT, (uint8_t)sizeof(U), std::is_signed_v<U>};
  } else if constexpr (std::is_pointer_v<U>) {
    using E = std::remove_pointer_t<U>;
    using B = std::remove_cv_t<E>;
    constexpr bool c = std::is_const_v<E>;
    if constexpr (std::is_same_v<B, char>) {
      return {c ? DBC_P_CSTR : DBC_P_STR, 1};
    } else if constexpr (std::is_void_v<B>) {
      return {c ? DBC_P_CVOID : DBC_P_VOID, 1};
    } else if constexpr (std::is_same_v<B, tbs_oid_t>) {
      return {c ? DBC_P_COID : DBC_P_OID, 16};
    } else if constexpr (std::is_same_v<B, tbs_uuid_t>) {
      return {c ? DBC_P_CUUID : DBC_P_UUID, 16};
    } else if constexpr (std::is_same_v<B, credutl_whole_credentials_t>) {
      return {c ? DBC_P_WHOLE : DBC_P_OTHER};
    } else if constexpr (std::is_same_v<B, db_cursor_t*>) {
      return {DBC_P_CURSOR};
    } else if constexpr (std::is_integral_v<B>) {
      return {c ? DBC_P_CINTS : DBC_P_INTS, (uint8_t)sizeof(B), std::is_signed_v<B>};
    } else if constexpr (std::is_pointer_v<B> && !std::is_const_v<E>) {
      using A = std::remove_cv_t<std::remove_pointer_t<B>>;
      if constexpr (std::is_same_v<A, char>) {
        return {DBC_P_ALLOC_CHAR, 1};
      } else if constexpr (std::is_integral_v<A>) {
        return {DBC_P_ALLOC_INT, (uint8_t)sizeof(A), std::is_signed_v<A>};
      } else if constexpr (db_call_is_record<A>) {
        return {DBC_P_ALLOC_REC, 0, false, &db_call_rec<A>::get};
      } else {
        return {};
      }
    } else if constexpr (db_call_is_record<B>) {
      return {c ? DBC_P_CREC : DBC_P_REC, 0, false, &db_call_rec<B>::get};
    } else {
      return {};
    }
  } else {
    return {};
  }
}

// ---- kinds ----

template <size_t N>
struct db_call_kinds {
  char s[N]{};
  constexpr db_call_kinds(const char (&t)[N]) {
    for (size_t i = 0; i < N; i++) s[i] = t[i];
  }
};

// One token of a kinds text: its letter, output or not, its name (an
// offset into the text) and a list's padding.
struct db_call_tok {
  char k = 0;
  bool out = false;
  int name = -1, name_len = 0;
  int pad = 0;
};

constexpr bool db_call_space(char ch) {
  return ch == ' ';
}

// The tokens of kinds text k into t (at most max); their number, or -1
// when the text is malformed.
constexpr int db_call_tokens(const char* k, db_call_tok* t, int max) {
  int n = 0, i = 0;
  while (k[i]) {
    if (db_call_space(k[i])) {
      i++;
      continue;
    }
    if (n == max) return -1;
    db_call_tok x;
    if (k[i] == '>') {
      x.out = true;
      i++;
    }
    x.k = k[i++];
    if (!x.k) return -1;
    while (k[i] >= '0' && k[i] <= '9') x.pad = x.pad * 10 + (k[i++] - '0');
    if (k[i] == ':') {
      x.name = ++i;
      while (k[i] && !db_call_space(k[i])) i++;
      x.name_len = i - x.name;
    }
    if (k[i] && !db_call_space(k[i])) return -1;
    t[n++] = x;
  }
  return n;
}

// Whether token t may stand for a parameter of type p.
constexpr bool db_call_fits(const db_call_tok& t, const db_call_ptype& p) {
  if (!t.out) {
    switch (t.k) {
      case 'i':
      case 'm':
      case 's':
      case '#':
      case '0':
        return p.cat == DBC_P_INT;
      case 't':
        return p.cat == DBC_P_CSTR || p.cat == DBC_P_CVOID;
      case 'D':
        return p.cat == DBC_P_CSTR;
      case 'o':
      case 'L':
        return p.cat == DBC_P_COID;
      case 'u':
        return p.cat == DBC_P_CUUID;
      case 'l':
        return p.cat == DBC_P_CINTS;
      case 'r':
      case 'e':
        return p.cat == DBC_P_CREC || p.cat == DBC_P_REC;
      case 'R':
        return p.cat == DBC_P_REC;
      case 'I':
        return p.cat == DBC_P_INTS && t.name >= 0;
      case 'c':
        return p.cat == DBC_P_INTS && p.width == 4;
      case 'p':
        return p.cat == DBC_P_CURSOR;
      case 'C':
        return p.cat == DBC_P_WHOLE;
      case 'S':
        return p.cat == DBC_P_CVOID;
      default:
        return false;
    }
  }
  switch (t.k) {
    case 'i':
      return p.cat == DBC_P_INTS && t.name >= 0;
    case '#':
      return p.cat == DBC_P_INTS;
    case 'o':
      return p.cat == DBC_P_OID && t.name >= 0;
    case 'u':
      return p.cat == DBC_P_UUID && t.name >= 0;
    case 'r':
      return p.cat == DBC_P_REC;
    case 'b':
      return (p.cat == DBC_P_STR || p.cat == DBC_P_VOID) && t.name >= 0;
    case 'l':
      return p.cat == DBC_P_INTS || p.cat == DBC_P_OID || p.cat == DBC_P_UUID || p.cat == DBC_P_REC;
    case 'a':
      return p.cat == DBC_P_ALLOC_REC || p.cat == DBC_P_ALLOC_INT || p.cat == DBC_P_ALLOC_CHAR;
    default:
      return false;
  }
}

// Whether token t reads a script word.
constexpr bool db_call_reads_word(const db_call_tok& t) {
  return !t.out && t.k != '#' && t.k != '0' && t.k != 'D' && t.k != 'C' && t.k != 'S';
}

#define DB_CALL_MAX_TOKENS 24

// 0 when kinds k fit the n parameter types p; otherwise 1 + the index of
// the first parameter that does not fit (n + 1: too many tokens).
constexpr int db_call_check(const char* k, const db_call_ptype* p, int n) {
  db_call_tok t[DB_CALL_MAX_TOKENS];
  int nt = db_call_tokens(k, t, DB_CALL_MAX_TOKENS);
  if (nt < 0) return n + 1;
  int ti = 0;
  for (int i = 0; i < n; i++) {
    if (p[i].cat == DBC_P_HANDLE) continue;
    if (ti == nt || !db_call_fits(t[ti], p[i])) return i + 1;
    ti++;
  }
  return ti == nt ? 0 : n + 1;
}

// The number of script words a kinds text reads.
constexpr int db_call_words(const char* k) {
  db_call_tok t[DB_CALL_MAX_TOKENS];
  int nt = db_call_tokens(k, t, DB_CALL_MAX_TOKENS), w = 0;
  for (int i = 0; i < nt; i++) w += db_call_reads_word(t[i]);
  return w;
}

// ---- the call ----

// The storage and the words of one call of a DB_CALL_ROW row: parses the
// words into the values of the parameters, keeps what they point to, and
// prints the outputs after the call.
class db_call_frame {
 public:
  db_call_frame(db_call_ctx& c, const char* kinds, const db_call_ptype* types, int n);
  ~db_call_frame();
  db_call_frame(const db_call_frame&) = delete;
  db_call_frame& operator=(const db_call_frame&) = delete;

  bool ok() const { return ok_; }
  // Where the value of parameter i lies (as its type).
  void* arg(int i);
  // The count that the call wrote for its lists.
  int64_t out_count() const;
  void print(int32_t st, std::string& o) const;

  // Storage that lives as long as the frame.
  char* keep_text(const std::string& s);
  unsigned char* keep_block(size_t bytes);

 private:
  struct cell;
  bool parse(size_t i, const std::string* word);
  void print_cell(const cell& x, std::string& o) const;
  void print_entry(const cell& x, int64_t i, std::string& o) const;

  db_call_ctx& c_;
  std::vector<cell> cells_;
  std::vector<unsigned char*> blocks_;
  credutl_whole_credentials_t* whole_ = nullptr;
  credutl_sid_credentials_t* sid_ = nullptr;
  bool ok_ = true;
};

// True when the output of a call with status st is worth reading.
inline bool db_call_answered(int32_t st) {
  return st == 0 || st == DB_ST_NOTHING || st == 14;
}

// Releases the raw cursors of the driver's handle (before it closes).
void db_call_release_cursors(db_call_ctx& c);

template <auto F, auto Free, db_call_kinds K>
struct db_call_gen;

template <class R, class... P, R (*F)(P...), auto Free, db_call_kinds K>
struct db_call_gen<F, Free, K> {
  static constexpr int n = (int)sizeof...(P);
  static constexpr db_call_ptype types[n + 1] = {db_call_ptype_of<P>()..., db_call_ptype{}};
  static_assert(db_call_check(K.s, types, n) == 0,
                "the kinds do not fit the entry point's parameters");
  static_assert(db_call_words(K.s) <= DB_CALL_MAX_ARGS, "too many words for the driver");

  template <class T>
  static T value(db_call_ctx& c, db_call_frame& f, int i) {
    if constexpr (std::is_same_v<std::remove_cv_t<T>, db_handle_t*>) {
      return c.h;
    } else {
      T v;
      memcpy(&v, f.arg(i), sizeof v);
      return v;
    }
  }

  // The index of the first parameter of type T, or -1.
  template <class T>
  static constexpr int index_of() {
    int i = 0, found = -1;
    ((found < 0 && std::is_same_v<std::remove_cv_t<P>, T> ? (found = i) : 0, i++), ...);
    return found;
  }

  // Hands what the call returned to the row's release entry point: a
  // record (h, S*), an allocated string (h, char*), or an allocated list
  // with its count (h, n, S*) or (h, S*, n).
  template <class Args>
  static void release(db_call_ctx& c, db_call_frame& f, Args& args) {
    if constexpr (!std::is_same_v<decltype(Free), std::nullptr_t>) {
      release_with(c, f, args, Free);
    }
  }
  template <class Args, class FR, class X>
  static void release_with(db_call_ctx& c, db_call_frame&, Args& args, FR (*fn)(db_handle_t*, X*)) {
    if constexpr (index_of<X*>() >= 0) {
      fn(c.h, std::get<index_of<X*>()>(args));
    } else {
      static_assert(index_of<X**>() >= 0, "nothing of the release's type");
      fn(c.h, *std::get<index_of<X**>()>(args));
    }
  }
  template <class Args, class FR, class N, class X>
  static void release_with(db_call_ctx& c, db_call_frame& f, Args& args,
                           FR (*fn)(db_handle_t*, N, X*)) {
    fn(c.h, (N)f.out_count(), list_of<X>(args));
  }
  template <class Args, class FR, class X, class N>
  static void release_with(db_call_ctx& c, db_call_frame& f, Args& args,
                           FR (*fn)(db_handle_t*, X*, N)) {
    fn(c.h, list_of<X>(args), (N)f.out_count());
  }
  template <class X, class Args>
  static X* list_of(Args& args) {
    if constexpr (index_of<X**>() >= 0) {
      return *std::get<index_of<X**>()>(args);
    } else {
      static_assert(index_of<X*>() >= 0, "nothing of the release's type");
      return std::get<index_of<X*>()>(args);
    }
  }

  template <size_t... I>
  static int32_t invoke(db_call_ctx& c, std::string& o, std::index_sequence<I...>) {
    db_call_frame f(c, K.s, types, n);
    if (!f.ok()) return DB_ST_FAIL;
    std::tuple<P...> args{value<P>(c, f, (int)I)...};
    int32_t st = 0;
    if constexpr (std::is_void_v<R>) {
      std::apply(F, args);
    } else {
      st = (int32_t)std::apply(F, args);
    }
    f.print(st, o);
    // Outputs start zeroed: after a failure they hold nothing, or what the
    // library allocated before it failed, which goes back all the same.
    release(c, f, args);
    return st;
  }

  static int32_t run(db_call_ctx& c, const int32_t*, std::string& o) {
    return invoke(c, o, std::index_sequence_for<P...>{});
  }
};

template <class R, class... P>
constexpr bool db_call_takes_handle(R (*)(P...)) {
  return (std::is_same_v<std::remove_cv_t<P>, db_handle_t*> || ...);
}

// A row for entry point fn with these kinds; its name is fn's without db_.
#define DB_CALL_ROW(fn, kinds)                                                          \
  {                                                                                     \
#fn + 3, #fn, db_call_words(kinds), db_call_words(kinds), db_call_takes_handle(fn), \
        &db_call_gen < fn, nullptr, kinds> ::run, true, kinds                           \
  }
// The same under another name (where fn's own is a row's already).
#define DB_CALL_ROW_AS(name, fn, kinds)                                              \
  {                                                                                  \
    name, #fn, db_call_words(kinds), db_call_words(kinds), db_call_takes_handle(fn), \
        &db_call_gen<fn, nullptr, kinds>::run, true, kinds                           \
  }
// The same, handing what the call returned to the release entry point rel.
#define DB_CALL_ROW_FREE(fn, rel, kinds)                                                         \
  {                                                                                              \
#fn + 3, #fn " " #rel, db_call_words(kinds), db_call_words(kinds), db_call_takes_handle(fn), \
        &db_call_gen < fn, rel, kinds> ::run, true, kinds                                        \
  }
