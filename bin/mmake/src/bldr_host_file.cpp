// The build-host file reader (see mmake/bldr_host.h).  A file is read into
// its entries first (hosts with the idle share in effect at their line, and
// include paths), the entries are shuffled under -random, and then taken in
// order: hosts go to the caller, includes are read in turn from the idle
// share in effect at the end of the including file.  Includes nest at most
// BLDR_HOST_INCLUDE_DEPTH deep, so a file that includes itself ends.
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "ks/clp.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "mmake/bldr_host.h"
#include "mmake/mf.h"

namespace {

constexpr size_t kLineMax = 1024;
constexpr int kStError = 1001;

struct host_entry {
  bool include;      // an include path, else a host
  std::string name;  // canonical host name, or expanded path
  int idle;          // required idle share at the host's line
};

int g_max_idle = -1;

const clp_flag_entry_t kFlags[] = {
    {"-idle", 0, CLP_FLAG_REPEAT}, {"-random", 1, CLP_FLAG_REPEAT}, {nullptr, CLP_END_VALUE, 0}};

void host__usage() {
  imsg_print(IMSG_ERROR, nullptr, -1, "{ -random | -idle integer[%%] }\n");
}

int host__canonical(const char* name, char* out, size_t size) {
  addrinfo hints{};
  hints.ai_flags = AI_CANONNAME;
  addrinfo* res = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return 1;
  std::snprintf(out, size, "%s", res->ai_canonname ? res->ai_canonname : name);
  freeaddrinfo(res);
  return 0;
}

// "70", "70%" or "70%x": 0 to 100; -1 for anything else.
int host__idle_value(const char* word) {
  std::string v = word ? word : "";
  size_t pct = v.find('%');
  if (pct != std::string::npos) v.resize(pct);
  if (v.empty() || v.size() > 3) return -1;
  for (char c : v)
    if (c < '0' || c > '9') return -1;
  int n = std::atoi(v.c_str());
  return n <= 100 ? n : -1;
}

// One line that is no comment; 0, or 1001 after a message.
int host__line(const char* line, int* idle, bool* random, std::vector<host_entry>* entries,
               const bldr_host_file_ops_t* ops) {
  clp_hdl_t* h = clp_create_hdl_using_string(line, kFlags, nullptr);
  if (!h) {
    host__usage();
    return kStError;
  }
  int st = 0;
  char* first = nullptr;
  if (clp_get_next_arg(h, &first) != CLP_OK || !first) {
    clp_destroy_hdl(&h);
    return 0;
  }
  if (std::strcmp(first, "#include") == 0) {
    char* path = nullptr;
    if (clp_get_next_arg(h, &path) == CLP_OK && path) {
      char* expanded = nullptr;
      if (ops->expand) {
        if (ops->expand(ops->ctx, path, &expanded) != 0 || !expanded) {
          imsg_print(IMSG_ERROR, nullptr, -1, "Unable to expand macro references in %s.", path);
          clp_destroy_hdl(&h);
          return kStError;
        }
      }
      entries->push_back({true, expanded ? expanded : path, *idle});
      stg_free(expanded);
      char* extra = nullptr;
      while (clp_get_next_arg(h, &extra) == CLP_OK && extra)
        imsg_print(IMSG_WARNING, nullptr, -1, "Ignoring extraneous text %s \n", extra);
    }
  } else if (first[0] == '-') {
    clp_unget_arg(h);
    for (;;) {
      int which = -1;
      int r = clp_get_next_flag_value(h, 1, &which);
      char* rest = nullptr;
      if (r == CLP_NONE) {
        if (clp_get_next_arg(h, &rest) == CLP_OK && rest) {
          host__usage();
          st = kStError;
        }
        break;
      }
      if (r != CLP_OK) {
        host__usage();
        st = kStError;
        break;
      }
      if (which == 1) {
        *random = true;
        continue;
      }
      char* value = nullptr;
      if (clp_get_next_arg(h, &value) != CLP_OK || !value) {
        host__usage();
        st = kStError;
        break;
      }
      int n = host__idle_value(value);
      if (n < 0) {
        imsg_print(IMSG_ERROR, nullptr, -1,
                   "The idle specification must be an integer between 0 and 100\n");
        host__usage();
        st = kStError;
        break;
      }
      *idle = n;
      if (n > g_max_idle) g_max_idle = n;
    }
  } else if (first[0] != '#') {
    char canon[BLDR_HOST_NAME_MAX];
    int bad = ops->canonical ? ops->canonical(ops->ctx, first, canon, sizeof canon)
                             : host__canonical(first, canon, sizeof canon);
    if (bad)
      imsg_print(IMSG_WARNING, nullptr, -1, "Invalid host name %s, skipping it\n", first);
    else
      entries->push_back({false, canon, *idle});
  }
  clp_destroy_hdl(&h);
  return st;
}

void host__dump(const char* pname, bool random, const std::vector<host_entry>& entries) {
  if (mf_verbosity < 4 && !imsg_should_trace("bldr_host", 4)) return;
  imsg_print(IMSG_OUTPUT, nullptr, -1, "Contents of include file : %s randomize :%s\n", pname,
             random ? "TRUE" : "FALSE");
  for (const host_entry& e : entries) {
    if (e.include)
      imsg_print(IMSG_OUTPUT, nullptr, -1, "#include %s  \n", e.name.c_str());
    else
      imsg_print(IMSG_OUTPUT, nullptr, -1, "%s -idle %d \n", e.name.c_str(), e.idle);
  }
}

int host__read(const char* pname, int* idle, const bldr_host_file_ops_t* ops, int depth) {
  if (mf_verbosity >= 1)
    imsg_print(IMSG_OUTPUT, nullptr, -1, "Processing host file \"%s\"\n", pname);
  if (depth > BLDR_HOST_INCLUDE_DEPTH) {
    imsg_print(IMSG_ERROR, nullptr, -1,
               "Build hosts file \"%s\" is included more than %d deep (does it include itself?)\n",
               pname, BLDR_HOST_INCLUDE_DEPTH);
    return kStError;
  }
  // A regular file only: a device or a pipe named by an include would
  // never end (or never start).
  int fd = open(pname, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat sb;
  if (fd >= 0 && (fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode))) {
    close(fd);
    fd = -1;
    errno = EINVAL;
  }
  FILE* f = fd >= 0 ? fdopen(fd, "r") : nullptr;
  if (!f) {
    int e = errno;
    if (fd >= 0) close(fd);
    imsg_print(IMSG_WARNING, nullptr, -1, "Unable to open build hosts file \"%s\" file - %s\n",
               pname, std::strerror(e));
    return kStError;
  }
  std::vector<host_entry> entries;
  bool random = false;
  char buf[kLineMax];
  int st = 0;
  while (st == 0 && std::fgets(buf, sizeof buf, f)) {
    if (std::strlen(buf) >= kLineMax - 1) {
      imsg_print(IMSG_ERROR, nullptr, -1, "Line %s overflowed internal buffer\n", buf);
      st = kStError;
      break;
    }
    // "#include" followed by a blank is an include; any other "#" a comment.
    if (buf[0] == '#' && !(std::strncmp(buf, "#include", 8) == 0 &&
                           (buf[8] == ' ' || buf[8] == '\t' || buf[8] == '\n' || !buf[8])))
      continue;
    st = host__line(buf, idle, &random, &entries, ops);
  }
  if (st == 0 && std::ferror(f)) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Error reading build hosts file \"%s\" - %s\n", pname,
               std::strerror(errno));
    st = kStError;
  }
  std::fclose(f);
  if (st != 0) return st;
  host__dump(pname, random, entries);
  if (random && entries.size() >= 2) {
    std::srand(unsigned(std::time(nullptr)));
    size_t n = entries.size();
    std::vector<bool> placed(n, false);
    std::vector<host_entry> order;
    for (size_t pos = 0; pos < n; ++pos) {
      size_t r = size_t(std::rand()) % n;
      size_t pick = n;
      for (size_t k = r; k < n && pick == n; ++k)
        if (!placed[k]) pick = k;
      for (size_t k = 0; k < r && pick == n; ++k)
        if (!placed[k]) pick = k;
      if (pick == n) {
        imsg_print(IMSG_ERROR, nullptr, -1, "Cannot find slot for randomizing entry\n");
        return kStError;
      }
      placed[pick] = true;
      order.push_back(entries[pick]);
    }
    entries.swap(order);
    host__dump(pname, random, entries);
  }
  for (const host_entry& e : entries) {
    if (e.include) {
      int inner = *idle;  // the included file's -idle values stay its own
      if (host__read(e.name.c_str(), &inner, ops, depth + 1) != 0) return kStError;
    } else if (ops->add) {
      ops->add(ops->ctx, e.name.c_str(), e.idle);
    }
  }
  return 0;
}

}  // namespace

extern "C" {

int bldr_host_file_read(const char* pname, int* idle, const bldr_host_file_ops_t* ops) {
  bldr_host_file_ops_t none{};
  return host__read(pname, idle, ops ? ops : &none, 0);
}

int bldr_host_file_max_idle(void) {
  return g_max_idle;
}
void bldr_host_file_reset_max_idle(void) {
  g_max_idle = -1;
}

}  // extern "C"
