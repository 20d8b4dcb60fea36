// cm_credential.h -- a registered provider credential: user name and
// password for one server, stored per user.
//
// File form (the whole file, one line, written through XML_Element):
//
//   <CMCredential><UserName>u</UserName><Password>S</Password></CMCredential>
//
// S is the sealed password (cm_secret), which the object also keeps sealed
// in memory. On reading, the first child's text is the user name and the
// second's the sealed password, by position. The file lies at
//
//   <CMI folder>/<kind>/<provider credential path>
//
// the path's components separated by "\" (or "/"). A file that cannot be
// opened with the user's key reads as nothing stored. A user name holding
// "<" is refused (the file form does not escape). The store's rules hold
// (cm_store.h).
//
// Statuses: 0; 10001 failure; 10005 no credential stored.
#pragma once

#include <string>
#include <vector>

class CM_Credential_Base {
 public:
  CM_Credential_Base() = default;
  CM_Credential_Base(const std::string& user, const std::string& password, const std::string& kind,
                     const std::string& credential_path);
  CM_Credential_Base(const CM_Credential_Base& other) = default;
  CM_Credential_Base& operator=(const CM_Credential_Base& other) = default;
  virtual ~CM_Credential_Base();

  int add();
  int lookup(const std::string& kind, const std::string& credential_path);
  // Every stored credential of a kind; paths relative to the kind's folder.
  static int lookup(const std::string& kind, std::vector<CM_Credential_Base>& out);
  int remove();

  std::string GetUser() const { return m_user; }
  std::string GetProvCredentialPath() const { return m_prov_path; }
  std::string GetPassword() const;
  int GetDecryptedPass(std::string& out) const;
  int SetPassword(const std::string& password);
  const std::string& GetErrorMessage() const { return m_error; }
  // The sealed password, as stored.
  const std::string& GetSealedPassword() const { return m_password; }
  std::string GetCredentialFile() const;

  bool operator==(const CM_Credential_Base& o) const;
  bool operator!=(const CM_Credential_Base& o) const { return !(*this == o); }

  // 0 or 10001; a sealed form of 255 bytes or more is a failure.
  static int Encrypt(const std::string& clear, std::string& sealed);
  static int Decrypt(const std::string& sealed, std::string& clear);

 protected:
  void derive_folder();

  std::string m_error;        // catalog message of the last failure
  std::string m_user;         // user name
  std::string m_password;     // sealed password, never clear
  std::string m_prov_path;    // "provider\dbset\userdb", components URL-escaped
  std::string m_cred_folder;  // <CMI folder>/<kind>
  std::string m_cred_file;    // last component of m_prov_path
  std::string m_kind;         // sub-folder of one kind of credential, e.g. "OVUser"
};

// Splits "a\b\c" at its first and next "\" and URL-unescapes each part.
void cm_split_credential_path(const std::string& path, std::string& provider, std::string& dbset,
                              std::string& userdb);
