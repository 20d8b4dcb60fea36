// sched.cpp - the job scheduler client over one store file of this host
// (xdr2/sched.h).
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "ks/imsg.h"
#include "ks/date_fmt.h"
#include "os/file.h"
#include "os/replace.h"
#include "tbs/product.h"
#include "xdr2/sched.h"

extern char** environ;

namespace {

constexpr size_t kFileMax = 1 << 20;
constexpr size_t kLineMax = 4096;
constexpr size_t kNameMax = 159;
constexpr size_t kArgsMax = 64;
constexpr const char* kStore = "store";

thread_local std::string t_error;

int32_t fail(int32_t st, const std::string& why) {
  t_error = why;
  return st;
}

struct Run {
  int32_t pid = 0;
  unsigned long long ticks = 0;  // the process's start time, in clock ticks since boot
  int64_t start = 0;
  int32_t monitor = 0;  // the process that records the run's end
  unsigned long long monitor_ticks = 0;
};

struct Completion {
  int64_t start = 0, end = 0;
  int32_t signalled = 0, exit_status = 0, pid = 0;
};

struct Job {
  std::string name, follows_name, comment;
  int32_t id = 0, follows_id = 0, predefined = 0, task_id = 0;
  bool has_follows_name = false, has_comment = false;
  std::vector<std::string> argv;
  bool running = false;
  Run run;
  bool has_last = false;
  Completion last;
  int32_t kind() const { return follows_id || has_follows_name ? SCHED_KIND_SEQUENTIAL : 1; }
};

struct AclEntry {
  int kind = 0;  // 0 everyone, 1 user, 2 group
  std::string name;
  uint32_t rights = 0;
};

struct Store {
  int32_t next_id = 1;
  bool has_acl = false;
  std::vector<AclEntry> acl;
  std::vector<Job> jobs;
  Job* find(int32_t id) {
    for (Job& j : jobs)
      if (j.id == id) return &j;
    return nullptr;
  }
  Job* find(const std::string& name) {
    for (Job& j : jobs)
      if (j.name == name) return &j;
    return nullptr;
  }
};

struct Task {
  int32_t id;
  const char* name;
  std::vector<std::string> argv;  // argv[0] a tool of the product
  bool this_host = false;         // "-host" and this host's name follow
};

const std::vector<Task>& tasks() {
  static const std::vector<Task> t = {
      // A report without tags needs a host: the storage this host keeps.
      {1, "Repository space report", {"tolvtool", "space", "-vob", "-all", "-update"}, true},
      {2, "View space report", {"tolvtool", "space", "-view", "-all", "-update"}, true},
      // The generations the space reports' -update runs at once.
      {3, "VOB Space", {"tolvtool", "space", "-vob", "-generate"}},
      {4, "View Space", {"tolvtool", "space", "-view", "-generate"}},
      {5, "VOB DO Space", {"tolvtool", "dospace", "-generate"}},
  };
  return t;
}
const Task* task_by_id(int32_t id) {
  for (const Task& t : tasks())
    if (t.id == id) return &t;
  return nullptr;
}

// The argument vector a task runs, its tool found in the product.
std::vector<std::string> task_argv(const Task& t);

// ---- words ----

bool bad_char(char c) {
  return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
}

// Splits a line into words; false for an unterminated quote or a stray
// control character.
bool split(const std::string& line, std::vector<std::string>* words, std::string* why) {
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string w;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < line.size()) c = line[i++];
        if (bad_char(c)) return *why = "a control character", false;
        w += c;
      }
      if (!closed) return *why = "a quote without its end", false;
      if (i < line.size() && line[i] != ' ' && line[i] != '\t')
        return *why = "text right after a closing quote", false;
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
        if (bad_char(line[i])) return *why = "a control character", false;
        w += line[i++];
      }
    }
    words->push_back(w);
  }
  return true;
}

std::string quote(const std::string& w) {
  bool plain = !w.empty();
  for (char c : w)
    if (c == ' ' || c == '\t' || c == '"' || c == '\\' || c == '#') plain = false;
  if (plain) return w;
  std::string q = "\"";
  for (char c : w) {
    if (c == '"' || c == '\\') q += '\\';
    q += c;
  }
  return q + "\"";
}

