// vob_attype.cpp - attribute types' value descriptions: the default, the
// bounds and the enumeration, read from the repository, built from texts and
// stored by a redefinition.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vob_data.h"

namespace {

// Bound kinds as stored: 1 open (the engine's), 2 the bound itself is
// inside, 3 it is outside.
constexpr int32_t kBoundIn = 2;
constexpr int32_t kBoundOut = 3;

vob_attr_value_t* new_values(size_t n) {
  return static_cast<vob_attr_value_t*>(calloc(n ? n : 1, sizeof(vob_attr_value_t)));
}

// A value read from the engine (its byte buffer released) into out.
int from_db_value(db_handle_t* d, int32_t vtype, db_attr_value_t* v, vob_attr_value_t* out) {
  std::memset(out, 0, sizeof *out);
  out->vtype = vtype;
  out->i = v->av_int;
  out->r = v->av_real;
  out->t = v->av_time[0];
  int s = 0;
  if ((vtype == 4 || vtype == 5) && v->av_bytes) {
    int32_t size = 0;
    s = vob__st(db_attr_get_value_size(d, v->av_bytes, &size));
    if (s == 0) {
      out->s = static_cast<char*>(calloc(static_cast<size_t>(size) + 1, 1));
      int32_t got = 0;
      if (!out->s) s = VOB_ST_FAIL;
      if (s == 0) s = vob__st(db_attr_next_bytes(d, v->av_bytes, 0, size, out->s, &got));
      // Strings count their NUL.
      out->len = vtype == 4 && got > 0 ? got - 1 : got;
    }
    db_attr_free_value(d, v->av_bytes);
    v->av_bytes = 0;
  }
  return s;
}

// -1, 0 or 1 as a is below, equal to or above b (ordered kinds only).
int compare(const vob_attr_value_t& a, const vob_attr_value_t& b) {
  switch (a.vtype) {
    case 1:
      return a.i < b.i ? -1 : a.i > b.i;
    case 2:
      return a.r < b.r ? -1 : a.r > b.r;
    case 3:
      return a.t < b.t ? -1 : a.t > b.t;
    default:
      return 0;
  }
}

bool same(const vob_attr_value_t& a, const vob_attr_value_t& b) {
  if (a.vtype == 4 || a.vtype == 5)
    return a.len == b.len && (a.len == 0 || std::memcmp(a.s, b.s, static_cast<size_t>(a.len)) == 0);
  return compare(a, b) == 0;
}

bool inside(const vob_attype_info_t& in, const vob_attr_value_t& v) {
  if (in.lower) {
    int c = compare(v, *in.lower);
    if (c < 0 || (c == 0 && in.lower_exclusive)) return false;
  }
  if (in.upper) {
    int c = compare(v, *in.upper);
    if (c > 0 || (c == 0 && in.upper_exclusive)) return false;
  }
  if (in.enum_count > 0) {
    for (int i = 0; i < in.enum_count; i++)
      if (same(v, in.enums[i])) return true;
    return false;
  }
  return true;
}

void free_value(vob_attr_value_t* v) {
  if (v) vob_attr_value_free(v);
}

int refuse(const char* why) {
  vob__say("Invalid attribute type definition: %s.\n", why);
  return VOB_ST_INVALID;
}

// 0 when the description is one the library stores: values of its kind,
// bounds only on ordered kinds and never with an enumeration, bounds that
// leave a value, no value enumerated twice, a default it allows.
int check_description(const vob_attype_info_t& in) {
  auto kind_ok = [&](const vob_attr_value_t* v) { return !v || v->vtype == in.vtype; };
  if (!kind_ok(in.deflt) || !kind_ok(in.lower) || !kind_ok(in.upper))
    return refuse("a value of another kind");
  for (int i = 0; i < in.enum_count; i++)
    if (!kind_ok(&in.enums[i])) return refuse("a value of another kind");
  if ((in.lower || in.upper) && in.vtype > 3)
    return refuse("bounds apply only to integer, real and time values");
  if ((in.lower || in.upper) && in.enum_count > 0)
    return refuse("bounds and an enumeration exclude each other");
  if (in.lower && in.upper) {
    int c = compare(*in.lower, *in.upper);
    if (c > 0 || (c == 0 && (in.lower_exclusive || in.upper_exclusive)))
      return refuse("the bounds leave no value");
  }
  for (int i = 0; i < in.enum_count; i++)
    for (int j = 0; j < i; j++)
      if (same(in.enums[i], in.enums[j])) return refuse("an enumeration value given twice");
  if (in.deflt && !inside(in, *in.deflt)) return refuse("the default is not an allowed value");
  return 0;
}

int read_info(db_handle_t* d, uint32_t attype, vob_attype_info_t* out) {
  int32_t m = 0;
  int s = vob__st(db_obj_get_mtype(d, attype, &m));
  if (s == 0 && m != VOB_MTYPE_ATTR_TYPE) s = VOB_ST_INVALID;
  int32_t vtype = 0, constraint = 0, has_default = 0, word = 0;
  if (s == 0)
    s = vob__st(db_attr_type_get_info(d, attype, &vtype, &constraint, &has_default, &word));
  if (s != 0) return s;
  out->vtype = vtype;
  if (has_default) {
    db_attr_value_t v;
    std::memset(&v, 0, sizeof v);
    out->deflt = new_values(1);
    if (!out->deflt) return VOB_ST_FAIL;
    s = vob__st(db_attr_type_get_default(d, attype, &v));
    if (s == 0) s = from_db_value(d, vtype, &v, out->deflt);
    if (s != 0) return s;
  }
  if (constraint == DB_ATTR_BOUNDS) {
    int32_t lk = 0, uk = 0;
    db_attr_value_t lo, hi;
    std::memset(&lo, 0, sizeof lo);
    std::memset(&hi, 0, sizeof hi);
    s = vob__st(db_attr_type_get_bounds(d, attype, &lk, &lo, &uk, &hi));
    if (s != 0) return s;
    if (lk != DB_ATTR_UNBOUNDED) {
      if (!(out->lower = new_values(1))) return VOB_ST_FAIL;
      if ((s = from_db_value(d, vtype, &lo, out->lower)) != 0) return s;
      out->lower_exclusive = lk == kBoundOut;
    }
    if (uk != DB_ATTR_UNBOUNDED) {
      if (!(out->upper = new_values(1))) return VOB_ST_FAIL;
      if ((s = from_db_value(d, vtype, &hi, out->upper)) != 0) return s;
      out->upper_exclusive = uk == kBoundOut;
    }
  } else if (constraint == DB_ATTR_ENUM) {
    std::vector<vob_attr_value_t> all;
    int32_t cursor = 0;
    int32_t r = 0;
    do {
      db_attr_value_t batch[16];
      std::memset(batch, 0, sizeof batch);
      int32_t n = 0;
      r = db_attr_type_next_enums(d, attype, &cursor, 16, batch, &n);
      for (int32_t i = 0; i < n; i++) {
        vob_attr_value_t v{};
        int s2 = r == 0 && s == 0 ? from_db_value(d, vtype, &batch[i], &v) : 0;
        if (s2 != 0) s = s2;
        if (batch[i].av_bytes) db_attr_free_value(d, batch[i].av_bytes);
        all.push_back(v);
      }
    } while (r == 0 && s == 0 && cursor != 0);
    if (cursor) db_cursor_close(d, &cursor);
    out->enums = new_values(all.size());
    if (!out->enums) s = VOB_ST_FAIL;
    if (s == 0 && r != 0) s = vob__st(r);
    if (s != 0) {
      for (auto& v : all) free_value(&v);
      return s;
    }
    std::memcpy(out->enums, all.data(), all.size() * sizeof(vob_attr_value_t));
    out->enum_count = static_cast<int32_t>(all.size());
  }
  return 0;
}

int parse_one(int32_t vtype, const char* text, vob_attr_value_t** out) {
  *out = nullptr;
  if (!text || !*text) return 0;
  vob_attr_value_t* v = new_values(1);
  if (!v) return VOB_ST_FAIL;
  int st = vob_val_str_to_value(vtype, text, v);
  if (st != 0) {
    free(v);
    return st;
  }
  *out = v;
  return 0;
}

}  // namespace

