// Harness for macro expansion: the first byte chooses the flavor, the rest
// is the text, expanded through a fixed set of tables.  Commands answer
// canned output through the shell seam, so nothing is run.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ks/imsg.h"
#include "ks/stg.h"
#include "mmake/bldr_macro.h"

namespace {

void discard(int, const char*, void*) {}

int canned(const char* cmd, char** out, int* status) {
  *out = stg_strdup(std::strlen(cmd) % 2 ? "canned output" : "");
  *status = std::strlen(cmd) % 3 == 0 ? 1 : 0;
  return 0;
}

struct tables {
  list_handle_t list = list_create(nullptr, 0);
  tables() {
    auto* cl = bldr_macro_init_table(16, BLDR_MACRO_ORIGIN_COMMAND_LINE, MF_AREA_HEAP);
    auto* mf = bldr_macro_init_table(16, BLDR_MACRO_ORIGIN_FILE, MF_AREA_HEAP);
    bldr_macro_define(cl, "TVANE_CMDL_VARS", "X=1", 0);
    bldr_macro_define(mf, "X", "a.c b.c", 0);
    bldr_macro_define(mf, "R", "$(X) $(R2)", 0);
    bldr_macro_define(mf, "R2", "$(R)", 0);
    bldr_macro_define(mf, "S", "simple $(X)", 1);
    bldr_macro_define(mf, "CMD", "echo hi", 0);
    bldr_macro_define(mf, "MAKEFLAGS", "-k", 0);
    bldr_macro_define(mf, "@", "target", 0);
    bldr_macro_define(mf, "P", "%.c", 0);
    list_append(list, cl);
    list_append(list, mf);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static tables t;
  if (size == 0) return 0;
  imsg_set_sink(discard, nullptr);
  mf_utl_set_shcmd_seam(canned);
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  text = text.c_str();  // up to the first NUL, as a C text
  char* res = nullptr;
  (void)bldr_macro_expand_line_list(t.list, data[0] % 3, text.c_str(), 1, MF_AREA_HEAP, &res,
                                    nullptr, nullptr);
  std::free(res);
  mf_utl_set_shcmd_seam(nullptr);
  imsg_set_sink(nullptr, nullptr);
  return 0;
}
