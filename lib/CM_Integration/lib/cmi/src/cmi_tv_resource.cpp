// cmi_tv_resource.cpp -- the resource base and the attribute-type accessor.
#include <cstring>

#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_tv_resource.h"
#include "vob/vob_ver.h"

namespace {

constexpr size_t kSel = 1024;

}  // namespace

CMI_TVResource::CMI_TVResource() = default;

CMI_TVResource::CMI_TVResource(vob_vob_h_t_struct* vob, uint32_t dbid) : m_vob(vob), m_dbid(dbid) {}

CMI_TVResource::~CMI_TVResource() = default;

void CMI_TVResource::format_for_TV(std::string& text) {
  CMI_Trace trace("CMI", "CMI_TVResource", "format_for_TV");
  text = "\"" + text + "\"";
  trace.writeTrace(5, "Returning %s", text.c_str());
}

void CMI_TVResource::escape_quotes(std::string& text) {
  CMI_Trace trace("CMI", "CMI_TVResource", "escape_quotes");
  for (size_t at = text.find('"'); at != std::string::npos; at = text.find('"', at + 2))
    text.insert(at, 1, '\\');
  trace.writeTrace(5, "Returning %s", text.c_str());
}

void CMI_TVResource::format_from_TV(std::string& text) {
  if (!text.empty() && text.front() == '"') text.erase(0, 1);
  if (!text.empty() && text.back() == '"') text.pop_back();
}

int CMI_TVResource::resolve_universal_selectors() {
  CMI_Trace trace("CMI", "CMI_TVResource", "resolve_universal_selectors");
  if (m_dbid == 0) return CMI_ST_OK;
  char sparse[kSel];
  if (vob_obj_get_uselector(m_vob, m_dbid, sizeof sparse, sparse) != 0) return CMI_ST_FAILURE;
  m_sparse_selector = sparse;
  if (vob_obj_get_oid(m_vob, m_dbid, &m_oid) != 0) return CMI_ST_FAILURE;
  char oid[TBS_OID_DSTR_SIZE], uuid[64];
  tbs_oid_to_dstr(&m_oid, oid, sizeof oid);
  if (vob_ob_get_vob_oid(m_vob, &m_vob_oid) != 0) return CMI_ST_FAILURE;
  tbs_uuid_t u;
  tbs_oid_to_uuid(&m_vob_oid, &u);
  tbs_uuid_to_str(&u, uuid, sizeof uuid);
  trace.writeTrace(4, "oid str = %s, uuid str = %s", oid, uuid);
  char vob_sel[kSel], dense[kSel];
  if (vob_utl_create_objsel(42, uuid, nullptr, sizeof vob_sel, vob_sel) != 0 ||
      vob_utl_create_objsel(VOB_OBJSEL_OID, oid, vob_sel, sizeof dense, dense) != 0)
    return CMI_ST_FAILURE;
  m_dense_selector = dense;
  trace.writeTrace(4, "Universal Selector - sparse = %s, Dense = %s", sparse, dense);
  return CMI_ST_OK;
}

int CMI_TVResource::resolve_resource() {
  CMI_Trace trace("CMI", "CMI_TVResource", "resolve_resource");
  if (m_dbid == 0) return CMI_ST_OK;
  if (!m_view_tag.empty()) {
    char path[kSel];
    if (vob_obj_to_pname_flags(m_vob, m_dbid, m_view_tag.c_str(), 2050, sizeof path, path) == 0) {
      m_path_name = path;
      trace.writeTrace(4, "Path name is %s", path);
    }
  } else {
    m_path_name.clear();
    trace.writeTrace(4, "Path name is empty - no view context");
  }
  if (vob_obj_get_oid(m_vob, m_dbid, &m_oid) == 0) {
    char text[64];
    tbs_oid_to_str(&m_oid, text, sizeof text);
    trace.writeTrace(4, "OID is %s", text);
  }
  return resolve_universal_selectors();
}

bool CMI_TVResource::operator==(const CMI_TVResource& other) const {
  return this == &other || is_same_resource(other);
}

bool CMI_TVResource::is_same_resource(const CMI_TVResource& other) const {
  return m_vob == other.m_vob && m_dbid == other.m_dbid && m_name == other.m_name &&
         m_view_tag == other.m_view_tag;
}

int CMI_TVResource::check_lock(int& locked) const {
  vob_lock_info_t info{};
  int st = vob_obj_get_lock(m_vob, m_dbid, 0, 0, &info);
  if (st == 1002) {
    locked = 0;
    return CMI_ST_OK;
  }
  char sel[256];
  if (vob_obj_get_selector(m_vob, m_dbid, sizeof sel, sel) != 0) std::strcpy(sel, "object");
  const imsg_catalog_t* cat = _cmi_cmi_msg_table_adr();
  if (st != 0) {
    locked = 1;
    imsg_print(IMSG_ERROR, cat, 124, sel);
    return CMI_ST_FAILURE;
  }
  if (vob_utl_lock_excludes_user(&info, nullptr) == 1) {
    locked = 0;
  } else {
    locked = 1;
    imsg_print(IMSG_ERROR, cat, 123, sel);
  }
  vob_ob_free_lock_info(m_vob, &info);
  return CMI_ST_OK;
}

