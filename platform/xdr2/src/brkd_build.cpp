// brkd_build.cpp - the broker's answer to a remote build request
// (xdr2/brkd.h): permission from the product home's bldserver.control (by
// user, group and time of day), the
// idle share measured from /proc/stat (or pinned by the host table), and
// where the product's programs lie.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <grp.h>
#include <pwd.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "brkd_int.h"
#include "ks/fileutl.h"
#include "tbs/product.h"
#include "xdr2/brkd.h"

struct brkd_handle {
  std::string host;
  std::vector<std::string> words;  // the host's table line (may be empty)
};

namespace {

bool brkd__is_loopback(const sockaddr* sa) {
  if (sa->sa_family == AF_INET)
    return (ntohl(reinterpret_cast<const sockaddr_in*>(sa)->sin_addr.s_addr) >> 24) == 127;
  if (sa->sa_family == AF_INET6)
    return IN6_IS_ADDR_LOOPBACK(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr);
  return false;
}

// Every address of the name is a loopback address.
bool brkd__resolves_to_loopback(const char* host) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) return false;
  bool all = true;
  for (addrinfo* a = res; a; a = a->ai_next) all = all && brkd__is_loopback(a->ai_addr);
  freeaddrinfo(res);
  return all;
}

bool brkd__has_word(const std::vector<std::string>& words, const char* w) {
  for (const std::string& x : words)
    if (x == w) return true;
  return false;
}

// The value of "key=N" on the line, or -1.
int brkd__pinned(const std::vector<std::string>& words, const char* key) {
  size_t n = strlen(key);
  for (const std::string& x : words)
    if (x.size() > n + 1 && x.compare(0, n, key) == 0 && x[n] == '=') {
      char* end = nullptr;
      long v = strtol(x.c_str() + n + 1, &end, 10);
      if (*end == 0 && v >= 0 && v <= 1000) return int(v);
    }
  return -1;
}

struct brkd__cpu {
  unsigned long long idle = 0, total = 0;
};

bool brkd__read_cpu(brkd__cpu* c) {
  FILE* f = fopen("/proc/stat", "re");
  if (!f) return false;
  unsigned long long v[10] = {};
  int n = fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2],
                 &v[3], &v[4], &v[5], &v[6], &v[7], &v[8], &v[9]);
  fclose(f);
  if (n < 4) return false;
  c->idle = v[3] + (n > 4 ? v[4] : 0);  // idle and waiting for I/O
  c->total = 0;
  for (int i = 0; i < n && i < 8; ++i) c->total += v[i];  // guest time is in user time already
  return true;
}

// The share of the last moment the processors were idle, in percent; -1
// when it cannot be read.  Two samples a twentieth of a second apart.
int brkd__idle_share() {
  brkd__cpu a, b;
  if (!brkd__read_cpu(&a)) return -1;
  timespec ts = {0, 50 * 1000 * 1000};
  nanosleep(&ts, nullptr);
  if (!brkd__read_cpu(&b) || b.total <= a.total) return -1;
  return int((b.idle - a.idle) * 100 / (b.total - a.total));
}

// The control file's text, at most 64 KiB ("" when there is none; an
// unreadable or larger file is an error in it).
bool brkd__control_text(std::string* text) {
  text->clear();
  char path[4096];
  if (tbs_product_etc_dir(BRKD_BLDSERVER_CONTROL, path, sizeof path) != 0) return true;
  std::ifstream in(path, std::ios::binary);
  if (!in) return true;
  char buf[4096];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text->append(buf, size_t(in.gcount()));
    if (text->size() > 64 * 1024) return false;
  }
  return true;
}

// "HH:MM-HH:MM" as minutes after midnight; false for any other text.
bool brkd__window(const std::string& w, int* from, int* to) {
  auto hhmm = [](const std::string& t, int* m) {
    if (t.size() != 5 || t[2] != ':') return false;
    for (int i : {0, 1, 3, 4})
      if (t[size_t(i)] < '0' || t[size_t(i)] > '9') return false;
    int h = (t[0] - '0') * 10 + (t[1] - '0'), mi = (t[3] - '0') * 10 + (t[4] - '0');
    if (h > 24 || mi > 59 || (h == 24 && mi != 0)) return false;
    *m = h * 60 + mi;
    return true;
  };
  return w.size() == 11 && w[5] == '-' && hhmm(w.substr(0, 5), from) && hhmm(w.substr(6), to);
}

void brkd__put(char* buf, const std::string& s) {
  snprintf(buf, BRKD_TEXT_MAX, "%s", s.c_str());
}

}  // namespace

