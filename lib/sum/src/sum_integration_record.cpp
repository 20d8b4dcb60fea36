// sum_integration_record.cpp - SUM_Integration's fields and the record it
// keeps in a stream attribute: the tag maps, conditional writes, save and
// the lenient or strict restore.
//
// The record is read back by other processes (resume, status, cancel), so
// every write compares against the text this object last saw: a second
// process driving the same operation loses with status 41.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ks/fileutl.h"
#include "sum/sum_cache_control.h"
#include "sum/sum_integration.h"
#include "sum/xml_element.h"
#include "sum_int_error.h"
#include "tbs/oid.h"
#include "vob/vob_wkf.h"

namespace {

enum {
  MSG_CONSTRUCT_OBJECT = 55,
  MSG_SET_PVAR = 56,
  MSG_GET_INFO = 59,
  MSG_OLD_FORMAT_TARGET = 107,
};

void cat_msg(int kind, int index, const char* a = nullptr) {
  imsg_print(kind, _sum_integration_sum_msg_table_adr(), index, a);
}

const char* const kStateNames[] = {
    "no_state",         "no_work_todo",     "prepared",       "nimbo_preop_done",
    "op_committed",     "stream_posted",    "cspec_updated",  "view_reloaded",
    "integact_created", "integact_set",     "merging",        "reprocess_merging",
    "merged",           "context_merged",   "checkedin",      "nimbo_postop_done",
    "integarc_drawn",   "integact_cleared", "config_updated", "environment_updated",
    "completed",        "cancelled"};
const int kStateCount = 22;

// Tag, id, active in a deliver, active in a rebase; in the record's order.
struct Tag {
  int id;
  const char* tag;
  int deliver;
  int rebase;
};
const Tag kTags[] = {{0, "ver", 1, 1},
                     {1, "owner", 1, 1},
                     {2, "start", 1, 1},
                     {3, "act", 1, 1},
                     {4, "view", 1, 1},
                     {5, "state", 1, 1},
                     {6, "target_stream", 1, 0},
                     {7, "bls", 1, 0},
                     {8, "bls_created", 1, 0},
                     {9, "posted", 1, 0},
                     {13, "optype", 1, 0},
                     {10, "orig_replica", 1, 0},
                     {11, "integrator", 1, 0},
                     {12, "ov_records_chmastered", 1, 0},
                     {14, "fdnbls_included", 1, 0},
                     {15, "csid", 0, 1},
                     {16, "cfg", 0, 1}};
enum {
  ID_VER = 0,
  ID_OWNER,
  ID_START,
  ID_ACT,
  ID_VIEW,
  ID_STATE,
  ID_TARGET,
  ID_BLS,
  ID_BLS_CREATED,
  ID_POSTED,
  ID_ORIG_REPLICA,
  ID_INTEGRATOR,
  ID_OV_ACTS,
  ID_OPTYPE,
  ID_FDN_BLS,
  ID_CSID,
  ID_CFG,
  ID_COUNT
};

SUM_AVMapList* build_map(bool deliver) {
  auto* m = new SUM_AVMapList;
  for (const Tag& t : kTags) m->append(SUM_AVMap(t.id, t.tag, deliver ? t.deliver : t.rebase));
  return m;
}

bool is_active(const SUM_AVMapList& maps, int id) {
  for (unsigned i = 0; i < maps.length(); i++)
    if (maps[i].attribute == id) return maps[i].active != 0;
  return false;
}

// A whole decimal number, optionally signed, that fits in 64 bits.
bool read_decimal(const char* s, long long& out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  out = strtoll(s, &end, 10);
  return errno == 0 && *end == '\0';
}

// The activities' universal selectors joined by ",".
int acts_to_text(const SUM_ActivityList& acts, SUM_String& out) {
  out = "";
  for (unsigned i = 0; i < acts.length(); i++) {
    SUM_String sel;
    if (int st = acts[i].univ_selector(sel)) return st;
    if (i) out += ",";
    out += sel;
  }
  return 0;
}

// Splits text at "," into activities; each piece must name one.
int text_to_acts(const SUM_String& text, const SUM_Vob& vob, SUM_ActivityList& out) {
  const std::string all(static_cast<const char*>(text));
  size_t at = 0;
  while (at <= all.size()) {
    size_t end = all.find(',', at);
    if (end == std::string::npos) end = all.size();
    SUM_Activity a;
    if (SUM_Activity::construct_from_selector(SUM_String(all.substr(at, end - at).c_str()), vob,
                                              a) ||
        a.is_null())
      return SUM_FAILED;
    out.append(a);
    at = end + 1;
  }
  return 0;
}

}  // namespace

