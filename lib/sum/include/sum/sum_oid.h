// sum_oid.h - identifiers and users as values: SUM_Oid and SUM_Uuid over the
// 16-byte identifiers of libtbs (usable wherever the library wants a pointer
// to the structure), and SUM_OsUser, an operating-system user by login name
// and security identifier.
#pragma once

#include "ks/credutl.h"
#include "sum/sum_list.h"
#include "sum/sum_string.h"
#include "tbs/oid.h"

class SUM_Oid : public tbs_oid_s {
 public:
  // Inline: lists of parts construct thousands of empty identifiers.
  SUM_Oid() : tbs_oid_s(TBS_OID_NULL) {}
  SUM_Oid(const tbs_oid_s& o);
  explicit SUM_Oid(const tbs_uuid_s& u);
  SUM_Oid(const SUM_Oid& o) = default;
  SUM_Oid& operator=(const SUM_Oid& o) = default;
  virtual ~SUM_Oid() = default;

  // Parses the text form into out; the parser's status (0 when it is one).
  static int construct_from_string(const SUM_String& text, SUM_Oid& out);
  int operator==(const SUM_Oid& o) const;
  int operator!=(const SUM_Oid& o) const { return operator==(o) ? 0 : 1; }
  int is_null() const;
  SUM_String string() const;
  SUM_String dstring() const;
  tbs_uuid_s uuid() const;
  tbs_oid_s oid() const { return *this; }
};

class SUM_Uuid : public tbs_uuid_s {
 public:
  SUM_Uuid();
  SUM_Uuid(const tbs_uuid_s& u);
  SUM_Uuid(const SUM_Uuid& u) = default;
  SUM_Uuid& operator=(const SUM_Uuid& u) = default;
  virtual ~SUM_Uuid() = default;

  static int construct_from_string(const SUM_String& text, SUM_Uuid& out);
  int operator==(const SUM_Uuid& u) const;
  int operator==(const tbs_uuid_s& u) const;
  int operator!=(const SUM_Uuid& u) const { return operator==(u) ? 0 : 1; }
  int is_null() const;
  SUM_String string() const;
};

SUM_DECLARE_LIST(SUM_OidList, SUM_Oid);
SUM_DECLARE_LIST(SUM_UuidList, SUM_Uuid);

class SUM_OsUser {
 public:
  SUM_OsUser();
  SUM_OsUser(const SUM_OsUser& u);
  SUM_OsUser& operator=(const SUM_OsUser& u);
  virtual ~SUM_OsUser();

  // Users are the same when their security identifiers are; a user whose
  // identifier was never found equals nobody.
  int operator==(const SUM_OsUser& u) const;
  int operator!=(const SUM_OsUser& u) const { return operator==(u) ? 0 : 1; }
  int is_null() const;
  int login_name(char (&out)[256]) const;
  int full_name(char (&out)[256]) const;
  int user_sid(credutl_sid_t& sid) const;

  // 0; 1001 (out unchanged) for a login name of 256 bytes or more.
  static int construct_from_login(const char* login, SUM_OsUser& out);
  static int construct_from_user_sid(const credutl_sid_t& sid, SUM_OsUser& out);
  static int current_user(SUM_OsUser& out);

 private:
  explicit SUM_OsUser(const char* login);

  char m_login[256];    // NUL-terminated; empty for the null user
  credutl_sid_t m_sid;  // all zero until found
};
