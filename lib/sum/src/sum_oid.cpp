// sum_oid.cpp - identifiers and users.

#include "sum/sum_oid.h"

#include <cstring>

#include "ks/fileutl.h"
#include "ks/sysutl_user.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"

SUM_Oid::SUM_Oid(const tbs_oid_s& o) : tbs_oid_s(o) {}
SUM_Oid::SUM_Oid(const tbs_uuid_s& u) : tbs_oid_s() {
  tbs_uuid_to_oid(&u, this);
}

int SUM_Oid::construct_from_string(const SUM_String& text, SUM_Oid& out) {
  return tbs_str_to_oid(static_cast<const char*>(text), &out);
}

int SUM_Oid::operator==(const SUM_Oid& o) const {
  return tbs_oid_eq(this, &o) ? 1 : 0;
}
int SUM_Oid::is_null() const {
  return tbs_oid_eq(this, &TBS_OID_NULL) ? 1 : 0;
}

SUM_String SUM_Oid::string() const {
  char buf[TBS_OID_STR_SIZE];
  tbs_oid_to_str(this, buf, sizeof buf);
  return buf;
}

SUM_String SUM_Oid::dstring() const {
  char buf[TBS_OID_DSTR_SIZE];
  tbs_oid_to_dstr(this, buf, sizeof buf);
  return buf;
}

tbs_uuid_s SUM_Oid::uuid() const {
  tbs_uuid_s u;
  tbs_oid_to_uuid(this, &u);
  return u;
}

SUM_Uuid::SUM_Uuid() : tbs_uuid_s(TBS_UUID_NULL) {}
SUM_Uuid::SUM_Uuid(const tbs_uuid_s& u) : tbs_uuid_s(u) {}

int SUM_Uuid::construct_from_string(const SUM_String& text, SUM_Uuid& out) {
  return tbs_str_to_uuid(static_cast<const char*>(text), &out);
}

int SUM_Uuid::operator==(const SUM_Uuid& u) const {
  return tbs_uuid_eq(this, &u) ? 1 : 0;
}
int SUM_Uuid::operator==(const tbs_uuid_s& u) const {
  return tbs_uuid_eq(this, &u) ? 1 : 0;
}
int SUM_Uuid::is_null() const {
  return tbs_uuid_eq(this, &TBS_UUID_NULL) ? 1 : 0;
}

SUM_String SUM_Uuid::string() const {
  char buf[TBS_UUID_STR_SIZE];
  tbs_uuid_to_str(this, buf, sizeof buf);
  return buf;
}

namespace {

// Copies a login name that fits the field; false for one of 256 bytes or more.
bool sum__copy_login(char (&dst)[256], const char* login) {
  size_t n = login ? strnlen(login, sizeof dst) : 0;
  if (n >= sizeof dst) return false;
  std::memcpy(dst, login ? login : "", n);
  dst[n] = '\0';
  return true;
}

}  // namespace

SUM_OsUser::SUM_OsUser() : m_login{}, m_sid{} {
  SUM_Trace t("SUM_OsUser::SUM_OsUser");
}

SUM_OsUser::SUM_OsUser(const char* login) : m_login{}, m_sid{} {
  SUM_Trace t("SUM_OsUser::SUM_OsUser");
  if (!sum__copy_login(m_login, login)) return;  // stays the null user
  credutl_sid_t sid{};
  if (!is_null() && user_sid(sid) == SUM_OK) m_sid = sid;
}

SUM_OsUser::SUM_OsUser(const SUM_OsUser& u) : m_login{}, m_sid(u.m_sid) {
  SUM_Trace t("SUM_OsUser::SUM_OsUser(copy)");
  std::memcpy(m_login, u.m_login, std::strlen(u.m_login) + 1);
}

SUM_OsUser& SUM_OsUser::operator=(const SUM_OsUser& u) {
  SUM_Trace t("SUM_OsUser::operator=");
  if (&u == this) return *this;
  std::memcpy(m_login, u.m_login, std::strlen(u.m_login) + 1);
  m_sid = u.m_sid;
  return *this;
}

SUM_OsUser::~SUM_OsUser() {
  SUM_Trace t("SUM_OsUser::~SUM_OsUser");
}

int SUM_OsUser::operator==(const SUM_OsUser& u) const {
  SUM_Trace t("SUM_OsUser::operator==");
  // An identifier that was never set has length 0 and would match anything.
  if (!credutl_sid_valid(m_sid.bytes, CREDUTL_SID_MAX) ||
      !credutl_sid_valid(u.m_sid.bytes, CREDUTL_SID_MAX))
    return 0;
  return credutl_sid_eq(m_sid.bytes, u.m_sid.bytes) ? 1 : 0;
}

int SUM_OsUser::is_null() const {
  return m_login[0] == '\0' ? 1 : 0;
}

int SUM_OsUser::login_name(char (&out)[256]) const {
  SUM_Trace t("SUM_OsUser::login_name");
  if (is_null()) return SUM_LOG_INT_ERROR();
  std::memcpy(out, m_login, std::strlen(m_login) + 1);
  return SUM_OK;
}

int SUM_OsUser::full_name(char (&out)[256]) const {
  SUM_Trace t("SUM_OsUser::full_name");
  if (is_null()) return SUM_LOG_INT_ERROR();
  char buf[256];
  if (sysutl_user_to_fullname(m_login, buf, sizeof buf) != 0) return SUM_FAILED;
  std::memcpy(out, buf, std::strlen(buf) + 1);
  return SUM_OK;
}

int SUM_OsUser::user_sid(credutl_sid_t& sid) const {
  SUM_Trace t("SUM_OsUser::user_sid");
  if (is_null()) return SUM_LOG_INT_ERROR();
  int rc = sysutl_user_to_usid(m_login, 0, &sid);
  if (rc == SYSUTL_USER_OK) return SUM_OK;
  return rc == SYSUTL_USER_UNKNOWN ? SUM_NOT_FOUND : SUM_FAILED;
}

int SUM_OsUser::construct_from_login(const char* login, SUM_OsUser& out) {
  SUM_Trace t("SUM_OsUser::construct_from_login");
  if (login && strnlen(login, 256) >= 256) return SUM_FAILED;
  out = SUM_OsUser(login);
  return SUM_OK;
}

int SUM_OsUser::construct_from_user_sid(const credutl_sid_t& sid, SUM_OsUser& out) {
  SUM_Trace t("SUM_OsUser::construct_from_user_sid");
  char name[256];
  if (sysutl_usid_to_user(sid.bytes, 1, 0, name, sizeof name) != 0 || !name[0]) return SUM_FAILED;
  out = SUM_OsUser(name);
  return SUM_OK;
}

int SUM_OsUser::current_user(SUM_OsUser& out) {
  SUM_Trace t("SUM_OsUser::current_user");
  const char* name = sysutl_myloginname();
  if (!name || !*name) return SUM_FAILED;
  out = SUM_OsUser(name);
  return SUM_OK;
}
