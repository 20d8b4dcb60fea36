// vob_wkf_repair.cpp - what the method's metadata repair changes in a
// repository: the lines of an activity's "ACT_VOB_MODCNT" variable, a
// composite baseline's dependency document, and a change set's entries
// as stored.
//
// "ACT_VOB_MODCNT" is a text of lines separated by "\n".  When the text
// holds a ";" anywhere every line is  root-oid ";" vob-oid "=" count
// (format 2), else  vob-oid "=" count  (format 1).  Each identifier field
// is at most VOB_MODCNT_FIELD_MAX characters; a longer, missing or
// unparsable field makes the line a bad entry (its identifiers null).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db/db_api_proc.h"
#include "db/db_wkf_api.h"
#include "vob/vob_wkf.h"
#include "vob/vob_wkf_bl.h"
#include "vob_int.h"

namespace {

constexpr const char* kModcntVar = "ACT_VOB_MODCNT";

// Copies [b, e) into out when it fits the field; false when it does not.
bool field(const char* b, const char* e, char (&out)[VOB_MODCNT_FIELD_MAX + 1]) {
  size_t n = static_cast<size_t>(e - b);
  if (n > VOB_MODCNT_FIELD_MAX) {
    std::memcpy(out, b, VOB_MODCNT_FIELD_MAX);
    out[VOB_MODCNT_FIELD_MAX] = '\0';
    return false;
  }
  std::memcpy(out, b, n);
  out[n] = '\0';
  return n > 0;
}

void parse_line(const char* b, const char* e, int format, vob_modcnt_entry_t* out) {
  std::memset(out, 0, sizeof *out);
  out->format = format;
  const char* eq = static_cast<const char*>(std::memchr(b, '=', static_cast<size_t>(e - b)));
  const char* vob_b = b;
  bool ok = eq != nullptr;
  if (format == 2) {
    const char* semi = static_cast<const char*>(std::memchr(b, ';', static_cast<size_t>(e - b)));
    if (!semi || (eq && semi > eq)) {
      ok = false;
    } else {
      ok = field(b, semi, out->root_text) && ok;
      if (ok && tbs_str_to_oid(out->root_text, &out->root_oid) != 0) ok = false;
      vob_b = semi + 1;
    }
  }
  if (eq && vob_b <= eq) {
    if (!field(vob_b, eq, out->vob_text)) ok = false;
    if (ok && tbs_str_to_oid(out->vob_text, &out->vob_oid) != 0) ok = false;
  } else if (!eq) {
    field(vob_b, e, out->vob_text);
  }
  // The count is read and not used; it must be an unsigned decimal.
  if (ok) {
    const char* c = eq + 1;
    ok = c < e;
    for (; c < e && ok; ++c) ok = *c >= '0' && *c <= '9';
  }
  if (!ok) {
    out->bad = 1;
    out->vob_oid = tbs_oid_null;
    out->root_oid = tbs_oid_null;
  }
}

}  // namespace

extern "C" {

int vob_act_parse_vob_modcnt(const char* text, size_t size, vob_modcnt_entry_t** entries,
                             int* count) {
  if (!entries || !count || (!text && size)) return VOB_BAD_ARG();
  *entries = nullptr;
  *count = 0;
  if (size == 0) return 0;
  int format = std::memchr(text, ';', size) ? 2 : 1;
  std::vector<vob_modcnt_entry_t> out;
  const char* end = text + size;
  for (const char* b = text; b < end;) {
    const char* e = static_cast<const char*>(std::memchr(b, '\n', static_cast<size_t>(end - b)));
    if (!e) e = end;
    if (e > b) {
      vob_modcnt_entry_t one;
      parse_line(b, e, format, &one);
      out.push_back(one);
    }
    b = e + 1;
  }
  if (out.empty()) return 0;
  auto* mem = static_cast<vob_modcnt_entry_t*>(std::malloc(out.size() * sizeof out[0]));
  if (!mem) return 1062;
  std::memcpy(mem, out.data(), out.size() * sizeof out[0]);
  *entries = mem;
  *count = static_cast<int>(out.size());
  return 0;
}

int vob_act_drop_vob_modcnt(vob_vob_h_t_struct* h, uint32_t act, const tbs_oid_t* vob_oid,
                            const tbs_oid_t* root_oid, vob_event_info_t* event) {
  if (!vob__valid(h) || !act || !vob_oid || !root_oid) return VOB_BAD_ARG();
  // Read, filter and write in one transaction, so a concurrent change of the
  // variable is never lost and a kill leaves the old text or the new one.
  return vob__call(h, 2, [&](db_handle_t* d) -> int {
    uint32_t kind = 0, code = 0;
    char* v = nullptr;
    int s = vob__st(db_process_get_var(d, act, kModcntVar, &kind, &code, &v));
    if (s) return s;
    std::string text = v ? v : "";
    db_process_free_var(d, v);
    vob_modcnt_entry_t* es = nullptr;
    int n = 0;
    if ((s = vob_act_parse_vob_modcnt(text.data(), text.size(), &es, &n)) != 0) return s;
    std::string kept;
    int dropped = 0, i = 0;
    for (size_t b = 0; b < text.size();) {
      size_t e = text.find('\n', b);
      if (e == std::string::npos) e = text.size();
      if (e > b) {
        const vob_modcnt_entry_t& one = es[i++];
        if (tbs_oid_eq(&one.vob_oid, vob_oid) && tbs_oid_eq(&one.root_oid, root_oid)) {
          dropped++;
        } else {
          if (!kept.empty()) kept += '\n';
          kept.append(text, b, e - b);
        }
      }
      b = e + 1;
    }
    std::free(es);
    if (!dropped) return VOB_ST_NOT_FOUND;
    s = vob__st(db_process_set_var(d, act, kModcntVar, 1, 0, kept.c_str()));
    if (s == 0) VOB_FAULT_POINT("vob.act.drop_vob_modcnt");
    return s ? s : vob__write_event(d, act, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
  });
}

int vob_wkf_baseline_set_dep_list(vob_vob_h_t_struct* h, uint32_t baseline, const char* xml,
                                  vob_event_info_t* event) {
  return vob_wkf_baseline_set_info_text(h, baseline, xml, event);
}

int vob_act_get_cset_list(vob_vob_h_t_struct* h, uint32_t act, vob_act_cset_entry_t** entries,
                          int* count) {
  if (!vob__valid(h) || !act || !entries || !count) return VOB_BAD_ARG();
  *entries = nullptr;
  *count = 0;
  std::vector<vob_act_cset_entry_t> out;
  int st = vob__call(h, 1, [&](db_handle_t* d) -> int {
    int32_t n = 0;
    wkf_cset_entry_t* e = nullptr;
    int s = vob__st(db_wkf_activity_get_changeset(d, act, &n, &e));
    if (s) return s;
    for (int32_t i = 0; i < n; i++) {
      vob_act_cset_entry_t one{};
      one.mod_count = static_cast<uint32_t>(e[i].number & 0xFFFFFFFFu);
      one.elem_hash = static_cast<uint32_t>(e[i].number >> 32);
      one.kind = e[i].kind;
      one.hlink = e[i].obj;
      out.push_back(one);
    }
    db_wkf_activity_free_changeset(d, n, e);
    return 0;
  });
  if (st || out.empty()) return st;
  auto* mem = static_cast<vob_act_cset_entry_t*>(std::malloc(out.size() * sizeof out[0]));
  if (!mem) return 1062;
  std::memcpy(mem, out.data(), out.size() * sizeof out[0]);
  *entries = mem;
  *count = static_cast<int>(out.size());
  return 0;
}

}  // extern "C"
