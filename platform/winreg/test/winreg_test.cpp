// The current-user registry file: keys and values survive a reopen, names
// compare without case, sizes are honoured, the file is private and a
// damaged file reads as empty and is kept aside.

#include "winreg/winreg.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "testing/support.h"

namespace {

class WinregTest : public ::testing::Test {
 protected:
  static LONG set(HKEY k, const char* name, const std::string& text) {
    return RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const uint8_t*>(text.c_str()),
                          static_cast<DWORD>(text.size() + 1));
  }
  static std::string get(HKEY k, const char* name, LONG* rc = nullptr) {
    uint8_t buf[260];
    DWORD size = sizeof buf, type = 0;
    LONG r = RegQueryValueExA(k, name, nullptr, &type, buf, &size);
    if (rc) *rc = r;
    return r == ERROR_SUCCESS ? std::string(reinterpret_cast<char*>(buf)) : "<none>";
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  tv_testing::TempDir tmp_{"winreg_test"};
  std::string dir_ = tmp_.str();
  tv_testing::ScopedEnv named_{"XDG_CONFIG_HOME", dir_};
};

TEST_F(WinregTest, KeysAndValuesPersistAndCompareWithoutCase) {
  HKEY k = nullptr;
  DWORD disp = 0;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Olmar\\XML Compare", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, (DWORD)REG_CREATED_NEW_KEY);
  EXPECT_EQ(set(k, "Geometry", "1 2 3 4"), ERROR_SUCCESS);
  EXPECT_EQ(set(k, "odd name\n%", "x y"), ERROR_SUCCESS);
  RegCloseKey(k);

  HKEY again = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "software\\OLMAR\\xml compare\\", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &again, &disp),
            ERROR_SUCCESS);
  EXPECT_EQ(disp, (DWORD)REG_OPENED_EXISTING_KEY);
  EXPECT_EQ(get(again, "GEOMETRY"), "1 2 3 4");
  EXPECT_EQ(get(again, "odd name\n%"), "x y");
  LONG rc;
  get(again, "Missing", &rc);
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
  RegCloseKey(again);

  // The ancestors are keys of their own; a key below another opens.
  HKEY parent = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Olmar", 0, KEY_READ, &parent),
            ERROR_SUCCESS);
  HKEY child = nullptr;
  EXPECT_EQ(RegOpenKeyExA(parent, "Xml Compare", 0, KEY_READ, &child), ERROR_SUCCESS);
  EXPECT_EQ(get(child, "geometry"), "1 2 3 4");
  RegCloseKey(child);
  EXPECT_EQ(RegOpenKeyExA(parent, "Other", 0, KEY_READ, &child), ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Olmar"), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Olmar\\XML Compare", 0, KEY_READ, &child),
            ERROR_FILE_NOT_FOUND);
  RegCloseKey(parent);

  struct stat sb {};
  ASSERT_EQ(stat(winreg_user_file(), &sb), 0);
  EXPECT_EQ(sb.st_mode & 0777, 0600u);
}

