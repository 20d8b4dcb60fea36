// The per-user files: cookie jar and stored credentials. Exact bytes and
// modes, sealed secrets that need the user's key, what a hostile folder
// (links, foreign owners, "..") reads as, removal walks, and a writer
// killed in the middle of a rewrite.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "cm_test_util.h"
#include "cmoslc/cm_cookie_jar.h"
#include "cmoslc/cm_credential.h"
#include "cmoslc/cm_status.h"
#include "ks/sysutl.h"

namespace {

using namespace cmtest;

const std::regex kSealed("[A-Za-z0-9_-]+");

CM_CookieJar jar_for(const std::string& credential_path) {
  std::string folder, file;
  EXPECT_TRUE(CM_CookieJar::compose(credential_path, folder, file)) << credential_path;
  CM_CookieJar jar(folder, file);
  jar.set_element_name("Cookie");
  return jar;
}

TEST(CmCookieJar, FileFormModesAndSealing) {
  Homes homes;
  CM_CookieJar jar = jar_for("ov%20prov\\set\\db");
  std::string got = "x";
  jar.get_cookie(got);
  EXPECT_EQ(got, "");  // nothing stored yet
  ASSERT_EQ(jar.set_cookie("JSESSIONID=abc; LTPA=def"), 0);
  const fs::path file = homes.cmi() / "CookieJar/ov%20prov/set/db";
  EXPECT_EQ(jar.file_path(), file.string());
  const std::string text = read_file(file);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(text, m, std::regex("<Cookies><Cookie>(.*)</Cookie></Cookies>")))
      << text;
  EXPECT_TRUE(std::regex_match(m[1].str(), kSealed)) << m[1];
  EXPECT_EQ(text.find("abc"), std::string::npos);
  EXPECT_EQ(mode_of(file), 0600u);
  for (const char* dir : {"CookieJar/ov%20prov/set", "CookieJar/ov%20prov", "CookieJar", ""})
    EXPECT_EQ(mode_of(homes.cmi() / dir), 0700u) << dir;
  EXPECT_EQ(mode_of(homes.cmi() / ".cmi_secret"), 0600u);
  EXPECT_EQ(fs::file_size(homes.cmi() / ".cmi_secret"), 32u);

  jar.get_cookie(got);
  EXPECT_EQ(got, "JSESSIONID=abc; LTPA=def");
  // The same cookie again writes nothing.
  const auto stamp = fs::last_write_time(file);
  const auto inode_before = fs::status(file).permissions();
  ASSERT_EQ(jar.set_cookie("JSESSIONID=abc; LTPA=def"), 0);
  EXPECT_EQ(read_file(file), text);
  EXPECT_EQ(fs::last_write_time(file), stamp);
  (void)inode_before;

  // Another jar on the same file reads it; a root of another name still counts.
  CM_CookieJar copy(jar);
  copy.get_cookie(got);
  EXPECT_EQ(got, "JSESSIONID=abc; LTPA=def");
  write_file(file, "<Other><X>" + m[1].str() + "</X></Other>");
  jar.get_cookie(got);
  EXPECT_EQ(got, "JSESSIONID=abc; LTPA=def");

  // Without its key nothing opens: the jar reads as empty.
  fs::remove(homes.cmi() / ".cmi_secret");
  jar.get_cookie(got);
  EXPECT_EQ(got, "");
}

