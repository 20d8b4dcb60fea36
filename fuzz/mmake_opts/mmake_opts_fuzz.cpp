// Harness for reading build-options specs.  The first byte sets flags
// (bit 0: a second spec follows the first, split at the first NUL of the
// text; bit 1: an include file "inc.opts" beside the specs), the rest is
// the spec text, written in a private directory that is the working
// directory.  Inputs holding "/" are refused so that includes stay in the
// sandbox; shell commands get canned output, and the characters the
// scanner echoes go to /dev/null.  Each input is read twice: both reads
// must end, agree, and a failed one must have said why.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_dir.h"

#include "ks/hash_ostr.h"
#include "ks/imsg.h"
#include "ks/list.h"
#include "mmake/bldr_macro.h"
#include "mmake/bldr_opts.h"
#include "mmake/mf.h"

namespace {

int g_errors = 0;
void count(int kind, const char*, void*) {
  if (kind == IMSG_ERROR) ++g_errors;
}

int canned(const char*, char** output, int* status) {
  *output = strdup("canned output");
  *status = 0;
  return 0;
}

struct sandbox {
  fuzzdir::private_dir home{"mmake_opts"};
  std::string dir = home.dir();
  sandbox() {
    if (chdir(dir.c_str()) != 0) std::abort();
    setenv("TOLVANE_HOME", dir.c_str(), 1);
    setenv("HOME", dir.c_str(), 1);
    unsetenv("MAKEFLAGS");
    unsetenv("TVANE_MAKEFLAGS");
    mf_utl_set_shcmd_seam(canned);
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
  }
  // Leave the folder before it is removed.
  ~sandbox() { (void)!chdir("/"); }
};

void write(const char* name, const std::string& text) {
  FILE* f = std::fopen(name, "w");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// The spec table, the pattern lists and the target-scoped definitions.
std::string walk(mf_st_handle_t* h) {
  std::string out;
  auto* t = static_cast<bldr_macro_table_t*>(list_nth(h->macro_tables, 1));
  uint64_t pos = 0;
  const char* name = nullptr;
  void* slot = nullptr;
  // A table with no definition has no map yet.
  while (t->hash && hash_ostr_next_in_order(t->hash, &pos, &name, &slot)) {
    auto* e = static_cast<bldr_macro_entry_t*>(slot);
    out += std::string(name) + "=" + (e && e->value ? e->value : "") + "\n";
  }
  for (int i = 0; i < BLDR_OPTS_PATT_COUNT; ++i) {
    list_handle_t l = bldr_opts_get_patt_list(h->opts, i);
    for (size_t j = 0; j < list_count(l); ++j)
      out += std::string(static_cast<const char*>(list_nth(l, j))) + " ";
    out += "|";
  }
  bldr_opts_cursor_t* c = nullptr;
  char target[1024];
  for (;;) {
    mf_macro_def_t d{};
    if (mf_get_next_bos_tgt_scoped_def(h, &c, sizeof target, target, &d) != 0) break;
    if (!c) break;
    out += std::string(target) + ":" + d.name + "=" + d.value + "\n";
  }
  out += std::to_string(h->not_parallel) + std::to_string(h->javac) +
         std::to_string(h->siblings_affect_reuse) + std::to_string(h->makefiles_affect_reuse);
  return out;
}

std::string parse(bool two, bool* ok) {
  char a[] = "a.opts", b[] = "b.opts";
  char* specs[] = {a, two ? b : nullptr, nullptr};
  char* none[] = {nullptr};
  mf_st_handle_t* h = nullptr;
  g_errors = 0;
  int st = mf_parse_bos(none, specs, none, 1, MF_COMPAT_VARIANT_STD, &h);
  std::string out;
  *ok = st == 0;
  if (st == 0)
    out = walk(h);
  else if (g_errors == 0)
    std::abort();  // a failed read says why
  mf_require_free_mf_st(&h);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sandbox box;
  if (size < 1) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (text.find('/') != std::string::npos) return 0;
  int flags = data[0];
  bool two = (flags & 1) != 0;
  std::string first = text, second;
  if (two) {
    size_t nul = text.find('\0');
    first = text.substr(0, nul);
    second = nul == std::string::npos ? "" : text.substr(nul + 1);
    write("b.opts", second);
  }
  write("a.opts", first);
  if (flags & 2)
    write("inc.opts", "INC = i1 i2\ni1 := X = $(INC)\n.NO_WINK_IN: %.o\n");
  else
    unlink("inc.opts");
  imsg_set_sink(count, nullptr);
  bool ok_a = false, ok_b = false;
  std::string x = parse(two, &ok_a);
  std::string y = parse(two, &ok_b);
  if (x != y || ok_a != ok_b) std::abort();  // two reads agree
  imsg_set_sink(nullptr, nullptr);
  return 0;
}
