// db5_conf.cpp - the per-host settings file "db.conf" and the process-wide
// settings it sets.
//
// File: plain text in the product's host configuration directory, one
// option a line: the option word after leading white space, one white-space
// character, then the value (a decimal integer for the options that take
// one).  Lines are read up to 1023 characters; the rest of a longer line is
// skipped.  The reader looks at the file at most once a minute and parses
// it only when its time stamp changed, from the defaults each time.
//
// db_enable_statistics / db_disable_statistics rewrite the file through a
// temporary file of a unique name in the same directory and a rename, so
// that a reader sees either the old file or the new one.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "db/db_msg.h"
#include "db_frame.h"
#include "ks/fileutl.h"
#include "ks/imsg.h"
#include "tbs/log.h"
#include "tbs/product.h"

// ---- the settings (defaults are the values at load) ----
db_stats_state_t db_stats_state = {0, 0, 0, 0, 0, 0, 86400, 86400, 1000, 0};
int32_t db_transaction_timeout = 240;
int32_t db_deadman_timeout = 60;
int32_t db_taf_sleep = 10;
int32_t db_taf_retries = 50;
int32_t suppress_str_file_dsync = 0;
const char* db_almd_path = nullptr;

// Reader state.
static bool db__conf_was_read = false;     // some call of the process read it
static int64_t db__conf_next_check = 0;    // seconds; no look before this
static int64_t db__conf_seen[2] = {0, 0};  // time stamp last parsed; 0 0 none

void db__conf_reset(void) {
  db_stats_state = {0, 0, 0, 0, 0, 0, 86400, 86400, 1000, 0};
  db_transaction_timeout = 240;
  db_deadman_timeout = 60;
  db_taf_sleep = 10;
  db_taf_retries = 50;
  suppress_str_file_dsync = 0;
}

void db__conf_force_next_read(void) {
  db__conf_next_check = 0;
}

// A decimal integer at the start of text (after white space), within
// [lo, hi]; false when there is none or it is out of range.
static bool db__conf_number(const char* text, int64_t lo, int64_t hi, int32_t* out) {
  errno = 0;
  char* end = nullptr;
  long long v = strtoll(text, &end, 10);
  if (end == text || errno == ERANGE || v < lo || v > hi) return false;
  *out = (int32_t)v;
  return true;
}

static void db__conf_apply(const char* opt, const char* val) {
  int32_t v = 0;
  db_stats_state_t& st = db_stats_state;
  if (strcmp(opt, "-timeout") == 0) {
    if (!db__conf_number(val, 0, INT32_MAX, &v) || (v < 240 && v != 0)) {
      imsg_print(IMSG_WARNING, DB_CAT, DB_MSG_TIMEOUT_ARG, val);
      v = 240;
    }
    db_transaction_timeout = v == 0 ? DB_NO_TIMEOUT : v;
  } else if (strcmp(opt, "-deadman") == 0) {
    if (!db__conf_number(val, 0, INT32_MAX, &v)) {
      imsg_print(IMSG_WARNING, DB_CAT, 63, val);
      v = 60;
    }
    db_deadman_timeout = v == 0 ? DB_NO_TIMEOUT : v;
  } else if (strcmp(opt, "-collect") == 0) {
    st.collect = 1;
    st.interval = db__conf_number(val, INT32_MIN, INT32_MAX, &v) ? v : 0;
  } else if (strcmp(opt, "-cache") == 0) {
    st.cache = 1;
  } else if (strcmp(opt, "-locks_held") == 0) {
    st.locks = 1;
    st.locks_held = db__conf_number(val, INT32_MIN, INT32_MAX, &v) ? v : 86400;
  } else if (strcmp(opt, "-locks_wait") == 0) {
    st.locks = 1;
    st.locks_wait = db__conf_number(val, INT32_MIN, INT32_MAX, &v) ? v : 86400;
  } else if (strcmp(opt, "-rpc_time") == 0) {
    if (db__conf_number(val, 0, INT32_MAX, &v)) {
      st.rpc_time = 1;
      st.rpc_threshold = v;
    } else {
      st.rpc_time = 0;
      imsg_print(IMSG_WARNING, DB_CAT, DB_MSG_RPC_TIME_ARG, val);
    }
  } else if (strcmp(opt, "-retain") == 0) {
    st.retain = 1;
  } else if (strcmp(opt, "-journal_file_limit") == 0) {
    if (!db__conf_number(val, INT32_MIN, INT32_MAX, &v))
      st.journal_limit = 0;
    else
      st.journal_limit = v < 5000000 ? 5000000 : v;
  } else if (strcmp(opt, "-suppress_dsync") == 0) {
    suppress_str_file_dsync = 1;
  } else if (strcmp(opt, "-almd_path") == 0) {
    imsg_print_shared(IMSG_WARNING, "libdb", DB_CAT, 110);
  } else if (strcmp(opt, "-taf_sleep") == 0) {
    db_taf_sleep = db__conf_number(val, 0, 60000, &v) ? v : 10;
  } else if (strcmp(opt, "-taf_retries") == 0) {
    db_taf_retries = db__conf_number(val, 1, 100000, &v) ? v : 50;
  } else {
    imsg_print(IMSG_WARNING, DB_CAT, 61, opt);
  }
}

