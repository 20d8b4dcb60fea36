// nimbo_adforms.cpp - record types, the product's submit and modify forms,
// and its record browser.
#include "nimbo_ad_int.h"

namespace {

void nad__drop(IDispatch*& p) {
  if (p) p->Release();
  p = nullptr;
}

}  // namespace

// ---- record types ----

CNimbo_AdEntityDef::CNimbo_AdEntityDef() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntityDef::CNimbo_AdEntityDef");
}

CNimbo_AdEntityDef::~CNimbo_AdEntityDef() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntityDef::~CNimbo_AdEntityDef");
  if (m_AdEntityDef) t.TraceRefCount("~CNimbo_AdEntityDef(): m_AdEntityDef:", m_AdEntityDef);
  nad__drop(m_AdEntityDef);
}

int CNimbo_AdEntityDef::Init_GetEntityDef(const CNimbo_AdSession& session, const SUM_String& name,
                                          const int& quiet) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntityDef::Init_GetEntityDef");
  if (!session.IsLoggedOn()) return NimboAd_IntError(NAD_MOD_ENTITY_DEF, __LINE__);
  if (m_AdEntityDef) return NimboAd_IntError(NAD_MOD_ENTITY_DEF, __LINE__);
  try {
    NadPtr s = nad_query(session.GetOAdSession(), IID_OAdSession);
    t.TraceRefCount("Init_GetEntityDef: temp_OAdSessionPtr from GetOAdSession:", s.get());
    NadPtr def = nad_object(nad_call(s.get(), "GetEntityDef", NadVar::str(name)));
    if (!NimboAd_CheckComPointer(!def, NAD_MOD_ENTITY_DEF, __LINE__)) return NAD_FAILED;
    m_AdEntityDef = def.release();
    t.TraceRefCount("Init_GetEntityDef: m_AdEntityDef:", m_AdEntityDef);
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    if (!quiet) NimboAd_ReportComException(e, NAD_MOD_ENTITY_DEF, __LINE__);
    return NAD_FAILED;
  }
}

int CNimbo_AdEntityDef::Pvt_Ask(const char* op, const char* member, const SUM_String& name,
                                int& out) const {
  CNimbo_AdTrace t;
  t.TraceEntry(op);
  if (!m_AdEntityDef) return NimboAd_IntError(NAD_MOD_ENTITY_DEF, __LINE__);
  try {
    out = nad_call(m_AdEntityDef, member, NadVar::str(name)).truth() ? 1 : 0;
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    NimboAd_ReportComException(e, NAD_MOD_ENTITY_DEF, __LINE__);
    return NAD_FAILED;
  }
}

int CNimbo_AdEntityDef::IsFieldDef(const SUM_String& name, int& is_field) const {
  return Pvt_Ask("CNimbo_AdEntityDef::IsFieldDef", "IsFieldDef", name, is_field);
}

int CNimbo_AdEntityDef::IsActionDef(const SUM_String& name, int& is_action) const {
  return Pvt_Ask("CNimbo_AdEntityDef::IsActionDef", "IsActionDef", name, is_action);
}

int CNimbo_AdEntityDef::GetActionDestStateName(const SUM_String& action, SUM_String& state) const {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntityDef::GetActionDestStateName");
  if (!m_AdEntityDef) return NimboAd_IntError(NAD_MOD_ENTITY_DEF, __LINE__);
  try {
    state = nad_call(m_AdEntityDef, "GetActionDestStateName", NadVar::str(action)).text();
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    NimboAd_ReportComException(e, NAD_MOD_ENTITY_DEF, __LINE__);
    return NAD_FAILED;
  }
}

// ---- forms ----

CNimbo_AdForm::CNimbo_AdForm() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdForm::CNimbo_AdForm");
}

CNimbo_AdForm::~CNimbo_AdForm() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdForm::~CNimbo_AdForm");
  if (m_OVForm) t.TraceRefCount("~CNimbo_AdForm(): m_OVForm:", m_OVForm);
  nad__drop(m_OVForm);
}

