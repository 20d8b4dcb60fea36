// brkd.cpp - the location broker's host questions from this host's
// settings (xdr2/brkd.h).
#include "xdr2/brkd.h"

#include "brkd_int.h"

#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ks/fileutl.h"
#include "ks/fileutl_host.h"
#include "tbs/product.h"

bool brkd__host_line(const char* host, std::vector<std::string>* words) {
  words->clear();
  char path[4096];
  if (!host || tbs_product_etc_dir(BRKD_HOSTS_FILE, path, sizeof path) != 0) return false;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    line = line.substr(0, line.find('#'));
    std::istringstream ws(line);
    std::string name, w;
    if (!(ws >> name) || !fileutl_hosts_equal(name.c_str(), host)) continue;
    while (ws >> w) words->push_back(w);
    return true;
  }
  return false;
}

namespace {

struct brkd__answer {
  bool responds = false;
  bool hetero = false;
};

brkd__answer brkd__lookup(const char* host) {
  brkd__answer a;
  if (fileutl_is_localhost(host)) {
    a.responds = true;
    return a;
  }
  std::vector<std::string> words;
  if (!brkd__host_line(host, &words)) return a;
  a.responds = true;
  for (const std::string& w : words) {
    if (w == "hetero") a.hetero = true;
    if (w == "down") a.responds = false;
  }
  return a;
}

char* brkd__dup(const char* s) {
  size_t n = strlen(s) + 1;
  char* d = static_cast<char*>(malloc(n));
  if (d) memcpy(d, s, n);
  return d;
}

}  // namespace

extern "C" {

int32_t brkd_hostinfo(const char* host, brkd_hostinfo_t* info) {
  if (!host || !*host || !info) return 1072;
  memset(info, 0, sizeof *info);
  brkd__answer a = brkd__lookup(host);
  if (!a.responds) return BRKD_ST_NO_HOST;
  info->host = brkd__dup(host);
  info->os = brkd__dup(a.hetero ? "other" : "linux");
  info->hetero = a.hetero ? 1 : 0;
  info->version = 1;
  if (!info->host || !info->os) {
    brkd_hostinfo_free(info);
    return 1062;
  }
  return 0;
}

void brkd_hostinfo_free(brkd_hostinfo_t* info) {
  if (!info) return;
  free(info->host);
  free(info->os);
  memset(info, 0, sizeof *info);
}

int32_t brkd_is_hetero_server(const char* host, int32_t* hetero) {
  if (!host || !*host || !hetero) return 1072;
  brkd__answer a = brkd__lookup(host);
  if (!a.responds) return BRKD_ST_NO_HOST;
  *hetero = a.hetero ? 1 : 0;
  return 0;
}

int32_t brkd_get_port(const char* host, int32_t* port) {
  if (!host || !*host || !port) return 1072;
  *port = 0;
  if (!brkd__lookup(host).responds) return BRKD_ST_NO_HOST;
  *port = BRKD_PORT;
  return 0;
}

}  // extern "C"