// ---- fields ----

SUM_Integration::SUM_Integration() = default;
SUM_Integration::~SUM_Integration() = default;

const SUM_String& SUM_Integration::op_state_string() const {
  static const SUM_String unknown;
  const SUM_AVMapList& m = SUM_Integration_StateMap();
  if (m_state < 0 || static_cast<unsigned>(m_state) >= m.length()) return unknown;
  return m[m_state].tag;
}

void SUM_Integration::set_merge_options(int ok, int gmerge, vob_option_t query,
                                        vob_option_t serial) {
  m_merge_ok = ok;
  m_merge_gmerge = gmerge;
  m_merge_query = query;
  m_merge_serial = serial;
}

void SUM_Integration::merge_options(int& ok, int& gmerge, vob_option_t& query,
                                    vob_option_t& serial) const {
  ok = m_merge_ok;
  gmerge = m_merge_gmerge;
  query = m_merge_query;
  serial = m_merge_serial;
}

// ---- the base bodies of the slots ----

int SUM_Integration::operation_name_lc(SUM_String& out) const {
  out = "integration";
  return 0;
}
int SUM_Integration::operation_name_cap(SUM_String& out) const {
  out = "Integration";
  return 0;
}
int SUM_Integration::check_operation_pvar() {
  return SUM_FAILED;
}
int SUM_Integration::initialize_format() {
  return SUM_FAILED;
}
int SUM_Integration::posted(int&) {
  return SUM_FAILED;
}
int SUM_Integration::optype(DeliverOpType&) {
  return SUM_FAILED;
}
int SUM_Integration::selectedbls(int&) {
  return SUM_FAILED;
}
int SUM_Integration::target_stream(SUM_Stream&) {
  return SUM_FAILED;
}
int SUM_Integration::baselines(SUM_BaselineList&) {
  return SUM_FAILED;
}
int SUM_Integration::bls_created(SUM_BaselineList&) {
  return SUM_FAILED;
}
int SUM_Integration::fdn_bls_in_stream_bls(SUM_BaselineList&) {
  return SUM_FAILED;
}
int SUM_Integration::orig_replica(SUM_Replica&) {
  return SUM_FAILED;
}
int SUM_Integration::integrator(SUM_String&) {
  return SUM_FAILED;
}
int SUM_Integration::ov_remastered_acts(SUM_ActivityList&) {
  return SUM_FAILED;
}
int SUM_Integration::set_baselines(const SUM_BaselineList&) {
  return SUM_FAILED;
}
int SUM_Integration::set_target_stream(const SUM_Stream&) {
  return SUM_FAILED;
}
int SUM_Integration::set_bls_created(const SUM_BaselineList&) {
  return SUM_FAILED;
}
int SUM_Integration::set_fdn_bls_in_stream_bls(const SUM_BaselineList&) {
  return SUM_FAILED;
}
int SUM_Integration::set_posted(const int&) {
  return SUM_FAILED;
}
int SUM_Integration::set_optype(const DeliverOpType&) {
  return SUM_FAILED;
}
int SUM_Integration::set_orig_replica(const SUM_Replica&) {
  return SUM_FAILED;
}
int SUM_Integration::set_integrator(const SUM_String&) {
  return SUM_FAILED;
}
int SUM_Integration::set_ov_remastered_acts(const SUM_ActivityList&) {
  return SUM_FAILED;
}
int SUM_Integration::new_config(SUM_NewConfig*&) {
  return SUM_FAILED;
}
int SUM_Integration::cspec_id(SUM_ConfigSpecId&) {
  return SUM_FAILED;
}
int SUM_Integration::set_new_config(SUM_NewConfig*&) {
  return SUM_FAILED;
}
int SUM_Integration::set_cspec_id(SUM_ConfigSpecId&) {
  return SUM_FAILED;
}
int SUM_Integration::get_state_from_pvar(OpnState&) {
  return SUM_FAILED;
}
int SUM_Integration::get_details(const SUM_Stream&, int&) {
  return SUM_FAILED;
}

