// nimbo_local.cpp - the local tracker's user databases under the product
// home (nimbocore/nimbo_local.h).
#include "nimbocore/nimbo_local.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <set>

#include "os/file.h"
#include "os/replace.h"
#include "tbs/product.h"

namespace {

constexpr size_t kNameMax = 64;
constexpr size_t kTitleMax = 1024;
constexpr size_t kFileMax = 16u << 20;

bool no_controls(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

bool valid_entitydef(const std::string& s) {
  if (s.empty() || s.size() > kNameMax) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '_') return false;
  return true;
}

}  // namespace

bool nimbo_local_valid_db_name(const std::string& name) {
  if (name.empty() || name.size() > kNameMax || name == "." || name == "..") return false;
  for (unsigned char c : name)
    if (!std::isalnum(c) && c != '_' && c != '.' && c != '-') return false;
  return true;
}

bool nimbo_local_parse_records(const std::string& text, std::vector<NimboLocalRecord>& out,
                               int* bad_line) {
  std::vector<NimboLocalRecord> got;
  int line = 0;
  for (size_t b = 0; b <= text.size();) {
    size_t e = text.find('\n', b);
    if (e == std::string::npos) e = text.size();
    std::string l = text.substr(b, e - b);
    ++line;
    b = e + 1;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.empty() || l[0] == '#') {
      if (e == text.size()) break;
      continue;
    }
    size_t p1 = l.find('|');
    size_t p2 = p1 == std::string::npos ? p1 : l.find('|', p1 + 1);
    NimboLocalRecord r;
    if (p2 != std::string::npos) {
      r.entitydef = l.substr(0, p1);
      r.id = l.substr(p1 + 1, p2 - p1 - 1);
      r.title = l.substr(p2 + 1);
    }
    if (p2 == std::string::npos || !valid_entitydef(r.entitydef) || r.id.empty() ||
        r.id.size() > kNameMax || !no_controls(r.id) || r.title.size() > kTitleMax ||
        !no_controls(r.title)) {
      if (bad_line) *bad_line = line;
      return false;
    }
    got.push_back(r);
    if (e == text.size()) break;
  }
  out.swap(got);
  return true;
}

// The records file's text: 0 (none yet gives the empty text), or 1001 for
// anything but a regular file of at most kFileMax bytes.  A FIFO, a link to
// a device or an endless file put in its place is refused, never waited on
// or read without end.
static int read_records_text(const std::string& dir, std::string& text) {
  text.clear();
  const std::string path = dir + "/records";
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? 0 : 1001;
  struct stat st;
  int rc = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? os_read_all(fd, text, kFileMax) : -1;
  ::close(fd);
  return rc == 0 ? 0 : 1001;
}

std::string nimbo_local_root() {
  char buf[4096];
  if (tbs_product_var_dir("ostrova", buf, sizeof buf) != 0) return "";
  return buf;
}

int nimbo_local_records(const std::string& database, std::vector<NimboLocalRecord>& out) {
  out.clear();
  if (!nimbo_local_valid_db_name(database)) return 1001;
  std::string root = nimbo_local_root();
  if (root.empty()) return 1002;
  std::string dir = root + "/" + database;
  struct stat sb;
  if (stat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return 1002;
  std::string text;
  if (read_records_text(dir, text)) return 1001;
  int bad = 0;
  return nimbo_local_parse_records(text, out, &bad) ? 0 : 1001;
}

int nimbo_local_add_records(const std::string& database, const std::string& entitydef,
                            const std::vector<std::string>& titles, std::vector<std::string>& ids) {
  ids.clear();
  if (!nimbo_local_valid_db_name(database) || !valid_entitydef(entitydef)) return 1001;
  std::string root = nimbo_local_root();
  if (root.empty()) return 1002;
  const std::string dir = root + "/" + database;
  struct stat sb;
  if (stat(dir.c_str(), &sb) != 0 || !S_ISDIR(sb.st_mode)) return 1002;
  // Two writers must not lose each other's records.
  int lock = os_lock_file((dir + "/records.lock").c_str(), 0644, 1);
  if (lock < 0) return 1001;
  os_remove_stale_tmp(dir.c_str(), "records");
  std::vector<NimboLocalRecord> have;
  int st = nimbo_local_records(database, have);
  std::string text;
  if (st == 0) st = read_records_text(dir, text);
  if (st == 0) {
    if (!text.empty() && text.back() != '\n') text += '\n';
    std::set<std::string> used;
    for (const auto& r : have) used.insert(r.id);
    unsigned long n = have.size();
    std::vector<std::string> made;
    for (const auto& t : titles) {
      char id[16];
      do std::snprintf(id, sizeof id, "R%08lu", ++n);
      while (used.count(id));
      used.insert(id);
      std::string title = t.substr(0, kTitleMax);
      for (char& c : title)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
      text += entitydef + "|" + id + "|" + title + "\n";
      made.push_back(id);
    }
    if (text.size() > kFileMax || os_replace_file(dir.c_str(), "records", text.data(), text.size(),
                                                  0644, nullptr, nullptr) != 0)
      st = 1001;
    else
      ids.swap(made);
  }
  ::close(lock);
  return st;
}
