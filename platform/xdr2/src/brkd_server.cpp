// brkd_server.cpp - the automatic restart of the servers the broker keeps
// running (xdr2/brkd.h).
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "rgy_file.h"
#include "os/file.h"
#include "rgy_service.h"
#include "tbs/product.h"
#include "xdr2/brkd.h"
#include "xdr2/rgy.h"

namespace {

const struct {
  const char* name;
  bool always;
} kServers[] = {
    {"tvrgyd", true},        // the registry service
    {"tvlockmgr", true},     // the lock manager
    {"tvadmin", true},       // host administration
    {"view_server", false},  // started for each view as it is used
    {"vob_server", false},   // started for each repository as it is used
    {"tvscrubber", false},   // run by the scheduler's jobs
};
constexpr size_t kFileMax = 64 * 1024;
constexpr size_t kLineMax = 1024;

int32_t lookup(const char* server, bool* always) {
  if (!server) return BRKD_ST_BAD_VALUE;
  for (auto& s : kServers)
    if (strcmp(s.name, server) == 0) return *always = s.always, 0;
  rgy::set_error(std::string("no server named \"") + server + "\"");
  return BRKD_ST_NO_HOST;
}

bool parse(const std::string& text, std::set<std::string>* off, std::string* why) {
  if (text.size() > kFileMax) return *why = "the file is longer than 64 KiB", false;
  int no = 0;
  for (std::string_view piece : os_text_lines(text)) {
    ++no;
    std::string line(piece);
    auto bad = [&](const std::string& what) {
      *why = "line " + std::to_string(no) + ": " + what;
      return false;
    };
    if (line.size() > kLineMax) return bad("longer than 1024 bytes");
    if (memchr(line.data(), '\0', line.size())) return bad("holds a NUL byte");
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("norestart ", 0) != 0) return bad("not a \"norestart <server>\" line");
    bool always = false;
    if (lookup(line.substr(10).c_str(), &always) != 0 || !always)
      return bad("no always server named \"" + line.substr(10) + "\"");
    off->insert(line.substr(10));
  }
  return true;
}

std::string dir() {
  char path[4096];
  if (tbs_product_etc_dir("", path, sizeof path) != 0) return "";
  std::string d = path;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

int32_t read_off(std::set<std::string>* off) {
  std::string d = dir(), text, why;
  if (d.empty()) return RGY_ST_IO;
  struct stat sb;
  bool exists = false;
  int32_t st = rgy::read_file(d + "/" + BRKD_SERVERS_FILE, &text, &sb, &exists);
  if (st != 0 || !exists) return st;
  if (!parse(text, off, &why)) {
    rgy::set_error(std::string(BRKD_SERVERS_FILE) + ", " + why);
    return RGY_ST_BAD_FILE;
  }
  return 0;
}

}  // namespace

extern "C" {

int32_t brkd_server_restart_enabled(const char* server, int32_t* enabled) {
  bool always = false;
  if (!enabled) return BRKD_ST_BAD_VALUE;
  int32_t st = lookup(server, &always);
  if (st != 0) return st;
  if (!always) return BRKD_ST_NOT_ALWAYS;
  std::set<std::string> off;
  st = read_off(&off);
  if (st != 0) return st;
  *enabled = off.count(server) ? 0 : 1;
  return 0;
}

int32_t brkd_toggle_server_restart(const char* action, const char* server) {
  if (!action || (strcmp(action, "enable") != 0 && strcmp(action, "disable") != 0))
    return BRKD_ST_BAD_VALUE;
  const bool enable = strcmp(action, "enable") == 0;
  bool always = false;
  int32_t st = lookup(server, &always);
  if (st != 0) return st;
  if (!always) return BRKD_ST_NOT_ALWAYS;
  if (!rgy::process_privileged()) {
    rgy::set_error("only the registry's owner or root may change this host's servers");
    return RGY_ST_DENIED;
  }
  std::string d = dir();
  if (d.empty()) return RGY_ST_IO;
  st = rgy::make_dirs(d);
  if (st != 0) return st;
  rgy::Lock lock;
  st = lock.take(d, BRKD_SERVERS_FILE);
  if (st != 0) return st;
  std::set<std::string> off;
  st = read_off(&off);
  if (st != 0) return st;
  if (enable == !off.count(server)) return BRKD_ST_UNCHANGED;
  if (enable)
    off.erase(server);
  else
    off.insert(server);
  std::string text = "# Servers whose automatic restart is off; written by the product.\n";
  for (auto& s : off) text += "norestart " + s + "\n";
  return rgy::replace_file(d, BRKD_SERVERS_FILE, text, 0644, nullptr);
}

int32_t brkd_servers_parse(const char* text, size_t size, char* why, size_t why_size) {
  if (!text) return BRKD_ST_BAD_VALUE;
  std::set<std::string> off;
  std::string w;
  if (parse(std::string(text, size), &off, &w)) return 0;
  if (why && why_size) snprintf(why, why_size, "%s", w.c_str());
  return BRKD_ST_BAD_VALUE;
}

}  // extern "C"