// ---- maps ----

const SUM_AVMapList& SUM_Integration::SUM_Integration_DeliverMap() {
  static const SUM_AVMapList* m = build_map(true);
  return *m;
}
const SUM_AVMapList& SUM_Integration::SUM_Integration_RebaseMap() {
  static const SUM_AVMapList* m = build_map(false);
  return *m;
}
const SUM_AVMapList& SUM_Integration::SUM_Integration_StateMap() {
  static const SUM_AVMapList* m = [] {
    auto* l = new SUM_AVMapList;
    for (int i = 0; i < kStateCount; i++) l->append(SUM_AVMap(i, kStateNames[i], 1));
    return l;
  }();
  return *m;
}

int SUM_Integration::IsDeliverMap(const SUM_AVMapList& maps) {
  for (unsigned i = 0; i < maps.length(); i++)
    if (maps[i].active && maps[i].attribute >= 6 && maps[i].attribute <= 14) return 1;
  return 0;
}

// ---- status ----

int SUM_Integration::record_status(IntegrationStatus s) {
  m_status = s;
  switch (s) {
    case st_ok:
    case st_ok_97:
    case st_ok_98:
    case st_ok_99:
    case st_ok_101:
      return 0;
    case st_not_found:
    case st_no_operation:
      return SUM_NOT_FOUND;
    case st_reported:
      return SUM_FAILED;
    default:
      print_errmsg();
      return SUM_FAILED;
  }
}

// ---- the stored record ----

int SUM_Integration::integration_info(const SUM_Stream& stream, const char* name,
                                      SUM_String& text) {
  if (stream.is_null() || !name) return SUM_LOG_INT_ERROR();
  return stream.pvar(name, text);
}

int SUM_Integration::unpack_operation(const SUM_Stream& stream, const char* name,
                                      SUM_AVList& list) {
  SUM_String text;
  int st = integration_info(stream, name, text);
  if (st) {
    cat_msg(IMSG_ERROR, MSG_GET_INFO);
    return st;
  }
  if (text.IsEmpty()) return SUM_NOT_FOUND;
  if ((st = list.unpack(text)) != 0) {
    imsg_print(IMSG_ERROR, _sum_integration_sum_msg_table_adr(), -1, "%s",
               "Unable to unpack info.\n");
    return st;
  }
  return 0;
}

int SUM_Integration::check_integration_info(const char* name) {
  if (m_stream.is_null() || !name) return SUM_LOG_INT_ERROR();
  SUM_String now;
  int st = m_stream.pvar(name, now);
  if (st) return record_status(st_save_failed);
  if (!(now == m_record_text)) return record_status(st_record_changed);
  return set_status_ok();
}

int SUM_Integration::set_integration_info(const char* name, const SUM_String& text) {
  if (m_stream.is_null() || !name) return SUM_LOG_INT_ERROR();
  const SUM_Vob& v = m_stream.vob();
  // An empty expected value means the attribute holds no record: either it
  // does not exist or a finished operation left it empty.
  const char* expected =
      m_record_text.IsEmpty() ? nullptr : static_cast<const char*>(m_record_text);
  int st =
      vob_obj_test_and_set_process_var(v.handle(), m_stream.dbid(), name, expected, text, nullptr);
  if (st == VOB_ST_PVAR_CHANGED && !expected)
    st = vob_obj_test_and_set_process_var(v.handle(), m_stream.dbid(), name, "", text, nullptr);
  if (st == VOB_ST_PVAR_CHANGED) return record_status(st_record_changed);
  if (st) return record_status(st_save_failed);
  m_record_text = text;
  return set_status_ok();
}

int SUM_Integration::clear_integration_info(const char* name) {
  return set_integration_info(name, SUM_String());
}