// A secret sealed by another implementation of the standard cipher (here
// the one the store used first) opens: nonce, ciphertext and tag under the
// key file's 32 bytes, with the store's associated data. One bit changed
// anywhere and nothing opens.
TEST(CmCookieJar, OpensWhatTheStandardCipherSealed) {
  Homes homes;
  CM_CookieJar jar = jar_for("p\\set\\db");
  ASSERT_EQ(jar.set_cookie("x"), 0);  // makes the folders and a key
  const fs::path key_file = homes.cmi() / ".cmi_secret";
  std::string key;
  for (int i = 0; i < 32; i++) key += static_cast<char>(i * 7 + 1);
  fs::remove(key_file);
  write_file(key_file, key);
  fs::permissions(key_file, fs::perms(0600));
  const std::string sealed = "oKGio6SlpqeoqaqrIkyE4sLwO9132kjUcxYQo-G8h73lG1rZ8WfLP-Q";
  const fs::path file = jar.file_path();
  write_file(file, "<Cookies><Cookie>" + sealed + "</Cookie></Cookies>");
  std::string got;
  jar.get_cookie(got);
  EXPECT_EQ(got, "s3cret pass\xc3\xa9");
  for (size_t at : {size_t{0}, size_t{20}, sealed.size() - 1}) {
    std::string bad = sealed;
    bad[at] = bad[at] == 'A' ? 'B' : 'A';
    write_file(file, "<Cookies><Cookie>" + bad + "</Cookie></Cookies>");
    jar.get_cookie(got);
    EXPECT_EQ(got, "") << at;
  }
  // What this store seals now opens again after the key is read anew.
  ASSERT_EQ(jar.set_cookie("JSESSIONID=1"), 0);
  jar.get_cookie(got);
  EXPECT_EQ(got, "JSESSIONID=1");
}

TEST(CmCookieJar, DamagedFilesReadAsNoCookie) {
  Homes homes;
  CM_CookieJar jar = jar_for("prov\\db");
  ASSERT_EQ(jar.set_cookie("A=1"), 0);
  const fs::path file = jar.file_path();
  struct Case {
    const char* text;
    const char* error;  // start of the error text
  } cases[] = {
      {"", "No contents stored in the integration cookie jar file "},
      {"<Cookies></Cookies>", "No contents stored in the integration cookie jar file "},
      {"<Cookies><Cookie>x", "Unable to parse the contents of the integration cookie jar file "},
      {"garbage", "Unable to parse the contents of the integration cookie jar file "},
      {"<Cookies><Cookie>not-sealed</Cookie></Cookies>", ""},
  };
  for (const Case& c : cases) {
    write_file(file, c.text);
    CM_CookieJar j = jar_for("prov\\db");
    std::string sealed, got = "x";
    int rc = j.find_cookie(sealed);
    j.get_cookie(got);
    EXPECT_EQ(got, "") << c.text;
    if (c.error[0]) {
      EXPECT_EQ(rc, CM_STATUS_NOT_FOUND) << c.text;
      EXPECT_EQ(j.GetErrorMessage().rfind(c.error, 0), 0u) << j.GetErrorMessage();
    }
  }
  // A missing folder is no cookie, and the next set makes it.
  fs::remove_all(homes.cmi() / "CookieJar");
  std::string got;
  jar.get_cookie(got);
  EXPECT_EQ(got, "");
  ASSERT_EQ(jar.set_cookie("B=2"), 0);
  jar.get_cookie(got);
  EXPECT_EQ(got, "B=2");
}

TEST(CmCookieJar, RemovalStopsAtTheJarFolder) {
  Homes homes;
  CM_CookieJar a = jar_for("p\\s\\a");
  CM_CookieJar b = jar_for("p\\s\\b");
  CM_CookieJar top = jar_for("solo");
  ASSERT_EQ(a.set_cookie("A=1"), 0);
  ASSERT_EQ(b.set_cookie("B=1"), 0);
  ASSERT_EQ(top.set_cookie("C=1"), 0);
  EXPECT_EQ(top.file_path(), (homes.cmi() / "CookieJar/solo").string());
  ASSERT_EQ(a.remove_cookie(), 0);
  EXPECT_FALSE(fs::exists(a.file_path()));
  EXPECT_TRUE(fs::exists(b.file_path()));  // its folder still holds b
  ASSERT_EQ(b.remove_cookie(), 0);
  EXPECT_FALSE(fs::exists(homes.cmi() / "CookieJar/p"));
  ASSERT_EQ(top.remove_cookie(), 0);
  EXPECT_TRUE(fs::is_directory(homes.cmi() / "CookieJar"));
  EXPECT_EQ(CM_CookieJar::escape_str("https://h.example:9443/ov cm"), "httpsh.example9443ovcm");
}

