// am_audit.cpp - the build-audit glue: one build session per run in a
// snapshot view, and a script audit around every rebuild under it.  Output
// is flushed before each session call so that ours and the audit's do not
// interleave.  Outside a view there is no session and nothing is said.
//
// No configuration record is looked up or stored yet, so the time rule
// still decides every target (configuration lookup stays off).
#include <cstdio>
#include <list>
#include <string>

#include "am_int.h"
#include "mmake/bldcm.h"
#include "view/view.h"

namespace {

bldcm_sess_t* am__sess = nullptr;
bldcm_audit_t* am__audit = nullptr;
// The lists handed to the session, and their words: the session keeps
// them until it ends.
std::vector<list_handle_t> am__lists;
std::list<std::string> am__words;

list_handle_t am__list(const std::vector<std::string>& words) {
  if (words.empty()) return nullptr;
  list_handle_t l = list_create(nullptr, 0);
  if (!l) return nullptr;
  am__lists.push_back(l);
  for (const auto& w : words) {
    am__words.push_back(w);
    list_append(l, const_cast<char*>(am__words.back().c_str()));
  }
  return l;
}

void am__flush() {
  fflush(stdout);
  fflush(stderr);
}

}  // namespace

void am_audit_open() {
  am__flush();
  int error = 0;
  am__sess = bldcm_init_sess(am_g->session_flags, &error);
  if (!am__sess && error) am_fatal(AM_M_NO_SESSION);
  am_g->f_cm_off = 1;
}

void am_audit_pass_lists() {
  if (!am__sess) return;
  auto L = [](int n) { return am__list(am_audit_list(n)); };
  list_handle_t makefiles = am__list(am_g->makefiles_read);
  am__flush();
  (void)bldcm_alter_session(am__sess, nullptr, L(10), L(11), L(9), L(8), L(0), L(1), L(2), L(5),
                            L(3), L(4), L(12), makefiles, am_makefiles_affect_reuse() ? 1 : 0, L(6),
                            L(7), 0, 0);
}

void am_audit_siblings_affect_reuse() {
  if (!am__sess) return;
  am__flush();
  (void)bldcm_alter_session(am__sess, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                            nullptr, BLDCM_SIBLINGS_AFFECT_REUSE, 0);
}

bool am_audit_session() {
  return am__sess != nullptr;
}

void am_audit_start(target_t* t) {
  if (!am__sess || am__audit) return;
  am__flush();
  if (bldcm_start_script_audit(am__sess, t->name.c_str(), nullptr, &am__audit) != 0) {
    am__audit = nullptr;
    const char* e = view_last_error();
    am_fatal(AM_M_AUDIT_START, e && *e ? e : "the audit could not be started");
  }
}

bool am_audit_stop(target_t* t, bool failed) {
  if (!am__audit) return !failed;
  am__flush();
  int st = bldcm_stop_audit(am__sess, am__audit);
  bool built = !failed;
  if (st == 0 && !failed)
    built = bldcm_create_cr_dos_ip(am__sess, t->name.c_str(), nullptr, am__audit) ==
            BLDR_CM_TGT_ST_REBUILT;
  bldcm_cleanup_audit(am__sess, am__audit);
  am__audit = nullptr;
  if (st != 0) am_fatal(AM_M_AUDIT_STOP, "the audit could not be read");
  return built;
}

void am_audit_close() {
  if (am__audit) {
    am__flush();
    (void)bldcm_stop_audit(am__sess, am__audit);
    bldcm_cleanup_audit(am__sess, am__audit);
    am__audit = nullptr;
  }
  if (am__sess) {
    am__flush();
    bldcm_term_sess(am__sess);
    am__sess = nullptr;
  }
  for (auto& l : am__lists) list_destroy(&l);
  am__lists.clear();
  am__words.clear();
}
