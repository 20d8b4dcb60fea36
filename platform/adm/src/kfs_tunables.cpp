// kfs_tunables.cpp - the file-system tunables handed to a viewroot mount.
#include "adm/adm.h"
#include "nt/ntregy.h"

#include <string.h>

extern "C" int32_t adm_kfs_get_tunables(void* buf, size_t size) {
  constexpr int kWords = 24;
  if (!buf || size < kWords * 4) return 1072;
  auto* out = static_cast<unsigned char*>(buf);
  memset(out, 0, kWords * 4);
  for (int i = 0; i < kWords; ++i) {
    uint32_t v = 0;
    if (ntregy_get_kfs_param(i, &v, sizeof v, 0) != 0) v = 0;
    for (int b = 0; b < 4; ++b) out[i * 4 + b] = static_cast<unsigned char>(v >> (8 * b));
  }
  return 0;
}

// ---- persistent tunables ----

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "os/file.h"
#include "os/replace.h"
#include "tbs/product.h"
#include "xdr2/rgy.h"

extern "C" const uint32_t adm_kfs_value_bits[ADM_KFS_VALUES] = {
    0x1,   0x2,   0x4,     0x8,   0x10,   0x20,   0x40,   0x80,   0x100,
    0x200, 0x400, 0x80000, 0x800, 0x1000, 0x2000, 0x4000, 0x8000, 0x10000};

extern "C" const uint32_t* adm_kfs_value_bits_table(void) {
  return adm_kfs_value_bits;
}