TEST(CmCookieJar, WebBackEndKeepsCookiesInMemory) {
  Homes homes;
  ks_set_web_gui(1);
  CM_CookieJar a("alice:p\\db", "");
  CM_CookieJar b("alice:p\\db", "");
  CM_CookieJar c("bob:p\\db", "");
  ASSERT_EQ(a.set_cookie("S=1"), 0);
  std::string got;
  b.get_cookie(got);
  EXPECT_EQ(got, "S=1");
  c.get_cookie(got);
  EXPECT_EQ(got, "");
  ks_set_web_gui(0);
  EXPECT_FALSE(fs::exists(homes.cmi()));
}

TEST(CmCredential, AddLookupAndExactFile) {
  Homes homes;
  CM_Credential_Base cred("Alice", "pa ss<&>", "OVUser", "prov\\set\\db");
  EXPECT_NE(cred.GetSealedPassword(), "pa ss<&>");
  ASSERT_EQ(cred.add(), 0);
  const fs::path file = homes.cmi() / "OVUser/prov/set/db";
  const std::string text = read_file(file);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(
      text, m,
      std::regex("<CMCredential><UserName>Alice</UserName><Password>(.*)</Password>"
                 "</CMCredential>")))
      << text;
  EXPECT_TRUE(std::regex_match(m[1].str(), kSealed));
  EXPECT_EQ(text.find("pa ss"), std::string::npos);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(mode_of(homes.cmi() / "OVUser/prov/set"), 0700u);

  CM_Credential_Base back;
  ASSERT_EQ(back.lookup("OVUser", "prov\\set\\db"), 0);
  EXPECT_EQ(back.GetUser(), "Alice");
  EXPECT_EQ(back.GetPassword(), "pa ss<&>");
  EXPECT_EQ(back.GetProvCredentialPath(), "prov\\set\\db");
  EXPECT_TRUE(back == CM_Credential_Base("aLICE", "pa ss<&>", "OVUser", "prov\\set\\db"));
  EXPECT_FALSE(back == CM_Credential_Base("Alice", "PA SS<&>", "OVUser", "prov\\set\\db"));

  // Never added: 10005, user and password untouched.
  CM_Credential_Base none("keep", "kept", "OVUser", "prov\\set\\other");
  EXPECT_EQ(none.lookup("OVUser", "prov\\set\\other"), CM_STATUS_NOT_FOUND);
  EXPECT_EQ(none.GetUser(), "keep");
  EXPECT_EQ(none.GetPassword(), "kept");

  // A path without "\" lies in the kind's folder.
  CM_Credential_Base flat("u", "p", "OVUser", "single");
  ASSERT_EQ(flat.add(), 0);
  EXPECT_TRUE(fs::is_regular_file(homes.cmi() / "OVUser/single"));

  // A sealed password of 255 bytes or more cannot be stored.
  EXPECT_EQ(flat.SetPassword(std::string(200, 'p')), CM_STATUS_FAILURE);
  EXPECT_EQ(flat.SetPassword(std::string(100, 'p')), 0);
  // A "<" in the user name could not be read back: refused.
  CM_Credential_Base angle("a<b", "p", "OVUser", "angle");
  EXPECT_EQ(angle.add(), CM_STATUS_FAILURE);
  EXPECT_FALSE(fs::exists(homes.cmi() / "OVUser/angle"));

  std::string p1, p2, p3;
  cm_split_credential_path("ov%20cm\\set%5Cx\\db", p1, p2, p3);
  EXPECT_EQ(p1 + "|" + p2 + "|" + p3, "ov cm|set\\x|db");
}