bool number(const std::string& w, int64_t lo, int64_t hi, int64_t* out) {
  if (w.empty() || w.size() > 19) return false;
  size_t i = w[0] == '-' ? 1 : 0;
  if (i == w.size()) return false;
  for (size_t j = i; j < w.size(); ++j)
    if (w[j] < '0' || w[j] > '9') return false;
  errno = 0;
  long long v = strtoll(w.c_str(), nullptr, 10);
  if (errno || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool int32_word(const std::string& w, int32_t* out, int32_t lo = 0) {
  int64_t v = 0;
  if (!number(w, lo, INT32_MAX, &v)) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

// ---- access list ----

const struct {
  const char* name;
  uint32_t bit;
} kRights[] = {{"Read", SCHED_ACC_READ},
               {"Change", SCHED_ACC_SCHEDULE},
               {"Run", SCHED_ACC_RUN},
               {"ChangePermissions", SCHED_ACC_ACL}};
constexpr uint32_t kFull = SCHED_ACC_READ | SCHED_ACC_SCHEDULE | SCHED_ACC_RUN | SCHED_ACC_ACL;

bool parse_acl_words(const std::vector<std::string>& w, size_t at, AclEntry* e, std::string* why) {
  if (w.size() != at + 2) return *why = "an entry is a principal and its rights", false;
  const std::string& p = w[at];
  if (p == "Everyone") {
    e->kind = 0;
  } else if (p.rfind("User:", 0) == 0 && p.size() > 5 && p.size() <= 5 + 64) {
    e->kind = 1;
    e->name = p.substr(5);
  } else if (p.rfind("Group:", 0) == 0 && p.size() > 6 && p.size() <= 6 + 64) {
    e->kind = 2;
    e->name = p.substr(6);
  } else {
    return *why = "an unknown principal \"" + p.substr(0, 80) + "\"", false;
  }
  e->rights = 0;
  if (w[at + 1] == "Full") {
    e->rights = kFull;
    return true;
  }
  size_t from = 0;
  const std::string& r = w[at + 1];
  while (from <= r.size()) {
    size_t comma = r.find(',', from);
    if (comma == std::string::npos) comma = r.size();
    std::string one = r.substr(from, comma - from);
    bool known = false;
    for (auto& k : kRights)
      if (one == k.name) e->rights |= k.bit, known = true;
    if (!known) return *why = "an unknown right \"" + one.substr(0, 80) + "\"", false;
    from = comma + 1;
  }
  return true;
}

std::string acl_line(const AclEntry& e) {
  std::string p = e.kind == 0 ? "Everyone" : (e.kind == 1 ? "User:" : "Group:") + e.name;
  std::string r;
  if (e.rights == kFull) {
    r = "Full";
  } else {
    for (auto& k : kRights)
      if (e.rights & k.bit) r += (r.empty() ? "" : ",") + std::string(k.name);
  }
  return p + " " + r;
}

// Lines of text, each checked for length; "#" and empty lines skipped.
template <typename Fn>
bool each_line(const std::string& text, std::string* why, Fn fn) {
  if (text.size() > kFileMax) return *why = "longer than 1 MiB", false;
  if (memchr(text.data(), '\0', text.size())) return *why = "holds a NUL byte", false;
  int no = 0;
  for (std::string_view piece : os_text_lines(text)) {
    ++no;
    std::string line(piece);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string inner;
    std::vector<std::string> w;
    if (line.size() > kLineMax)
      inner = "longer than 4096 bytes";
    else if (split(line, &w, &inner) && (w.empty() || (!w[0].empty() && w[0][0] == '#')))
      continue;
    else if (inner.empty() && !fn(w, &inner) && inner.empty())
      inner = "not understood";
    if (!inner.empty()) return *why = "line " + std::to_string(no) + ": " + inner, false;
  }
  return true;
}

bool parse_acl(const std::string& text, std::vector<AclEntry>* out, std::string* why) {
  return each_line(text, why, [&](const std::vector<std::string>& w, std::string* e) {
    AclEntry a;
    if (!parse_acl_words(w, 0, &a, e)) return false;
    out->push_back(a);
    return true;
  });
}

// ---- jobs and the store ----

bool name_ok(const std::string& n) {
  return !n.empty() && n.size() <= kNameMax;
}

// Job definitions, or with store set the whole store.
bool parse_jobs(const std::string& text, bool store, Store* s, std::string* why) {
  bool in_job = false;
  Job cur;
  bool ok = each_line(text, why, [&](const std::vector<std::string>& w, std::string* e) {
    const std::string& k = w[0];
    auto one = [&]() {
      if (w.size() != 2) return *e = "\"" + k + "\" takes one word", false;
      return true;
    };
    if (!in_job) {
      if (store && k == "next-id") return one() && int32_word(w[1], &s->next_id, 1);
      if (store && k == "acl") {
        AclEntry a;
        if (!parse_acl_words(w, 1, &a, e)) return false;
        s->has_acl = true;
        s->acl.push_back(a);
        return true;
      }
      if (store && k == "acl-set") return s->has_acl = true, w.size() == 1;
      if (k != "job") return *e = "a job begins with \"job <name>\"", false;
      if (!one()) return false;
      if (!name_ok(w[1])) return *e = "a job name of 1 to 159 bytes", false;
      cur = Job();
      cur.name = w[1];
      in_job = true;
      return true;
    }
    if (k == "end") {
      if (w.size() != 1) return false;
      if (cur.task_id && !cur.argv.empty()) return *e = "both \"task\" and \"run\"", false;
      s->jobs.push_back(cur);
      in_job = false;
      return true;
    }
    if (k == "id") return one() && int32_word(w[1], &cur.id);
    if (k == "follows-id") return one() && int32_word(w[1], &cur.follows_id);
    if (k == "task") return one() && int32_word(w[1], &cur.task_id);
    if (k == "predefined") {
      if (!one() || (w[1] != "yes" && w[1] != "no")) return *e = "predefined yes or no", false;
      cur.predefined = w[1] == "yes";
      return true;
    }
    if (k == "follows") {
      if (!one() || !name_ok(w[1])) return false;
      cur.follows_name = w[1];
      cur.has_follows_name = true;
      return true;
    }
    if (k == "comment") {
      if (!one()) return false;
      cur.comment = w[1];
      cur.has_comment = true;
      return true;
    }
    if (k == "run") {
      if (w.size() < 2 || w.size() > kArgsMax + 1 || w[1].empty())
        return *e = "\"run\" takes a program and at most 63 arguments", false;
      cur.argv.assign(w.begin() + 1, w.end());
      return true;
    }
    int64_t v[6];
    if (store && k == "running" && w.size() == 6) {
      if (!number(w[1], 1, INT32_MAX, &v[0]) || !number(w[2], 0, INT64_MAX, &v[1]) ||
          !number(w[3], 0, INT64_MAX, &v[2]) || !number(w[4], 0, INT32_MAX, &v[3]) ||
          !number(w[5], 0, INT64_MAX, &v[4]))
        return false;
      cur.running = true;
      cur.run = {static_cast<int32_t>(v[0]), static_cast<unsigned long long>(v[1]), v[2],
                 static_cast<int32_t>(v[3]), static_cast<unsigned long long>(v[4])};
      return true;
    }
    if (store && k == "last" && w.size() == 6) {
      for (int i = 0; i < 5; ++i)
        if (!number(w[i + 1], i < 2 ? 0 : -1, i < 2 ? INT64_MAX : INT32_MAX, &v[i])) return false;
      cur.has_last = true;
      cur.last = {v[0], v[1], static_cast<int32_t>(v[2]), static_cast<int32_t>(v[3]),
                  static_cast<int32_t>(v[4])};
      return true;
    }
    return *e = "unknown item \"" + k.substr(0, 80) + "\"", false;
  });
  if (ok && in_job) return *why = "the last job has no \"end\"", false;
  return ok;
}

std::string job_text(const Job& j, bool store) {
  std::string t = "job " + quote(j.name) + "\n";
  if (j.id) t += "  id " + std::to_string(j.id) + "\n";
  t += std::string("  predefined ") + (j.predefined ? "yes" : "no") + "\n";
  if (j.has_follows_name) t += "  follows " + quote(j.follows_name) + "\n";
  if (j.follows_id) t += "  follows-id " + std::to_string(j.follows_id) + "\n";
  if (j.task_id) t += "  task " + std::to_string(j.task_id) + "\n";
  if (!j.argv.empty()) {
    t += "  run";
    for (auto& a : j.argv) t += " " + quote(a);
    t += "\n";
  }
  if (j.has_comment) t += "  comment " + quote(j.comment) + "\n";
  if (store && j.running)
    t += "  running " + std::to_string(j.run.pid) + " " + std::to_string(j.run.ticks) + " " +
         std::to_string(j.run.start) + " " + std::to_string(j.run.monitor) + " " +
         std::to_string(j.run.monitor_ticks) + "\n";
  if (store && j.has_last)
    t += "  last " + std::to_string(j.last.start) + " " + std::to_string(j.last.end) + " " +
         std::to_string(j.last.signalled) + " " + std::to_string(j.last.exit_status) + " " +
         std::to_string(j.last.pid) + "\n";
  return t + "end\n";
}

std::string store_text(const Store& s) {
  std::string t = "# The job scheduler's store; written by the product.\nnext-id " +
                  std::to_string(s.next_id) + "\n";
  if (s.has_acl) t += "acl-set\n";
  for (auto& a : s.acl) t += "acl " + acl_line(a) + "\n";
  for (auto& j : s.jobs) t += job_text(j, true);
  return t;
}

// The store of a new host: the space reports, which run through the
// scheduler, and an access list reading for everyone.
Store initial_store() {
  Store s;
  Job a;
  a.id = 1;
  a.name = "Daily repository space report";
  a.predefined = 1;
  a.task_id = 1;
  Job b;
  b.id = 2;
  b.name = "Daily view space report";
  b.predefined = 1;
  b.task_id = 2;
  s.jobs = {a, b};
  s.next_id = 3;
  s.acl = {AclEntry{0, "", SCHED_ACC_READ}};
  s.has_acl = true;
  return s;
}

std::string dir_path() {
  char buf[4096];
  if (tbs_product_var_dir("sched", buf, sizeof buf) != 0) return "";
  return buf;
}

std::string tool_path(const std::string& name) {
  char buf[4096];
  if (tbs_product_tool_dir(name.c_str(), buf, sizeof buf) != 0) return name;
  return buf;
}

// A task's words as listed; its run finds the tool in the product.
std::vector<std::string> task_words(const Task& t) {
  std::vector<std::string> a = t.argv;
  if (t.this_host) {
    char me[256] = "";
    gethostname(me, sizeof me - 1);
    a.push_back("-host");
    a.push_back(me);
  }
  return a;
}

std::vector<std::string> task_argv(const Task& t) {
  std::vector<std::string> a = task_words(t);
  a[0] = tool_path(a[0]);
  return a;
}

bool privileged_uid(uid_t uid, const struct stat& dir) {
  return uid == 0 || uid == dir.st_uid;
}

bool in_group(const std::string& name) {
  struct group* g = getgrnam(name.c_str());
  if (!g) return false;
  if (getegid() == g->gr_gid) return true;
  int n = getgroups(0, nullptr);
  std::vector<gid_t> list(n > 0 ? n : 0);
  if (n > 0 && getgroups(n, list.data()) == n)
    for (gid_t x : list)
      if (x == g->gr_gid) return true;
  return false;
}

uint32_t rights_of_caller(const Store& s) {
  uid_t uid = geteuid();
  struct passwd* pw = getpwuid(uid);
  std::string me = pw ? pw->pw_name : "";
  uint32_t r = 0;
  for (auto& e : s.acl) {
    if (e.kind == 0 || (e.kind == 1 && e.name == me) || (e.kind == 2 && in_group(e.name)))
      r |= e.rights;
  }
  return r;
}

struct Session {
  std::string dir;
  int lock = -1;
  Store s;
  ~Session() {
    if (lock >= 0) close(lock);
  }
};

// Opens the store: the folder made on first use; with write the lock is
// held until the session ends.  The caller's rights are checked first,
// before anything is read or written for them.
int32_t open_store(Session* ss, uint32_t right, bool write) {
  ss->dir = dir_path();
  if (ss->dir.empty()) return fail(SCHED_ST_IO, "no product home");
  struct stat dst;
  if (stat(ss->dir.c_str(), &dst) != 0) {
    char failed[4096];
    if (os_make_dirs(ss->dir.c_str(), 0700, failed, sizeof failed) != 0 ||
        stat(ss->dir.c_str(), &dst) != 0)
      return fail(errno == EACCES ? SCHED_ST_DENIED : SCHED_ST_IO,
                  std::string("cannot create ") + ss->dir + ": " + strerror(errno));
  }
  if (!S_ISDIR(dst.st_mode)) return fail(SCHED_ST_IO, ss->dir + " is not a folder");
  const bool priv = privileged_uid(geteuid(), dst);
  if (write) {
    ss->lock = os_lock_file((ss->dir + "/" + kStore + ".lock").c_str(), 0600, 1);
    if (ss->lock < 0)
      return fail(errno == EACCES ? SCHED_ST_DENIED : SCHED_ST_IO,
                  "cannot lock the scheduler's store: " + std::string(strerror(errno)));
    os_remove_stale_tmp(ss->dir.c_str(), kStore);
  }
  std::string path = ss->dir + "/" + kStore;
  int fd = os_open(path.c_str(), O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) {
    if (errno == EACCES) return fail(SCHED_ST_DENIED, "no access to the scheduler's store");
    if (errno != ENOENT) return fail(SCHED_ST_IO, path + ": " + strerror(errno));
    ss->s = initial_store();
  } else {
    struct stat fst;
    std::string text;
    int rc = fstat(fd, &fst) != 0 || !S_ISREG(fst.st_mode) ? -1 : os_read_all(fd, text, kFileMax);
    close(fd);
    if (rc != 0) return fail(SCHED_ST_IO, path + " cannot be read");
    std::string why;
    if (!parse_jobs(text, true, &ss->s, &why)) return fail(SCHED_ST_IO, path + ", " + why);
  }
  if (!priv && (rights_of_caller(ss->s) & right) != right)
    return fail(SCHED_ST_DENIED, "the scheduler's access list does not grant it");
  return 0;
}

#ifdef TOLVANE_FAULT_POINTS
void replace_stage(const char* stage) {
  const char* want = getenv("TVANE_FAULT_POINT");
  if (want && strcmp(want, (std::string("sched.write.") + stage).c_str()) == 0)
    kill(getpid(), SIGKILL);
}
#else
void replace_stage(const char*) {}
#endif

int32_t save_store(Session* ss) {
  std::string text = store_text(ss->s);
  if (os_replace_file(ss->dir.c_str(), kStore, text.data(), text.size(), 0600, nullptr,
                      replace_stage) != 0)
    return fail(SCHED_ST_IO, "cannot write the scheduler's store: " + std::string(strerror(errno)));
  return 0;
}

// The start time of a live process, in clock ticks since boot; 0 when it
// is gone (or a zombie).
unsigned long long proc_ticks(int32_t pid) {
  if (pid <= 0) return 0;
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  std::string text;
  os_read_all(fd, text, 4096);
  close(fd);
  size_t rp = text.rfind(')');
  if (rp == std::string::npos || rp + 2 >= text.size()) return 0;
  // After the name: state, then field 22 (start time) is the 20th word.
  std::vector<std::string> w;
  std::string why;
  split(text.substr(rp + 2), &w, &why);
  if (w.size() < 20 || w[0] == "Z" || w[0] == "X") return 0;
  return strtoull(w[19].c_str(), nullptr, 10);
}

#ifdef TOLVANE_FAULT_POINTS
// Tests widen the gap between reading the store and looking at the run's
// processes, where a run's end can be recorded unseen.
void read_delay_point() {
  const char* ms = getenv("TVANE_SCHED_READ_DELAY_MS");
  if (!ms || !*ms) return;
  struct timespec ts = {0, 0};
  long v = strtol(ms, nullptr, 10);
  ts.tv_sec = v / 1000;
  ts.tv_nsec = (v % 1000) * 1000000L;
  nanosleep(&ts, nullptr);
}
#else
void read_delay_point() {}
#endif

bool still_running(const Job& j) {
  return j.running && proc_ticks(j.run.pid) == j.run.ticks && j.run.ticks != 0;
}

// The run has not been recorded as ended while its monitor lives: the job
// may have just ended, its completion about to be written.
bool not_yet_recorded(const Job& j) {
  return j.running && j.run.monitor_ticks != 0 && proc_ticks(j.run.monitor) == j.run.monitor_ticks;
}

void fill_completion(const Job& j, const Completion& c, bool ended, sched_completion_t* out) {
  memset(out, 0, sizeof *out);
  snprintf(out->lead, sizeof out->lead, "\"%s\" (id %d)", j.name.c_str(), j.id);
  out->start = c.start;
  out->end = c.end;
  out->ended = ended && !c.signalled;
  out->signalled = ended && c.signalled;
  out->exit_status = c.exit_status;
  out->pid = c.pid;
}

void copy_name(char* dst, size_t size, const std::string& s) {
  snprintf(dst, size, "%s", s.c_str());
}

// The argument vector a job runs; empty when it has none.
std::vector<std::string> job_argv(const Job& j) {
  if (!j.argv.empty()) return j.argv;
  const Task* t = task_by_id(j.task_id);
  if (!t) return {};
  return task_argv(*t);
}

int32_t start_run(int32_t id, Run* started);

// In the monitor: the job's run has ended; its completion is recorded and
// the jobs that follow it start.
void record_end(int32_t id, int32_t pid, int64_t start, int status) {
  std::vector<int32_t> followers;
  {
    Session ss;
    if (open_store(&ss, 0, true) != 0) return;
    Job* j = ss.s.find(id);
    if (!j) return;
    if (j->running && j->run.pid == pid) j->running = false;
    j->has_last = true;
    j->last.start = start;
    j->last.end = time(nullptr);
    j->last.pid = pid;
    j->last.signalled = WIFSIGNALED(status) ? 1 : 0;
    j->last.exit_status = WIFSIGNALED(status) ? WTERMSIG(status) : WEXITSTATUS(status);
    for (const Job& f : ss.s.jobs)
      if (f.follows_id == id) followers.push_back(f.id);
    save_store(&ss);
  }
  for (int32_t f : followers) {
    Run r;
    start_run(f, &r);
  }
}

// Starts job id: a child leaves the caller's session and forks the
// monitor, which spawns the job, records the run, reports the pid through
// a pipe and waits.  The caller holds no lock.
int32_t start_run(int32_t id, Run* started) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return fail(SCHED_ST_IO, strerror(errno));
  pid_t first = fork();
  if (first < 0) {
    close(fds[0]);
    close(fds[1]);
    return fail(SCHED_ST_IO, std::string("fork: ") + strerror(errno));
  }
  if (first == 0) {
    close(fds[0]);
    setsid();
    // Nothing of the caller's is held open: a caller reading our output
    // must not wait for the job.
    for (int fd = 3; fd < 1024; ++fd)
      if (fd != fds[1]) close(fd);
    pid_t monitor = fork();
    if (monitor != 0) _exit(monitor < 0 ? 1 : 0);
    std::vector<std::string> argv;
    std::string out;
    {
      Session ss;
      if (open_store(&ss, 0, false) == 0)
        if (Job* j = ss.s.find(id)) argv = job_argv(*j);
      out = ss.dir + "/job" + std::to_string(id) + ".out";
    }
    // Never the caller's descriptors: a caller reading our output would
    // wait for the job otherwise.
    int null_fd = open("/dev/null", O_RDWR);
    int log = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (log < 0) log = null_fd;
    if (null_fd < 0 || log < 0) _exit(1);
    dup2(null_fd, 0);
    dup2(log, 1);
    dup2(log, 2);
    int32_t reply[2] = {0, 0};
    pid_t pid = -1;
    if (!argv.empty()) {
      std::vector<char*> av;
      for (auto& a : argv) av.push_back(a.data());
      av.push_back(nullptr);
      if (posix_spawnp(&pid, av[0], nullptr, nullptr, av.data(), environ) != 0) pid = -1;
    }
    if (pid < 0) {
      reply[1] = SCHED_ST_BAD;
      (void)!write(fds[1], reply, sizeof reply);
      _exit(1);
    }
    int64_t start = time(nullptr);
    {
      Session ss;
      if (open_store(&ss, 0, true) == 0)
        if (Job* j = ss.s.find(id)) {
          j->running = true;
          j->run = {static_cast<int32_t>(pid), proc_ticks(pid), start,
                    static_cast<int32_t>(getpid()), proc_ticks(getpid())};
          save_store(&ss);
        }
    }
    reply[0] = pid;
    (void)!write(fds[1], reply, sizeof reply);
    close(fds[1]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    record_end(id, pid, start, status);
    _exit(0);
  }
  close(fds[1]);
  int st = 0;
  while (waitpid(first, &st, 0) < 0 && errno == EINTR) {
  }
  int32_t reply[2] = {0, 0};
  ssize_t n;
  do n = read(fds[0], reply, sizeof reply);
  while (n < 0 && errno == EINTR);
  close(fds[0]);
  if (n != static_cast<ssize_t>(sizeof reply))
    return fail(SCHED_ST_IO, "the monitor did not start");
  if (reply[1]) return fail(reply[1], "the job's program cannot be started");
  started->pid = reply[0];
  return 0;
}

}  // namespace

struct sched_handle {
  int dummy = 0;
};
struct sched_job {
  int32_t id = 0;
};
struct sched_rjob {
  int32_t id = 0;
  int32_t pid = 0;
};

extern "C" {

const char* sched_last_error(void) {
  return t_error.c_str();
}

int32_t sched_get_handle(const char* host, sched_handle_t* handle) {
  if (!handle) return SCHED_ST_BAD;
  *handle = nullptr;
  if (host && *host) {
    char me[256] = "";
    gethostname(me, sizeof me - 1);
    if (strcasecmp(host, me) != 0 && strcmp(host, "localhost") != 0)
      return fail(SCHED_ST_REMOTE, "only this host's scheduler is reachable");
  }
  *handle = new sched_handle;
  return 0;
}

void sched_free_handle(sched_handle_t* handle) {
  if (!handle) return;
  delete *handle;
  *handle = nullptr;
}

int32_t sched_check_acc(sched_handle_t handle, uint32_t right) {
  if (!handle) return SCHED_ST_BAD;
  Session ss;
  return open_store(&ss, right, false);
}

int32_t sched_get_jobs(sched_handle_t handle, int32_t* count, sched_job_rec_t** jobs) {
  if (!handle || !count || !jobs) return SCHED_ST_BAD;
  *count = 0;
  *jobs = nullptr;
  Session ss;
  int32_t st = open_store(&ss, SCHED_ACC_READ, false);
  if (st) return st;
  if (ss.s.jobs.empty()) return 0;
  *jobs = static_cast<sched_job_rec_t*>(calloc(ss.s.jobs.size(), sizeof(sched_job_rec_t)));
  if (!*jobs) return fail(SCHED_ST_IO, "out of memory");
  for (const Job& j : ss.s.jobs) {
    sched_job_rec_t& r = (*jobs)[(*count)++];
    copy_name(r.name, sizeof r.name, j.name);
    r.id = j.id;
    r.kind = j.kind();
    r.follows_id = j.follows_id;
    r.predefined = j.predefined;
    r.task_id = j.task_id;
  }
  return 0;
}

void sched_free_jobs(sched_job_rec_t** jobs) {
  if (!jobs) return;
  free(*jobs);
  *jobs = nullptr;
}

int32_t sched_utl_print_job_props(sched_handle_t handle, const sched_job_rec_t* rec) {
  if (!handle || !rec) return SCHED_ST_BAD;
  Session ss;
  int32_t st = open_store(&ss, SCHED_ACC_READ, false);
  if (st) return st;
  Job* j = ss.s.find(rec->id);
  if (!j) return fail(SCHED_ST_NOT_FOUND, "no such job");
  Job shown = *j;
  // The job it follows is named, so the text reads back on another host.
  if (shown.follows_id)
    if (Job* f = ss.s.find(shown.follows_id)) {
      shown.follows_name = f->name;
      shown.has_follows_name = true;
      shown.follows_id = 0;
    }
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s", job_text(shown, false).c_str());
  return 0;
}

int32_t sched_get_tasks(sched_handle_t handle, int32_t* count, sched_task_rec_t** out) {
  if (!handle || !count || !out) return SCHED_ST_BAD;
  Session ss;
  int32_t st = open_store(&ss, SCHED_ACC_READ, false);
  if (st) return st;
  *count = 0;
  *out = static_cast<sched_task_rec_t*>(calloc(tasks().size(), sizeof(sched_task_rec_t)));
  if (!*out) return fail(SCHED_ST_IO, "out of memory");
  for (const Task& t : tasks()) {
    sched_task_rec_t& r = (*out)[(*count)++];
    copy_name(r.name, sizeof r.name, t.name);
    r.id = t.id;
  }
  return 0;
}

void sched_free_tasks(sched_task_rec_t** t) {
  if (!t) return;
  free(*t);
  *t = nullptr;
}

int32_t sched_utl_print_task_properties(sched_handle_t handle, const sched_task_rec_t* rec) {
  if (!handle || !rec) return SCHED_ST_BAD;
  const Task* t = task_by_id(rec->id);
  if (!t) return SCHED_ST_NOT_FOUND;
  std::string run;
  for (auto& a : task_words(*t)) run += " " + quote(a);
  imsg_print(IMSG_OUTPUT, nullptr, -1, "task %d\n  name %s\n  run%s\nend\n", t->id,
             quote(t->name).c_str(), run.c_str());
  return 0;
}

int32_t sched_get_acl(sched_handle_t handle, char** text) {
  if (!handle || !text) return SCHED_ST_BAD;
  *text = nullptr;
  Session ss;
  int32_t st = open_store(&ss, SCHED_ACC_READ, false);
  if (st) return st;
  std::string t;
  for (auto& a : ss.s.acl) t += acl_line(a) + "\n";
  *text = strdup(t.c_str());
  return *text ? 0 : fail(SCHED_ST_IO, "out of memory");
}

int32_t sched_acl_check_text(const char* text, size_t size, char* why, size_t why_size) {
  if (!text) return SCHED_ST_BAD;
  std::vector<AclEntry> acl;
  std::string w;
  if (parse_acl(std::string(text, size), &acl, &w)) return 0;
  if (why && why_size) snprintf(why, why_size, "%s", w.c_str());
  return SCHED_ST_BAD;
}

int32_t sched_set_acl(sched_handle_t handle, const char* text, size_t size) {
  if (!handle || !text) return SCHED_ST_BAD;
  std::vector<AclEntry> acl;
  std::string why;
  if (!parse_acl(std::string(text, size), &acl, &why)) return fail(SCHED_ST_BAD, why);
  Session ss;
  int32_t st = open_store(&ss, SCHED_ACC_ACL, true);
  if (st) return st;
  ss.s.acl = acl;
  ss.s.has_acl = true;
  return save_store(&ss);
}

int32_t sched_job_is_id_str(const char* text) {
  int32_t id = 0;
  return text && int32_word(text, &id, 1) ? 1 : 0;
}

int32_t sched_job_id_from_str(const char* text, int32_t* id) {
  return text && id && int32_word(text, id, 1) ? 0 : SCHED_ST_BAD;
}

void sched_job_id_to_str(int32_t id, char* buf, size_t size) {
  if (buf && size) snprintf(buf, size, "%d", id);
}

int32_t sched_job_lookup_by_id(sched_handle_t handle, int32_t id, sched_job_t* job) {
  if (!handle || !job) return SCHED_ST_BAD;
  *job = nullptr;
  Session ss;
  int32_t st = open_store(&ss, SCHED_ACC_READ, false);
  if (st) return st;
  if (!ss.s.find(id)) return fail(SCHED_ST_NOT_FOUND, "no job with that id");
  *job = new sched_job{id};
  return 0;
}

int32_t sched_job_lookup_by_name(sched_handle_t handle, const char* name, sched_job_t* job) {
  if (!handle || !job || !name) return SCHED_ST_BAD;
  *job = nullptr;
  Session ss;
  int32_t st = open_store(&ss, SCHED_ACC_READ, false);
  if (st) return st;
  Job* j = ss.s.find(std::string(name));
  if (!j) return fail(SCHED_ST_NOT_FOUND, "no job of that name");
  *job = new sched_job{j->id};
  return 0;
}

void sched_job_free_handle(sched_job_t* job) {
  if (!job) return;
  delete *job;
  *job = nullptr;
}

int32_t sched_job_get_id(sched_job_t job) {
  return job ? job->id : 0;
}

int32_t sched_job_get_properties(sched_handle_t handle, sched_job_t job, sched_job_props_t** out) {
  if (!handle || !job || !out) return SCHED_ST_BAD;
  *out = nullptr;
  Session ss;
  int32_t st = open_store(&ss, SCHED_ACC_READ, false);
  if (st) return st;
  Job* j = ss.s.find(job->id);
  if (!j) return fail(SCHED_ST_NOT_FOUND, "the job is gone");
  auto* p = static_cast<sched_job_props_t*>(calloc(1, sizeof(sched_job_props_t)));
  if (!p) return fail(SCHED_ST_IO, "out of memory");
  copy_name(p->name, sizeof p->name, j->name);
  p->id = j->id;
  p->kind = j->kind();
  p->predefined = j->predefined;
  p->follows_id = j->follows_id;
  p->has_last = j->has_last;
  if (j->has_last) fill_completion(*j, j->last, true, &p->last);
  *out = p;
  return 0;
}

void sched_free_job_properties(sched_job_props_t** p) {
  if (!p) return;
  free(*p);
  *p = nullptr;
}

int32_t sched_rjob_run_job(sched_handle_t handle, sched_job_t job, sched_rjob_t* rjob) {
  if (!handle || !job || !rjob) return SCHED_ST_BAD;
  *rjob = nullptr;
  {
    Session ss;
    int32_t st = open_store(&ss, SCHED_ACC_RUN, false);
    if (st) return st;
    Job* j = ss.s.find(job->id);
    if (!j) return fail(SCHED_ST_NOT_FOUND, "the job is gone");
    if (still_running(*j)) return fail(SCHED_ST_BUSY, "the job runs already");
    if (job_argv(*j).empty()) return fail(SCHED_ST_BAD, "the job has no program");
  }
  Run r;
  int32_t st = start_run(job->id, &r);
  if (st) return st;
  *rjob = new sched_rjob{job->id, r.pid};
  return 0;
}

int32_t sched_rjob_get_handle(sched_handle_t handle, sched_job_t job, sched_rjob_t* rjob) {
  if (!handle || !job || !rjob) return SCHED_ST_BAD;
  *rjob = nullptr;
  Session ss;
  int32_t st = open_store(&ss, SCHED_ACC_READ, false);
  if (st) return st;
  Job* j = ss.s.find(job->id);
  if (!j) return fail(SCHED_ST_NOT_FOUND, "the job is gone");
  if (!still_running(*j)) return fail(SCHED_ST_NOT_FOUND, "the job does not run");
  *rjob = new sched_rjob{j->id, j->run.pid};
  return 0;
}

void sched_rjob_free_handle(sched_rjob_t* rjob) {
  if (!rjob) return;
  delete *rjob;
  *rjob = nullptr;
}

int32_t sched_rjob_terminate(sched_handle_t handle, sched_rjob_t rjob) {
  if (!handle || !rjob) return SCHED_ST_BAD;
  Session ss;
  int32_t st = open_store(&ss, SCHED_ACC_RUN, true);
  if (st) return st;
  Job* j = ss.s.find(rjob->id);
  // Only the pid recorded for this run, and only while it is the same
  // process: a pid used again by something else is never signalled.
  if (!j || !j->running || j->run.pid != rjob->pid || !still_running(*j))
    return fail(SCHED_ST_NOT_FOUND, "the run is gone");
  if (kill(j->run.pid, SIGTERM) != 0) return fail(SCHED_ST_IO, strerror(errno));
  return 0;
}

int32_t sched_rjob_get_completion_info(sched_handle_t handle, sched_rjob_t rjob,
                                       sched_completion_t** info) {
  if (!handle || !rjob || !info) return SCHED_ST_BAD;
  *info = nullptr;
  auto* c = static_cast<sched_completion_t*>(calloc(1, sizeof(sched_completion_t)));
  if (!c) return fail(SCHED_ST_IO, "out of memory");
  // The store is read without the lock, so the run's processes are looked at
  // after the read: a monitor seen gone may have recorded the end after it.
  // It records before it exits, so a second read holds the end.
  for (int read = 0; read < 2; ++read) {
    Session ss;
    int32_t st = open_store(&ss, SCHED_ACC_READ, false);
    if (st) return free(c), st;
    read_delay_point();
    Job* j = ss.s.find(rjob->id);
    if (!j) return free(c), fail(SCHED_ST_NOT_FOUND, "the job is gone");
    const bool ours = j->running && j->run.pid == rjob->pid;
    if (ours && (still_running(*j) || not_yet_recorded(*j))) {
      Completion now;
      now.start = j->run.start;
      now.pid = j->run.pid;
      fill_completion(*j, now, false, c);
    } else if (j->has_last && j->last.pid == rjob->pid) {
      fill_completion(*j, j->last, true, c);
    } else if (ours && read == 0) {
      continue;
    } else {
      free(c);
      return fail(SCHED_ST_NOT_FOUND, "the run is gone");
    }
    *info = c;
    return 0;
  }
  free(c);
  return fail(SCHED_ST_NOT_FOUND, "the run is gone");
}

void sched_free_job_completion_info(sched_completion_t** info) {
  if (!info) return;
  free(*info);
  *info = nullptr;
}

void sched_utl_print_completion_info(int32_t seen_end, const sched_completion_t* c) {
  if (!c) {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "No completion information.\n");
    return;
  }
  char start[32] = "", end[32] = "";
  date_fmt_token_date_time(c->start, sizeof start, start);
  date_fmt_token_date_time(c->end, sizeof end, end);
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s %s:\n  Started: %s\n",
             seen_end ? "Completion of job" : "Last completion of job", c->lead, start);
  if (!c->ended && !c->signalled) {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "  Still running (pid %d)\n", c->pid);
    return;
  }
  imsg_print(IMSG_OUTPUT, nullptr, -1, "  Ended: %s\n", end);
  if (c->signalled)
    imsg_print(IMSG_OUTPUT, nullptr, -1, "  Ended by signal %d\n", c->exit_status);
  else
    imsg_print(IMSG_OUTPUT, nullptr, -1, "  Exit status: %d\n", c->exit_status);
}