CMI_TVAttype::CMI_TVAttype(vob_vob_h_t_struct* vob, const std::string& name, int32_t value_type)
    : m_value_type(value_type) {
  CMI_Trace trace("CMI", "CMI_TVAttype", "CMI_TVAttype");
  m_vob = vob;
  m_name = name;
  uint32_t dbid = 0;
  int st = vob ? vob_resolve_type(vob, 15, name.c_str(), 1, 1, &dbid) : CMI_ST_NO_ATTYPE;
  trace.writeTrace(4, "Status from vob_resolve_type %d", st);
  bool ok = st == 0;
  if (ok) {
    int32_t vtype = 0;
    ok = vob_attype_get_vtype(vob, dbid, &vtype) == 0 && vtype == value_type;
    if (!ok) trace.writeTrace(4, "Types do not match");
  }
  if (ok) {
    m_dbid = dbid;
  } else {
    m_dbid = 0;
    m_vob = nullptr;
    m_value_type = 0;
    m_name.clear();
  }
}

int CMI_TVAttype::set_attribute(uint32_t obj, const std::string& value, const std::string& view_tag,
                                int replace) {
  CMI_Trace trace("CMI", "CMI_TVAttype", "set_attribute");
  trace.writeTrace(4, "Set attribute %s for DBID %u to %s in view %s (%d)", m_name.c_str(), obj,
                   value.c_str(), view_tag.c_str(), replace);
  if (!is_valid()) {
    trace.writeTrace(4, "Object is not valid");
    return CMI_ST_NO_ATTYPE;
  }
  vob_attr_value_t v{};
  if (vob_val_str_to_value(m_value_type, value.c_str(), &v) != 0) return CMI_ST_FAILURE;
  vob_event_info_t ev{};
  if (vob_event_info_get_def_or_curr(m_vob, nullptr, &ev) != 0) {
    vob_val_free_value(&v);
    return CMI_ST_FAILURE;
  }
  // The repository replaces a value already present: the one form every
  // caller of this layer asks for.
  int st = vob_obj_add_attr(m_vob, obj, m_dbid, &v, &ev);
  trace.writeTrace(4, "Status from add att = %d", st);
  vob_val_free_value(&v);
  vob_event_info_free(&ev);
  return st ? CMI_ST_FAILURE : CMI_ST_OK;
}

int CMI_TVAttype::set_attribute(uint32_t obj, const std::string& value, int replace) {
  return set_attribute(obj, value, std::string(), replace);
}

int CMI_TVAttype::drop_attribute(uint32_t obj, const std::string& view_tag) {
  CMI_Trace trace("CMI", "CMI_TVAttype", "drop_attribute");
  trace.writeTrace(4, "Drop attribute %s for DBID %u in view %s", m_name.c_str(), obj,
                   view_tag.c_str());
  if (!is_valid()) {
    trace.writeTrace(4, "Object is not valid");
    return CMI_ST_NO_ATTYPE;
  }
  vob_event_info_t ev{};
  if (vob_event_info_get_def_or_curr(m_vob, nullptr, &ev) != 0) return CMI_ST_FAILURE;
  int st = vob_obj_drop_attr(m_vob, obj, m_dbid, &ev);
  trace.writeTrace(4, "Status from drop att = %d", st);
  vob_event_info_free(&ev);
  return st ? CMI_ST_FAILURE : CMI_ST_OK;
}

int CMI_TVAttype::get_attribute(uint32_t obj, std::string& out) {
  CMI_Trace trace("CMI", "CMI_TVAttype", "get_attribute");
  if (!is_valid()) return CMI_ST_NO_ATTYPE;
  vob_attr_value_t v{};
  int st = vob_obj_get_attr(m_vob, obj, m_dbid, &v);
  if (st) return st == 1002 ? CMI_ST_NO_VALUE : CMI_ST_FAILURE;
  std::string text(static_cast<size_t>(v.len) + 3, '\0');
  st = vob_val_value_to_str_mode(&v, 1, text.size(), text.data());
  vob_val_free_value(&v);
  if (st) return st == 1002 ? CMI_ST_NO_VALUE : CMI_ST_FAILURE;
  text.resize(std::strlen(text.c_str()));
  trace.writeTrace(4, "Attribute value = %s", text.c_str());
  format_from_TV(text);
  out = text;
  return CMI_ST_OK;
}