namespace {

constexpr const char* kFile = "kfs_tunables";
constexpr size_t kFileMax = 64 * 1024;

struct Tunables {
  adm_kfs_sizes_t sizes{};
  adm_kfs_states_t states{};
  std::string zone;
};

bool small_int(const std::string& w, int64_t lo, int64_t hi, int32_t* v) {
  if (w.empty() || w.size() > 11) return false;
  size_t i = w[0] == '-' ? 1 : 0;
  if (i == w.size() || w.find_first_not_of("0123456789", i) != std::string::npos) return false;
  long long x = atoll(w.c_str());
  if (x < lo || x > hi) return false;
  *v = static_cast<int32_t>(x);
  return true;
}

bool parse(const std::string& text, Tunables* t, std::string* why) {
  t->sizes.version = ADM_KFS_REQUEST_VERSION;
  if (text.size() > kFileMax) return *why = "the file is longer than 64 KiB", false;
  int no = 0;
  bool zone_seen = false;
  for (std::string_view piece : os_text_lines(text)) {
    ++no;
    std::string line(piece);
    auto bad = [&](const char* what) {
      *why = "line " + std::to_string(no) + ": " + what;
      return false;
    };
    if (line.size() > 1024) return bad("longer than 1024 bytes");
    for (char c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return bad("a control character");
    if (line.empty() || line[0] == '#') continue;
    size_t s1 = line.find(' ');
    std::string key = line.substr(0, s1);
    std::string rest = s1 == std::string::npos ? "" : line.substr(s1 + 1);
    if (key == "zone") {
      if (zone_seen || rest.empty() || rest.size() > 255) return bad("one zone name");
      zone_seen = true;
      t->zone = rest;
      continue;
    }
    size_t s2 = rest.find(' ');
    if (s2 == std::string::npos) return bad("an item takes a number and a value");
    int32_t n = 0, v = 0;
    if (key == "value") {
      if (!small_int(rest.substr(0, s2), 0, ADM_KFS_VALUES - 1, &n) ||
          !small_int(rest.substr(s2 + 1), 0, INT32_MAX, &v))
        return bad("a value is \"value <0-17> <number>\"");
      t->sizes.mask |= adm_kfs_value_bits[n];
      t->sizes.values[n] = v;
    } else if (key == "switch") {
      if (!small_int(rest.substr(0, s2), 0, ADM_KFS_SWITCHES - 1, &n) ||
          !small_int(rest.substr(s2 + 1), 1, 2, &v))
        return bad("a switch is \"switch <0-5> <1|2>\"");
      t->states.states[n] = v;
    } else {
      return bad("neither a value, a switch nor the zone");
    }
  }
  return true;
}

std::string format(const Tunables& t) {
  std::string s = "# Persistent file-system driver tunables; written by the product.\n";
  if (!t.zone.empty()) s += "zone " + t.zone + "\n";
  for (int i = 0; i < ADM_KFS_VALUES; ++i)
    if (t.sizes.mask & adm_kfs_value_bits[i])
      s += "value " + std::to_string(i) + " " + std::to_string(t.sizes.values[i]) + "\n";
  for (int i = 0; i < ADM_KFS_SWITCHES; ++i)
    if (t.states.states[i] == 1 || t.states.states[i] == 2)
      s += "switch " + std::to_string(i) + " " + std::to_string(t.states.states[i]) + "\n";
  return s;
}

std::string etc_dir() {
  char buf[4096];
  if (tbs_product_etc_dir("", buf, sizeof buf) != 0) return "";
  std::string d = buf;
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

int32_t read_tunables(const std::string& dir, Tunables* t) {
  t->sizes.version = ADM_KFS_REQUEST_VERSION;
  std::string path = dir + "/" + kFile, text, why;
  int fd = os_open(path.c_str(), O_RDONLY | O_NONBLOCK, 0);
  if (fd < 0) return errno == ENOENT ? 0 : 1001;
  struct stat sb;
  int rc = fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) ? -1 : os_read_all(fd, text, kFileMax);
  close(fd);
  if (rc != 0) return 1001;
  return parse(text, t, &why) ? 0 : 1072;
}

#ifdef TOLVANE_FAULT_POINTS
void stage(const char* name) {
  const char* want = getenv("TVANE_FAULT_POINT");
  if (want && std::string(want) == std::string("kfs.write.") + name) kill(getpid(), SIGKILL);
}
#else
void stage(const char*) {}
#endif

}  // namespace

extern "C" int32_t adm_kfs_parse_text(const char* text, size_t size, adm_kfs_sizes_t* sizes,
                                      adm_kfs_states_t* states, char* why, size_t why_size) {
  if (!text) return 1072;
  Tunables t;
  std::string w;
  if (!parse(std::string(text, size), &t, &w)) {
    if (why && why_size) snprintf(why, why_size, "%s", w.c_str());
    return 1072;
  }
  if (sizes) *sizes = t.sizes;
  if (states) *states = t.states;
  return 0;
}

extern "C" int32_t adm_kfs_get_persistent(adm_kfs_sizes_t* sizes, adm_kfs_states_t* states) {
  if (!sizes || !states) return 1072;
  std::string dir = etc_dir();
  if (dir.empty()) return 1001;
  Tunables t;
  int32_t st = read_tunables(dir, &t);
  if (st) return st;
  *sizes = t.sizes;
  *states = t.states;
  return 0;
}

extern "C" int32_t adm_kfs_set_tunables(const adm_kfs_sizes_t* sizes,
                                        const adm_kfs_states_t* states, const char* zone) {
  if (!sizes || !states || sizes->version != ADM_KFS_REQUEST_VERSION) return 1072;
  // A host-wide setting: root's or the registry owner's.
  if (rgy_chk_access(RGY_CLASS_SITE, nullptr, "kfs") != 0) return 1063;
  std::string dir = etc_dir();
  if (dir.empty()) return 1001;
  char failed[4096];
  if (os_make_dirs(dir.c_str(), 0755, failed, sizeof failed) != 0) return 1001;
  int lock = os_lock_file((dir + "/" + kFile + ".lock").c_str(), 0644, 1);
  if (lock < 0) return errno == EACCES ? 1063 : 1001;
  os_remove_stale_tmp(dir.c_str(), kFile);
  Tunables t;
  int32_t st = read_tunables(dir, &t);
  if (st == 0) {
    for (int i = 0; i < ADM_KFS_VALUES; ++i) {
      if (!(sizes->mask & adm_kfs_value_bits[i])) continue;
      if (sizes->values[i] < 0) {
        t.sizes.mask &= ~adm_kfs_value_bits[i];
        t.sizes.values[i] = 0;
      } else {
        t.sizes.mask |= adm_kfs_value_bits[i];
        t.sizes.values[i] = sizes->values[i];
      }
    }
    for (int i = 0; i < ADM_KFS_SWITCHES; ++i) {
      int32_t s = states->states[i];
      if (s == 1 || s == 2 || s == 0) t.states.states[i] = s;
    }
    if (zone && *zone) t.zone = zone;
    std::string text = format(t);
    if (os_replace_file(dir.c_str(), kFile, text.data(), text.size(), 0644, nullptr, stage) != 0)
      st = 1001;
  }
  close(lock);
  return st;
}