int32_t sched_job_delete(sched_handle_t handle, sched_job_t job, int32_t force) {
  if (!handle || !job) return SCHED_ST_BAD;
  Session ss;
  int32_t st = open_store(&ss, SCHED_ACC_SCHEDULE, true);
  if (st) return st;
  auto it = std::find_if(ss.s.jobs.begin(), ss.s.jobs.end(),
                         [&](const Job& j) { return j.id == job->id; });
  if (it == ss.s.jobs.end()) return fail(SCHED_ST_NOT_FOUND, "the job is gone");
  if (still_running(*it)) {
    if (!force) return fail(SCHED_ST_BUSY, "the job runs");
    kill(it->run.pid, SIGTERM);
  }
  int32_t id = it->id;
  ss.s.jobs.erase(it);
  // Jobs that followed it no longer follow anything.
  for (Job& j : ss.s.jobs)
    if (j.follows_id == id) j.follows_id = 0;
  return save_store(&ss);
}

int32_t sched_utl_parse_job_text(const char* text, size_t size, int32_t* count,
                                 sched_job_def_t** defs) {
  if (!text || !count || !defs) return SCHED_ST_BAD;
  *count = 0;
  *defs = nullptr;
  Store s;
  std::string why;
  if (!parse_jobs(std::string(text, size), false, &s, &why)) return fail(SCHED_ST_BAD, why);
  if (s.jobs.empty()) return 0;
  auto* out = static_cast<sched_job_def_t*>(calloc(s.jobs.size(), sizeof(sched_job_def_t)));
  if (!out) return fail(SCHED_ST_IO, "out of memory");
  for (size_t i = 0; i < s.jobs.size(); ++i) {
    const Job& j = s.jobs[i];
    sched_job_def_t& d = out[i];
    d.name = strdup(j.name.c_str());
    d.follows_name = j.has_follows_name ? strdup(j.follows_name.c_str()) : nullptr;
    d.comment = j.has_comment ? strdup(j.comment.c_str()) : nullptr;
    d.id = j.id;
    d.kind = j.kind();
    d.follows_id = j.follows_id;
    d.predefined = j.predefined;
    d.task_id = j.task_id;
    d.argc = static_cast<int32_t>(j.argv.size());
    if (d.argc) {
      d.argv = static_cast<char**>(calloc(j.argv.size() + 1, sizeof(char*)));
      for (size_t a = 0; d.argv && a < j.argv.size(); ++a) d.argv[a] = strdup(j.argv[a].c_str());
    }
  }
  *defs = out;
  *count = static_cast<int32_t>(s.jobs.size());
  return 0;
}