TEST(CmCredential, HostileFoldersAndFilesReadAsNothingStored) {
  Homes homes;
  CM_Credential_Base cred("u", "secret", "OVUser", "p\\db");
  ASSERT_EQ(cred.add(), 0);
  const fs::path file = homes.cmi() / "OVUser/p/db";
  const std::string good = read_file(file);
  auto lookup = [] {
    CM_Credential_Base c;
    return c.lookup("OVUser", "p\\db");
  };
  ASSERT_EQ(lookup(), 0);

  // A file owned by another user, or writable by others.
  ASSERT_EQ(chown(file.c_str(), 4242, 4242), 0);
  EXPECT_EQ(lookup(), CM_STATUS_NOT_FOUND);
  ASSERT_EQ(chown(file.c_str(), geteuid(), getegid()), 0);
  fs::permissions(file, fs::perms(0622));
  EXPECT_EQ(lookup(), CM_STATUS_NOT_FOUND);
  fs::permissions(file, fs::perms(0600));
  ASSERT_EQ(lookup(), 0);

  // A link in place of the file, or of a folder, is not followed.
  const fs::path elsewhere = homes.home() / "elsewhere";
  write_file(elsewhere, good);
  fs::permissions(elsewhere, fs::perms(0600));
  fs::remove(file);
  fs::create_symlink(elsewhere, file);
  EXPECT_EQ(lookup(), CM_STATUS_NOT_FOUND);
  fs::remove(file);
  fs::create_directories(homes.home() / "other/p");
  fs::permissions(homes.home() / "other", fs::perms(0700));
  fs::permissions(homes.home() / "other/p", fs::perms(0700));
  fs::copy_file(elsewhere, homes.home() / "other/p/db");
  fs::remove_all(homes.cmi() / "OVUser");
  fs::create_directory_symlink(homes.home() / "other", homes.cmi() / "OVUser");
  EXPECT_EQ(lookup(), CM_STATUS_NOT_FOUND);
  // ... and a write through it is refused, leaving the target alone.
  CM_Credential_Base again("u", "changed", "OVUser", "p\\db");
  EXPECT_EQ(again.add(), CM_STATUS_FAILURE);
  EXPECT_EQ(read_file(homes.home() / "other/p/db"), good);
  fs::remove(homes.cmi() / "OVUser");

  // "..", "." and empty components are refused before any file is touched.
  for (const char* path : {"..\\..\\x", "p\\..\\db", ".", "p\\\\db", "", "p/../../x"}) {
    CM_Credential_Base bad("u", "p", "OVUser", path);
    EXPECT_EQ(bad.add(), CM_STATUS_FAILURE) << path;
    EXPECT_EQ(bad.lookup("OVUser", path), CM_STATUS_NOT_FOUND) << path;
  }
  for (const char* kind : {"..", "a/b", ""}) {
    CM_Credential_Base bad("u", "p", kind, "x");
    EXPECT_EQ(bad.add(), CM_STATUS_FAILURE) << kind;
  }
  EXPECT_FALSE(fs::exists(homes.cmi().parent_path() / "x"));

  // Without its key, a stored credential is nothing stored.
  ASSERT_EQ(cred.add(), 0);
  ASSERT_EQ(lookup(), 0);
  fs::remove(homes.cmi() / ".cmi_secret");
  EXPECT_EQ(lookup(), CM_STATUS_NOT_FOUND);
  // A key anybody may read is no key.
  ASSERT_EQ(cred.SetPassword("new"), 0);  // makes a fresh key
  ASSERT_EQ(cred.add(), 0);
  fs::permissions(homes.cmi() / ".cmi_secret", fs::perms(0644));
  EXPECT_EQ(lookup(), CM_STATUS_NOT_FOUND);
  fs::permissions(homes.cmi() / ".cmi_secret", fs::perms(0600));
  EXPECT_EQ(lookup(), 0);

  // No home: nothing read, nothing written, never "/".
  unsetenv("HOME");
  EXPECT_EQ(lookup(), CM_STATUS_NOT_FOUND);
  CM_Credential_Base homeless("u", "p", "OVUser", "h");
  EXPECT_EQ(homeless.add(), CM_STATUS_FAILURE);
  EXPECT_FALSE(fs::exists("/.Quintor"));
}

