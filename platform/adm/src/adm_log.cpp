// adm_log.cpp - the administration service's handle and the server logs
// of this host (adm/adm.h).
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "adm/adm.h"
#include "os/file.h"
#include "tbs/product.h"

struct adm_handle {
  int unused = 0;
};

namespace {

constexpr int64_t kReadMax = 32 << 20;

struct Entry {
  std::string process, text;
  int64_t time = 0;
  int32_t pid = 0, severity = 1;
};

const struct {
  const char* name;
  const char* file;
  const char* description;
  bool unformatted;
  int32_t severity;  // of a record that names none
} kLogs[] = {
    {"error", "internal_error_log", "Internal errors of the product's libraries", false, 6},
    {"access", "access_failure_log", "Refused accesses", false, 4},
    {"vob", "vob_log", "Notices of the repository engine", false, 1},
    {"cmi", "cmi_log", "The change-management integration", true, 1},
};

// "YYYY-MM-DDTHH:MM:SSZ", strictly.
bool parse_time(const std::string& w, int64_t* t) {
  if (w.size() != 20 || w[4] != '-' || w[7] != '-' || w[10] != 'T' || w[13] != ':' ||
      w[16] != ':' || w[19] != 'Z')
    return false;
  for (int i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
    if (w[i] < '0' || w[i] > '9') return false;
  struct tm tm = {};
  tm.tm_year = atoi(w.substr(0, 4).c_str()) - 1900;
  tm.tm_mon = atoi(w.substr(5, 2).c_str()) - 1;
  tm.tm_mday = atoi(w.substr(8, 2).c_str());
  tm.tm_hour = atoi(w.substr(11, 2).c_str());
  tm.tm_min = atoi(w.substr(14, 2).c_str());
  tm.tm_sec = atoi(w.substr(17, 2).c_str());
  if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 60)
    return false;
  *t = timegm(&tm);
  return true;
}

// "<program>[<pid>]"
bool parse_process(const std::string& w, std::string* name, int32_t* pid) {
  size_t open = w.rfind('[');
  if (open == std::string::npos || open == 0 || w.back() != ']' || w.size() - open < 3 ||
      w.size() - open > 12)
    return false;
  int64_t v = 0;
  for (size_t i = open + 1; i + 1 < w.size(); ++i) {
    if (w[i] < '0' || w[i] > '9') return false;
    v = v * 10 + (w[i] - '0');
  }
  if (v > INT32_MAX) return false;
  *name = w.substr(0, open);
  *pid = static_cast<int32_t>(v);
  return true;
}

std::string clean(std::string s) {
  for (char& c : s)
    if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f) c = '?';
  return s;
}

std::vector<Entry> parse(const std::string& text, bool unformatted, int32_t severity) {
  std::vector<Entry> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) nl = text.size();
    std::string line = clean(text.substr(at, nl - at));
    at = nl + 1;
    Entry e;
    if (unformatted) {
      e.text = line;
      out.push_back(e);
      continue;
    }
    // time, host, process, text
    size_t s1 = line.find(' '), s2 = s1 == std::string::npos ? s1 : line.find(' ', s1 + 1),
           s3 = s2 == std::string::npos ? s2 : line.find(' ', s2 + 1);
    if (s3 != std::string::npos && parse_time(line.substr(0, s1), &e.time) &&
        parse_process(line.substr(s2 + 1, s3 - s2 - 1), &e.process, &e.pid)) {
      e.text = line.substr(s3 + 1);
      e.severity = severity;
      if (e.text.rfind("Warning: ", 0) == 0) {
        e.severity = 4;
        e.text = e.text.substr(9);
      } else if (e.text.rfind("Error: ", 0) == 0) {
        e.severity = 6;
        e.text = e.text.substr(7);
      }
    } else {
      if (line.empty()) continue;
      // A line that is no record goes with the entry before it.
      e.time = out.empty() ? 0 : out.back().time;
      e.text = line;
    }
    out.push_back(e);
  }
  return out;
}

int32_t export_entries(const std::vector<Entry>& in, size_t from, size_t n, bool forward,
                       adm_log_entry_t** entries) {
  *entries = static_cast<adm_log_entry_t*>(calloc(n ? n : 1, sizeof(adm_log_entry_t)));
  if (!*entries) return ADM_ST_IO;
  for (size_t i = 0; i < n; ++i) {
    const Entry& e = in[forward ? from + i : from - i];
    adm_log_entry_t& o = (*entries)[i];
    o.process = strdup(e.process.c_str());
    o.text = strdup(e.text.c_str());
    o.time = e.time;
    o.pid = e.pid;
    o.severity = e.severity;
  }
  return 0;
}

}  // namespace

struct adm_log {
  std::vector<Entry> entries;
  bool unformatted = false;
  int32_t mode = ADM_LOG_POS_END;
  int64_t value = 0;
  bool resolved = false;
  size_t pos = 0;  // forward: the next entry; backward: one past it
};

