// watch.cpp - directory change stamps over one inotify instance a process
// (os/watch.h).  Events are read without waiting whenever a stamp is asked
// for outside a hold; each event gives its directory a new stamp.
#include "os/watch.h"

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Enough for every registry and view storage one process reads; past it
// the caller takes statuses.
constexpr size_t kMaxDirs = 256;

// A process's first asks get no stamp, and no instance is made for them:
// once an instance has held a watch, the process's exit waits for the
// kernel to retire it (about 10 ms, at times tens), far more than the
// statuses a short command takes instead.  A command asks a few dozen
// times; one that asks on and on watches from here.
constexpr unsigned kAsksBeforeWatch = 256;

// Names a watched directory's stamps are kept for, past which a name gets
// none (the caller takes statuses).
constexpr size_t kMaxNamesPerDir = 64;

constexpr uint32_t kMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                           IN_CREATE | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

// A directory's name is looked up as the caller gave it, with no copy: a
// lookup asks for many stamps.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// All fields under mu.  fd is -1 before the first stamp and -2 once the
// instance could not be made (the process then takes statuses).
struct State {
  std::mutex mu;
  int fd = -1;
  unsigned asks = 0;  // answered without an instance, up to kAsksBeforeWatch
  uint64_t last = 0;  // the last stamp handed out
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> wd_of;  // directory -> watch
  std::unordered_map<int, uint64_t> stamp_of;                             // watch -> its stamp
  std::unordered_map<int, std::vector<std::string>> dirs_of;  // watch -> its directories
  // watch -> the names asked of it -> each one's stamp
  std::unordered_map<int, std::unordered_map<std::string, uint64_t, NameHash, std::equal_to<>>>
      names_of;
};

State& state() {
  static State s;
  return s;
}

// This copy's events were read in the hold of this number (each shared
// library that links this archive has its own instance to read).
thread_local uint64_t t_drained_for = 0;

// The thread's ask (tvos_watch_asks below) whose answer this copy's events
// stood for last, outside a hold (os_watch_stamp_also).
thread_local uint64_t t_read_at = 0;

// Only file systems whose notification sees every change on this host.
bool local_fs(const char* dir) {
  struct statfs sf;
  if (statfs(dir, &sf) != 0) return false;
  switch (static_cast<unsigned long>(sf.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
    case 0xF2F52010UL:  // f2fs
    case 0x2FC12FC1UL:  // zfs
    case 0x794C7630UL:  // overlay
    case 0x3153464AUL:  // jfs
    case 0x52654973UL:  // reiserfs
      return true;
    default:
      return false;
  }
}

void forget(State& s, int wd) {
  auto d = s.dirs_of.find(wd);
  if (d != s.dirs_of.end())
    for (const std::string& dir : d->second) s.wd_of.erase(dir);
  s.dirs_of.erase(wd);
  s.stamp_of.erase(wd);
  s.names_of.erase(wd);
}

// Reads every queued event; mu held.
void drain(State& s) {
  alignas(struct inotify_event) char buf[16384];
  for (;;) {
    ssize_t n = read(s.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t at = 0; at < n;) {
      const auto* ev = reinterpret_cast<const struct inotify_event*>(buf + at);
      at += static_cast<ssize_t>(sizeof *ev + ev->len);
      if (ev->mask & IN_Q_OVERFLOW) {
        // Lost events: every directory counts as changed.
        for (auto& w : s.stamp_of) w.second = ++s.last;
        for (auto& w : s.names_of)
          for (auto& n : w.second) n.second = ++s.last;
        continue;
      }
      auto w = s.stamp_of.find(ev->wd);
      if (w == s.stamp_of.end()) continue;
      w->second = ++s.last;
      // An event of the directory itself (its attributes: who may look
      // inside) moves every name's stamp; one of a file moves its name's.
      auto names = s.names_of.find(ev->wd);
      if (names != s.names_of.end()) {
        if (!ev->len) {
          for (auto& n : names->second) n.second = ++s.last;
        } else {
          auto n = names->second.find(std::string_view(ev->name));
          if (n != names->second.end()) n->second = ++s.last;
        }
      }
      // The directory itself went away or moved: its next stamp watches
      // whatever the path then names.
      if (ev->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) forget(s, ev->wd);
    }
  }
}

// A child shares the parent's instance: reading it there would take the
// parent's events, so the child starts its own.
void before_fork() {
  state().mu.lock();
}
void after_fork_parent() {
  state().mu.unlock();
}
void after_fork_child() {
  State& s = state();
  if (s.fd >= 0) close(s.fd);
  s.fd = -1;
  s.wd_of.clear();
  s.stamp_of.clear();
  s.dirs_of.clear();
  s.names_of.clear();
  t_read_at = 0;
  s.mu.unlock();
}

}  // namespace