int vob__attr_to_db_value(db_handle_t* d, const vob_attr_value_t* v, db_attr_value_t* out) {
  std::memset(out, 0, sizeof *out);
  switch (v->vtype) {
    case 1:
      out->av_int = v->i;
      return 0;
    case 2:
      out->av_real = v->r;
      return 0;
    case 3:
      out->av_time[0] = static_cast<int32_t>(v->t);
      return 0;
    case 4:
    case 5: {
      // Strings count their NUL.
      std::string bytes(v->s ? v->s : "", static_cast<size_t>(v->len));
      int32_t len = v->len + (v->vtype == 4 ? 1 : 0);
      return vob__st(db_attr_create_value(d, bytes.c_str(), len, &out->av_bytes));
    }
    default:
      return VOB_ST_INVALID;
  }
}

int vob__attype_store(db_handle_t* d, uint32_t attype, int32_t vtype, int32_t constraint,
                      int32_t has_default, const vob_attype_info_t* info) {
  int s = 0;
  // The old constraint goes first: the engine keeps bounds or an
  // enumeration, never both.
  if (constraint == DB_ATTR_BOUNDS) s = vob__st(db_attr_type_delete_bounds(d, attype));
  if (s == 0 && constraint == DB_ATTR_ENUM) s = vob__st(db_attr_type_delete_enum(d, attype));
  if (s == 0 && has_default) s = vob__st(db_attr_type_delete_default(d, attype));
  std::vector<db_attr_value_t> held;
  auto conv = [&](const vob_attr_value_t* v) {
    db_attr_value_t x;
    std::memset(&x, 0, sizeof x);
    if (s == 0 && v) {
      if (v->vtype != vtype) s = VOB_ST_INVALID;
      if (s == 0) s = vob__attr_to_db_value(d, v, &x);
      held.push_back(x);
    }
    return x;
  };
  if (s == 0 && info->deflt) {
    db_attr_value_t x = conv(info->deflt);
    if (s == 0) s = vob__st(db_attr_type_set_default(d, attype, &x));
  }
  if (s == 0 && (info->lower || info->upper)) {
    db_attr_value_t lo = conv(info->lower), hi = conv(info->upper);
    int32_t lk = !info->lower ? DB_ATTR_UNBOUNDED : info->lower_exclusive ? kBoundOut : kBoundIn;
    int32_t uk = !info->upper ? DB_ATTR_UNBOUNDED : info->upper_exclusive ? kBoundOut : kBoundIn;
    if (s == 0) s = vob__st(db_attr_type_set_bounds(d, attype, lk, &lo, uk, &hi));
  }
  if (s == 0 && info->enum_count > 0) {
    std::vector<db_attr_value_t> vals;
    for (int i = 0; i < info->enum_count && s == 0; i++) vals.push_back(conv(&info->enums[i]));
    if (s == 0) s = vob__st(db_attr_type_set_enum(d, attype, vals.data(), info->enum_count));
  }
  for (auto& x : held)
    if (x.av_bytes) db_attr_free_value(d, x.av_bytes);
  return s;
}

