// cm_cookie_jar.cpp -- the session cookie between provider calls.

#include "cmoslc/cm_cookie_jar.h"

#include <map>

#include "cm_secret.h"
#include "cm_store.h"
#include "cmoslc/cm_status.h"
#include "cmoslc/cm_trace.h"
#include "sum/xml_element.h"

namespace {

const char kSub[] = "CMOSLC";
const char kClass[] = "CM_CookieJar";
const char kJarFolder[] = "CookieJar";

// The web back end's cookies, by jar folder string, for the process. They
// stay in this process's memory only, so they are kept as they came.
std::map<std::string, std::string>& cm__cookie_table() {
  static auto* t = new std::map<std::string, std::string>;
  return *t;
}

}  // namespace

CM_CookieJar::CM_CookieJar(const std::string& folder, const std::string& file_name)
    : m_folder(folder), m_file(file_name), m_path(folder + "/" + file_name) {
  CM_Trace trace(kSub, kClass, "CM_CookieJar()");
  trace.writeTrace("Path name is %s", m_path.c_str());
}

CM_CookieJar::CM_CookieJar(const CM_CookieJar& other)
    : m_folder(other.m_folder),
      m_file(other.m_file),
      m_element(other.m_element),
      m_path(other.m_path) {
  CM_Trace trace(kSub, kClass, "CM_CookieJar(CM_CookieJar)");
}

CM_CookieJar::~CM_CookieJar() {
  CM_Trace trace(kSub, kClass, "~CM_CookieJar");
}

bool CM_CookieJar::compose(const std::string& credential_path, std::string& folder,
                           std::string& file_name) {
  std::vector<std::string> comps;
  std::string root;
  if (!cm_store_split(credential_path, comps) || cm_store_root(root) != 0) return false;
  file_name = comps.back();
  comps.pop_back();
  folder = root + "/" + kJarFolder;
  if (!comps.empty()) folder += "/" + cm_store_join(comps);
  return true;
}

bool CM_CookieJar::below_jar(std::string& jar, std::vector<std::string>& comps) const {
  std::string root;
  if (cm_store_root(root) != 0) return false;
  jar = root + "/" + kJarFolder;
  std::vector<std::string> file;
  if (!cm_store_split(m_file, file) || file.size() != 1) return false;
  comps.clear();
  if (m_folder == jar) return true;
  if (m_folder.compare(0, jar.size() + 1, jar + "/") != 0) return false;
  return cm_store_split(m_folder.substr(jar.size() + 1), comps);
}

std::string CM_CookieJar::escape_str(const std::string& text) {
  std::string out;
  for (char c : text)
    if (c != ' ' && c != '/' && c != ':') out += c;
  return out;
}

int CM_CookieJar::encrypt(const std::string& clear, std::string& sealed) {
  CM_Trace trace(kSub, kClass, "encrypt");
  return cm_secret_seal(clear, sealed) == 0 ? 0 : CM_STATUS_FAILURE;
}

int CM_CookieJar::decrypt(const std::string& sealed, std::string& clear) {
  CM_Trace trace(kSub, kClass, "decrypt");
  return cm_secret_open(sealed, clear) == 0 ? 0 : CM_STATUS_FAILURE;
}

void CM_CookieJar::get_cookie(std::string& out) {
  CM_Trace trace(kSub, kClass, "get_cookie");
  out.clear();
  if (cm_is_web_gui()) {
    out = cm__cookie_table()[m_folder];
    return;
  }
  std::string sealed;
  if (find_cookie(sealed) != 0) return;
  if (decrypt(sealed, out) != 0) out.clear();
}

int CM_CookieJar::set_cookie(const std::string& cookie) {
  CM_Trace trace(kSub, kClass, "set_cookie");
  std::string current;
  get_cookie(current);
  trace.writeTrace(4, "New cookie offered");
  if (cookie == current) {
    trace.writeTrace(4, "Cookie = old_cookie");
    return 0;
  }
  if (cm_is_web_gui()) {
    cm__cookie_table()[m_folder] = cookie;
    trace.writeTrace(5, "Cached temporary cookie");
    return 0;
  }
  std::string sealed;
  int rc = encrypt(cookie, sealed);
  if (rc != 0) {
    trace.writeTrace(4, "Status %d from encrypt", rc);
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_COOKIE_SAVE, m_path.c_str());
    return rc;
  }
  rc = write_cookie(sealed);
  if (rc != 0) {
    trace.writeTrace(4, "Status %d from write_cookie", rc);
    return rc;
  }
  trace.writeTrace(5, "Saved cookie to file");
  return 0;
}

