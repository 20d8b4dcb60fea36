// cm_cookie_jar.h -- one server session cookie kept between provider calls.
//
// File form (the whole file, one line, written through XML_Element):
//
//   <Cookies><Cookie>S</Cookie></Cookies>
//
// where "Cookie" is the jar's element name and S the sealed cookie
// (cm_secret: AES-256-GCM under the user's key, base64url). On reading, the
// text of the root's first child is taken whatever the names. The file
// lives at <folder>/<file name>, the folder being the CMI folder's
// "CookieJar" or a folder below it (compose() gives the session's choice);
// the store's rules hold (cm_store.h). Inside the web back end the jar
// keeps its cookie in a process-wide table in memory instead, keyed by the
// folder string.
//
// Statuses: 0; 10001 failure (message in the error text); 10004 no memory;
// 10005 no cookie stored.
#pragma once

#include <string>
#include <vector>

class CM_CookieJar {
 public:
  CM_CookieJar(const std::string& folder, const std::string& file_name);
  CM_CookieJar(const CM_CookieJar& other);
  CM_CookieJar& operator=(const CM_CookieJar&) = delete;
  ~CM_CookieJar();

  // The folder and file name a session uses for a provider credential path
  // ("a\b\c": CookieJar/a/b and c); false when the path or home is refused.
  static bool compose(const std::string& credential_path, std::string& folder,
                      std::string& file_name);

  void set_element_name(const std::string& name) { m_element = name; }
  // The cookie in clear, "" when none can be read.
  void get_cookie(std::string& out);
  // Stores the cookie when it differs from the stored one.
  int set_cookie(const std::string& cookie);
  int find_cookie(std::string& sealed);
  int write_cookie(const std::string& sealed);
  int check_cookie_file(bool create);
  int remove_cookie();
  static std::string escape_str(const std::string& text);
  static int encrypt(const std::string& clear, std::string& sealed);
  static int decrypt(const std::string& sealed, std::string& clear);

  const std::string& GetErrorMessage() const { return m_error; }
  const std::string& file_path() const { return m_path; }

 private:
  // The folder's components below the CookieJar folder; false when the
  // folder is not there or a component is refused.
  bool below_jar(std::string& jar, std::vector<std::string>& comps) const;

  std::string m_error;    // catalog message of the last failure
  std::string m_folder;   // folder of the file; in the web back end the table's key
  std::string m_file;     // file name
  std::string m_element;  // element holding the cookie ("Cookie" for sessions)
  std::string m_path;     // folder + "/" + file name
};
