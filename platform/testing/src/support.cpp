// Shared test support; see testing/support.h.
#include "testing/support.h"

#include "lockmgr/lm_net.h"
#include "lockmgr/lm_proto.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace tv_testing {
namespace {

// Waits for pid up to the deadline; -1 when it is still running.
int wait_pid(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    int st = 0;
    pid_t r = waitpid(pid, &st, WNOHANG);
    if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// The environment of a child: the given entries replace inherited ones of
// the same name. The pointers live as long as env and environ.
std::vector<char*> child_env(const std::vector<std::string>& env) {
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  for (char** e = environ; *e; ++e) {
    std::string name(*e, std::strcspn(*e, "="));
    bool overridden = false;
    for (auto& o : env)
      if (o.compare(0, name.size() + 1, name + "=") == 0) overridden = true;
    if (!overridden) envp.push_back(*e);
  }
  envp.push_back(nullptr);
  return envp;
}

}  // namespace

std::string bin_dir() {
  const char* env = std::getenv("TOLVANE_BIN");
  if (env && *env) return env;
#ifdef TOLVANE_BIN
  return TOLVANE_BIN;
#else
  return "bin";
#endif
}

std::string test_bin_dir() {
  const char* env = std::getenv("TOLVANE_TEST_BIN");
  if (env && *env) return env;
#ifdef TOLVANE_TEST_BIN
  return TOLVANE_TEST_BIN;
#else
  return "test-bin";
#endif
}

std::string test_lib_dir() {
  const char* env = std::getenv("TOLVANE_TEST_LIB");
  if (env && *env) return env;
#ifdef TOLVANE_TEST_LIB
  return TOLVANE_TEST_LIB;
#else
  return "test-lib";
#endif
}

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value)
    : name_(std::move(name)) {
  if (const char* old = std::getenv(name_.c_str())) old_ = old;
  if (value)
    setenv(name_.c_str(), value->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_.c_str(), old_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

std::filesystem::path make_temp_dir(const std::string& tag) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
  if (!mkdtemp(tmpl.data()))
    throw std::runtime_error("mkdtemp failed: " + std::string(strerror(errno)));
  return tmpl;
}

TempDir::TempDir(const std::string& tag) : path_(make_temp_dir(tag)) {}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

TempHome::TempHome() : TempDir("tvhome"), named_("TOLVANE_HOME", str()) {
  for (const char* d : {"etc", "lib", "log", "var"}) {
    std::filesystem::create_directories(path() / d);
    std::filesystem::permissions(path() / d, std::filesystem::perms(0755));
  }
}

void TempHome::set_cmi_conf(const char* text) const {
  std::filesystem::remove_all(etc() / "cmi");
  if (!text) return;
  std::filesystem::create_directories(etc() / "cmi");
  write_file(etc() / "cmi" / "cmi.conf", text);
}

void TempHome::install_templates() const {
  for (const char* t : {"vob_db_80.dbd", "vob_db_54.dbd", "vob_db_53.dbd"})
    std::filesystem::copy_file(std::filesystem::path(bin_dir()) / ".." / "lib" / t, lib() / t,
                               std::filesystem::copy_options::overwrite_existing);
}

void TempHome::install_type_managers() const {
  std::filesystem::path mgrs = lib() / "mgrs";
  std::filesystem::create_directories(mgrs);
  for (const char* m : {"text_file_delta", "binary_delta"})
    std::filesystem::create_directory_symlink(
        std::filesystem::path(bin_dir()) / ".." / "lib" / "mgrs" / m, mgrs / m);
}

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path& p, const std::string& text) {
  std::error_code ec;
  std::filesystem::remove(p, ec);
  std::ofstream(p, std::ios::binary) << text;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A write to a child's input that ends with EPIPE instead of a SIGPIPE: a
// child may end, or close its input, before it has read all it was given.
static ssize_t write_to_child(int fd, const char* data, size_t size) {
  sigset_t pipe_sig, old;
  sigemptyset(&pipe_sig);
  sigaddset(&pipe_sig, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_sig, &old);
  ssize_t n = write(fd, data, size);
  const int saved = errno;
  if (n < 0 && saved == EPIPE && !sigismember(&old, SIGPIPE)) {
    const timespec now{0, 0};
    sigtimedwait(&pipe_sig, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  errno = saved;
  return n;
}

RunResult run(const std::vector<std::string>& argv, const std::string& input,
              const std::vector<std::string>& env, std::chrono::milliseconds timeout,
              const std::string& cwd) {
  RunResult r;
  if (argv.empty()) return r;
  int in[2], out[2], err[2];
  if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return r;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in[0], 0);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_adddup2(&fa, err[1], 2);
  if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp = child_env(env);
  pid_t pid;
  int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  close(in[0]);
  close(out[1]);
  close(err[1]);
  if (rc != 0) {
    close(in[1]);
    close(out[0]);
    close(err[0]);
    return r;
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  size_t written = 0;
  int in_fd = in[1];
  if (input.empty()) {
    close(in_fd);
    in_fd = -1;
  } else {
    fcntl(in_fd, F_SETFL, O_NONBLOCK);
  }
  bool out_open = true, err_open = true;
  char buf[65536];
  while (out_open || err_open) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      r.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd p[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in_fd, POLLOUT, 0}};
    if (!out_open) p[0].fd = -1;
    if (!err_open) p[1].fd = -1;
    if (poll(p, 3, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < 2; ++i) {
      if (p[i].fd < 0 || !(p[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(p[i].fd, buf, sizeof buf);
      if (n > 0)
        (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
      else if (n == 0 || errno != EINTR)
        (i == 0 ? out_open : err_open) = false;
    }
    if (in_fd >= 0 && (p[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = write_to_child(in_fd, input.data() + written, input.size() - written);
      if (n > 0) written += static_cast<size_t>(n);
      if (n < 0 && errno != EAGAIN && errno != EINTR) written = input.size();
      if (written >= input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(out[0]);
  close(err[0]);
  r.status = wait_pid(pid, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  return r;
}

Background::Background(const std::vector<std::string>& argv, const std::vector<std::string>& env) {
  if (argv.empty()) return;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp = child_env(env);
  if (posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&fa);
}

Background::~Background() {
  if (pid_ > 0 && !ended()) wait(std::chrono::milliseconds(0));
}

bool Background::ended() {
  if (pid_ <= 0 || reaped_) return true;
  int st = wait_pid(pid_, std::chrono::steady_clock::now());
  if (st == -1) return false;
  reaped_ = true;
  status_ = st;
  return true;
}

void Background::kill(int sig) {
  if (!ended()) ::kill(pid_, sig);
}

int Background::wait(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return -1;
  if (!reaped_) {
    int st = wait_pid(pid_, std::chrono::steady_clock::now() + timeout);
    if (st == -1) {
      ::kill(pid_, SIGKILL);
      st = wait_pid(pid_, std::chrono::steady_clock::now() + std::chrono::seconds(10));
    }
    reaped_ = st != -1;
    status_ = st;
  }
  return status_;
}

bool wait_until(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (ready()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

PrivateLockManager::PrivateLockManager() {
  static std::atomic<int> n{0};
  name_ = "tpl_" + std::to_string(getpid()) + "_" + std::to_string(n++);
  std::string prog = bin_dir() + "/tvlockmgr";
  char* argv[] = {prog.data(), const_cast<char*>("-name"), name_.data(), nullptr};
  if (posix_spawn(&pid_, prog.c_str(), nullptr, nullptr, argv, environ) != 0) {
    pid_ = -1;
    return;
  }
  bool up = wait_until([&] {
    uint8_t addr[LM_ADDR_SIZE];
    if (lm_shm_lookup(name_, addr) != LM_OK) return false;
    int fd = lm_connect(addr, nullptr);
    if (fd < 0) return false;
    close(fd);
    return true;
  });
  if (!up) {
    stop(SIGKILL);
    return;
  }
  named_.emplace("LOCKMGR", name_);
}

PrivateLockManager::~PrivateLockManager() {
  if (pid_ > 0) stop();
}

int PrivateLockManager::stop(int sig) {
  if (pid_ <= 0) return -1;
  kill(pid_, sig);
  int st = wait_pid(pid_, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  if (st == -1) {
    kill(pid_, SIGKILL);
    st = wait_pid(pid_, std::chrono::steady_clock::now() + std::chrono::seconds(10));
  }
  pid_ = -1;
  return st;
}

RunResult rebuild_as_schema54(const std::string& storage, const std::string& lines) {
  std::filesystem::path db = std::filesystem::path(storage) / "db";
  std::filesystem::remove_all(db);
  std::filesystem::create_directories(db);
  return run({bin_dir() + "/tvdb", "call", db.string()},
             "create 54\nopen_no_trans\nstart 2 1\n"
             "rep = obj_create 24 here\nset_wk 21 $rep\nvob = obj_create 1 -\nset_wk 1 $vob\n"
             "etype = obj_create 13 directory\nbtype = obj_create 14 main\n"
             "root = obj_create 2 -\nrb = obj_create 11 - $btype\nrv = obj_create 3 -\n"
             "sprout_main $root $rb\nadd_ver $rb $rv 1\nset_wk 2 $root\n" +
                 lines + "end\nclose\n");
}

namespace {
const char kSetpriv[] = "/usr/bin/setpriv";

std::vector<std::string> as_other(const std::vector<std::string>& argv) {
  std::vector<std::string> v{kSetpriv, "--reuid=65534", "--regid=65534", "--clear-groups"};
  v.insert(v.end(), argv.begin(), argv.end());
  return v;
}
}  // namespace

bool OtherUser::available() {
  return geteuid() == 0 && access(kSetpriv, X_OK) == 0;
}

OtherUser::OtherUser(const std::vector<std::filesystem::path>& open_to_all)
    : lm_name_("tpl_other_" + std::to_string(getpid())) {
  namespace fs = std::filesystem;
  for (const fs::path& top : open_to_all) {
    fs::permissions(top, fs::perms::others_all, fs::perm_options::add);
    for (auto& e : fs::recursive_directory_iterator(top))
      if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::others_all, fs::perm_options::add);
  }
  lm_ = std::make_unique<Background>(as_other({bin_dir() + "/tvlockmgr", "-name", lm_name_}));
  started_ = lm_->started() && wait_until([&] {
               for (auto& e : fs::directory_iterator("/dev/shm"))
                 if (e.path().filename().string().find(lm_name_) != std::string::npos) return true;
               return false;
             });
}

OtherUser::~OtherUser() {
  lm_->kill(15);
  lm_->wait();
}

RunResult OtherUser::run(const std::vector<std::string>& argv, const std::string& input,
                         const std::string& cwd, std::chrono::milliseconds timeout) {
  return tv_testing::run(as_other(argv), input, {"LOCKMGR=" + lm_name_}, timeout, cwd);
}

}  // namespace tv_testing
