// The run-time loader: absolute paths only, symbols found or missing, a
// file that is not a library refused with the loader's text, and code from
// folders that others can write refused before it is loaded.

#include "os/dl.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include <unistd.h>

#include "testing/support.h"

namespace {

TEST(OsDl, LoadsByAbsolutePathAndFindsSymbols) {
  char err[256] = "x";
  void* h = os_dl_open(OS_DL_FIXTURE, err, sizeof err);
  ASSERT_NE(h, nullptr) << err;
  EXPECT_STREQ(err, "");
  auto fn = reinterpret_cast<int (*)(void)>(os_dl_sym(h, "os_dl_fixture_answer"));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  EXPECT_EQ(os_dl_sym(h, "no_such_symbol"), nullptr);
  EXPECT_EQ(os_dl_close(h), 0);
}

// The loader's list answers by file name: the loaded fixture's path, no
// path for a name nothing loaded has or for no name.
TEST(OsDl, LoadedLibrariesAreFoundByTheirFileName) {
  char err[256] = "";
  void* h = os_dl_open(OS_DL_FIXTURE, err, sizeof err);
  ASSERT_NE(h, nullptr) << err;
  const std::string path = OS_DL_FIXTURE;
  const std::string file = path.substr(path.rfind('/') + 1);
  const std::vector<std::string> found = os_dl_loaded(file.c_str());
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].substr(found[0].rfind('/') + 1), file);
  EXPECT_TRUE(os_dl_loaded("libno_such_library.so").empty());
  EXPECT_TRUE(os_dl_loaded("").empty());
  EXPECT_EQ(os_dl_close(h), 0);
}

TEST(OsDl, RefusesRelativeNamesWithoutSearching) {
  // A copy in the working directory must not be picked by a bare name.
  std::string dir = ::testing::TempDir() + "os_dl_rel";
  ASSERT_EQ(
      std::system(("mkdir -p " + dir + " && cp " OS_DL_FIXTURE " " + dir + "/libfix.so").c_str()),
      0);
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  char err[256] = "";
  for (const char* name : {"libfix.so", "./libfix.so", ""}) {
    EXPECT_EQ(os_dl_open(name, err, sizeof err), nullptr) << name;
    EXPECT_STRNE(err, "");
  }
  EXPECT_EQ(os_dl_open(nullptr, err, sizeof err), nullptr);
  ASSERT_EQ(chdir(cwd), 0);
  std::system(("rm -rf " + dir).c_str());
}

TEST(OsDl, NotALibraryGivesLoaderText) {
  std::string path = ::testing::TempDir() + "os_dl_not_a_lib.so";
  std::ofstream(path) << "this is not an ELF file\n";
  char err[512] = "";
  EXPECT_EQ(os_dl_open(path.c_str(), err, sizeof err), nullptr);
  EXPECT_NE(std::string(err).find("os_dl_not_a_lib.so"), std::string::npos) << err;
  EXPECT_EQ(os_dl_open("/nonexistent/libnone.so", err, sizeof err), nullptr);
  EXPECT_STRNE(err, "");
  EXPECT_EQ(os_dl_open(path.c_str(), nullptr, 0), nullptr);  // no buffer: no write
  EXPECT_EQ(os_dl_sym(nullptr, "x"), nullptr);
  EXPECT_EQ(os_dl_close(nullptr), -1);
  std::remove(path.c_str());
}