extern "C" {

int32_t adm_local_host_name(char* buf, size_t size) {
  if (!buf || size < 2) return ADM_ST_BAD;
  memset(buf, 0, size);
  if (gethostname(buf, size - 1) != 0) return ADM_ST_IO;
  return 0;
}

int32_t adm_get_handle(const char* host, adm_handle_t* handle) {
  if (!handle) return ADM_ST_BAD;
  *handle = nullptr;
  if (host && *host && strcasecmp(host, "localhost") != 0) {
    char me[256];
    if (adm_local_host_name(me, sizeof me) != 0 || strcasecmp(me, host) != 0) return ADM_ST_REMOTE;
  }
  *handle = new adm_handle;
  return 0;
}

void adm_free_handle(adm_handle_t* handle) {
  if (!handle) return;
  delete *handle;
  *handle = nullptr;
}

int32_t adm_log_list(adm_handle_t handle, adm_log_info_t** logs, int32_t* count) {
  if (!handle || !logs || !count) return ADM_ST_BAD;
  constexpr size_t n = sizeof kLogs / sizeof kLogs[0];
  *logs = static_cast<adm_log_info_t*>(calloc(n, sizeof(adm_log_info_t)));
  if (!*logs) return ADM_ST_IO;
  for (size_t i = 0; i < n; ++i) {
    snprintf((*logs)[i].name, sizeof(*logs)[i].name, "%s", kLogs[i].name);
    snprintf((*logs)[i].description, sizeof(*logs)[i].description, "%s", kLogs[i].description);
    (*logs)[i].unformatted = kLogs[i].unformatted;
  }
  *count = static_cast<int32_t>(n);
  return 0;
}

void adm_log_free_list(adm_log_info_t** logs) {
  if (!logs) return;
  free(*logs);
  *logs = nullptr;
}

int32_t adm_log_open(adm_handle_t handle, const char* name, adm_log_t* log, int32_t* unformatted) {
  if (!handle || !name || !log) return ADM_ST_BAD;
  *log = nullptr;
  for (auto& l : kLogs) {
    if (strcmp(l.name, name) != 0) continue;
    char path[4096];
    if (tbs_product_log_dir(l.file, path, sizeof path) != 0) return ADM_ST_IO;
    std::string text;
    int fd = os_open(path, O_RDONLY | O_NONBLOCK, 0);
    if (fd < 0 && errno != ENOENT) return ADM_ST_IO;
    if (fd >= 0) {
      struct stat sb;
      if (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode)) {
        close(fd);
        return ADM_ST_IO;
      }
      // Only the tail of a very long log, from its first whole line.
      int64_t from = sb.st_size > kReadMax ? sb.st_size - kReadMax : 0;
      if (lseek(fd, from, SEEK_SET) < 0 || os_read_all(fd, text, kReadMax) != 0) {
        close(fd);
        return ADM_ST_IO;
      }
      close(fd);
      if (from > 0) {
        size_t nl = text.find('\n');
        text.erase(0, nl == std::string::npos ? text.size() : nl + 1);
      }
    }
    auto* l2 = new adm_log;
    l2->unformatted = l.unformatted;
    l2->entries = parse(text, l.unformatted, l.severity);
    if (unformatted) *unformatted = l.unformatted;
    *log = l2;
    return 0;
  }
  return ADM_ST_NOT_FOUND;
}

void adm_log_close(adm_log_t* log) {
  if (!log) return;
  delete *log;
  *log = nullptr;
}

int32_t adm_log_position(adm_log_t log, int32_t mode, int64_t value) {
  if (!log || mode < ADM_LOG_POS_START || mode > ADM_LOG_POS_TIME || value < 0) return ADM_ST_BAD;
  log->mode = mode;
  log->value = value;
  log->resolved = false;
  return 0;
}

int32_t adm_log_get(adm_log_t log, int32_t batch, int32_t forward, adm_log_entry_t** entries,
                    int32_t* count) {
  if (!log || !entries || !count || batch < 0) return ADM_ST_BAD;
  *entries = nullptr;
  *count = 0;
  const auto& v = log->entries;
  const size_t n = v.size();
  if (!log->resolved) {
    const uint64_t value = static_cast<uint64_t>(log->value);
    if (log->mode == ADM_LOG_POS_START) {
      log->pos = std::min<uint64_t>(value, n);
    } else if (log->mode == ADM_LOG_POS_END) {
      log->pos = n - std::min<uint64_t>(value, n);
    } else if (forward) {
      log->pos = n;
      for (size_t i = 0; i < n; ++i)
        if (v[i].time >= log->value) {
          log->pos = i;
          break;
        }
    } else {
      log->pos = 0;
      for (size_t i = n; i > 0; --i)
        if (v[i - 1].time <= log->value) {
          log->pos = i;
          break;
        }
    }
    log->resolved = true;
  }
  size_t take = forward ? std::min<size_t>(batch, n - log->pos) : std::min<size_t>(batch, log->pos);
  if (take == 0) return 0;
  int32_t st = export_entries(v, forward ? log->pos : log->pos - 1, take, forward, entries);
  if (st) return st;
  log->pos = forward ? log->pos + take : log->pos - take;
  *count = static_cast<int32_t>(take);
  return 0;
}

void adm_log_dealloc_entries(adm_log_entry_t** entries, int32_t count) {
  if (!entries || !*entries) return;
  for (int32_t i = 0; i < count; ++i) {
    free((*entries)[i].process);
    free((*entries)[i].text);
  }
  free(*entries);
  *entries = nullptr;
}

int32_t adm_log_parse_text(const char* text, size_t size, int32_t unformatted,
                           adm_log_entry_t** entries, int32_t* count) {
  if (!text || !entries || !count) return ADM_ST_BAD;
  std::vector<Entry> v = parse(std::string(text, size), unformatted != 0, 1);
  *count = static_cast<int32_t>(v.size());
  return export_entries(v, 0, v.size(), true, entries);
}

}  // extern "C"
