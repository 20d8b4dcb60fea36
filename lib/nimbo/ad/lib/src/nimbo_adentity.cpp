// nimbo_adentity.cpp - one record of any record type: attached, built or
// fetched; its fields read and set; its edit cycle (edit, validate, commit
// or revert, delete) and named hooks.
#include <ctime>

#include "nimbo_ad_int.h"

namespace {

#define NAD_ERR() NimboAd_IntError(NAD_MOD_ENTITY, __LINE__)
#define NAD_REPORT(e) (NimboAd_ReportComException((e), NAD_MOD_ENTITY, __LINE__), NAD_FAILED)

std::string nad__now() {
  const time_t now = time(nullptr);
  struct tm tm;
  localtime_r(&now, &tm);
  char buf[32];
  asctime_r(&tm, buf);
  return buf;
}

}  // namespace

CNimbo_AdEntity::CNimbo_AdEntity() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::CNimbo_AdEntity");
}

CNimbo_AdEntity::~CNimbo_AdEntity() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::~CNimbo_AdEntity");
  Pvt_ReleaseEntity();
}

void CNimbo_AdEntity::Pvt_ReleaseEntity() {
  if (!m_AdEntity) return;
  CNimbo_AdTrace t;
  t.TraceRefCount("CNimbo_AdEntity::Pvt_ReleaseEntity: m_AdEntity:", m_AdEntity);
  m_AdEntity->Release();
  m_AdEntity = nullptr;
}

int CNimbo_AdEntity::Init_Attach(IDispatch* record) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::Init_Attach");
  if (m_AdEntity) return NAD_ERR();
  NadPtr e = nad_query(record, IID_OAdEntity);
  if (!e) return NAD_ERR();
  m_AdEntity = e.release();
  t.TraceRefCount("Init_Attach(LPDISPATCH): m_AdEntity after QI:", m_AdEntity);
  return NAD_OK;
}