// A product home holding the fixture as lib/libfix.so, every mode set
// explicitly so the umask plays no part; each case spoils one thing.
TEST(OsDl, TrustedOpenRefusesWhatOthersCouldHaveWritten) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const fs::path& home)> spoil;
    const char* file;    // the name loaded from lib/
    const char* reason;  // in the refusal text; null: loads
  } cases[] = {
      {"sound home", [](const fs::path&) {}, "libfix.so", nullptr},
      {"link to a file of lib/",
       [](const fs::path& h) { fs::create_symlink("libfix.so", h / "lib/libalias.so"); },
       "libalias.so", nullptr},
      {"world-writable lib/", [](const fs::path& h) { chmod((h / "lib").c_str(), 0777); },
       "libfix.so", "writable by others (mode 0777)"},
      {"group-writable library",
       [](const fs::path& h) { chmod((h / "lib/libfix.so").c_str(), 0775); }, "libfix.so",
       "writable by its group (mode 0775)"},
      {"group-writable home", [](const fs::path& h) { chmod(h.c_str(), 0770); }, "libfix.so",
       "writable by its group (mode 0770)"},
      {"link out of lib/",
       [](const fs::path& h) {
         fs::create_directories(h / "drop");
         chmod((h / "drop").c_str(), 0755);
         fs::copy_file(h / "lib/libfix.so", h / "drop/libfix.so");
         fs::create_symlink("../drop/libfix.so", h / "lib/libout.so");
       },
       "libout.so", "a symbolic link leading out of"},
      {"lib/ a link to elsewhere",
       [](const fs::path& h) {
         fs::rename(h / "lib", h.parent_path() / (h.filename().string() + "-elsewhere"));
         fs::create_symlink(h.parent_path() / (h.filename().string() + "-elsewhere"), h / "lib");
       },
       "libfix.so", "lies outside the product home"},
      {"a FIFO", [](const fs::path& h) { mkfifo((h / "lib/libfifo.so").c_str(), 0644); },
       "libfifo.so", "not a regular file"},
      {"missing", [](const fs::path&) {}, "libnone.so", "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tv_testing::TempDir top("os_dl_trust");
    const fs::path home = top / "home";
    fs::create_directories(home / "lib");
    chmod(home.c_str(), 0755);
    chmod((home / "lib").c_str(), 0755);
    fs::copy_file(OS_DL_FIXTURE, home / "lib/libfix.so");
    chmod((home / "lib/libfix.so").c_str(), 0755);
    c.spoil(home);
    const std::string path = (home / "lib" / c.file).string();
    char err[1024] = "x";
    void* h = os_dl_open_trusted(home.c_str(), path.c_str(), err, sizeof err);
    if (!c.reason) {
      ASSERT_NE(h, nullptr) << err;
      auto fn = reinterpret_cast<int (*)(void)>(os_dl_sym(h, "os_dl_fixture_answer"));
      ASSERT_NE(fn, nullptr);
      EXPECT_EQ(fn(), 42);
      EXPECT_EQ(os_dl_close(h), 0);
    } else {
      EXPECT_EQ(h, nullptr);
      EXPECT_NE(std::string(err).find(c.reason), std::string::npos) << err;
    }
  }
}

// A library another user owns is refused even when nobody else may write
// it; changing owners needs root, so only a root run can set this up.
TEST(OsDl, TrustedOpenRefusesAnotherUsersLibrary) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
  namespace fs = std::filesystem;
  tv_testing::TempDir home("os_dl_owner");
  fs::create_directories(home / "lib");
  chmod((home / "lib").c_str(), 0755);
  fs::copy_file(OS_DL_FIXTURE, home / "lib/libfix.so");
  chmod((home / "lib/libfix.so").c_str(), 0755);
  ASSERT_EQ(chown((home / "lib/libfix.so").c_str(), 4242, 4242), 0);
  char err[1024] = "";
  EXPECT_EQ(
      os_dl_open_trusted(home.str().c_str(), (home / "lib/libfix.so").c_str(), err, sizeof err),
      nullptr);
  EXPECT_NE(std::string(err).find("belongs to uid 4242"), std::string::npos) << err;
  // The home's own owner is trusted: handing the home over makes it load.
  ASSERT_EQ(chown(home.str().c_str(), 4242, 4242), 0);
  void* h =
      os_dl_open_trusted(home.str().c_str(), (home / "lib/libfix.so").c_str(), err, sizeof err);
  EXPECT_NE(h, nullptr) << err;
  if (h) os_dl_close(h);
  EXPECT_EQ(os_dl_open_trusted("home", (home / "lib/libfix.so").c_str(), err, sizeof err), nullptr);
}

}  // namespace

