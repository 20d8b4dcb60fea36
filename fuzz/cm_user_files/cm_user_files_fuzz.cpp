// Harness for the per-user files: the input, up to its first NUL, becomes a
// cookie jar file, and the rest a credential file; both are read back as a
// later process would (jar, single lookup and the listing of the kind).
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cmoslc/cm_cookie_jar.h"
#include "cmoslc/cm_credential.h"

namespace {

std::string g_cmi;
std::string g_home;

void remove_home() {
  std::error_code ec;
  std::filesystem::remove_all(g_home, ec);
}

void put(const std::string& path, const std::string& text) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  chmod(path.c_str(), 0600);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A home of the harness's own, with a sealing key made by one real write.
  const char* tmp = std::getenv("TMPDIR");
  std::string base = std::string(tmp && *tmp ? tmp : "/tmp") + "/cmfuzzXXXXXX";
  std::vector<char> buf(base.begin(), base.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) return 0;
  setenv("HOME", buf.data(), 1);
  g_home = buf.data();
  std::atexit(remove_home);
  CM_Credential_Base("u", "p", "OVUser", "seed").add();
  g_cmi = std::string(buf.data()) + "/.Quintor/.Registry/Tolvane/CMI";
  mkdir((g_cmi + "/CookieJar").c_str(), 0700);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_cmi.empty()) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const size_t nul = text.find('\0');
  put(g_cmi + "/CookieJar/jar", text.substr(0, nul));
  put(g_cmi + "/OVUser/cred", nul == std::string::npos ? std::string() : text.substr(nul + 1));

  CM_CookieJar jar(g_cmi + "/CookieJar", "jar");
  jar.set_element_name("Cookie");
  std::string cookie, sealed;
  jar.get_cookie(cookie);
  jar.find_cookie(sealed);
  CM_Credential_Base cred;
  if (cred.lookup("OVUser", "cred") == 0) (void)cred.GetPassword();
  std::vector<CM_Credential_Base> all;
  CM_Credential_Base::lookup("OVUser", all);
  return 0;
}
