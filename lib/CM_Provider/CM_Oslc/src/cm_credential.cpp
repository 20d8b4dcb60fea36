// cm_credential.cpp -- registered provider credentials on disk.

#include "cmoslc/cm_credential.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>

#include "cm_secret.h"
#include "cm_store.h"
#include "cmoslc/cm_rest.h"
#include "cmoslc/cm_status.h"
#include "cmoslc/cm_trace.h"
#include "sum/xml_element.h"

namespace {

const char kSub[] = "CMOSLC";
const char kClass[] = "CM_Credential_Base";

// Largest sealed password, with its NUL.
constexpr size_t kMaxSealed = 255;
// Deepest folder nesting the listing walks below a kind's folder.
constexpr int kMaxListDepth = 16;

bool cm__valid_kind(const std::string& kind, std::vector<std::string>& comps) {
  return cm_store_split(kind, comps) && comps.size() == 1;
}

}  // namespace

CM_Credential_Base::CM_Credential_Base(const std::string& user, const std::string& password,
                                       const std::string& kind, const std::string& credential_path)
    : m_user(user), m_prov_path(credential_path), m_kind(kind) {
  if (Encrypt(password, m_password) != 0) m_password.clear();
  derive_folder();
}

CM_Credential_Base::~CM_Credential_Base() = default;

void CM_Credential_Base::derive_folder() {
  std::string root;
  m_cred_folder.clear();
  if (cm_store_root(root) == 0 && !m_kind.empty()) m_cred_folder = root + "/" + m_kind;
  size_t at = m_prov_path.find_last_of("\\/");
  m_cred_file = at == std::string::npos ? m_prov_path : m_prov_path.substr(at + 1);
}

std::string CM_Credential_Base::GetCredentialFile() const {
  std::vector<std::string> comps;
  if (m_cred_folder.empty() || !cm_store_split(m_prov_path, comps)) return std::string();
  return m_cred_folder + "/" + cm_store_join(comps);
}

int CM_Credential_Base::Encrypt(const std::string& clear, std::string& sealed) {
  CM_Trace trace(kSub, kClass, "Encrypt");
  sealed.clear();
  if (clear.empty()) return 0;
  if (cm_secret_seal(clear, sealed) != 0 || sealed.size() + 1 > kMaxSealed) {
    sealed.clear();
    return CM_STATUS_FAILURE;
  }
  return 0;
}

int CM_Credential_Base::Decrypt(const std::string& sealed, std::string& clear) {
  CM_Trace trace(kSub, kClass, "Decrypt");
  clear.clear();
  if (sealed.empty()) return 0;
  return cm_secret_open(sealed, clear) == 0 ? 0 : CM_STATUS_FAILURE;
}

std::string CM_Credential_Base::GetPassword() const {
  std::string clear;
  if (Decrypt(m_password, clear) != 0) clear.clear();
  return clear;
}

int CM_Credential_Base::GetDecryptedPass(std::string& out) const {
  CM_Trace trace(kSub, kClass, "GetDecryptedPass");
  return Decrypt(m_password, out);
}

int CM_Credential_Base::SetPassword(const std::string& password) {
  std::string sealed;
  int rc = Encrypt(password, sealed);
  if (rc != 0) return rc;
  m_password = sealed;
  return 0;
}

bool CM_Credential_Base::operator==(const CM_Credential_Base& o) const {
  return cm_compare_nocase(m_user, o.m_user) == 0 && m_prov_path == o.m_prov_path &&
         m_kind == o.m_kind && GetPassword() == o.GetPassword();
}

int CM_Credential_Base::add() {
  CM_Trace trace(kSub, kClass, "add");
  trace.writeTrace(4, "commit: Provider Credential Path: %s\n", m_prov_path.c_str());
  std::vector<std::string> kind, comps;
  const std::string file = GetCredentialFile();
  // The file form does not escape: a "<" in the name could not be read back.
  if (m_user.find('<') != std::string::npos || !cm__valid_kind(m_kind, kind) || file.empty() ||
      !cm_store_split(m_prov_path, comps)) {
    m_error = cm_format_msg(cm_oslc_catalog(), CM_OSLC_MSG_CRED_UPDATE,
                            file.empty() ? m_prov_path.c_str() : file.c_str());
    return CM_STATUS_FAILURE;
  }
  XML_Element root(SUM_String("CMCredential"));
  root.sub_elements().append(XML_Element(SUM_String("UserName"), SUM_String(m_user.c_str())));
  root.sub_elements().append(XML_Element(SUM_String("Password"), SUM_String(m_password.c_str())));
  SUM_String text;
  int rc = root.string(text, 0);
  if (rc != 0) return rc;
  std::vector<std::string> dirs = kind;
  dirs.insert(dirs.end(), comps.begin(), comps.end() - 1);
  if (cm_store_dirs(dirs, false) == 0) {
    trace.writeTrace("add: Credential directory exists\n");
  } else {
    trace.writeTrace("add: Creating credential directory\n");
    if (cm_store_dirs(dirs, true) != 0) return CM_STATUS_FAILURE;
  }
  trace.writeTrace(cm_store_exists(file) ? "add: Updating existing file\n"
                                         : "add: Creating new file\n");
  const std::string dir = file.substr(0, file.rfind('/'));
  if (cm_store_write(dir, comps.back(), std::string(static_cast<const char*>(text))) != 0) {
    m_error = cm_format_msg(cm_oslc_catalog(), CM_OSLC_MSG_CRED_UPDATE, file.c_str());
    return CM_STATUS_FAILURE;
  }
  trace.writeTrace("add: Credentials stored for credential path: %s\n", m_prov_path.c_str());
  return 0;
}