int32_t sched_utl_parse_job_properties(const char* pname, int32_t* count, sched_job_def_t** defs) {
  if (!pname || !count || !defs) return SCHED_ST_BAD;
  int fd = os_open(pname, O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) return fail(SCHED_ST_NOT_FOUND, std::string(pname) + ": " + strerror(errno));
  struct stat st;
  std::string text;
  int rc = fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ? -1 : os_read_all(fd, text, kFileMax);
  close(fd);
  if (rc != 0) return fail(SCHED_ST_BAD, std::string(pname) + " is not a readable file");
  int32_t r = sched_utl_parse_job_text(text.data(), text.size(), count, defs);
  if (r) t_error = std::string(pname) + ", " + t_error;
  return r;
}

void sched_utl_free_job_defs(sched_job_def_t** defs, int32_t count) {
  if (!defs || !*defs) return;
  for (int32_t i = 0; i < count; ++i) {
    sched_job_def_t& d = (*defs)[i];
    free(d.name);
    free(d.follows_name);
    free(d.comment);
    for (int32_t a = 0; d.argv && a < d.argc; ++a) free(d.argv[a]);
    free(d.argv);
  }
  free(*defs);
  *defs = nullptr;
}

}  // extern "C"

namespace {

// Checks a definition against the store; 0 or SCHED_ST_BAD with *detail.
int32_t check_def(const Store& s, int32_t id, const sched_job_def_t* d, int32_t* detail) {
  int32_t bits = 0;
  if (!d->name || !name_ok(d->name)) bits |= SCHED_DETAIL_NAME;
  for (const Job& j : s.jobs)
    if (d->name && j.name == d->name && j.id != id) bits |= SCHED_DETAIL_NAME;
  const bool has_argv = d->argc > 0 && d->argv && d->argv[0] && *d->argv[0];
  if (has_argv == (d->task_id != 0) || (d->task_id && !task_by_id(d->task_id)))
    bits |= SCHED_DETAIL_PROGRAM;
  if (d->follows_id) {
    bool found = false;
    for (const Job& j : s.jobs) found = found || j.id == d->follows_id;
    if (!found || d->follows_id == id) bits |= SCHED_DETAIL_FOLLOWS;
  }
  if (detail) *detail = bits;
  if (!bits) return 0;
  return fail(SCHED_ST_BAD, bits & SCHED_DETAIL_NAME      ? "a job name missing, too long or taken"
                            : bits & SCHED_DETAIL_PROGRAM ? "a job runs one task or one program"
                                                          : "the job it follows does not exist");
}

void apply_def(Job* j, const sched_job_def_t* d) {
  j->name = d->name;
  j->has_comment = d->comment != nullptr;
  j->comment = d->comment ? d->comment : "";
  j->follows_id = d->follows_id;
  j->has_follows_name = false;
  j->follows_name.clear();
  j->predefined = d->predefined;
  j->task_id = d->task_id;
  j->argv.clear();
  for (int32_t a = 0; a < d->argc && d->argv; ++a) j->argv.push_back(d->argv[a]);
}

}  // namespace