extern "C" {

int32_t brkd_build_control_decide(const char* text, size_t size, const char* user,
                                  const char* group, int32_t minute_of_day, int32_t idle,
                                  int32_t* state, int64_t* recheck_secs) {
  *state = 1;
  *recheck_secs = 60;
  int32_t min_idle = -1;
  bool bad = false, users_given = false, user_ok = false, groups_given = false, group_ok = false;
  bool times_given = false, time_ok = false;
  std::string all(text ? text : "", text ? size : 0);
  std::istringstream lines(all);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.size() > 1024 || line.find('\0') != std::string::npos) {
      bad = true;
      continue;
    }
    std::istringstream ws(line);
    std::string w, rest;
    if (!(ws >> w) || w[0] == '#') continue;
    if (w == "-idle" || w == "-recheck") {
      std::string v;
      char* end = nullptr;
      long n = (ws >> v) ? strtol(v.c_str(), &end, 10) : -1;
      if (v.empty() || *end || (ws >> rest) || n < 0 || n > (w == "-idle" ? 100 : 86400)) {
        bad = true;
        continue;
      }
      if (w == "-idle")
        min_idle = int32_t(n);
      else
        *recheck_secs = n;
    } else if (w == "-users") {
      users_given = true;
      while (ws >> rest) user_ok = user_ok || (user && *user && rest == user);
    } else if (w == "-groups") {
      groups_given = true;
      while (ws >> rest) group_ok = group_ok || (group && *group && rest == group);
    } else if (w == "-time") {
      bool any = false;
      while (ws >> rest) {
        int from = 0, to = 0;
        if (!brkd__window(rest, &from, &to)) {
          bad = true;
          break;
        }
        any = true;
        bool in = from <= to ? minute_of_day >= from && minute_of_day < to
                             : minute_of_day >= from || minute_of_day < to;
        time_ok = time_ok || in;
      }
      if (!any) bad = true;
      times_given = true;
    } else {
      bad = true;
    }
  }
  if (bad)
    *state = 4;
  else if ((users_given || groups_given) && !user_ok && !group_ok)
    *state = 5;
  else if (times_given && !time_ok)
    *state = 6;
  else if (min_idle >= 0 && idle < min_idle)
    *state = 2;
  return 0;
}

int32_t brkd_host_is_this_machine(const char* host) {
  if (!host || !*host) return 0;
  if (fileutl_is_localhost(host)) return 1;
  std::vector<std::string> words;
  if (brkd__host_line(host, &words) && brkd__has_word(words, "local")) return 1;
  return brkd__resolves_to_loopback(host) ? 1 : 0;
}

int32_t brkd_get_handle(const char* host, brkd_handle_t** handle_p) {
  if (!host || !*host || !handle_p) return 1072;
  *handle_p = nullptr;
  auto* h = new brkd_handle;
  h->host = host;
  bool listed = brkd__host_line(host, &h->words);
  bool answers = listed ? !brkd__has_word(h->words, "down") : brkd_host_is_this_machine(host);
  if (!answers) {
    delete h;
    return BRKD_ST_NO_HOST;
  }
  *handle_p = h;
  return 0;
}

void brkd_free_handle(brkd_handle_t* handle) {
  delete handle;
}

int32_t brkd_remote_build_request_hi(brkd_handle_t* h, const char* requester, int32_t uid,
                                     int32_t gid, int32_t* request_status_p,
                                     int32_t* current_idle_p, int64_t* recheck_secs_p,
                                     int32_t* interface_version_p, char* exec_path, char* sep,
                                     char* extra) {
  (void)requester;
  (void)gid;
  if (!h || !request_status_p || !current_idle_p || !recheck_secs_p || !interface_version_p ||
      !exec_path || !sep || !extra)
    return 1072;
  *interface_version_p = BRKD_INTERFACE_VERSION;
  char dir[BRKD_TEXT_MAX] = "";
  tbs_product_script_dir(nullptr, dir, sizeof dir);
  brkd__put(exec_path, dir);
  brkd__put(sep, "/");
  brkd__put(extra, "");
  std::string text;
  bool readable = brkd__control_text(&text);
  int32_t state = 4;
  int64_t recheck = 60;
  passwd pw{}, *pp = nullptr;
  char pwbuf[4096];
  const char* user =
      getpwuid_r(uid_t(uid), &pw, pwbuf, sizeof pwbuf, &pp) == 0 && pp ? pp->pw_name : "";
  group gr{}, *gp = nullptr;
  char grbuf[4096];
  const char* grp =
      getgrgid_r(gid_t(gid), &gr, grbuf, sizeof grbuf, &gp) == 0 && gp ? gp->gr_name : "";
  time_t now = time(nullptr);
  tm lt{};
  int minute = localtime_r(&now, &lt) ? lt.tm_hour * 60 + lt.tm_min : 0;
  int idle = brkd__pinned(h->words, "idle");
  if (idle < 0) idle = brkd__idle_share();
  if (idle > 100) idle = 100;
  if (readable)
    brkd_build_control_decide(text.data(), text.size(), user, grp, minute, idle, &state, &recheck);
  *recheck_secs_p = recheck;
  *current_idle_p = idle;
  int pinned = brkd__pinned(h->words, "state");
  if (pinned >= 0) {
    *request_status_p = pinned;
    return 0;
  }
  if (idle < 0) {
    *request_status_p = 3;
    return BRKD_ST_NO_IDLE_STATS;
  }
  *request_status_p = state;
  return 0;
}

}  // extern "C"