// Splits one line (newline already cut) into its option word and value.
static void db__conf_line(char* line) {
  char* p = line;
  while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\f' || *p == '\v') p++;
  char* opt = p;
  while (*p && !(*p == ' ' || *p == '\t' || *p == '\r' || *p == '\f' || *p == '\v')) p++;
  char* val = p;
  if (*p) {
    *p = '\0';
    val = p + 1;
  }
  db__conf_apply(opt, val);
}

void db__conf_read(void) {
  db__conf_was_read = true;
  struct timeval now;
  date_get_timeval(&now);
  if (now.tv_sec < db__conf_next_check) return;
  db__conf_next_check = now.tv_sec + 60;
  char path[4096];
  struct stat sb;
  if (tbs_product_host_config_dir("db.conf", path, sizeof path) != 0 ||
      fileutl_stat(path, &sb) != 0) {
    if (db__conf_seen[0] || db__conf_seen[1]) {
      db__conf_seen[0] = db__conf_seen[1] = 0;
      db__conf_reset();
    }
    errno = 0;
    return;
  }
  if (sb.st_mtim.tv_sec == db__conf_seen[0] && sb.st_mtim.tv_nsec == db__conf_seen[1]) return;
  db__conf_seen[0] = sb.st_mtim.tv_sec;
  db__conf_seen[1] = sb.st_mtim.tv_nsec;
  db__conf_reset();
  FILE* f = fopen(path, "r");
  if (!f) {
    imsg_print_shared(IMSG_ERROR, "libdb", _tbs_tbs_msg_table_adr(), TBS_MSG_READ, path,
                      tbs_strerror(errno));
    errno = 0;
    return;
  }
  char line[1024];
  while (fgets(line, sizeof line, f)) {
    char* nl = strchr(line, '\n');
    if (nl) {
      *nl = '\0';
    } else if (!feof(f)) {
      // Over-long line: its tail is not read as options of its own.
      int c;
      while ((c = fgetc(f)) != EOF && c != '\n') {
      }
    }
    db__conf_line(line);
  }
  if (fclose(f) != 0)
    imsg_print_shared(IMSG_WARNING, "libdb", _tbs_tbs_msg_table_adr(), TBS_MSG_CLOSE, path,
                      tbs_strerror(errno));
  errno = 0;
}

void db__conf_read_once(void) {
  if (!db__conf_was_read) db__conf_read();
}

// ---- statistics switches in the file ----