TEST_F(WinregTest, SmallBufferGetsMoreDataAndNothingCopied) {
  HKEY k = nullptr;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, "K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
      ERROR_SUCCESS);
  std::string longtext(300, 'z');
  ASSERT_EQ(set(k, "Path", longtext), ERROR_SUCCESS);
  uint8_t buf[260];
  std::memset(buf, 'q', sizeof buf);
  DWORD size = sizeof buf;
  EXPECT_EQ(RegQueryValueExA(k, "Path", nullptr, nullptr, buf, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 301u);
  EXPECT_EQ(buf[0], 'q');
  EXPECT_EQ(RegDeleteValueA(k, "Path"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(k, "Path"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(k);
}

TEST_F(WinregTest, DamagedFileReadsEmptyAndIsKeptAside) {
  std::filesystem::create_directories(dir_ + "/tolvane");
  const std::string file = winreg_user_file();
  for (const char* damage : {"garbage\n", "TOLVANE-REGISTRY 1\nV a 1 41\n",
                             "TOLVANE-REGISTRY 1\nK a\nV a 1 4\n", "TOLVANE-REGISTRY 1\nK a"}) {
    { std::ofstream(file, std::ios::trunc) << damage; }
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "a", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                              nullptr),
              ERROR_SUCCESS)
        << damage;
    LONG rc;
    get(k, "a", &rc);
    EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND) << damage;
    RegCloseKey(k);
    std::ifstream aside(file + ".damaged");
    std::string text((std::istreambuf_iterator<char>(aside)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, damage);
    std::filesystem::remove(file + ".damaged");
  }
}

TEST_F(WinregTest, AWriterWithoutTheLockWritesNothing) {
  HKEY k = nullptr;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, "K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
      ERROR_SUCCESS);
  ASSERT_EQ(set(k, "Kept", "old"), ERROR_SUCCESS);
  const std::string file = winreg_user_file();
  const std::string before = slurp(file);
  // The lock cannot be taken (its name is a folder): every change is
  // refused and the file stays as it was.
  std::filesystem::remove(file + ".lock");
  std::filesystem::create_directory(file + ".lock");
  EXPECT_EQ(set(k, "Kept", "new"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteValueA(k, "Kept"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "K"), ERROR_ACCESS_DENIED);
  HKEY other = nullptr;
  EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &other, nullptr),
            ERROR_ACCESS_DENIED);
  EXPECT_EQ(slurp(file), before);
  EXPECT_EQ(get(k, "Kept"), "old");
  RegCloseKey(k);
}

TEST_F(WinregTest, TemporariesOfAKilledWriterAreRemovedByTheNext) {
  HKEY k = nullptr;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, "K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
      ERROR_SUCCESS);
  const std::string file = winreg_user_file();
  std::ofstream(file + ".tmp.99999") << "TOLVANE-REGISTRY 1\nK torn";
  std::ofstream(file + ".tmp.4242.00000000deadbeef") << "TOLVANE-REGISTRY 1\n";
  ASSERT_EQ(set(k, "V", "x"), ERROR_SUCCESS);
  std::set<std::string> left;
  for (const auto& de : std::filesystem::directory_iterator(dir_ + "/tolvane"))
    left.insert(de.path().filename().string());
  EXPECT_EQ(left, (std::set<std::string>{"user-registry", "user-registry.lock"}));
  EXPECT_EQ(get(k, "V"), "x");
  RegCloseKey(k);
}