int CNimbo_AdForm::Pvt_Check(const CNimbo_AdSession& session, int line) {
  if (m_OVForm || !session.IsLoggedOn() || !session.GetOVSession())
    return NimboAd_IntError(NAD_MOD_FORM, line);
  return NAD_OK;
}

int CNimbo_AdForm::Init_AsSubmitForm(const CNimbo_AdSession& session, const SUM_String& type) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdForm::Init_AsSubmitForm");
  if (int st = Pvt_Check(session, __LINE__)) return st;
  try {
    NadPtr ov = nad_query(session.GetOVSession(), IID_OVSession);
    t.TraceRefCount("Init_AsSubmitForm: temp_OVSessionPtr before implicit Release:", ov.get());
    NadPtr form = nad_object(nad_call(ov.get(), "CreateForm", NadVar::str(type), NadVar::missing(),
                                      NadVar::missing(), NadVar::missing()));
    if (!NimboAd_CheckComPointer(!form, NAD_MOD_FORM, __LINE__)) return NAD_FAILED;
    m_OVForm = form.release();
    t.TraceRefCount("Init_AsSubmitForm: m_OVForm:", m_OVForm);
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    NimboAd_ReportComException(e, NAD_MOD_FORM, __LINE__);
    return NAD_FAILED;
  }
}

int CNimbo_AdForm::Init_AsModifyForm(const CNimbo_AdSession& session, const CNimbo_AdEntity& record,
                                     int flag, const SUM_String* text) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdForm::Init_AsModifyForm");
  if (int st = Pvt_Check(session, __LINE__)) return st;
  try {
    NadPtr ov = nad_query(session.GetOVSession(), IID_OVSession);
    t.TraceRefCount("Init_AsModifyForm: temp_OVSessionPtr before implicit Release:", ov.get());
    SUM_String type, name;
    int st = record.GetEntityDefName(type);
    if (st == 0) st = record.GetDisplayName(name);
    if (st != 0) return st;
    NadVar fourth = flag == 0 && text ? NadVar::str(*text) : NadVar::missing();
    NadPtr form = nad_object(nad_call(ov.get(), "CreateForm", NadVar::str(type), NadVar::str(name),
                                      NadVar::boolean(flag != 0), fourth));
    if (!NimboAd_CheckComPointer(!form, NAD_MOD_FORM, __LINE__)) return NAD_FAILED;
    m_OVForm = form.release();
    t.TraceRefCount("Init_AsModifyForm: m_OVForm:", m_OVForm);
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    NimboAd_ReportComException(e, NAD_MOD_FORM, __LINE__);
    return NAD_FAILED;
  }
}

int CNimbo_AdForm::SetFieldValue(const SUM_String& name, const SUM_String& value) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdForm::SetFieldValue");
  if (!m_OVForm) return NimboAd_IntError(NAD_MOD_FORM, __LINE__);
  try {
    nad_call(m_OVForm, "SetFieldValue", NadVar::str(name), NadVar::str(value));
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    NimboAd_ReportComException(e, NAD_MOD_FORM, __LINE__);
    return NAD_FAILED;
  }
}

int CNimbo_AdForm::StartForm(long& result, int flag) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdForm::StartForm");
  if (!m_OVForm) return NimboAd_IntError(NAD_MOD_FORM, __LINE__);
  try {
    result = nad_call(m_OVForm, "Start", NadVar::boolean(flag != 0)).i4();
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    NimboAd_ReportComException(e, NAD_MOD_FORM, __LINE__);
    return NAD_FAILED;
  }
}

// ---- the record browser ----

CNimbo_AdEntBrowser::CNimbo_AdEntBrowser() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntBrowser::CNimbo_AdEntBrowser");
}

