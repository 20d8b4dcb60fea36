// nimbo_adquery.cpp - a query built from a record type, display fields and
// a filter tree, or a saved query of the user's workspace; its rows as
// lists of texts.
#include "nimbo_ad_int.h"

namespace {

#define NAD_ERR() NimboAd_IntError(NAD_MOD_QUERY, __LINE__)
#define NAD_REPORT(e) (NimboAd_ReportComException((e), NAD_MOD_QUERY, __LINE__), NAD_FAILED)

void nad__drop(IDispatch*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

CNimbo_AdQuery::CNimbo_AdQuery() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdQuery::CNimbo_AdQuery");
}

CNimbo_AdQuery::~CNimbo_AdQuery() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdQuery::~CNimbo_AdQuery");
  nad__drop(m_AdQueryDef);
  nad__drop(m_AdResultSet);
  nad__drop(m_top_AdQueryFilterNode);
  nad__drop(m_curr_sub_AdQueryFilterNode);
}

void CNimbo_AdQuery::Pvt_ReleaseTopQueryFilterNode() {
  nad__drop(m_top_AdQueryFilterNode);
}

void CNimbo_AdQuery::Pvt_ReleaseSubQueryFilterNode() {
  nad__drop(m_curr_sub_AdQueryFilterNode);
}