// A value set again as it is held leaves the file alone; any difference
// (data, type, the name's case, a value not yet held) still rewrites it.
TEST_F(WinregTest, SettingAValueAsHeldLeavesTheFileAlone) {
  HKEY k = nullptr;
  ASSERT_EQ(
      RegCreateKeyExA(HKEY_CURRENT_USER, "K", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
      ERROR_SUCCESS);
  ASSERT_EQ(set(k, "V", "x"), ERROR_SUCCESS);
  const std::string file = winreg_user_file();
  // The file before a set stays open, so a rewrite cannot reuse its inode.
  auto rewritten = [&](const std::function<void()>& change) {
    int fd = open(file.c_str(), O_RDONLY);
    struct stat before {
    }, after{};
    fstat(fd, &before);
    change();
    stat(file.c_str(), &after);
    close(fd);
    return before.st_ino != after.st_ino;
  };
  EXPECT_FALSE(rewritten([&] { EXPECT_EQ(set(k, "V", "x"), ERROR_SUCCESS); }));

  struct Case {
    const char *what, *name;
    DWORD type;
    std::string data;
  };
  const Case cases[] = {
      {"new data", "V", REG_SZ, std::string("y", 2)},
      {"new type", "V", REG_BINARY, std::string("y", 2)},
      {"name case", "v", REG_BINARY, std::string("y", 2)},
      {"empty default not yet held", "", REG_NONE, std::string()},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(rewritten([&] {
      EXPECT_EQ(
          RegSetValueExA(k, c.name, 0, c.type, reinterpret_cast<const uint8_t*>(c.data.data()),
                         static_cast<DWORD>(c.data.size())),
          ERROR_SUCCESS)
          << c.what;
    })) << c.what;
    DWORD type = 99, size = 0;
    EXPECT_EQ(RegQueryValueExA(k, c.name, nullptr, &type, nullptr, &size), ERROR_SUCCESS) << c.what;
    EXPECT_EQ(type, c.type) << c.what;
    EXPECT_EQ(size, c.data.size()) << c.what;
  }
  RegCloseKey(k);
}

// The machine part lives under the product home and HKEY_CLASSES_ROOT is
// its Software\Classes; sub-keys enumerate in name order with their case.
TEST_F(WinregTest, MachineKeysLiveUnderTheHomeAndClassesAreItsSoftwareClasses) {
  tv_testing::TempHome home;
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "Ostrova.Application2\\CLSID", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(set(k, nullptr, "{1}"), ERROR_SUCCESS);
  RegCloseKey(k);
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "software\\classes\\ostrova.application2\\clsid", 0,
                          KEY_READ, &k),
            ERROR_SUCCESS);
  EXPECT_EQ(get(k, ""), "{1}");
  RegCloseKey(k);
  EXPECT_EQ(std::string(winreg_machine_file()), (home.etc() / "registry").string());
  EXPECT_TRUE(std::filesystem::exists(home.etc() / "registry"));
  // The user's part does not see it.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Classes", 0, KEY_READ, &k),
            ERROR_FILE_NOT_FOUND);

  for (const char* sub : {"b", "A", "c\\deeper"}) {
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string("Enum\\") + sub).c_str(), 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(k);
  }
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Enum", 0, KEY_READ, &k), ERROR_SUCCESS);
  std::vector<std::string> names;
  char name[8];
  for (DWORD i = 0;; ++i) {
    DWORD n = sizeof name;
    LONG rc = RegEnumKeyExA(k, i, name, &n, nullptr, nullptr, nullptr, nullptr);
    if (rc != ERROR_SUCCESS) {
      EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
      break;
    }
    EXPECT_EQ(n, std::strlen(name));
    names.push_back(name);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"A", "b", "c"}));
  char tiny[1];
  DWORD n = sizeof tiny;
  EXPECT_EQ(RegEnumKeyExA(k, 0, tiny, &n, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  EXPECT_EQ(n, 2u);
  RegCloseKey(k);
}

// A machine part that someone else may write names no classes: it reads as
// empty, and is left where it is.
TEST_F(WinregTest, AMachinePartOthersMayWriteReadsAsEmpty) {
  tv_testing::TempHome home;
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Trust", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                            nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
  const std::string file = (home.etc() / "registry").string();
  ASSERT_EQ(chmod(file.c_str(), 0666), 0);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Trust", 0, KEY_READ, &k), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(chmod(file.c_str(), 0644), 0);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Trust", 0, KEY_READ, &k), ERROR_SUCCESS);
  RegCloseKey(k);
}

// Several values in one change: all of them, or (when the change cannot be
// made) none.
TEST_F(WinregTest, SetValuesStoresAllInOneChange) {
  const std::string a = "one", b = "two";
  WINREG_VALUE vals[2] = {{"A", REG_SZ, reinterpret_cast<const uint8_t*>(a.c_str()), 4},
                          {"B", REG_SZ, reinterpret_cast<const uint8_t*>(b.c_str()), 4}};
  ASSERT_EQ(winreg_set_values(HKEY_CURRENT_USER, "Batch\\Key", 2, vals), ERROR_SUCCESS);
  HKEY k = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Batch\\Key", 0, KEY_READ, &k), ERROR_SUCCESS);
  EXPECT_EQ(get(k, "A"), "one");
  EXPECT_EQ(get(k, "B"), "two");
  RegCloseKey(k);
  // The user's folder made unwritable: nothing of the change lands.
  const std::string dir = dir_ + "/tolvane";
  ASSERT_EQ(chmod(dir.c_str(), 0500), 0);
  const std::string c = "three";
  WINREG_VALUE more[2] = {{"A", REG_SZ, reinterpret_cast<const uint8_t*>(c.c_str()), 6},
                          {"C", REG_SZ, reinterpret_cast<const uint8_t*>(c.c_str()), 6}};
  if (geteuid() != 0) {
    EXPECT_NE(winreg_set_values(HKEY_CURRENT_USER, "Batch\\Key", 2, more), ERROR_SUCCESS);
  }
  ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Batch\\Key", 0, KEY_READ, &k), ERROR_SUCCESS);
  if (geteuid() != 0) {
    EXPECT_EQ(get(k, "A"), "one");
    EXPECT_EQ(get(k, "C"), "<none>");
  }
  RegCloseKey(k);
}

}  // namespace