CNimbo_AdEntBrowser::~CNimbo_AdEntBrowser() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntBrowser::~CNimbo_AdEntBrowser");
  if (m_OVEntityBrowser)
    t.TraceRefCount("CNimbo_AdEntBrowser::~CNimbo_AdEntBrowser(): m_OVEntityBrowser:",
                    m_OVEntityBrowser);
  nad__drop(m_OVEntityBrowser);
}

int CNimbo_AdEntBrowser::DisplayBrowser(const CNimbo_AdSession& session, const SUM_String& text1,
                                        const SUM_String& type, const SUM_String& text3,
                                        const SUM_String& text4, long number,
                                        SUM_String& type_result, SUM_String& name_result) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdEntBrowser::DisplayBrowser");
  if (m_OVEntityBrowser || !session.IsLoggedOn() || !session.GetOVSession())
    return NimboAd_IntError(NAD_MOD_BROWSER, __LINE__);
  try {
    NadPtr ov = nad_query(session.GetOVSession(), IID_OVSession);
    t.TraceRefCount("DisplayBrowser: temp_OVSessionPtr from GetOVSession:", ov.get());
    NadPtr browser = nad_object(nad_call(ov.get(), "CreateEntityBrowser"));
    if (!NimboAd_CheckComPointer(!browser, NAD_MOD_BROWSER, __LINE__)) return NAD_FAILED;
    m_OVEntityBrowser = browser.release();
    nad_put(m_OVEntityBrowser, OSTROVA_BROWSER_SETTING_TEXT, NadVar::str(text4));
    nad_put(m_OVEntityBrowser, OSTROVA_BROWSER_SETTING_NUMBER, NadVar::i4(number));
    nad_put(m_OVEntityBrowser, OSTROVA_BROWSER_SETTING_FLAG1, NadVar::i4(0));
    nad_put(m_OVEntityBrowser, OSTROVA_BROWSER_SETTING_FLAG2, NadVar::i4(1));
    NadPtr ad = nad_query(session.GetOAdSession(), IID_OAdSession);
    t.TraceRefCount("DisplayBrowser: temp_OAdSessionPtr from GetOAdSession:", ad.get());
    const long code = nad_call(m_OVEntityBrowser, "Display", NadVar::str(text1), NadVar::str(type),
                               NadVar::str(text3), NadVar::disp(ad.get()))
                          .i4();
    type_result.Empty();
    name_result.Empty();
    if (code == 1) {
      t.TraceRefCount("DisplayBrowser: m_OVEntityBrowser:", m_OVEntityBrowser);
      return NAD_OK;
    }
    if (code != 0) return NimboAd_IntError(NAD_MOD_BROWSER, __LINE__);
    NadVar selection = nad_call(m_OVEntityBrowser, "GetSelection");
    if (selection.empty()) {
      t.TraceRefCount("DisplayBrowser: m_OVEntityBrowser:", m_OVEntityBrowser);
      return NAD_OK;
    }
    LONG lb = 0, ub = -1;
    nad_bounds(selection, lb, ub);
    // Exactly one record, at index 0: a choice of several is refused.
    if (lb != 0 || ub != 0) return NimboAd_IntError(NAD_MOD_BROWSER, __LINE__);
    name_result = nad_element(selection, 0).text();
    CNimbo_AdEntity record;
    int found = 0;
    int st = record.Init_ByDisplayNameQuery(session, name_result, type, found);
    if (st != 0) return st;
    if (!found) return NimboAd_IntError(NAD_MOD_BROWSER, __LINE__);
    st = record.GetFieldValue("record_type", type_result);
    if (st != 0) return st;
    t.TraceRefCount("DisplayBrowser: m_OVEntityBrowser:", m_OVEntityBrowser);
    return NAD_OK;
  } catch (const NimboAd_ComError& e) {
    NimboAd_ReportComException(e, NAD_MOD_BROWSER, __LINE__);
    return NAD_FAILED;
  }
}