TEST(OsDl, FolderOfALoadedFileIsItsRealFolder) {
  tv_testing::TempDir dir;
  const std::filesystem::path real = dir.path() / "real";
  std::filesystem::create_directory(real);
  std::filesystem::copy_file(OS_DL_FIXTURE, real / "fixture.so");
  std::filesystem::create_directory_symlink(real, dir.path() / "link");
  char err[256];
  void* h = os_dl_open((dir.path() / "link" / "fixture.so").c_str(), err, sizeof err);
  ASSERT_NE(h, nullptr) << err;
  void* fn = os_dl_sym(h, "os_dl_fixture_answer");
  ASSERT_NE(fn, nullptr);

  char buf[PATH_MAX];
  ASSERT_EQ(os_dl_folder_of(fn, buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), std::filesystem::canonical(real).string());
  // Too small a buffer, and an address no loaded file holds, say nothing.
  EXPECT_EQ(os_dl_folder_of(fn, buf, std::strlen(buf)), -1);
  EXPECT_STREQ(buf, "");
  int on_stack = 0;
  EXPECT_EQ(os_dl_folder_of(&on_stack, buf, sizeof buf), -1);
  EXPECT_EQ(os_dl_folder_of(fn, nullptr, 0), -1);

  // A library beside it is found in that real folder; a missing one gives
  // the loader's text; an address in no loaded file leaves the text empty.
  void* again = os_dl_open_beside(fn, "fixture.so", err, sizeof err);
  ASSERT_NE(again, nullptr) << err;
  EXPECT_EQ(os_dl_sym(again, "os_dl_fixture_answer"), fn);
  EXPECT_EQ(os_dl_close(again), 0);
  EXPECT_EQ(os_dl_open_beside(fn, "absent.so", err, sizeof err), nullptr);
  EXPECT_NE(std::string(err).find("absent.so"), std::string::npos) << err;
  EXPECT_EQ(os_dl_open_beside(&on_stack, "fixture.so", err, sizeof err), nullptr);
  EXPECT_STREQ(err, "");
  EXPECT_EQ(os_dl_close(h), 0);
}

