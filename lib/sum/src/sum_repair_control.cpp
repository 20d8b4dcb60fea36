// sum_repair_control.cpp - the run control of the metadata check, the
// catalog "sum/repair", and the hyperlink and arrow checks every scanner
// builds on (sum/sum_repair.h).
#include <cstdarg>

#include "sum/sum_event_info.h"
#include "sum/sum_imsg.h"
#include "sum/sum_repair.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "sum_repair_int.h"

namespace {

const char* const kTexts[] = {
    /* 0 */ "%sScanning %s: %s\n",
    /* 1 */ "%sScanning %s (%d)\n",
    /* 2 */ "%s** Missing BaselineLbtype hyperlink in lbtype:%s\n",
    /* 3 */ "%s** Multiple BaselineLbtype hyperlinks in lbtype:%s\n",
    /* 4 */ "%s** Broken BaselineLbtype hyperlink in lbtype:%s\n",
    /* 5 */ "%s** Missing Change arrow in version:%s\n",
    /* 6 */ "%s** Multiple Activities in version:%s\n",
    /* 7 */ "%s** Broken Change arrow in version:%s\n",
    /* 8 */ "%s** Broken GlobalDefinition hyperlink in brtype:%s\n",
    /* 9 */ "%s** Unable to get Stream for brtype:%s\n",
    /* 10 */ "%s** Broken IndependentGuard arrow in brtype:%s\n",
    /* 11 */ "%s** Multiple IndependentGuard arrows in brtype:%s\n",
    /* 12 */ "Do you want to put versions into new activity?",
    /* 13 */ "Doesn't have a valid stream to create activity.\n",
    /* 14 */ "%s** There are %d bad versions in brtype: %s\n",
    /* 15 */ "%s** Illegal Change link (%d) in activity: %s to version:%s.\n",
    /* 16 */ "Do you want to delete this illegal Change hyperlink?",
    /* 17 */ "%s** Internal Error in brtype:%s.\n",
    /* 18 */ "%s** No valid activity in this version:%s.\n",
    /* 19 */ "Should have only one instance.\n",
    /* 20 */ "%s** Hyperlink (%d): target VOB is not available.\n",
    /* 21 */ "%s** Hyperlink (%d): target object is missing.\n",
    /* 22 */ "%s** Hyperlink (%d) is broken with unknown reason.\n",
    /* 23 */ "Broken hyperlink (%d) has been removed.\n",
    /* 24 */ "%s** Broken ComponentRootDir hyperlink in component root:%s\n",
    /* 25 */ "%s** Multiple ComponentRootDir hyperlinks in component root: %s\n",
    /* 26 */ "%s** Can't get label types in CVOB:%s\n",
    /* 27 */ "%s** Can't get branch types in CVOB:%s\n",
    /* 28 */ "%s** Missing IndependentGuard hyperlink in stream:%s\n",
    /* 29 */ "%s** Multiple IndependentGuard hyperlinks in stream:%s\n",
    /* 30 */ "%s** Broken IndependentGuard hyperlink in stream:%s\n",
    /* 31 */ "%s** There are %d broken recommended baseline links in stream:%s\n",
    /* 32 */ "%s** There are %d broken UseBaseline hyperlinks in stream:%s\n",
    /* 33 */ "Failed to update recbls pvar in stream:%s\n",
    /* 34 */ "Do you want to repair the bad recbls pvar?",
    /* 35 */ "%s** Cannot resolve Component from Timeline %s\n",
    /* 36 */ "%s** Has %d broken Change hyperlinks in activity:%s\n",
    /* 37 */ "%s** Has %d bad versions in activity:%s\n",
    /* 38 */ "%s** Version : %s (in activity %s) is not in WKF control.\n",
    /* 39 */ "%s** brtype hyperlink in version:%s (in activity %s) is broken. \n",
    /* 40 */ "%s** Mismatched stream in version:%s (in activity %s)\n",
    /* 41 */ "Do you want to delete this bad hyperlink?",
    /* 42 */ "%s** Bad modcnt VOB oid: %s in activity:%s\n",
    /* 43 */ "%s** Bad modcnt root elem oid: %s in activity:%s\n",
    /* 44 */ "Do you want to clean up bad modcnt oids?",
    /* 45 */ "%s** Missing BaselineLbtype hyperlink in baseline:%s\n",
    /* 46 */ "%s** Multiple BaselineLbtype hyperlinks in baseline:%s\n",
    /* 47 */ "%s** Broken BaselineLbtype hyperlink in baseline:%s\n",
    /* 48 */ "%s** There are %d broken Foundation hyperlinks in baseline:%s\n",
    /* 49 */ "%s** There are %d broken UseBaseline arrows in baseline:%s\n",
    /* 50 */ "%s** There are %d broken dependencies in baseline:%s\n",
    /* 51 */ "%s** Broken baseline dependency to component:%s\n",
    /* 52 */ "Do you want to delete the bad baseline dependencies?",
    /* 53 */ "%s** Bad component pointer in dependent baseline:%s\n",
    /* 54 */ "%s** Bad vob uuid in selector %s (in %s)\n",
    /* 55 */ "%s** Bad obj oid in selector %s (in %s)\n",
    /* 56 */ "%s** Missing ComponentRootDir hyperlink in component:%s\n",
    /* 57 */ "%s** Multiple ComponentRootDir hyperlinks in component:%s\n",
    /* 58 */ "%s** Broken ComponentRootDir hyperlink in component:%s\n",
    /* 59 */ "%s** There are %d bad mod comp links in project:%s\n",
};
const uint16_t kNumbers[] = {1,  2,  11, 12, 13, 20, 21, 22, 23, 24,  25,  26,  27,  28,  29,
                             30, 31, 32, 33, 40, 50, 51, 52, 53, 60,  61,  62,  63,  70,  71,
                             72, 73, 74, 75, 76, 77, 80, 81, 82, 83,  84,  85,  86,  87,  88,
                             90, 91, 92, 93, 94, 95, 96, 97, 98, 100, 101, 110, 111, 112, 120};
static_assert(sizeof kTexts / sizeof kTexts[0] == 60, "sum/repair has 60 entries");
static_assert(sizeof kNumbers / sizeof kNumbers[0] == 60, "one number per text");
const imsg_catalog_t kCatalog = {"sum_lib", "sum/repair", 22, 60, kTexts, kNumbers};

// Controls ever built in this process; never lowered.
int g_instances = 0;

}  // namespace