int CM_Credential_Base::lookup(const std::string& kind, const std::string& credential_path) {
  CM_Trace trace(kSub, kClass, "lookup");
  m_kind = kind;
  m_prov_path = credential_path;
  if (m_cred_folder.empty()) derive_folder();
  int result = CM_STATUS_NOT_FOUND;
  std::vector<std::string> kind_comps, comps;
  const std::string file = GetCredentialFile();
  std::string text;
  if (cm__valid_kind(kind, kind_comps) && !file.empty() && cm_store_split(credential_path, comps)) {
    std::vector<std::string> dirs = kind_comps;
    dirs.insert(dirs.end(), comps.begin(), comps.end() - 1);
    if (cm_store_dirs(dirs, false) == 0 && cm_store_read(file, text) == 0 && !text.empty()) {
      XML_Element root;
      std::string clear;
      if (XML_Element::parse(SUM_String(text.c_str()), root) != 0 ||
          root.sub_elements().length() < 2) {
        m_error = cm_format_msg(cm_oslc_catalog(), CM_OSLC_MSG_CRED_PARSE, file.c_str());
      } else if (Decrypt(static_cast<const char*>(root.sub_elements()[1].text), clear) == 0) {
        // A password that does not open with the user's key is nothing stored.
        m_user = static_cast<const char*>(root.sub_elements()[0].text);
        m_password = static_cast<const char*>(root.sub_elements()[1].text);
        result = 0;
      }
      std::fill(clear.begin(), clear.end(), '\0');
    }
  }
  trace.writeTrace("lookup(): ProvCredentialPath=\"%s\"\n", m_prov_path.c_str());
  trace.writeTrace("lookup(): USER=\"%s\"\n", m_user.c_str());
  return result;
}

namespace {

// Walks one folder of the listing: entries by lstat, links and anything but
// folders and regular files skipped, writers' temporaries skipped.
void cm__list(const std::string& kind, const std::string& base, const std::string& rel, int depth,
              std::vector<CM_Credential_Base>& out) {
  const std::string dir = rel.empty() ? base : base + "/" + rel;
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  std::vector<std::string> names;
  while (struct dirent* de = readdir(d)) {
    std::string n = de->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  closedir(d);
  for (const std::string& n : names) {
    const std::string path = dir + "/" + n;
    const std::string sub = rel.empty() ? n : rel + "/" + n;
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth < kMaxListDepth && cm_store_safe_dir(path))
        cm__list(kind, base, sub, depth + 1, out);
    } else if (S_ISREG(st.st_mode) && !cm_store_is_temporary(n)) {
      std::string logical = sub;
      std::replace(logical.begin(), logical.end(), '/', '\\');
      CM_Credential_Base c;
      if (c.lookup(kind, logical) == 0) out.push_back(c);
    }
  }
}

}  // namespace

int CM_Credential_Base::lookup(const std::string& kind, std::vector<CM_Credential_Base>& out) {
  CM_Trace trace(kSub, kClass, "lookup");
  std::vector<std::string> comps;
  std::string root;
  if (!cm__valid_kind(kind, comps) || cm_store_root(root) != 0) return CM_STATUS_FAILURE;
  if (cm_store_dirs(comps, false) != 0) return CM_STATUS_FAILURE;
  cm__list(kind, root + "/" + kind, std::string(), 0, out);
  return 0;
}

int CM_Credential_Base::remove() {
  CM_Trace trace(kSub, kClass, "remove");
  if (m_prov_path.empty()) return 0;
  std::vector<std::string> kind, comps;
  if (!cm__valid_kind(m_kind, kind) || !cm_store_split(m_prov_path, comps) || m_cred_folder.empty())
    return CM_STATUS_FAILURE;
  // The walk never leaves the kind's folder, which stays.
  return cm_store_remove(m_cred_folder, comps);
}

void cm_split_credential_path(const std::string& path, std::string& provider, std::string& dbset,
                              std::string& userdb) {
  size_t a = path.find('\\');
  std::string p = path.substr(0, a), d, u;
  if (a != std::string::npos) {
    size_t b = path.find('\\', a + 1);
    d = path.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    if (b != std::string::npos) u = path.substr(b + 1);
  }
  provider = cm_url_unescape(p);
  dbset = cm_url_unescape(d);
  userdb = cm_url_unescape(u);
}