int SUM_Integration::save_operation(const char* name, SUM_AVList& list) {
  if (m_stream.is_null() || !name) return SUM_LOG_INT_ERROR();
  const SUM_AVMapList& maps = list.maps;
  auto active = [&](int id) { return is_active(maps, id); };
  auto put = [&](int id, const SUM_String& v) {
    if ((unsigned)id < list.values.length()) list.values[id] = v;
  };
  if (active(ID_VER)) {
    SUM_String v;
    v.Format("%d", m_format);
    put(ID_VER, v);
  }
  if (active(ID_OWNER)) put(ID_OWNER, m_owner);
  if (active(ID_START)) {
    SUM_String v;
    v.Format("%lld", m_start_time);
    put(ID_START, v);
  }
  if (active(ID_ACT) && !m_integration_activity.is_null()) {
    SUM_String sel;
    if (m_integration_activity.univ_selector(sel)) return record_err_status();
    put(ID_ACT, sel);
  }
  if (active(ID_VIEW) && !m_target_view.is_null()) {
    tbs_uuid_s id{};
    char text[64] = "";
    if (m_target_view.uuid(id) || tbs_uuid_to_str(&id, text, sizeof text))
      return record_err_status();
    put(ID_VIEW, text);
  }
  if (active(ID_STATE)) put(ID_STATE, op_state_string());
  const bool format1 = m_format == 1;
  if (active(ID_TARGET) && !format1) {
    SUM_Stream t;
    SUM_String sel;
    if (target_stream(t)) return record_err_status();
    if (!t.is_null()) {
      if (t.univ_selector(sel)) return record_err_status();
      put(ID_TARGET, sel);
    }
  }
  struct BlTag {
    int id;
    int (SUM_Integration::*get)(SUM_BaselineList&);
  };
  const BlTag bl_tags[] = {{ID_BLS, &SUM_Integration::baselines},
                           {ID_BLS_CREATED, &SUM_Integration::bls_created},
                           {ID_FDN_BLS, &SUM_Integration::fdn_bls_in_stream_bls}};
  for (const BlTag& b : bl_tags) {
    if (!active(b.id) || (b.id == ID_FDN_BLS && format1)) continue;
    SUM_BaselineList bls;
    SUM_String text;
    if ((this->*b.get)(bls)) return record_err_status();
    if (bls.length() == 0) continue;
    if (sum_utl_bllist2str(bls, text)) return record_status(st_save_failed);
    put(b.id, text);
  }
  if (active(ID_POSTED)) {
    int p = 0;
    if (posted(p)) return record_err_status();
    if (p) put(ID_POSTED, "T");
  }
  if (active(ID_OPTYPE) && !format1) {
    DeliverOpType type{};
    SUM_String v;
    if (optype(type)) return record_err_status();
    v.Format("%d", static_cast<int>(type));
    put(ID_OPTYPE, v);
  }
  if (active(ID_ORIG_REPLICA)) {
    SUM_Replica r;
    SUM_String sel;
    if (orig_replica(r)) return record_err_status();
    if (!r.is_null()) {
      if (r.univ_selector(sel)) return record_err_status();
      put(ID_ORIG_REPLICA, sel);
    }
  }
  if (active(ID_INTEGRATOR)) {
    SUM_String who;
    if (integrator(who)) return record_err_status();
    put(ID_INTEGRATOR, who);
  }
  if (active(ID_OV_ACTS)) {
    SUM_ActivityList acts;
    SUM_String text;
    if (ov_remastered_acts(acts)) return record_err_status();
    if (acts_to_text(acts, text)) return record_status(st_save_failed);
    put(ID_OV_ACTS, text);
  }
  // A value holding a line feed would read back as further tags: refused.
  for (unsigned i = 0; i < list.values.length(); i++)
    if (strchr(list.values[i], '\n')) return record_status(st_save_failed);
  SUM_String packed;
  if (list.pack(packed)) return record_err_status();
  int st = set_integration_info(name, packed);
  if (st) return st;
  return set_status_ok();
}

int SUM_Integration::restore_operation(const char* name, SUM_AVList& list, const int& lenient) {
  if (m_stream.is_null() || !name) return SUM_LOG_INT_ERROR();
  SUM_String text;
  if (integration_info(m_stream, name, text)) return record_err_status();
  m_record_text = text;
  return restore_text(text, list, lenient);
}