// A hold is the thread's whichever copy of this archive begins it: shared
// libraries bind their own calls of it (view's do), so its depth and
// number are exported data, which the dynamic linker makes one (thread-
// local data: a hold is the thread's own).  Numbers come from one count of
// the process: a cache shared by threads keys its answers by the number
// alone, and two threads' holds must never share one.
extern "C" {
__attribute__((visibility("default"))) thread_local int tvos_watch_hold_depth = 0;
__attribute__((visibility("default"))) thread_local uint64_t tvos_watch_hold_id = 0;
__attribute__((visibility("default"))) std::atomic<uint64_t> tvos_watch_holds{0};
// Every ask of the thread, in whichever copy: a further directory's answer
// stands on the events read for the ask just before it only in that copy.
__attribute__((visibility("default"))) thread_local uint64_t tvos_watch_asks = 0;
}

namespace {

// The stamp of one name in the watched directory wd (see os_watch_stamp_name);
// mu held.
int name_stamp(State& s, int wd, const char* name, uint64_t* stamp) {
  auto& names = s.names_of[wd];
  auto n = names.find(std::string_view(name));
  if (n != names.end()) {
    *stamp = n->second;
    return 0;
  }
  if (names.size() >= kMaxNamesPerDir) return -1;
  // A name first asked starts afresh, as a new watch does.
  uint64_t fresh = ++s.last;
  names.emplace(name, fresh);
  *stamp = fresh;
  return 0;
}

// name null: the directory's own stamp.
int answer(const char* dir, const char* name, uint64_t* stamp, bool read_again) {
  const uint64_t ask = ++tvos_watch_asks;
  if (!dir || dir[0] != '/' || !stamp) return -1;
  // No event names "." or "..": their stamps would never move.
  if (name && (!*name || strchr(name, '/') || !strcmp(name, ".") || !strcmp(name, ".."))) return -1;
  State& s = state();
  std::lock_guard<std::mutex> g(s.mu);
  if (s.fd == -1) {
    if (s.asks < kAsksBeforeWatch) {
      ++s.asks;
      return -1;
    }
    static int registered = pthread_atfork(before_fork, after_fork_parent, after_fork_child);
    (void)registered;
    s.fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (s.fd < 0) s.fd = -2;
  }
  if (s.fd < 0) return -1;
  if (tvos_watch_hold_depth) {
    if (t_drained_for != tvos_watch_hold_id) drain(s);
    t_drained_for = tvos_watch_hold_id;
  } else {
    if (read_again || t_read_at + 1 != ask) drain(s);
    t_read_at = ask;
  }
  auto known = s.wd_of.find(std::string_view(dir));
  if (known != s.wd_of.end()) {
    if (name) return name_stamp(s, known->second, name, stamp);
    *stamp = s.stamp_of[known->second];
    return 0;
  }
  if (s.wd_of.size() >= kMaxDirs || !local_fs(dir)) return -1;
  int wd = inotify_add_watch(s.fd, dir, kMask | IN_ONLYDIR);
  if (wd < 0) return -1;
  s.wd_of[dir] = wd;
  s.dirs_of[wd].push_back(dir);
  // A new watch (or a second name of a watched directory) starts afresh.
  uint64_t fresh = ++s.last;
  s.stamp_of[wd] = fresh;
  if (name) return name_stamp(s, wd, name, stamp);
  *stamp = fresh;
  return 0;
}

}  // namespace

extern "C" {

int os_watch_stamp(const char* dir, uint64_t* stamp) {
  return answer(dir, nullptr, stamp, true);
}

int os_watch_stamp_also(const char* dir, uint64_t* stamp) {
  return answer(dir, nullptr, stamp, false);
}

int os_watch_stamp_name(const char* dir, const char* name, uint64_t* stamp) {
  return answer(dir, name, stamp, true);
}

int os_watch_stamp_name_also(const char* dir, const char* name, uint64_t* stamp) {
  return answer(dir, name, stamp, false);
}

void os_watch_start(void) {
  State& s = state();
  std::lock_guard<std::mutex> g(s.mu);
  s.asks = kAsksBeforeWatch;
}

void os_watch_hold(void) {
  if (tvos_watch_hold_depth++ == 0)
    tvos_watch_hold_id = tvos_watch_holds.fetch_add(1, std::memory_order_relaxed) + 1;
}

void os_watch_release(void) {
  if (tvos_watch_hold_depth > 0 && --tvos_watch_hold_depth == 0) tvos_watch_hold_id = 0;
}

uint64_t os_watch_held(void) {
  // The id is set while the depth is above 0 and only then: one
  // thread-local read, as callers ask once an object.
  return tvos_watch_hold_id;
}

}  // extern "C"
