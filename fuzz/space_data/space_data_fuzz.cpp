// Harness for the space data-set readers: the input is a data-set file as a
// storage host keeps it.  It is placed in a private storage folder and read
// back through the reader of the kind its header names (repository space,
// derived-object space view by view, view space), under the UUID its
// header carries; every record read must stay inside its bounds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "adm/adm.h"
#include "adm/adm_rinfo.h"
#include "cmd/cmd_rinfo.h"

namespace {

std::string g_storage;
char g_host[256] = "";

void check_space(const cmd_rinfo_space_t* s) {
  for (int32_t i = 0; i < s->item_count; ++i)
    if (!s->items[i].pname || s->items[i].fsys < 0 || s->items[i].fsys >= s->fsys_count) abort();
  for (int32_t i = 0; i < s->fsys_count; ++i)
    if (!s->fsys[i].host || !s->fsys[i].location || std::strlen(s->fsys[i].location) > 1022)
      abort();
}

// The private storage folder goes with the process.
void remove_storage() {
  std::string dir = g_storage + "/" ADM_RINFO_DIR;
  unlink((dir + "/rinfo.lock").c_str());
  rmdir(dir.c_str());
  rmdir(g_storage.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char tmpl[] = "/tmp/space_data_fuzz.XXXXXX";
  if (!mkdtemp(tmpl)) abort();
  g_storage = tmpl;
  mkdir((g_storage + "/" ADM_RINFO_DIR).c_str(), 0700);
  adm_local_host_name(g_host, sizeof g_host);
  std::atexit(remove_storage);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_storage.empty()) LLVMFuzzerInitialize(nullptr, nullptr);
  static const char* const words[] = {"vob_space", "do_space", "view_space"};
  int kind = size >= 8 ? data[6] % 3 : 0;
  tbs_uuid_t uuid{};
  if (size >= 24) std::memcpy(uuid.bytes, data + 8, 16);
  std::string path = g_storage + "/" ADM_RINFO_DIR "/" + words[kind] + ".1";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) abort();
  if (size && std::fwrite(data, 1, size, f) != size) abort();
  std::fclose(f);
  if (kind == ADM_RINFO_DO_SPACE) {
    cmd_rinfo_do_space_iter_t* it = nullptr;
    cmd_rinfo_do_space_t* head = nullptr;
    if (cmd_rinfo_do_space_init(g_host, g_storage.c_str(), &uuid, 1, 0, &it, &head) == 0) {
      for (int32_t i = 0; i < head->all_count; ++i)
        if (head->all[i].pool < 0 || head->all[i].pool >= head->pool_count) abort();
      int rounds = 0;
      while (it && rounds++ < 100000) {
        int32_t unexpected = 0, n = 0;
        cmd_rinfo_do_space_view_t* v = nullptr;
        if (cmd_rinfo_next_do_space(&it, 3, &unexpected, &n, &v) != 0) break;
        if (n < 0 || n > 3) abort();
        for (int32_t k = 0; k < n; ++k)
          if (!v[k].tag || !v[k].name2 || v[k].count < 1) abort();
        cmd_rinfo_free_do_space_views(n, &v);
      }
      cmd_rinfo_do_space_close(&it);
      cmd_rinfo_free_do_space_data(&head);
    }
  } else {
    cmd_rinfo_space_t* s = nullptr;
    int st = kind == ADM_RINFO_VOB_SPACE
                 ? cmd_rinfo_vob_space(g_host, g_storage.c_str(), &uuid, 1, 0, &s)
                 : cmd_rinfo_view_space(g_host, g_storage.c_str(), &uuid, 1, 0, &s);
    if (st == 0) {
      check_space(s);
      cmd_rinfo_free_vob_space_data(&s);
    }
  }
  unlink(path.c_str());
  return 0;
}