extern "C" const imsg_catalog_t* sum_repair_catalog(void) {
  return &kCatalog;
}

SUM_RepairControl::SUM_RepairControl(int fix, int force, int verbose, int deep_check,
                                     RepairScanType scan_type, RepairScanType pvob_scan_type,
                                     const SUM_Component& component, const SUM_View& view,
                                     const SUM_Replica& replica, int suppress_int_msg)
    : m_scan_type(scan_type),
      m_pvob_scan_type(pvob_scan_type),
      m_fix(fix),
      m_force(force),
      m_verbose(verbose),
      m_deep_check(deep_check),
      m_component(component),
      m_replica(replica),
      m_view(view),
      m_suppress_int_msg(suppress_int_msg) {
  if (g_instances++ > 0) imsg_print(IMSG_WARNING, &kCatalog, 19);
}

SUM_RepairControl::~SUM_RepairControl() {
  delete m_memo;
}

SUM_RepairControl::Memo& SUM_RepairControl::memo() const {
  if (!m_memo) m_memo = new Memo();
  return *m_memo;
}

int SUM_RepairControl::is_valid() {
  return g_instances > 0 ? 1 : 0;
}

int SUM_RepairControl::component(const SUM_Vob& vob, SUM_Component& out) const {
  out = m_component;
  return !m_component.is_null() && m_component.vob() == vob ? 1 : 0;
}

int SUM_RepairControl::comp_vob(const SUM_Vob& vob, SUM_Oid& out) const {
  out = SUM_Oid();
  SUM_Component c;
  if (!component(vob, c)) return 0;
  SUM_Oid o;
  if (c.crde_vob_family_oid(o) != 0) return 0;
  out = o;
  return 1;
}

int SUM_RepairControl::cur_view(SUM_View& out) const {
  out = m_view;
  return m_view.is_null() ? 0 : 1;
}

SUM_String SUM_RepairControl::view_tag() const {
  SUM_String tag;
  if (m_view.tag(tag, 0) != 0) tag = "";
  return tag;
}

int SUM_RepairControl::confirm(const char* question) const {
  if (m_force) return 1;
  SUM_ImsgPresenter presenter;
  unsigned long answer = 0;
  if (presenter.prompt_yes_no(IMSG_WARNING, question, IMSG_ANSWER_YES | IMSG_ANSWER_NO,
                              IMSG_ANSWER_NO, answer) != 0)
    return 0;
  return answer == IMSG_ANSWER_YES ? 1 : 0;
}

int SUM_RepairControl::confirm(int index) const {
  SUM_Imsg q;
  q.Format(&kCatalog, index);
  return confirm(q.str());
}

void SUM_RepairControl::say(int kind, int index, ...) {
  va_list ap;
  va_start(ap, index);
  imsg_vprint(kind, &kCatalog, index, ap);
  va_end(ap);
}

// ---- hyperlinks leaving the scanned object ----