int SUM_Integration::restore_text(const SUM_String& text, SUM_AVList& list, const int& lenient) {
  if (list.unpack(text)) return record_err_status();
  const SUM_AVMapList& maps = list.maps;
  auto value = [&](int id) -> SUM_String {
    return (unsigned)id < list.values.length() ? list.values[id] : SUM_String();
  };
  auto active = [&](int id) { return is_active(maps, id); };
  SUM_String v = value(ID_VER);
  if (active(ID_VER) && !v.IsEmpty()) {
    long long n = 0;
    // Negative or above 3 was written by a newer release; a value that is
    // no number reads as 0, the oldest format.
    if (!read_decimal(v, n)) n = 0;
    if (n < 0 || n > 3) return record_status(st_newer_format);
    // Formats 1 and 2 are read as written: a format-1 record names no
    // target, which the stream's default target stands for.
    m_format = n >= 1 ? static_cast<int>(n) : 3;
  }
  if (active(ID_OWNER)) m_owner = value(ID_OWNER);
  v = value(ID_START);
  if (active(ID_START) && !v.IsEmpty()) {
    long long t = 0;
    if (!read_decimal(v, t) || t == 0)
      imsg_print(IMSG_WARNING, _sum_integration_sum_msg_table_adr(), -1,
                 "Unable to read operation start time \"%s\".\n", static_cast<const char*>(v));
    else
      m_start_time = t;
  }
  v = value(ID_ACT);
  if (active(ID_ACT) && !v.IsEmpty()) {
    SUM_Activity a;
    if (SUM_Activity::construct_from_selector(v, m_stream.vob(), a) == 0 && !a.is_null()) {
      m_integration_activity = a;
    } else if (lenient) {
      cat_msg(IMSG_WARNING, MSG_CONSTRUCT_OBJECT, v);
    } else {
      return record_status(st_restore_failed);
    }
  }
  v = value(ID_VIEW);
  if (active(ID_VIEW) && !v.IsEmpty()) {
    tbs_uuid_s id{};
    SUM_View view;
    if (tbs_str_to_uuid(v, &id) == 0 && SUM_View::construct_from_uuid(id, view) == 0)
      m_target_view = view;
    else if (lenient)
      cat_msg(IMSG_WARNING, MSG_CONSTRUCT_OBJECT, v);
    else
      return record_status(st_view_unknown);
  }
  v = value(ID_STATE);
  if (active(ID_STATE) && !v.IsEmpty()) {
    int id = -1;
    if (SUM_AVMapList_tag2attr(SUM_Integration_StateMap(), v, id) || id < 0)
      return record_status(st_restore_failed);
    m_state = static_cast<OpnState>(id);
  }
  if (active(ID_TARGET)) {
    v = value(ID_TARGET);
    if (m_format >= 2) {
      if (!v.IsEmpty()) {
        SUM_Stream t;
        if (SUM_Stream::construct_from_selector(v, m_stream.vob(), t) == 0 && !t.is_null()) {
          if (set_target_stream(t)) return record_err_status();
        } else if (lenient) {
          cat_msg(IMSG_WARNING, MSG_CONSTRUCT_OBJECT, v);
        } else {
          return record_status(st_restore_failed);
        }
      }
    } else {
      // The oldest records name no target: the stream's default one is it.
      SUM_Stream t;
      if (m_stream.deliver_stream(t) || t.is_null()) {
        imsg_print(IMSG_ERROR, _sum_integration_sum_msg_table_adr(), MSG_OLD_FORMAT_TARGET,
                   m_format);
        return record_status(st_restore_failed);
      }
      if (set_target_stream(t)) return record_err_status();
    }
  }
  struct BlTag {
    int id;
    int (SUM_Integration::*set)(const SUM_BaselineList&);
  };
  const BlTag bl_tags[] = {{ID_BLS, &SUM_Integration::set_baselines},
                           {ID_BLS_CREATED, &SUM_Integration::set_bls_created},
                           {ID_FDN_BLS, &SUM_Integration::set_fdn_bls_in_stream_bls}};
  for (const BlTag& b : bl_tags) {
    v = value(b.id);
    if (!active(b.id) || v.IsEmpty()) continue;
    SUM_BaselineList bls;
    if (sum_utl_str2bllist(v, bls) == 0) {
      if ((this->*b.set)(bls)) return record_err_status();
    } else if (lenient) {
      cat_msg(IMSG_WARNING, MSG_CONSTRUCT_OBJECT, v);
    } else {
      return record_status(st_restore_failed);
    }
  }
  if (active(ID_POSTED) && !value(ID_POSTED).IsEmpty() && set_posted(1)) return record_err_status();
  v = value(ID_OPTYPE);
  if (active(ID_OPTYPE) && !v.IsEmpty()) {
    long long n = 0;
    if (!read_decimal(v, n) || set_optype(static_cast<DeliverOpType>(n)))
      return record_err_status();
  }
  v = value(ID_ORIG_REPLICA);
  if (active(ID_ORIG_REPLICA) && !v.IsEmpty()) {
    SUM_Replica r;
    if (SUM_Replica::construct_from_selector(v, m_stream.vob(), r) == 0 && !r.is_null()) {
      if (set_orig_replica(r)) return record_err_status();
    } else if (lenient) {
      cat_msg(IMSG_WARNING, MSG_CONSTRUCT_OBJECT, v);
    } else {
      return record_status(st_restore_failed);
    }
  }
  v = value(ID_INTEGRATOR);
  if (active(ID_INTEGRATOR) && !v.IsEmpty() && set_integrator(v)) return record_err_status();
  v = value(ID_OV_ACTS);
  if (active(ID_OV_ACTS) && !v.IsEmpty()) {
    SUM_ActivityList acts;
    if (text_to_acts(v, m_stream.vob(), acts) == 0) {
      if (set_ov_remastered_acts(acts)) return record_err_status();
    } else if (lenient) {
      cat_msg(IMSG_WARNING, MSG_CONSTRUCT_OBJECT, v);
    } else {
      return record_status(st_restore_failed);
    }
  }
  // A record without "ver" is of the oldest format: warned about, then a
  // format is chosen; the start time and owner decide the final status.
  if (m_format == 0) {
    m_status = st_data_corrupted;
    print_warnmsg();
    initialize_format();
  }
  if (m_start_time != 0 && !m_owner.IsEmpty()) return set_status_ok();
  if (m_start_time != 0) {
    const char* me = sysutl_myloginname();
    m_owner = me ? me : "";
  }
  m_status = st_data_corrupted;
  print_warnmsg();
  return 0;
}

