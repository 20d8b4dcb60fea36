// Shared test support: private temporary folders and product homes, running
// a program with its output captured, waiting on observable state, and a
// private lock manager. Tests use these instead of their own set-up.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tv_testing {

// The build's program folder: TOLVANE_BIN from the environment, else the
// path compiled into the test.
std::string bin_dir();

// The build's folder of test programs and the programs only tests run
// (recording stand-ins, fixtures): TOLVANE_TEST_BIN from the environment,
// else the path compiled into the test support.
std::string test_bin_dir();

// The build's folder of libraries only tests load (test plug-ins, loader
// fixtures), kept out of the product's lib/: TOLVANE_TEST_LIB from the
// environment, else the path compiled into the test support.
std::string test_lib_dir();

// Sets an environment variable, or removes it when the value is nullopt,
// while the object lives; the earlier value (or its absence) comes back
// after.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh private folder (0700) under the system's temporary folder (TMPDIR
// when set), named tag-XXXXXX, for a holder that removes it itself.
std::filesystem::path make_temp_dir(const std::string& tag = "tv");

// A fresh private folder as make_temp_dir makes it, removed with everything
// in it when the object goes.
class TempDir {
 public:
  explicit TempDir(const std::string& tag = "tv");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  std::filesystem::path operator/(const std::string& leaf) const { return path_ / leaf; }

 private:
  std::filesystem::path path_;
};

// A private product home: etc/, lib/, log/ and var/ in a TempDir, named by
// TOLVANE_HOME while the object lives (the earlier value comes back after).
// The folders are mode 0755 whatever the umask, as the plug-in loader wants
// of a product home.
class TempHome : public TempDir {
 public:
  TempHome();
  std::filesystem::path etc() const { return path() / "etc"; }
  std::filesystem::path lib() const { return path() / "lib"; }
  // Copies the compiled repository schema templates into lib/.
  void install_templates() const;
  // The integration's configuration etc/cmi/cmi.conf holding text; none
  // when text is null.
  void set_cmi_conf(const char* text) const;
  // Links the build's type managers into lib/mgrs, where repositories look
  // for the manager that stores each element type's versions.
  void install_type_managers() const;

 private:
  ScopedEnv named_;
};

// A file's bytes; empty when it cannot be read.
std::string read_file(const std::filesystem::path& p);
// Writes the text as the file's whole content. The old file is removed first:
// a loaded or checked-in copy is left read-only, and a hard link must not
// carry the change to its other names.
void write_file(const std::filesystem::path& p, const std::string& text);
// True when part stands anywhere in text.
bool contains(const std::string& text, const std::string& part);

// What a finished program did.
struct RunResult {
  int status = -1;  // exit status, 128 + signal when killed, -1 when it could not start
  std::string out, err;
  bool timed_out = false;
};

// Runs argv[0] (a path) with the rest as arguments, no shell. `input` is its
// standard input; `env` entries "NAME=value" are added to the environment.
// A program still running after `timeout` is killed. A non-empty `cwd` is
// the folder it starts in.
RunResult run(const std::vector<std::string>& argv, const std::string& input = "",
              const std::vector<std::string>& env = {},
              std::chrono::milliseconds timeout = std::chrono::seconds(60),
              const std::string& cwd = "");

// A program running beside the test (argv[0] a path, no shell), its input
// and output /dev/null; `env` entries as for run. Killed and reaped when the
// object goes, if still running.
class Background {
 public:
  explicit Background(const std::vector<std::string>& argv,
                      const std::vector<std::string>& env = {});
  ~Background();
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;
  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // True once it has ended; reaps it then (the status is kept).
  bool ended();
  // Sends the signal unless it has ended.
  void kill(int sig = 9);
  // Waits for its end, killing it once `timeout` has passed; its exit status
  // (128 + signal when killed), -1 when it never started.
  int wait(std::chrono::milliseconds timeout = std::chrono::seconds(60));

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
};

// Polls `ready` until it holds or `timeout` passes; true when it held.
bool wait_until(const std::function<bool()>& ready,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

// A private tvlockmgr on loopback under a unique name, named by LOCKMGR
// while the object lives, so that every database opened in shared mode by
// this process or its children uses it.
class PrivateLockManager {
 public:
  PrivateLockManager();
  ~PrivateLockManager();
  bool started() const { return pid_ > 0; }
  const std::string& name() const { return name_; }
  pid_t pid() const { return pid_; }
  // Stops it with the signal; returns its exit status.
  int stop(int sig = 15);

 private:
  std::string name_;
  pid_t pid_ = -1;
  std::optional<ScopedEnv> named_;
};

// Another Unix user (uid and gid 65534, no further groups, through
// setpriv) for tests of what one user may do to another's work: the folders
// given are opened to every user, and the other user gets a lock manager of
// its own (the test's belongs to this user, whom another cannot reach).
// Acting as another user needs root and /usr/bin/setpriv: available().
class OtherUser {
 public:
  explicit OtherUser(const std::vector<std::filesystem::path>& open_to_all);
  ~OtherUser();
  OtherUser(const OtherUser&) = delete;
  OtherUser& operator=(const OtherUser&) = delete;
  static bool available();
  // Its lock manager is up and taking calls.
  bool started() const { return started_; }
  // argv[0] (a path) run as the other user under its lock manager.
  RunResult run(const std::vector<std::string>& argv, const std::string& input = "",
                const std::string& cwd = "",
                std::chrono::milliseconds timeout = std::chrono::seconds(120));

 private:
  std::string lm_name_;
  std::unique_ptr<Background> lm_;
  bool started_ = false;
};

// A test base (Base: a test fixture class) whose suite shares one private
// lock manager, made before its first test and stopped after its last.
template <class Base>
class WithLockManager : public Base {
 public:
  static void SetUpTestSuite() { lockmgr = new PrivateLockManager; }
  static void TearDownTestSuite() {
    delete lockmgr;
    lockmgr = nullptr;
  }

 protected:
  static inline PrivateLockManager* lockmgr = nullptr;
};

// Replaces the database of the repository in `storage` (closed meanwhile)
// with a schema-54 one made by `tvdb call`: its replica (dbid 1), the
// repository object (2), a root directory element with one version on its
// main branch (element 5, branch 6, version 7), then the call lines given
// (without open, start or end).  The older process schema's objects exist
// only in such a database.  The call output, for the dbids the lines made.
RunResult rebuild_as_schema54(const std::string& storage, const std::string& lines);

}  // namespace tv_testing
