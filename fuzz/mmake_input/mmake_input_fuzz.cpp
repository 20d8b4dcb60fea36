// Harness for the makefile input stack, conditional directives and the
// lexer support (lines starting "define", "#", a tab or "sinclude" go
// through the lexer routines).  The
// first byte picks the input mode, the second sets flags (bit 0: missing
// includes are ignored, bits 1-2: the include search kind), the rest is the
// makefile.  Lines "include NAME" are pushed as includes while reading, so
// nesting and resumption are exercised; names stay inside the private
// directory (absolute names and ".." are refused, only regular files open).
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_dir.h"

#include "ks/imsg.h"
#include "ks/list.h"
#include "mmake/bldr_opts.h"
#include "mmake/mf_io.h"
#include "mmake/mf_lex.h"
#include "../../bin/mmake/src/mf_int.h"

namespace {

void discard(int, const char*, void*) {}

struct sandbox {
  fuzzdir::private_dir home{"mmake_input"};
  std::string dir = home.dir();
  sandbox() {
    if (chdir(dir.c_str()) != 0) std::abort();
  }
  // Leave the folder before it is removed.
  ~sandbox() { (void)!chdir("/"); }
};

bool safe_name(const std::string& n) {
  if (n.empty() || n[0] == '/' || n.find("..") != std::string::npos) return false;
  struct stat st;
  return lstat(n.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

// Runs a lexer routine for a line that starts with one of its keywords;
// the keyword's first character `c` has been read.
bool lex_action(int c, int mode, std::string* out) {
  if (c == '#' && mode == MF_IO_MODE_STREAM) {
    mf_lex_comment();
    return true;
  }
  if (c == '\t') {
    if (mf_lex_script_line("\t") && mf_script_line) *out += mf_script_line;
    return true;
  }
  static const char* const kWords[] = {"define", "sinclude"};
  for (const char* w : kWords) {
    if (c != w[0]) continue;
    std::string got(1, static_cast<char>(c));
    size_t i = 1;
    for (; w[i]; ++i) {
      int d = mf_io_input();
      if (d == 0) break;
      got.push_back(static_cast<char>(d));
      if (d != w[i]) break;
    }
    if (w[i] != '\0') {
      mf_io_push_counted_str(got.data() + 1, got.size() - 1);
      return false;
    }
    if (w[0] == 'd') {
      if (mf_lex_macro_def(w, MF_MACDEF_DEFINE) && mf_macro_definition.value)
        *out += mf_macro_definition.value;
      return true;
    }
    // Only plain names inside the sandbox are included.
    const char* rest = mf_lex_fetch_line(0, 0, 0, 1);
    std::string r = rest ? rest : "";
    bool ok = r.find_first_of("/$`~") == std::string::npos && r.find("..") == std::string::npos;
    for (size_t a = 0, b; ok && a < r.size(); a = b) {
      while (a < r.size() && (r[a] == ' ' || r[a] == '\t')) ++a;
      b = r.find_first_of(" \t", a);
      if (b == std::string::npos) b = r.size();
      if (b > a && !safe_name(r.substr(a, b - a))) ok = false;
    }
    if (ok) {
      mf_io_push_str(r.c_str());
      mf_lex_include(0, mode == MF_IO_MODE_GNU ? 4 : 0);
    }
    return true;
  }
  return false;
}

std::string run(const std::string& text, int mode, int flags) {
  FILE* f = std::fopen("Makefile", "w");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  std::FILE* g = std::fopen("inc.mk", "w");  // a fixed include target
  std::fputs("ifdef X\nI\nelse\nJ\nendif\n", g);
  std::fclose(g);
  list_handle_t l = list_create(nullptr, 0);
  list_append(l, const_cast<char*>("Makefile"));
  mf_parse_error_flag = 0;
  static const mf_compat_variant_t kVariants[] = {MF_COMPAT_VARIANT_STD, MF_COMPAT_VARIANT_SGISMAKE,
                                                  MF_COMPAT_VARIANT_BSDNETR2,
                                                  MF_COMPAT_VARIANT_GNU};
  mf_parse_params_t params{};
  params.variant = kVariants[mode];
  mf_parse_params = &params;
  std::string out, line;
  if (mf_io_init(l, nullptr, nullptr, mode, 0, 0) == 0) {
    mf_lex_init();
    for (int c; (c = mf_io_input()) != 0;) {
      if (line.empty() && lex_action(c, mode, &out)) continue;
      out.push_back(static_cast<char>(c));
      if (c != '\n') {
        line.push_back(static_cast<char>(c));
        continue;
      }
      if (line.rfind("include ", 0) == 0) {
        std::string name = line.substr(8);
        if (safe_name(name)) (void)mf_io_push_file(name.c_str(), flags & 1, (flags >> 1) & 3);
      }
      line.clear();
      if (out.size() > (1u << 22)) std::abort();  // reading must end
    }
  }
  mf_io_term();
  list_destroy(&l);
  mf_parse_params = nullptr;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sandbox box;
  if (size < 2) return 0;
  imsg_set_sink(discard, nullptr);
  int mode = data[0] % 4;
  std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  std::string a = run(text, mode, data[1]);
  int flag_a = mf_parse_error_flag;
  std::string b = run(text, mode, data[1]);
  if (a != b || flag_a != mf_parse_error_flag) std::abort();  // two reads agree
  mf_parse_error_flag = 0;
  imsg_set_sink(nullptr, nullptr);
  return 0;
}