TEST(CmCredential, ListingAndRemoval) {
  Homes homes;
  for (const char* path : {"a\\x\\one", "a\\x\\two", "a\\y\\three", "top"})
    ASSERT_EQ(CM_Credential_Base("u", path, "OVUser", path).add(), 0) << path;
  write_file(homes.cmi() / "OVUser/a/x/junk", "<not a credential");
  fs::permissions(homes.cmi() / "OVUser/a/x/junk", fs::perms(0600));
  write_file(homes.cmi() / "OVUser/a/x/one.tmp.99999999.0123456789abcdef",
             read_file(homes.cmi() / "OVUser/a/x/one"));
  fs::create_symlink(homes.cmi() / "OVUser/top", homes.cmi() / "OVUser/link");
  std::vector<CM_Credential_Base> list;
  ASSERT_EQ(CM_Credential_Base::lookup("OVUser", list), 0);
  std::vector<std::string> paths;
  for (const auto& c : list) {
    paths.push_back(c.GetProvCredentialPath());
    EXPECT_EQ(c.GetPassword(), c.GetProvCredentialPath());
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"a\\x\\one", "a\\x\\two", "a\\y\\three", "top"}));
  EXPECT_EQ(CM_Credential_Base::lookup("NoKind", list), CM_STATUS_FAILURE);

  CM_Credential_Base one("u", "", "OVUser", "a\\y\\three");
  ASSERT_EQ(one.remove(), 0);
  EXPECT_FALSE(fs::exists(homes.cmi() / "OVUser/a/y"));
  EXPECT_TRUE(fs::exists(homes.cmi() / "OVUser/a/x/one"));
  CM_Credential_Base last("u", "", "OVUser", "top");
  ASSERT_EQ(last.remove(), 0);
  EXPECT_TRUE(fs::is_directory(homes.cmi() / "OVUser"));  // the kind's folder stays
  CM_Credential_Base nothing;
  EXPECT_EQ(nothing.remove(), 0);
}

#ifdef TOLVANE_FAULT_POINTS
TEST(CmCredential, KilledRewriteLeavesTheOldOrTheNewFile) {
  Homes homes;
  ASSERT_EQ(CM_Credential_Base("old", "p1", "OVUser", "k").add(), 0);
  const fs::path file = homes.cmi() / "OVUser/k";
  const std::string before = read_file(file);
  for (const char* stage : {"mid", "before_rename"}) {
    pid_t pid = fork();
    if (pid == 0) {
      setenv("TVANE_FAULT_POINT", (std::string("cm.store.") + stage).c_str(), 1);
      CM_Credential_Base("new", "p2", "OVUser", "k").add();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << stage;
    EXPECT_EQ(read_file(file), before) << stage;
    CM_Credential_Base c;
    ASSERT_EQ(c.lookup("OVUser", "k"), 0);
    EXPECT_EQ(c.GetUser(), "old");
  }
  // The killed writers' temporaries are cleared by the next writer.
  ASSERT_EQ(CM_Credential_Base("new", "p2", "OVUser", "k").add(), 0);
  int entries = 0;
  for (const auto& e : fs::directory_iterator(homes.cmi() / "OVUser")) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);
  CM_Credential_Base c;
  ASSERT_EQ(c.lookup("OVUser", "k"), 0);
  EXPECT_EQ(c.GetUser(), "new");
}
#endif

}  // namespace