// A library beside another is loaded under the folder name the loader gave
// the first (so its "$ORIGIN" names the folder as the program's run path
// did), unless the first is a link out of that folder: then from the folder
// of the file it leads to, as os_dl_folder_of says.
TEST(OsDl, BesideKeepsTheLoadersNameOfTheFolderUnlessTheFileIsALink) {
  tv_testing::TempDir dir;
  for (const char* sub : {"bin", "lib", "real"})
    std::filesystem::create_directory(dir.path() / sub);
  const std::filesystem::path lib = dir.path() / "lib", real = dir.path() / "real";
  std::filesystem::copy_file(OS_DL_FIXTURE, lib / "first.so");
  std::filesystem::copy_file(OS_DL_FIXTURE, real / "first.so");
  std::filesystem::create_symlink(real / "first.so", lib / "linked.so");
  for (const std::filesystem::path& p : {lib / "second.so", real / "second.so"})
    std::filesystem::copy_file(OS_DL_FIXTURE, p);
  struct Case {
    std::string open;    // the first library, as the loader is given it
    std::string beside;  // the folder its neighbour is expected from
  };
  const std::string named = (dir.path() / "bin" / ".." / "lib").string();
  const Case cases[] = {
      {named + "/first.so", named},
      {named + "/linked.so", std::filesystem::canonical(real).string()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    char err[512];
    void* first = os_dl_open(c.open.c_str(), err, sizeof err);
    ASSERT_NE(first, nullptr) << err;
    void* second =
        os_dl_open_beside(os_dl_sym(first, "os_dl_fixture_answer"), "second.so", err, sizeof err);
    ASSERT_NE(second, nullptr) << err;
    Dl_info info{};
    ASSERT_NE(dladdr(os_dl_sym(second, "os_dl_fixture_answer"), &info), 0);
    EXPECT_EQ(std::string(info.dli_fname), c.beside + "/second.so");
    // A missing neighbour is named under the real folder.
    EXPECT_EQ(
        os_dl_open_beside(os_dl_sym(first, "os_dl_fixture_answer"), "absent.so", err, sizeof err),
        nullptr);
    EXPECT_NE(std::string(err).find(std::filesystem::canonical(c.beside).string() + "/absent.so"),
              std::string::npos)
        << err;
    EXPECT_EQ(os_dl_close(second), 0);
    EXPECT_EQ(os_dl_close(first), 0);
  }
}

// A library loaded on first use: opened once whatever the number of
// callers, its load hook run once; a missing file, or an anchor no loaded
// file holds, leaves the handle null with the reason kept; and an entry
// point the process already has globally is the process's, not the late
// library's own copy.
TEST(OsDl, LateLibraryOpensOnceAndPrefersTheProcesssOwnDefinition) {
  tv_testing::TempDir dir;
  for (const char* sub : {"global", "lib"}) std::filesystem::create_directory(dir.path() / sub);
  std::filesystem::copy_file(OS_DL_FIXTURE, dir.path() / "global" / "fixture.so");
  for (const char* name : {"anchor.so", "late.so"})
    std::filesystem::copy_file(OS_DL_FIXTURE, dir.path() / "lib" / name);
  char err[512];
  void* anchor_lib = os_dl_open((dir.path() / "lib" / "anchor.so").c_str(), err, sizeof err);
  ASSERT_NE(anchor_lib, nullptr) << err;
  const void* anchor = os_dl_sym(anchor_lib, "os_dl_fixture_answer");

  static int loads = 0;
  static void* loaded = nullptr;
  os_dl_late late("late.so", "anchor.so", [](void* h) {
    ++loads;
    loaded = h;
  });
  void* h = os_dl_late_open(late, anchor);
  ASSERT_NE(h, nullptr) << late.error;
  EXPECT_EQ(os_dl_late_open(late, anchor), h);
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(loaded, h);
  EXPECT_EQ(late.error, "");
  EXPECT_EQ(os_dl_late_sym(h, "os_dl_fixture_answer"), dlsym(h, "os_dl_fixture_answer"));
  EXPECT_EQ(os_dl_late_sym(h, "no_such_symbol"), nullptr);
  EXPECT_EQ(os_dl_late_sym(nullptr, "no_such_symbol"), nullptr);

  // A copy in the global namespace answers before the late library's.
  void* global = dlopen((dir.path() / "global" / "fixture.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(global, nullptr) << dlerror();
  EXPECT_EQ(os_dl_late_sym(h, "os_dl_fixture_answer"), dlsym(global, "os_dl_fixture_answer"));
  EXPECT_NE(os_dl_late_sym(h, "os_dl_fixture_answer"), dlsym(h, "os_dl_fixture_answer"));
  dlclose(global);

  // Failures are kept: the second call does not try again.
  os_dl_late absent("absent.so", "anchor.so");
  EXPECT_EQ(os_dl_late_open(absent, anchor), nullptr);
  EXPECT_NE(absent.error.find("absent.so"), std::string::npos) << absent.error;
  const std::string first = absent.error;
  std::filesystem::copy_file(OS_DL_FIXTURE, dir.path() / "lib" / "absent.so");
  EXPECT_EQ(os_dl_late_open(absent, anchor), nullptr);
  EXPECT_EQ(absent.error, first);
  int on_stack = 0;
  os_dl_late nowhere("late.so", "libowner");
  EXPECT_EQ(os_dl_late_open(nowhere, &on_stack), nullptr);
  EXPECT_EQ(nowhere.error, "the folder of libowner is not known");
  EXPECT_EQ(os_dl_close(anchor_lib), 0);
}