int vob__attype_check_value(db_handle_t* d, uint32_t attype, const vob_attr_value_t* v) {
  vob_attype_info_t in{};
  int s = read_info(d, attype, &in);
  if (s == 0 && !inside(in, *v)) {
    char text[256] = "";
    vob_val_value_to_str(v, sizeof text, text);
    vob__say("The value %s is not one the attribute type allows.\n", text);
    s = VOB_ST_INVALID;
  }
  vob_attype_free_info(&in);
  return s;
}

void vob_attype_free_info(vob_attype_info_t* info) {
  if (!info) return;
  for (vob_attr_value_t* v : {info->deflt, info->lower, info->upper}) {
    free_value(v);
    free(v);
  }
  for (int32_t i = 0; info->enums && i < info->enum_count; i++) free_value(&info->enums[i]);
  free(info->enums);
  std::memset(info, 0, sizeof *info);
}

void vob_attype_free_vinfo(vob_attype_vinfo_t* info) {
  vob_attype_free_info(info);
}

int vob_attype_get_info(vob_vob_h_t_struct* h, uint32_t attype, stg_area_t,
                        vob_attype_info_t* info) {
  if (!h || !attype || !info) return VOB_BAD_ARG();
  vob_attype_info_t out{};
  int st = vob__call(h, 1, [&](db_handle_t* d) { return read_info(d, attype, &out); });
  if (st != 0) {
    vob_attype_free_info(&out);
    return st;
  }
  *info = out;
  return 0;
}