int CNimbo_AdEntity::Pvt_Init(const CNimbo_AdSession& session, const char* op, const char* member,
                              const VARIANT& a, const VARIANT& b, int nargs) {
  CNimbo_AdTrace t;
  t.TraceEntry(op);
  if (!session.IsLoggedOn()) return NAD_ERR();
  if (m_AdEntity) return NAD_ERR();
  try {
    NadPtr s = nad_query(session.GetOAdSession(), IID_OAdSession);
    if (!NimboAd_CheckComPointer(!s, NAD_MOD_ENTITY, __LINE__)) return NAD_FAILED;
    const VARIANT args[2] = {a, b};
    NadPtr e =
        nad_object(nad_invoke(s.get(), member, DISPATCH_METHOD, args, static_cast<UINT>(nargs)));
    if (!NimboAd_CheckComPointer(!e, NAD_MOD_ENTITY, __LINE__)) return NAD_FAILED;
    m_AdEntity = nad_query(e.get(), IID_OAdEntity).release();
    if (!NimboAd_CheckComPointer(!m_AdEntity, NAD_MOD_ENTITY, __LINE__)) return NAD_FAILED;
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdEntity::Init_BuildEntity(const CNimbo_AdSession& session, const SUM_String& type) {
  NadVar a = NadVar::str(type);
  return Pvt_Init(session, "CNimbo_AdEntity::Init_BuildEntity", "BuildEntity", a.v, a.v, 1);
}

int CNimbo_AdEntity::Init_GetEntityByDbId(const CNimbo_AdSession& session, const SUM_String& type,
                                          long dbid) {
  NadVar a = NadVar::str(type), b = NadVar::i4(dbid);
  return Pvt_Init(session, "CNimbo_AdEntity::Init_GetEntityByDbId", "GetEntityByDbId", a.v, b.v, 2);
}

int CNimbo_AdEntity::Init_GetEntityByDisplayName(const CNimbo_AdSession& session,
                                                 const SUM_String& type, const SUM_String& name) {
  NadVar a = NadVar::str(type), b = NadVar::str(name);
  return Pvt_Init(session, "CNimbo_AdEntity::Init_GetEntityByDisplayName", "GetEntityByDisplayName",
                  a.v, b.v, 2);
}

int CNimbo_AdEntity::Init_ByDisplayNameQuery(const CNimbo_AdSession& session,
                                             const SUM_String& name, const SUM_String& type,
                                             int& found) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::Init_ByDisplayNameQuery");
  if (!session.IsLoggedOn()) return NAD_ERR();
  if (m_AdEntity) return NAD_ERR();
  found = 0;
  CNimbo_AdQuery q;
  int st = q.Init_StartQuery(session, type, 1);
  if (st == 0) st = q.Init_AddDisplayField("record_type");
  if (st == 0) st = q.Init_AddFieldToTopExpr("id", 1, name);
  if (st == 0) st = q.Init_EndQuery(session);
  if (st == 0) st = q.Execute();
  int row_found = 0;
  SUM_StringList row;
  if (st == 0) st = q.GetNextRow(1, row_found, row);
  if (st != 0) return st;
  // A row that came back without its column counts as none.
  if (!row_found || row.length() < 1) return NAD_OK;
  st = Init_GetEntityByDisplayName(session, row[0], name);
  if (st != 0) return st;
  found = 1;
  return NAD_OK;
}

int CNimbo_AdEntity::EditEntity(const SUM_String& action) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::EditEntity");
  if (!m_AdEntity) return NAD_ERR();
  t.TraceDebug("CNimbo_AdEntity::EditEntity -- start: %s", nad__now().c_str());
  try {
    NadPtr s = nad_query(nad_call(m_AdEntity, "GetSession").disp(), IID_OAdSession);
    t.TraceRefCount("EditEntity: temp_OAdSessionPtr from GetSession:", s.get());
    if (!NimboAd_CheckComPointer(!s, NAD_MOD_ENTITY, __LINE__)) return NAD_FAILED;
    nad_call(s.get(), "EditEntity", NadVar::disp(m_AdEntity), NadVar::str(action));
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
  t.TraceDebug("CNimbo_AdEntity::EditEntity -- end: %s", nad__now().c_str());
  return NAD_OK;
}

int CNimbo_AdEntity::Pvt_SetField(const SUM_String& name, const VARIANT& value) {
  try {
    NadVar first = NadVar::str(name);
    VARIANT call[2] = {first.v, value};
    const SUM_String refusal =
        nad_invoke(m_AdEntity, "SetFieldValue", DISPATCH_METHOD, call, 2).text();
    if (NimboAd_CheckComErrorText(refusal, NAD_MOD_ENTITY, __LINE__)) return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    NimboAd_ReportComException(e, NAD_MOD_ENTITY, __LINE__);
  }
  Revert();
  return NAD_FAILED;
}

int CNimbo_AdEntity::SetFieldValue(const SUM_String& name, const SUM_String& value) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::SetFieldValue");
  if (!m_AdEntity) return NAD_ERR();
  NadVar v = NadVar::str(value);
  return Pvt_SetField(name, v.v);
}

int CNimbo_AdEntity::SetFieldValue(const SUM_String& name, int value) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::SetFieldValue");
  if (!m_AdEntity) return NAD_ERR();
  NadVar v = NadVar::i4(value);
  return Pvt_SetField(name, v.v);
}

int CNimbo_AdEntity::SetFieldValues(int count, const SUM_String* names, const SUM_String* values) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::SetFieldValues");
  if (!m_AdEntity) return NAD_ERR();
  for (int i = 0; i < count; ++i) {
    NadVar v = NadVar::str(values[i]);
    if (Pvt_SetField(names[i], v.v) != 0) return NAD_FAILED;
  }
  return NAD_OK;
}

int CNimbo_AdEntity::Validate() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::Validate");
  if (!m_AdEntity) return NAD_ERR();
  t.TraceDebug("CNimbo_AdEntity::Validate -- start: %s", nad__now().c_str());
  try {
    const SUM_String refusal = nad_call(m_AdEntity, "Validate").text();
    if (NimboAd_CheckComErrorText(refusal, NAD_MOD_ENTITY, __LINE__)) {
      t.TraceDebug("CNimbo_AdEntity::Validate -- end: %s", nad__now().c_str());
      return NAD_OK;
    }
  } catch (const NimboAd_ComError& e) {
    NimboAd_ReportComException(e, NAD_MOD_ENTITY, __LINE__);
  }
  Revert();
  return NAD_FAILED;
}

