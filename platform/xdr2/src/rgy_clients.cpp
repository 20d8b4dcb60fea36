// rgy_clients.cpp - the hosts that use this host's registry (xdr2/rgy.h).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "os/clock.h"
#include "os/dec.h"
#include "os/replace.h"
#include "os/file.h"
#include "rgy_file.h"
#include "tbs/product.h"
#include "rgy_service.h"
#include "rgy_store.h"
#include "xdr2/rgy.h"

#ifndef TOLVANE_PRODUCT_VERSION
#define TOLVANE_PRODUCT_VERSION "0"
#endif

namespace {

constexpr size_t kFileMax = 1 << 20;
constexpr int kFields = 9;
constexpr int64_t kHour = 3600;

using Record = std::vector<std::string>;

bool parse(const std::string& text, std::vector<Record>* out, std::string* why) {
  if (text.size() > kFileMax) return *why = "the file is longer than 1 MiB", false;
  int no = 0;
  for (std::string_view piece : os_text_lines(text)) {
    ++no;
    std::string line(piece);
    auto bad = [&](const char* what) {
      *why = "line " + std::to_string(no) + ": " + what;
      return false;
    };
    if (line.empty() || line[0] == '#') continue;
    Record r;
    size_t from = 0;
    for (;;) {
      size_t tab = line.find('\t', from);
      r.push_back(line.substr(from, tab == std::string::npos ? std::string::npos : tab - from));
      if (tab == std::string::npos) break;
      from = tab + 1;
    }
    if (r.size() != kFields) return bad("not nine fields separated by tabs");
    for (auto& f : r) {
      if (f.size() > 255) return bad("a field longer than 255 bytes");
      for (char c : f)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return bad("a control character");
    }
    if (r[0].empty()) return bad("no host name");
    if (r[2].empty() || r[2].size() > 18 ||
        r[2].find_first_not_of("0123456789") != std::string::npos)
      return bad("the time is not a number of seconds");
    out->push_back(r);
  }
  return true;
}

std::string format(const std::vector<Record>& recs) {
  std::string t = "# Hosts that used this registry; written by the product.\n";
  for (auto& r : recs) {
    for (int i = 0; i < kFields; ++i) t += (i ? "\t" : "") + r[i];
    t += "\n";
  }
  return t;
}

int32_t read_all(const std::string& dir, std::vector<Record>* recs) {
  std::string text, why;
  struct stat sb;
  bool exists = false;
  int32_t st = rgy::read_file(dir + "/" + RGY_CLIENTS_FILE, &text, &sb, &exists);
  if (st != 0 || !exists) return st;
  if (!parse(text, recs, &why)) {
    rgy::set_error(std::string(RGY_CLIENTS_FILE) + ", " + why);
    return RGY_ST_BAD_FILE;
  }
  return 0;
}

int32_t export_records(const std::vector<Record>& recs, rgy_client_t** out, int32_t* count) {
  *out = static_cast<rgy_client_t*>(calloc(recs.size() ? recs.size() : 1, sizeof(rgy_client_t)));
  if (!*out) return RGY_ST_FAIL;
  for (size_t i = 0; i < recs.size(); ++i)
    for (int f = 0; f < kFields; ++f) (*out)[i].fields[f] = strdup(recs[i][f].c_str());
  *count = static_cast<int32_t>(recs.size());
  return 0;
}

std::atomic<int64_t> g_noted{0};

int32_t clients_dir(std::string* dir) {
  char buf[4096];
  if (tbs_product_var_dir("", buf, sizeof buf) != 0) return RGY_ST_IO;
  *dir = buf;
  while (dir->size() > 1 && dir->back() == '/') dir->pop_back();
  return 0;
}

}  // namespace

extern "C" {

int32_t rgy_clients_parse(const char* text, size_t size, rgy_client_t** clients, int32_t* count,
                          char* why, size_t why_size) {
  if (!text || !clients || !count) return RGY_ST_BAD_ARG;
  *clients = nullptr;
  *count = 0;
  std::vector<Record> recs;
  std::string w;
  if (!parse(std::string(text, size), &recs, &w)) {
    if (why && why_size) snprintf(why, why_size, "%s", w.c_str());
    return RGY_ST_BAD_FILE;
  }
  return export_records(recs, clients, count);
}

int32_t rgy_clients_get(rgy_client_t** clients, int32_t* count) {
  if (!clients || !count) return RGY_ST_BAD_ARG;
  *clients = nullptr;
  *count = 0;
  std::string dir;
  int32_t st = clients_dir(&dir);
  if (st) return st;
  std::vector<Record> recs;
  st = read_all(dir, &recs);
  if (st) return st;
  return export_records(recs, clients, count);
}

void rgy_clients_free(rgy_client_t** clients, int32_t count) {
  if (!clients || !*clients) return;
  for (int32_t i = 0; i < count; ++i)
    for (char* f : (*clients)[i].fields) free(f);
  free(*clients);
  *clients = nullptr;
}

int32_t rgy_note_client(void) {
  const int64_t now = os_clock_seconds();
  int64_t last = g_noted.load();
  if (last && now - last < kHour) return 0;
  g_noted = now;
  // Only whoever writes the registry notes; others would only fail.
  if (!rgy::process_privileged()) return 0;
  std::string dir;
  std::string rgy_dir;
  if (rgy::store_dir(&rgy_dir) != 0 || clients_dir(&dir) != 0) return RGY_ST_IO;
  struct stat sb;
  if (stat(rgy_dir.c_str(), &sb) != 0) return 0;  // no registry yet
  if (stat(dir.c_str(), &sb) != 0 && rgy::make_dirs(dir) != 0) return RGY_ST_IO;
  char host[256] = "";
  gethostname(host, sizeof host - 1);
  // The list is replaced whole, so it reads without the lock: a host noted
  // within the hour costs this process one read and nothing more.
  auto fresh = [&](const std::vector<Record>& recs) {
    for (const auto& r : recs)
      if (r.at(0) == host) return now - os_dec_long(r.at(2).c_str(), nullptr) < kHour;
    return false;
  };
  {
    std::vector<Record> seen;
    if (read_all(dir, &seen) == 0 && fresh(seen)) return 0;
  }
  struct utsname u;
  if (uname(&u) != 0) memset(&u, 0, sizeof u);
  const char* region = nullptr;
  std::string reg = rgy_get_default_region(&region) == 0 && region ? region : "";
  Record mine = {host,      "",        std::to_string(now), "Tolvane", TOLVANE_PRODUCT_VERSION,
                 u.sysname, u.release, u.machine,           reg};
  for (auto& f : mine)
    for (char& c : f)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  rgy::Lock lock;
  int32_t st = lock.take(dir, RGY_CLIENTS_FILE);
  if (st) return st;
  std::vector<Record> recs;
  if (read_all(dir, &recs) != 0) recs.clear();  // a damaged list starts again
  for (auto it = recs.begin(); it != recs.end(); ++it) {
    if (it->at(0) != mine[0]) continue;
    if (now - os_dec_long(it->at(2).c_str(), nullptr) < kHour) return 0;
    recs.erase(it);
    break;
  }
  recs.push_back(mine);
  std::string text = format(recs);
  if (os_replace_file(dir.c_str(), RGY_CLIENTS_FILE, text.data(), text.size(), 0644, nullptr,
                      nullptr) != 0)
    return RGY_ST_IO;
  return 0;
}

}  // extern "C"