namespace {

struct db_conf_stat_opt {
  const char* prefix;  // line beginning that counts as present
  size_t len;
  const char* line;  // line appended when absent
};

// In the order they are appended.
const db_conf_stat_opt db_conf_stat_opts[] = {
    {"-locks_wait", 11, "-locks_wait\n"},
    {"-locks_held", 11, "-locks_held 1\n"},
    {"-retain", 7, "-retain\n"},
    {"-collect", 8, "-collect -1\n"},
};
constexpr int db_conf_nopts = 4;

bool db_conf_stats_enabled = false;
unsigned db_conf_appended = 0;  // bit i: db_conf_stat_opts[i] was appended

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

// Rewrites db.conf: copies every line that keep() accepts, then appends
// the lines of the mask `append`; 0 when the new file is in place.
template <class Keep>
int db_conf_rewrite(Keep keep, unsigned append, unsigned* seen_out) {
  char path[4096];
  if (tbs_product_host_config_dir("db.conf", path, sizeof path) != 0) {
    imsg_print_shared(IMSG_ERROR, "libdb", tbs_cat(), TBS_MSG_PATH_LONG);
    return -1;
  }
  std::string tmp = std::string(path) + ".XXXXXX";
  if (tmp.size() >= sizeof path) {
    imsg_print_shared(IMSG_ERROR, "libdb", tbs_cat(), TBS_MSG_PATH_LONG);
    return -1;
  }
  mode_t mode = 0644;
  FILE* in = fopen(path, "r");
  if (!in && errno != ENOENT) {
    imsg_print_shared(IMSG_ERROR, "libdb", tbs_cat(), TBS_MSG_OPEN, path, tbs_strerror(errno));
    return -1;
  }
  struct stat sb;
  if (in && fstat(fileno(in), &sb) == 0) mode = sb.st_mode & 0777;
  int fd = mkstemp(tmp.data());
  FILE* out = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!out) {
    imsg_print_shared(IMSG_ERROR, "libdb", tbs_cat(), TBS_MSG_OPEN, tmp.c_str(),
                      tbs_strerror(errno));
    if (fd >= 0) {
      close(fd);
      unlink(tmp.c_str());
    }
    if (in) fclose(in);
    return -1;
  }
  bool bad = fchmod(fd, mode) != 0;
  unsigned seen = 0;
  if (in) {
    char* line = nullptr;
    size_t cap = 0;
    ssize_t n;
    while ((n = getline(&line, &cap, in)) > 0) {
      for (int i = 0; i < db_conf_nopts; i++)
        if (strncmp(line, db_conf_stat_opts[i].prefix, db_conf_stat_opts[i].len) == 0)
          seen |= 1u << i;
      if (keep(line) && fwrite(line, 1, (size_t)n, out) != (size_t)n) bad = true;
    }
    free(line);
    fclose(in);
  }
  if (seen_out) {
    *seen_out = seen;
    append &= ~seen;
  }
  for (int i = 0; i < db_conf_nopts; i++)
    if ((append & (1u << i)) && fputs(db_conf_stat_opts[i].line, out) == EOF) bad = true;
  if (fflush(out) != 0 || fsync(fd) != 0) bad = true;
  if (fclose(out) != 0) bad = true;
  if (bad) {
    int e = errno;
    imsg_print_shared(IMSG_ERROR, "libdb", tbs_cat(), TBS_MSG_WRITE, tmp.c_str(), tbs_strerror(e));
    fileutl_rm(tmp.c_str());
    return -1;
  }
  if (fileutl_rename(tmp.c_str(), path) != 0) {
    imsg_print_shared(IMSG_ERROR, "libdb", tbs_cat(), TBS_MSG_RENAME, path, tmp.c_str(),
                      tbs_strerror(errno));
    fileutl_rm(tmp.c_str());
    return -1;
  }
  return 0;
}

}  // namespace

extern "C" void db_enable_statistics(void) {
  if (db_conf_stats_enabled) return;
  unsigned seen = 0;
  if (db_conf_rewrite([](const char*) { return true; }, (1u << db_conf_nopts) - 1, &seen) != 0)
    return;
  db_conf_appended = ~seen & ((1u << db_conf_nopts) - 1);
  db_conf_stats_enabled = true;
}

extern "C" void db_disable_statistics(void) {
  if (!db_conf_stats_enabled) return;
  auto keep = [](const char* line) {
    for (int i = 0; i < db_conf_nopts; i++)
      if ((db_conf_appended & (1u << i)) &&
          strncmp(line, db_conf_stat_opts[i].prefix, db_conf_stat_opts[i].len) == 0)
        return false;
    return true;
  };
  if (db_conf_rewrite(keep, 0, nullptr) != 0) return;
  db_conf_stats_enabled = false;
  db_conf_appended = 0;
}