int CM_CookieJar::check_cookie_file(bool create) {
  CM_Trace trace(kSub, kClass, "check_cookie_file");
  std::string jar;
  std::vector<std::string> comps;
  if (!below_jar(jar, comps)) {
    if (!create) return CM_STATUS_NOT_FOUND;
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_COOKIE_DIR, m_folder.c_str());
    return CM_STATUS_FAILURE;
  }
  std::vector<std::string> dirs{kJarFolder};
  dirs.insert(dirs.end(), comps.begin(), comps.end());
  int rc = cm_store_dirs(dirs, false);
  if (rc == 0) {
    trace.writeTrace(4, "Cookie directory [%s] exists\n", m_folder.c_str());
  } else {
    if (!create || rc != CM_STATUS_NOT_FOUND) {
      if (!create) return CM_STATUS_NOT_FOUND;
      m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_COOKIE_DIR, m_folder.c_str());
      return CM_STATUS_FAILURE;
    }
    trace.writeTrace(4, "Creating Cookie directory [%s]\n", m_folder.c_str());
    if (cm_store_dirs(dirs, true) != 0) {
      m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_COOKIE_DIR, m_folder.c_str());
      return CM_STATUS_FAILURE;
    }
  }
  if (cm_store_exists(m_path)) {
    trace.writeTrace(4, "updating existing file [%s]\n", m_path.c_str());
    return 0;
  }
  if (!create) return CM_STATUS_NOT_FOUND;
  trace.writeTrace(4, "creating new file [%s]\n", m_path.c_str());
  if (cm_store_write(m_folder, m_file, std::string()) != 0) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_COOKIE_SAVE, m_path.c_str());
    return CM_STATUS_FAILURE;
  }
  return 0;
}

int CM_CookieJar::find_cookie(std::string& sealed) {
  CM_Trace trace(kSub, kClass, "find_cookie");
  sealed.clear();
  int rc = check_cookie_file(false);
  if (rc != 0) return rc;
  trace.writeTrace(5, "Cookie file exists");
  std::string text;
  if (cm_store_read(m_path, text) != 0 || text.empty()) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_COOKIE_EMPTY, m_path.c_str());
    trace.writeTrace(4, "No contents stored in the integration cookie jar file %s\n",
                     m_path.c_str());
    return CM_STATUS_NOT_FOUND;
  }
  XML_Element root;
  if (XML_Element::parse(SUM_String(text.c_str()), root) != 0) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_COOKIE_PARSE, m_path.c_str());
    return CM_STATUS_NOT_FOUND;
  }
  // A root without a child holds no cookie: reported as an empty file.
  if (root.sub_elements().length() == 0) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_COOKIE_EMPTY, m_path.c_str());
    return CM_STATUS_NOT_FOUND;
  }
  sealed = static_cast<const char*>(root.sub_elements()[0].text);
  return 0;
}

int CM_CookieJar::write_cookie(const std::string& sealed) {
  CM_Trace trace(kSub, kClass, "write_cookie");
  XML_Element root(SUM_String("Cookies"));
  root.sub_elements().append(
      XML_Element(SUM_String(m_element.c_str()), SUM_String(sealed.c_str())));
  SUM_String text;
  int rc = root.string(text, 0);
  if (rc != 0) return rc;
  trace.writeTrace(4, "Cookie file path: %s\n", m_path.c_str());
  trace.writeTrace(4, "Cookie directory path: %s\n", m_folder.c_str());
  std::string jar;
  std::vector<std::string> comps;
  if (!below_jar(jar, comps)) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_COOKIE_DIR, m_folder.c_str());
    return CM_STATUS_FAILURE;
  }
  std::vector<std::string> dirs{kJarFolder};
  dirs.insert(dirs.end(), comps.begin(), comps.end());
  if (cm_store_dirs(dirs, false) == 0) {
    trace.writeTrace(4, "Cookie directory exists\n");
  } else {
    trace.writeTrace(4, "Creating Cookie directory\n");
    if (cm_store_dirs(dirs, true) != 0) {
      m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_COOKIE_DIR, m_folder.c_str());
      return CM_STATUS_FAILURE;
    }
  }
  trace.writeTrace(4, cm_store_exists(m_path) ? "updating existing file\n" : "creating new file\n");
  const std::string data(static_cast<const char*>(text));
  if (cm_store_write(m_folder, m_file, data) != 0) {
    m_error = cm_format_msg(cm_ov_catalog(), CM_OV_MSG_COOKIE_SAVE, m_path.c_str());
    return CM_STATUS_FAILURE;
  }
  trace.writeTrace(4, "Cookie stored in file %s\n", m_path.c_str());
  return 0;
}

int CM_CookieJar::remove_cookie() {
  CM_Trace trace(kSub, kClass, "remove_cookie");
  std::string jar;
  std::vector<std::string> comps;
  if (!below_jar(jar, comps)) return CM_STATUS_FAILURE;
  comps.push_back(m_file);
  // The walk ends at the CookieJar folder, which stays.
  return cm_store_remove(jar, comps);
}