namespace {

// The information record of the hyperlink; false when it cannot be read.
bool hlink_info(const SUM_Hyperlink& h, vob_hlink_info_t& info) {
  if (h.is_null()) return false;
  return vob_hlink_hlinkh_get_info(h.vob().handle(), h.handle(), nullptr, &info) == 0;
}

int how_message(HowConnectBroken how) {
  return how == CONNECT_NO_VOB ? 20 : how == CONNECT_NO_OBJECT ? 21 : 22;
}

// Deletes the hyperlink with the control's view tag; 0 or the status.
int delete_hlink(SUM_RepairControl* control, SUM_Hyperlink& h) {
  SUM_EventInfo ev("", h.vob(), VOB_OP_NONE);
  SUM_View view;
  SUM_String tag;
  if (!control->cur_view(view)) return SUM_NOT_FOUND;
  int st = view.tag(tag, 0);
  if (st) return st;
  st = vob_hlink_hlinkh_delete(h.vob().handle(), h.handle(), tag, ev);
  if (st) return st;
  h = SUM_Hyperlink();
  return 0;
}

}  // namespace

int SUM_RepairHyperlink::check_hlink(int& broken, HowConnectBroken& how) const {
  broken = 1;
  how = CONNECT_UNKNOWN;
  m_to_vob = nullptr;
  m_to_dbid = 0;
  // The common case, a to end that resolves, needs only that end; a broken
  // one is read whole to tell how it broke.
  if (!m_hlink.is_null()) {
    vob_vob_h_t_struct* v = nullptr;
    uint32_t d = 0;
    int un = 0;
    if (vob_hlink_hlinkh_get_one_obj(m_hlink.vob().handle(), m_hlink.handle(), 1, 1, &v, &d, &un) ==
            0 &&
        !un) {
      broken = 0;
      how = CONNECT_OK;
      m_to_vob = v;
      m_to_dbid = d;
      return 0;
    }
  }
  vob_hlink_info_t info{};
  if (!hlink_info(m_hlink, info)) return 0;
  if (!info.to_unconnected) {
    broken = 0;
    how = CONNECT_OK;
    m_to_vob = info.to_vob;
    m_to_dbid = info.to_dbid;
  } else {
    how = info.to_missing ? CONNECT_NO_OBJECT : CONNECT_NO_VOB;
  }
  return 0;
}

SUM_VobObject SUM_RepairHyperlink::to_end() const {
  return m_to_vob ? SUM_VobObject(SUM_Vob(m_to_vob), m_to_dbid) : SUM_VobObject();
}

unsigned SUM_RepairHyperlink::dbid() const {
  vob_hlink_info_t info{};
  return hlink_info(m_hlink, info) ? info.hlink : 0;
}

int SUM_RepairHyperlink::scan(int& broken, HowConnectBroken& how, int quiet) {
  SUM_Trace t("SUM_RepairHyperlink::scan");
  check_hlink(broken, how);
  if (broken && (!quiet || m_control->verbose()))
    SUM_RepairControl::say(IMSG_WARNING, how_message(how), "     ", static_cast<int>(dbid()));
  return 0;
}

int SUM_RepairHyperlink::scan(int& broken, int quiet) {
  HowConnectBroken how = CONNECT_OK;
  return scan(broken, how, quiet);
}

int SUM_RepairHyperlink::cleanup() {
  SUM_Trace t("SUM_RepairHyperlink::cleanup");
  unsigned number = dbid();
  int st = delete_hlink(m_control, m_hlink);
  if (st) return st;
  SUM_RepairControl::say(IMSG_OUTPUT, 23, static_cast<int>(number));
  return 0;
}

// ---- hyperlinks arriving at the scanned object ----

int SUM_RepairObjectArrow::check_arrow(int& broken, HowConnectBroken& how) const {
  broken = 1;
  how = CONNECT_UNKNOWN;
  if (m_hlink.is_null()) return SUM_LOG_INT_ERROR();
  vob_hlink_info_t info{};
  int st = vob_hlink_hlinkh_get_info(m_hlink.vob().handle(), m_hlink.handle(), nullptr, &info);
  if (st) return st;
  if (!info.from_unconnected) {
    broken = 0;
    how = CONNECT_OK;
  } else {
    how = info.from_missing ? CONNECT_NO_OBJECT : CONNECT_NO_VOB;
  }
  return 0;
}

unsigned SUM_RepairObjectArrow::dbid() const {
  vob_hlink_info_t info{};
  return hlink_info(m_hlink, info) ? info.arrow_number : 0;
}

int SUM_RepairObjectArrow::scan(int& broken, HowConnectBroken& how, int quiet) {
  SUM_Trace t("SUM_RepairObjectArrow::scan");
  int st = check_arrow(broken, how);
  if (st == 0 && broken && (!quiet || m_control->verbose()))
    SUM_RepairControl::say(IMSG_WARNING, how_message(how), "    ", static_cast<int>(dbid()));
  return st;
}

int SUM_RepairObjectArrow::scan(int& broken, int quiet) {
  HowConnectBroken how = CONNECT_OK;
  return scan(broken, how, quiet);
}

int SUM_RepairObjectArrow::cleanup() {
  SUM_Trace t("SUM_RepairObjectArrow::cleanup");
  return delete_hlink(m_control, m_hlink);
}