int vob_attype_strs_to_vinfo(const char* vtype_name, const char* deflt, const char* lower,
                             int lower_exclusive, const char* upper, int upper_exclusive,
                             const char* const* enums, int enum_count, stg_area_t,
                             vob_attype_vinfo_t* info) {
  if (!info || enum_count < 0 || (enum_count > 0 && !enums)) return VOB_BAD_ARG();
  static const char* const kNames[] = {"integer", "real", "time", "string", "opaque"};
  int32_t vtype = 0;
  for (int32_t i = 0; vtype_name && i < 5; i++)
    if (std::strcmp(vtype_name, kNames[i]) == 0) vtype = i + 1;
  if (vtype == 0) {
    vob__say("Unknown value type \"%s\".\n", vtype_name ? vtype_name : "");
    return VOB_ST_INVALID;
  }
  vob_attype_vinfo_t out{};
  out.vtype = vtype;
  out.lower_exclusive = lower_exclusive != 0;
  out.upper_exclusive = upper_exclusive != 0;
  int st = parse_one(vtype, deflt, &out.deflt);
  if (st == 0) st = parse_one(vtype, lower, &out.lower);
  if (st == 0) st = parse_one(vtype, upper, &out.upper);
  if (st == 0 && enum_count > 0) {
    out.enums = new_values(static_cast<size_t>(enum_count));
    if (!out.enums) st = VOB_ST_FAIL;
    for (int i = 0; st == 0 && i < enum_count; i++) {
      if (!enums[i] || !*enums[i]) {
        st = refuse("an empty enumeration value");
        break;
      }
      st = vob_val_str_to_value(vtype, enums[i], &out.enums[i]);
      if (st == 0) out.enum_count = i + 1;
    }
  }
  if (st == 0) st = check_description(out);
  if (st != 0) {
    vob_attype_free_vinfo(&out);
    return st;
  }
  *info = out;
  return 0;
}

int vob_attype_redefine(vob_vob_h_t_struct* h, uint32_t attype, int, int, int, int,
                        const vob_attype_vinfo_t* info, const char*, vob_event_info_t* event) {
  if (!h || !attype || !info || info->enum_count < 0 || (info->enum_count > 0 && !info->enums))
    return VOB_BAD_ARG();
  int checked = check_description(*info);
  if (checked != 0) return checked;
  return vob__call(h, 2, [&](db_handle_t* d) {
    int32_t m = 0;
    int s = vob__st(db_obj_get_mtype(d, attype, &m));
    if (s == 0 && m != VOB_MTYPE_ATTR_TYPE) s = VOB_ST_INVALID;
    int32_t vtype = 0, constraint = 0, has_default = 0, word = 0;
    if (s == 0)
      s = vob__st(db_attr_type_get_info(d, attype, &vtype, &constraint, &has_default, &word));
    if (s == 0 && vtype != info->vtype) {
      vob__say("The value description is not of the attribute type's kind.\n");
      s = VOB_ST_INVALID;
    }
    if (s == 0) s = vob__check_locks(d, {attype}, "type");
    if (s != 0) return s;
    s = vob__attype_store(d, attype, vtype, constraint, has_default, info);
    return s ? s : vob__write_event(d, attype, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}