int CNimbo_AdEntity::Commit(int validate_first) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::Commit");
  if (!m_AdEntity) return NAD_ERR();
  if (validate_first) {
    int st = Validate();
    if (st != 0) return st;
  }
  t.TraceDebug("CNimbo_AdEntity::Commit -- start: %s", nad__now().c_str());
  SUM_String refusal;
  try {
    refusal = nad_call(m_AdEntity, "Commit").text();
  } catch (const NimboAd_ComError& e) {
    NimboAd_ReportComException(e, NAD_MOD_ENTITY, __LINE__);
    Revert();
    return NAD_FAILED;
  }
  if (NimboAd_CheckComErrorText(refusal, NAD_MOD_ENTITY, __LINE__)) {
    t.TraceDebug("CNimbo_AdEntity::Commit -- end: %s", nad__now().c_str());
    return NAD_OK;
  }
  int editable = 0;
  if (IsEditable(editable) != 0) return 1;
  if (editable) return NAD_ERR();
  return NAD_NOT_EDITABLE;
}

int CNimbo_AdEntity::Revert() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::Revert");
  if (!m_AdEntity) return NAD_ERR();
  int editable = 0;
  if (IsEditable(editable) != 0) return NAD_FAILED;
  if (!editable) return NAD_OK;
  try {
    nad_call(m_AdEntity, "Revert");
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdEntity::DeleteEntity(const SUM_String& action) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::DeleteEntity");
  if (!m_AdEntity) return NAD_ERR();
  try {
    NadPtr s = nad_query(nad_call(m_AdEntity, "GetSession").disp(), IID_OAdSession);
    t.TraceRefCount("DeleteEntity: temp_OAdSessionPtr from GetSession:", s.get());
    if (!NimboAd_CheckComPointer(!s, NAD_MOD_ENTITY, __LINE__)) return NAD_FAILED;
    const SUM_String refusal =
        nad_call(s.get(), "DeleteEntity", NadVar::disp(m_AdEntity), NadVar::str(action)).text();
    if (!NimboAd_CheckComErrorText(refusal, NAD_MOD_ENTITY, __LINE__)) return NAD_FAILED;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
  Pvt_ReleaseEntity();
  return NAD_OK;
}

int CNimbo_AdEntity::Reload() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::Reload");
  if (!m_AdEntity) return NAD_OK;
  try {
    nad_call(m_AdEntity, "Reload");
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdEntity::FireNamedHook(const SUM_String& hook, const SUM_String& parameter,
                                   SUM_String& result) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::FireNamedHook");
  if (!m_AdEntity) return NAD_ERR();
  try {
    result =
        nad_call(m_AdEntity, "FireNamedHook", NadVar::str(hook), NadVar::str(parameter)).text();
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
  t.TraceDebug("CNimbo_AdEntity::FireNamedHook, out_string=%s\n", static_cast<const char*>(result));
  return NAD_OK;
}

int CNimbo_AdEntity::GetFieldStringValue(const SUM_String& name, SUM_String& value) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::GetFieldStringValue");
  if (!m_AdEntity) return NAD_ERR();
  try {
    NadVar info = nad_call(m_AdEntity, "GetFieldValue", NadVar::str(name));
    if (!info.disp()) throw NimboAd_ComError{E_POINTER, ""};
    value = nad_call(info.disp(), "GetValue").text();
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdEntity::GetFieldValue(const SUM_String& name, SUM_String& value) const {
  int old = 0;
  CNimbo_AdSession::OVAPI_is_old(old);
  return GetFieldStringValue(name, value);
}

int CNimbo_AdEntity::GetFieldStringValues(int count, const SUM_String* names,
                                          SUM_String* values) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::GetFieldStringValues");
  if (!m_AdEntity) return NAD_ERR();
  try {
    for (int i = 0; i < count; ++i) {
      NadVar info = nad_call(m_AdEntity, "GetFieldValue", NadVar::str(names[i]));
      if (!info.disp()) throw NimboAd_ComError{E_POINTER, ""};
      values[i] = nad_call(info.disp(), "GetValue").text();
      t.TraceDebug("****value = : %s\n", static_cast<const char*>(values[i]));
    }
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdEntity::GetFieldOriginalValue(const SUM_String& name, SUM_String& value) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::GetFieldOriginalValue");
  if (!m_AdEntity) return NAD_ERR();
  try {
    NadVar info = nad_call(m_AdEntity, "GetFieldOriginalValue", NadVar::str(name));
    t.TraceRefCount("GetFieldOriginalValue: temp_OAdFieldInfoPtr from GetFieldOriginalValue: ",
                    info.disp());
    if (!info.disp()) throw NimboAd_ComError{E_POINTER, ""};
    value = nad_call(info.disp(), "GetValue").text();
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdEntity::GetFieldValueAsList(const SUM_String& name, int& count,
                                         SUM_String*& values) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::GetFieldValueAsList");
  if (!m_AdEntity) return NAD_ERR();
  count = 0;
  values = nullptr;
  try {
    NadVar info = nad_call(m_AdEntity, "GetFieldValue", NadVar::str(name));
    t.TraceRefCount("GetFieldValueAsList: temp_OAdFieldInfoPtr from GetFieldValue: ", info.disp());
    if (!info.disp()) throw NimboAd_ComError{E_POINTER, ""};
    NadVar list = nad_call(info.disp(), "GetValueAsList");
    if (list.empty()) return NAD_OK;
    LONG lb = 0, ub = -1;
    nad_bounds(list, lb, ub);
    const int64_t n = static_cast<int64_t>(ub) - lb + 1;
    count = static_cast<int>(n);
    if (n <= 0) return NAD_OK;
    auto* out = new SUM_String[static_cast<size_t>(n)];
    try {
      for (int64_t i = 0; i < n; ++i) out[i] = nad_element(list, static_cast<LONG>(lb + i)).text();
    } catch (...) {
      delete[] out;
      count = 0;
      throw;
    }
    values = out;
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdEntity::Pvt_Text(const char* member, const char* op, SUM_String& out) const {
  CNimbo_AdTrace t;
  t.TraceEntry(op);
  if (!m_AdEntity) return NAD_ERR();
  try {
    out = nad_call(m_AdEntity, member).text();
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdEntity::GetDisplayName(SUM_String& name) const {
  return Pvt_Text("GetDisplayName", "CNimbo_AdEntity::GetDisplayName", name);
}

int CNimbo_AdEntity::GetEntityDefName(SUM_String& name) const {
  return Pvt_Text("GetEntityDefName", "CNimbo_AdEntity::GetEntityDefName", name);
}

int CNimbo_AdEntity::GetDefaultActionName(SUM_String& name) const {
  return Pvt_Text("GetDefaultActionName", "CNimbo_AdEntity::GetDefaultActionName", name);
}

int CNimbo_AdEntity::GetDbId(long& dbid) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::GetDbId");
  if (!m_AdEntity) return NAD_ERR();
  try {
    dbid = nad_call(m_AdEntity, "GetDbId").i4();
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdEntity::IsEditable(int& editable) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::IsEditable");
  if (!m_AdEntity) return NAD_ERR();
  try {
    editable = nad_call(m_AdEntity, "IsEditable").truth() ? 1 : 0;
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdEntity::IsFieldBeingUpdatedThisAction(const SUM_String& name, int& updated) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::IsFieldBeingUpdatedThisAction");
  if (!m_AdEntity) return NAD_ERR();
  updated = 0;
  try {
    NadVar list = nad_call(m_AdEntity, "GetUpdatedFields");
    if (list.empty()) return NAD_OK;
    LONG lb = 0, ub = -1;
    nad_bounds(list, lb, ub);
    for (LONG i = lb; i <= ub; ++i) {
      NadPtr info = nad_query(nad_element(list, i).disp(), IID_OAdFieldInfo);
      t.TraceRefCount("IsFieldBeingUpdatedThisAction: temp_OAdFieldInfoPtr from safe_array_elem:",
                      info.get());
      if (nad_call(info.get(), "GetName").text().CompareNoCase(name) == 0) {
        updated = 1;
        return NAD_OK;
      }
    }
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdEntity::GetInvalidFieldValues(long& count, SUM_StringList& names) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntity::GetInvalidFieldValues");
  if (!m_AdEntity) return NAD_ERR();
  count = 0;
  names.clear();
  try {
    NadVar list = nad_call(m_AdEntity, "GetInvalidFields");
    if (list.empty()) return NAD_OK;
    LONG lb = 0, ub = -1;
    nad_bounds(list, lb, ub);
    count = ub - lb + 1;
    for (LONG i = lb; i <= ub; ++i) {
      NadPtr info = nad_query(nad_element(list, i).disp(), IID_OAdFieldInfo);
      t.TraceRefCount("GetInvalidFieldValues: temp_OAdFieldInfoPtr from safe_array_elem:",
                      info.get());
      names.append(nad_call(info.get(), "GetName").text());
    }
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}