int SUM_Integration::set_state_and_save_to_pvar(OpnState state) {
  if (m_stream.is_null()) return SUM_LOG_INT_ERROR();
  m_state = state;
  int st = save_to_pvar();
  if (st) {
    cat_msg(IMSG_ERROR, MSG_SET_PVAR);
    return st;
  }
  return 0;
}

int SUM_Integration::save_integration_config(const char* name, const SUM_BaselineList& contributing,
                                             const SUM_BaselineList& old_foundation,
                                             const int& by_baseline) {
  SUM_CacheControl caches;
  if (m_stream.is_null() || !name) return SUM_LOG_INT_ERROR();
  SUM_String contrib, old;
  int st = sum_utl_bllist2str(contributing, contrib);
  const bool rebase = strcmp(name, "WKF_REBASE") == 0;
  if (st == 0 && rebase) st = sum_utl_bllist2str(old_foundation, old);
  XML_Element root{SUM_String(name)};
  root.sub_elements().append(XML_Element("CONTRIB_BLS", contrib));
  if (rebase) root.sub_elements().append(XML_Element("OLD_FOUND", old));
  if (strcmp(name, "WKF_DELIVER") == 0 && by_baseline)
    root.sub_elements().append(XML_Element("DELBYBL", "TRUE"));
  SUM_String text;
  if (st == 0) st = root.string(text, 0);
  if (st == 0 && !m_integration_activity.is_null())
    st = m_integration_activity.set_pvar(name, text, 0, nullptr);
  if (st) {
    cat_msg(IMSG_ERROR, MSG_SET_PVAR);
    return st;
  }
  return 0;
}