extern "C" {

int32_t sched_utl_validate_job_rw_properties(sched_handle_t handle, int32_t id,
                                             const sched_job_def_t* def) {
  if (!handle || !def) return SCHED_ST_BAD;
  Session ss;
  int32_t st = open_store(&ss, SCHED_ACC_READ, false);
  if (st) return st;
  if (id && !ss.s.find(id)) return fail(SCHED_ST_NOT_FOUND, "no job with that id");
  return check_def(ss.s, id, def, nullptr);
}

int32_t sched_job_create(sched_handle_t handle, const sched_job_def_t* def, int32_t* id,
                         int32_t* detail) {
  if (detail) *detail = 0;
  if (!handle || !def) return SCHED_ST_BAD;
  Session ss;
  int32_t st = open_store(&ss, SCHED_ACC_SCHEDULE, true);
  if (st) return st;
  st = check_def(ss.s, 0, def, detail);
  if (st) return st;
  Job j;
  apply_def(&j, def);
  j.id = ss.s.next_id++;
  ss.s.jobs.push_back(j);
  if (id) *id = j.id;
  return save_store(&ss);
}

int32_t sched_job_set_properties(sched_handle_t handle, sched_job_t job, const sched_job_def_t* def,
                                 int32_t* detail) {
  if (detail) *detail = 0;
  if (!handle || !job || !def) return SCHED_ST_BAD;
  Session ss;
  int32_t st = open_store(&ss, SCHED_ACC_SCHEDULE, true);
  if (st) return st;
  Job* j = ss.s.find(job->id);
  if (!j) return fail(SCHED_ST_NOT_FOUND, "the job is gone");
  st = check_def(ss.s, job->id, def, detail);
  if (st) return st;
  apply_def(j, def);
  return save_store(&ss);
}

int32_t sched_utl_run_job_now(const char* host, const char* name, const char* description,
                              const char* argument) {
  if (!name) return SCHED_ST_BAD;
  sched_handle_t h = nullptr;
  if (int32_t st = sched_get_handle(host, &h)) return st;
  sched_free_handle(&h);
  std::vector<std::string> argv;
  std::string out;
  {
    Session ss;
    int32_t st = open_store(&ss, SCHED_ACC_RUN, false);
    if (st) return st;
    for (const Job& j : ss.s.jobs)
      if (j.name == name) argv = job_argv(j);
    if (argv.empty())
      for (const Task& t : tasks())
        if (!strcmp(t.name, name)) argv = task_argv(t);
    out = ss.dir + "/now.out";
  }
  if (argv.empty()) return fail(SCHED_ST_NOT_FOUND, "no such job");
  if (argument && *argument) argv.push_back(argument);
  int log = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  int null_fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (log < 0 || null_fd < 0) {
    if (log >= 0) close(log);
    if (null_fd >= 0) close(null_fd);
    return fail(SCHED_ST_IO, std::string("cannot open ") + out + ": " + strerror(errno));
  }
  if (description) {
    std::string head = std::string(description) + "\n";
    (void)!write(log, head.data(), head.size());
  }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, null_fd, 0);
  posix_spawn_file_actions_adddup2(&fa, log, 1);
  posix_spawn_file_actions_adddup2(&fa, log, 2);
  std::vector<char*> av;
  for (auto& a : argv) av.push_back(a.data());
  av.push_back(nullptr);
  pid_t pid = -1;
  int sp = posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(log);
  close(null_fd);
  if (sp != 0) return fail(SCHED_ST_IO, std::string("cannot start ") + argv[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return fail(SCHED_ST_IO, "the job failed");
  return 0;
}

}  // extern "C"