int CNimbo_AdQuery::Init_StartQuery(const CNimbo_AdSession& session, const SUM_String& type,
                                    BoolOp op) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdQuery::Init_StartQuery");
  if (!session.IsLoggedOn() || m_AdQueryDef || m_AdResultSet || m_top_AdQueryFilterNode ||
      m_curr_sub_AdQueryFilterNode)
    return NAD_ERR();
  try {
    NadPtr def = nad_object(nad_call(session.GetOAdSession(), "NewQueryDef", NadVar::str(type)));
    if (!NimboAd_CheckComPointer(!def, NAD_MOD_QUERY, __LINE__)) return NAD_FAILED;
    m_AdQueryDef = def.release();
    t.TraceRefCount("InitStartQuery: m_AdQueryDef:", m_AdQueryDef);
    NadPtr top = nad_object(nad_call(m_AdQueryDef, "NewFilterNode", NadVar::i4(op)));
    if (!NimboAd_CheckComPointer(!top, NAD_MOD_QUERY, __LINE__)) return NAD_FAILED;
    m_top_AdQueryFilterNode = top.release();
    t.TraceRefCount("InitStartQuery: m_top_AdQueryFilterNode:", m_top_AdQueryFilterNode);
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdQuery::Init_AddDisplayField(const SUM_String& field) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdQuery::Init_AddDisplayField");
  if (!m_AdQueryDef || m_AdResultSet) return NAD_ERR();
  try {
    nad_call(m_AdQueryDef, "AddDisplayField", NadVar::str(field));
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdQuery::Pvt_AddField(IDispatch* node, const SUM_String& field, CompOp op,
                                 const SUM_String& value) {
  try {
    nad_call(node, "AddFieldToExpr", NadVar::str(field), NadVar::i4(op), NadVar::str(value));
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdQuery::Init_AddFieldToTopExpr(const SUM_String& field, CompOp op,
                                           const SUM_String& value) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdQuery::Init_AddFieldToTopExpr");
  if (!m_AdQueryDef || !m_top_AdQueryFilterNode || m_AdResultSet) return NAD_ERR();
  return Pvt_AddField(m_top_AdQueryFilterNode, field, op, value);
}

int CNimbo_AdQuery::Init_AddFieldToSubExpr(const SUM_String& field, CompOp op,
                                           const SUM_String& value) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdQuery::Init_AddFieldToSubExpr");
  if (!m_AdQueryDef || !m_top_AdQueryFilterNode || !m_curr_sub_AdQueryFilterNode || m_AdResultSet)
    return NAD_ERR();
  return Pvt_AddField(m_curr_sub_AdQueryFilterNode, field, op, value);
}

int CNimbo_AdQuery::Init_AddSubExprToTopExpr(BoolOp op) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdQuery::Init_AddSubExprToTopExpr");
  if (!m_AdQueryDef || !m_top_AdQueryFilterNode || m_AdResultSet) return NAD_ERR();
  try {
    NadPtr sub = nad_object(nad_call(m_top_AdQueryFilterNode, "AddSubExpr", NadVar::i4(op)));
    if (!NimboAd_CheckComPointer(!sub, NAD_MOD_QUERY, __LINE__)) return NAD_FAILED;
    Pvt_ReleaseSubQueryFilterNode();
    m_curr_sub_AdQueryFilterNode = sub.release();
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdQuery::Pvt_BuildResultSet(IDispatch* ad_session) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdQuery::Pvt_BuildResultSet");
  if (m_AdResultSet) return NAD_ERR();
  try {
    NadPtr rs = nad_object(nad_call(ad_session, "BuildResultSet", NadVar::disp(m_AdQueryDef)));
    if (!NimboAd_CheckComPointer(!rs, NAD_MOD_QUERY, __LINE__)) return NAD_FAILED;
    m_AdResultSet = rs.release();
    t.TraceRefCount("Pvt_BuildResultSet: m_AdResultSet:", m_AdResultSet);
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdQuery::Init_EndQuery(const CNimbo_AdSession& session) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdQuery::Init_EndQuery");
  if (!session.IsLoggedOn() || !m_AdQueryDef) return NAD_ERR();
  NadPtr ad = nad_query(session.GetOAdSession(), IID_OAdSession);
  if (!NimboAd_CheckComPointer(!ad, NAD_MOD_QUERY, __LINE__)) return NAD_FAILED;
  int st = Pvt_BuildResultSet(ad.get());
  if (st == 0) {
    Pvt_ReleaseTopQueryFilterNode();
    Pvt_ReleaseSubQueryFilterNode();
  }
  return st;
}

int CNimbo_AdQuery::Init_FindQueryInWorkspace(const CNimbo_AdSession& session,
                                              const SUM_String& path, const int& quiet) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdQuery::Init_FindQueryInWorkspace");
  if (!session.IsLoggedOn() || m_AdQueryDef || m_AdResultSet) return NAD_ERR();
  NadPtr ad = nad_query(session.GetOAdSession(), IID_OAdSession);
  if (!NimboAd_CheckComPointer(!ad, NAD_MOD_QUERY, __LINE__)) return NAD_FAILED;
  NadPtr ws;
  try {
    ws = nad_object(nad_call(ad.get(), "Workspace"));
    if (!ws) throw NimboAd_ComError{E_POINTER, ""};
    nad_put(ws.get(), OSTROVA_WORKSPACE_FLAG, NadVar::boolean(true));
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
  try {
    NadPtr def = nad_object(nad_call(ws.get(), "FindQueryDef", NadVar::str(path)));
    if (!def) throw NimboAd_ComError{E_POINTER, ""};
    m_AdQueryDef = def.release();
  } catch (const NimboAd_ComError& e) {
    if (!quiet) NimboAd_ReportComException(e, NAD_MOD_QUERY, __LINE__);
    return NAD_FAILED;
  }
  return Pvt_BuildResultSet(ad.get());
}

int CNimbo_AdQuery::GetDisplayFields(long& count, SUM_StringList& names) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdQuery::GetDisplayFields");
  if (!m_AdQueryDef) return NAD_ERR();
  names.clear();
  try {
    NadVar fields = nad_call(m_AdQueryDef, "DisplayFields");
    count = nad_call(fields.disp(), "Count").i4();
    for (long i = 0; i < count; ++i)
      names.append(nad_call(nad_call(fields.disp(), "Item", NadVar::i4(i)).disp(), "Name").text());
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdQuery::GetParamNames(long& count, SUM_StringList& names) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdQuery::GetParamNames");
  if (!m_AdQueryDef || !m_AdResultSet) return NAD_ERR();
  names.clear();
  try {
    count = nad_call(m_AdResultSet, "ParamCount").i4();
    for (long i = 1; i <= count; ++i)
      names.append(nad_call(m_AdResultSet, "ParamName", NadVar::i4(i)).text());
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdQuery::GetColumnLabel(int column, SUM_String& label) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdQuery::GetColumnLabel");
  if (!m_AdQueryDef || !m_AdResultSet) return NAD_ERR();
  try {
    label = nad_call(m_AdResultSet, "GetColumnLabel", NadVar::i4(column)).text();
    t.TraceDebug("****GetColumnLabel: %s\n", static_cast<const char*>(label));
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdQuery::AddParamValue(long index, const SUM_String& value) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdQuery::AddParamValue");
  if (!m_AdQueryDef || !m_AdResultSet) return NAD_ERR();
  try {
    nad_call(m_AdResultSet, "AddParamValue", NadVar::i4(index), NadVar::str(value));
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdQuery::Execute() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdQuery::Execute");
  if (!m_AdQueryDef || !m_AdResultSet) return NAD_ERR();
  try {
    nad_call(m_AdResultSet, "Execute");
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdQuery::GetAllColumnValues(int& found, SUM_StringList& values) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdQuery::GetAllColumnValues");
  if (!m_AdQueryDef || !m_AdResultSet) return NAD_ERR();
  found = 0;
  try {
    if (nad_call(m_AdResultSet, "NextRow").i4() != 1) {
      t.TraceDebug("CNimbo_AdQuery::GetAllColumnValues: No more entries");
      return NAD_OK;
    }
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
  NadVar row;
  try {
    row = nad_call(m_AdResultSet, "GetAllColumnValues", NadVar::boolean(false));
  } catch (const NimboAd_ComError&) {
    // This one failure is not reported: the row counts as found, empty.
    found = 1;
    return NAD_OK;
  }
  if (row.empty() || !row.is_array()) return NAD_OK;
  try {
    LONG lb = 0, ub = -1;
    nad_bounds(row, lb, ub);
    t.TraceDebug("CNimbo_AdQuery::GetAllColumnValues: Parsing fields");
    if (static_cast<int64_t>(ub) - lb + 1 < 2) return NAD_OK;
    for (LONG i = lb + 1; i <= ub; i += 2) values.append(nad_element(row, i).text());
    found = 1;
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    return NAD_REPORT(e);
  }
}

int CNimbo_AdQuery::GetNextRow(int, int& found, SUM_StringList& values) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdQuery::GetNextRow");
  values.clear();
  return GetAllColumnValues(found, values);
}

SUM_String CNimbo_AdQuery::OVPersonalQueryName() {
  char buf[256];
  imsg_sprintf(buf, sizeof buf, _nimbo_ad_lib_msg_table_adr(), NIMBO_MSG_PERSONAL_QUERIES);
  return buf;
}

SUM_String CNimbo_AdQuery::OVPublicQueryName() {
  char buf[256];
  imsg_sprintf(buf, sizeof buf, _nimbo_ad_lib_msg_table_adr(), NIMBO_MSG_PUBLIC_QUERIES);
  return buf;
}
