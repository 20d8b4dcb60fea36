// The dialect scanners token by token: what each dialect makes of the
// lines where the dialects part ways.

#include <clocale>
#include <string>

#include "../src/mf_int.h"
#include "../src/mf_scan_rules.h"
#include "mmake/bldr_macro.h"
#include "mmake/mf_io.h"
#include "mmake/mf_lex.h"
#include "mmake/mf_parser.h"
#include "mmake/mf_tgt.h"
#include "mmake_test_util.h"

namespace {

struct scan_fixture : ::testing::Test {
  temp_cwd dir;
  mf_parse_params_t params{};
  list_handle_t files = nullptr;
  bool open_ = false;
  int io_mode = MF_IO_MODE_STREAM;  // line modes push each line back whole
  void open(const std::string& text, mf_compat_variant_t v) {
    dir.write("Makefile", text);
    params = mf_parse_params_t{};
    params.variant = v;
    mf_parse_params = &params;
    mf_parse_error_flag = 0;
    files = list_create(nullptr, 0);
    list_append(files, const_cast<char*>("Makefile"));
    ASSERT_EQ(mf_io_init(files, nullptr, nullptr, io_mode, 0, 0), 0);
    mf_lex_init();
    mf_scan_yy_reset_all();
    open_ = true;
  }
  void close() {
    if (!open_) return;
    mf_io_term();
    list_destroy(&files);
    mf_parse_params = nullptr;
    mf_parse_error_flag = 0;
    open_ = false;
  }
  void TearDown() override { close(); }

  // The token stream of `text`: names with their text in brackets,
  // definitions with name, kind and value, special targets with their
  // keyword; "!" marks a scan that set the error flag.
  std::string tokens(const std::string& text, mf_compat_variant_t v, bool where = false) {
    open(text, v);
    std::string out;
    for (int n = 0; n < 200; ++n) {
      int t = mf_yylex();
      if (t == 0) break;
      if (!out.empty()) out += " ";
      switch (t) {
        case FILE_NAME:
          out += std::string("N[") + (mf_file_name ? mf_file_name : "") + "]";
          break;
        case MACRO_DEF:
        case GNU_TGT_SCOPED:
          out += std::string(t == MACRO_DEF ? "DEF[" : "SCOPED[") + mf_macro_definition.name + "/" +
                 std::to_string(mf_macro_definition.kind) + "/" + mf_macro_definition.value + "]";
          break;
        case SUFF_PATH_TGT:
          out += std::string("SUFF_PATH[") + mf_special_tgt_name + " " + mf_file_name + "]";
          break;
        case END_OF_LINE:
          out += "EOL";
          break;
        case SINGLE_COLON:
          out += ":";
          break;
        case DOUBLE_COLON:
          out += "::";
          break;
        case GNU_ORDER_ONLY_SPECIFIER:
          out += "|";
          break;
        case SCRIPT_LINE:
          out += std::string("SCRIPT[") + (mf_script_line ? mf_script_line : "") + "]";
          break;
        default:
          out += mf_token_name(t);
          if (mf_special_tgt_name && t != TGT_SCOPED && t != EXPORT_SPEC && t != UNEXPORT_SPEC &&
              t != VPATH_SPEC)
            out += std::string("[") + mf_special_tgt_name + "]";
      }
      if (where)
        out += "@" + std::to_string(params.tok_line) + ":" + std::to_string(params.tok_col);
    }
    if (mf_parse_error_flag) out += " !";
    close();
    return out;
  }
};

constexpr mf_compat_variant_t SUN = MF_COMPAT_VARIANT_SUN, GNU = MF_COMPAT_VARIANT_GNU,
                              PGNU = MF_COMPAT_VARIANT_PGNU, BSD = MF_COMPAT_VARIANT_BSDNETR2,
                              SGI = MF_COMPAT_VARIANT_SGISMAKE, ZARV = MF_COMPAT_VARIANT_ZARV,
                              STD = MF_COMPAT_VARIANT_STD;

struct Case {
  mf_compat_variant_t v;
  const char *text, *want;
};

void run_cases(scan_fixture& f, std::initializer_list<Case> cases) {
  for (auto& c : cases) {
    captured_messages m;
    EXPECT_EQ(f.tokens(c.text, c.v), c.want) << "variant " << c.v << ": " << c.text << m.all();
  }
}

// W defined as "a  bc" in the expansion list for the scope's life.
struct MacroWInScope {
  MacroWInScope() {
    list_append(list, table);
    bldr_macro_define(table, "W", "a  bc", 0);
    bldr_ctl_expansion_list = list;
  }
  ~MacroWInScope() {
    bldr_ctl_expansion_list = saved;
    bldr_macro_term_table(table);
    list_destroy(&list);
  }
  MacroWInScope(const MacroWInScope&) = delete;
  MacroWInScope& operator=(const MacroWInScope&) = delete;
  list_handle_t saved = bldr_ctl_expansion_list;
  list_handle_t list = list_create(nullptr, 0);
  bldr_macro_table_t* table = bldr_macro_init_table(16, BLDR_MACRO_ORIGIN_FILE, MF_AREA_HEAP);
};

}  // namespace

TEST_F(scan_fixture, SunDialect) {
  run_cases(*this, {
                       {SUN, "export FOO\n", "N[export] N[FOO]"},
                       {STD, "export FOO\n", "EXPORT_SPEC N[FOO] EOL"},
                       {SUN, ".EXPORT_ALL_VARIABLES:\n", "N[.EXPORT_ALL_VARIABLES] : EOL"},
                       {SUN, ".NO_PARALLEL:\n", "NOT_PARALLEL_TGT[.NO_PARALLEL] : EOL"},
                       {STD, ".NO_PARALLEL:\n", "N[.NO_PARALLEL] : EOL"},
                       {SUN, "FILES :sh= echo a\n", "DEF[FILES/3/echo a]"},
                       {SUN, "FILES:sh=ls\n", "DEF[FILES/3/ls]"},
                       {SUN, "a.o := CFLAGS = -g\n", "N[a.o] TGT_SCOPED DEF[CFLAGS/0/-g]"},
                       {SUN, "a += b\n", "DEF[a/4/b]"},
                       {SUN, "a+=b\n", "DEF[a+/0/b]"},
                   });
}

TEST_F(scan_fixture, GnuDialect) {
  run_cases(
      *this,
      {
          {GNU, "FOO ?= bar\n", "DEF[FOO/5/bar]"},
          {GNU, "FOO+=bar\n", "DEF[FOO/4/bar]"},
          {GNU, "x := y\n", "DEF[x/2/y]"},
          {GNU, "x:=y\n", "DEF[x/2/y]"},
          {GNU, "all: CFLAGS += -g\n", "N[all] : SCOPED[CFLAGS/4/-g] EOL"},
          {GNU, "all: x := 1\n", "N[all] : SCOPED[x/8/1] EOL"},
          {GNU, "all:: x = 1\n", "N[all] :: SCOPED[x/0/1] EOL"},
          // The scoped state ends with the line.
          {GNU, "a: b\nx = 1\n", "N[a] : N[b] EOL DEF[x/0/1]"},
          {GNU, "override CFLAGS = -g\n", "OVERRIDE_SPEC[override ] DEF[CFLAGS/0/-g] EOL"},
          {GNU, "all: override X = 1\n", "N[all] : OVERRIDE_SPEC[override ] SCOPED[X/0/1] EOL"},
          {GNU, "override:\n", "N[override] : EOL"},
          {GNU, "a | b\n", "N[a] | N[b]"},
          {GNU, "a: b | c\n", "N[a] : N[b] | N[c] EOL"},
          {GNU, "%:=x\n", "DEF[%/2/x]"},
          {GNU, "% = x\n", "DEF[%/0/x]"},
          {GNU, "<= x\n", "DEF[</0/x]"},
          {GNU, ".PHONY: all\n", "PHONY[.PHONY] : N[all] EOL"},
          {PGNU, ".PHONY: all\n", "PHONY[.PHONY] : N[all] EOL"},
          {STD, ".PHONY: all\n", "N[.PHONY] : N[all] EOL"},
          {GNU, "export X\n", "EXPORT_SPEC N[X] EOL"},
          {GNU, "a: b\n\n", "N[a] : N[b] EOL"},
          {GNU, "foo\\:bar: x\n", "N[foo\\:bar] : N[x] EOL"},
      });
}

TEST_F(scan_fixture, GnuVpathAndIncludes) {
  dir.write("a.mk", "A = 1\n");
  dir.write("b.mk", "B = 2\n");
  run_cases(*this, {
                       {GNU, "vpath %.c src lib\n", "VPATH_SPEC EOL"},
                       {GNU, "vpath\n", "VPATH_SPEC EOL"},
                       {GNU, "include a.mk b.mk\n", "DEF[A/0/1] DEF[B/0/2]"},
                       {GNU, "  include *.mk\n", "DEF[A/0/1] DEF[B/0/2]"},
                       {GNU, "-include a.mk none.mk\n", "DEF[A/0/1]"},
                       {GNU, "sinclude none.mk\nX = 1\n", "DEF[X/0/1]"},
                       {STD, "  include a.mk\n", "N[include] N[a.mk]"},
                   });
  open("vpath %.c src lib\n", GNU);
  ASSERT_EQ(mf_yylex(), VPATH_SPEC);
  ASSERT_NE(mf_vpath_pattern, nullptr);
  EXPECT_STREQ(mf_vpath_pattern, "%.c");
  EXPECT_EQ(list_count(mf_vpath_dir_list), 2u);
}

TEST_F(scan_fixture, BsdAndSgiDialects) {
  dir.write("sys.mk", "SYS = 1\n");
  run_cases(*this, {
                       {BSD, ".include \"sys.mk\"\n", "DEF[SYS/0/1]"},
                       {BSD, "#include \"sys.mk\"\nX = 1\n", "DEF[X/0/1]"},
                       {SGI, "#include \"sys.mk\"\n", "DEF[SYS/0/1]"},
                       {SGI, ".include x\n", "N[.include] N[x]"},
                       {SGI, "include sys.mk\n", "DEF[SYS/0/1]"},
                       {BSD, "include sys.mk\n", "DEF[SYS/0/1]"},
                       {BSD, "FOO!=echo hi\n", "DEF[FOO/3/echo hi]"},
                       {BSD, "FOO := x\n", "DEF[FOO/1/x]"},
                       {SGI, "FOO ?= x\n", "DEF[FOO/5/x]"},
                       {BSD, "FOO+=x\n", "DEF[FOO/4/x]"},
                       {BSD, ".PATH.c: src\n", "SUFF_PATH[.PATH .c] : N[src] EOL"},
                       {BSD, ".PATH: src\n", "ALL_PATH_TGT[.PATH] : N[src] EOL"},
                       {BSD, ".PATH.:\n", "N[.PATH.] : EOL"},
                       {BSD, ".NULL: .out\n", "NULL_TGT[.NULL] : N[.out] EOL"},
                       {BSD, ".MAKE: sub\n", "RECURS_TGT[.MAKE] : N[sub] EOL"},
                       {BSD, "all: .MAKE\n", "N[all] : N[.MAKE] EOL"},
                       {BSD, ".POSIX:\n", "N[.POSIX] : EOL"},
                       {SGI, ".PHONY:\n", "N[.PHONY] : EOL"},
                       {BSD, "a\\:b\n", "N[a\\] : N[b] EOL"},
                       {BSD, "  define X\nbody\nendef\n", "DEF[X/6/body]"},
                       {BSD, "a: b\n\nc: d\n", "N[a] : N[b] EOL N[c] : N[d] EOL"},
                   });
}

TEST_F(scan_fixture, ZarvDialect) {
  run_cases(*this, {
                       {ZARV, "a += b\n", "N[a] DEF[+/0/b]"},
                       {ZARV, "a+=b\n", "DEF[a+/0/b]"},
                       {ZARV, "FOO := x\n", "N[FOO] : N[x] EOL !"},
                       {ZARV, ".POSIX:\n", "POSIX_TGT[.POSIX] : EOL"},
                       {STD, ".POSIX:\n", "N[.POSIX] : EOL"},
                       {ZARV, ".PHONY:\n", "N[.PHONY] : EOL"},
                       {ZARV, ".EXPORT_ALL_VARIABLES:\n", "N[.EXPORT_ALL_VARIABLES] : EOL"},
                       {ZARV, "export FOO\n", "N[export] N[FOO]"},
                       {ZARV, "a\\:b\n", "N[a\\] : N[b] EOL"},
                       {ZARV, "\tfoo=bar\n", "SCRIPT[foo=bar]"},
                       {STD, "\tfoo=bar\n", "DEF[foo/0/bar]"},
                   });
}

TEST_F(scan_fixture, TraceNamesTheDialect) {
  struct {
    mf_compat_variant_t v;
    const char *text, *line;
  } cases[] = {
      {SUN, "F :sh= ls\n", "sun rule: :sh=  [\"F :sh=\"]\n  returning TOKENNAME\n"},
      {GNU, "F ?= 1\n", "gnu rule: macro ?=  [\"F ?=\"]\n"},
      {PGNU, "a | b\n", "gnu rule: | (GNU order-only specifier)  [\"|\"]\n"},
      {BSD, ".PATH.c:\n", "bsd rule: .PATH.  [\".PATH.c\"]\n"},
      {MF_COMPAT_VARIANT_SGIPMAKE, "F != ls\n", "bsd rule: macro !=  [\"F !=\"]\n"},
      {ZARV, ".POSIX:\n", "zarv rule: .POSIX  [\".POSIX\"]\n"},
  };
  for (auto& c : cases) {
    mf_scan_trace_tokens = 1;
    testing::internal::CaptureStdout();
    tokens(c.text, c.v);
    mf_scan_trace_tokens = 0;
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(c.line), std::string::npos) << out;
  }
}

// Where each token ends, as errors report it, when the scanner read ahead
// of the match (up to a blank, a newline, the end of an expansion pushed
// back into the input, a continuation) and the input took back what it
// read beyond.
TEST_F(scan_fixture, TokenPositionsAfterReadingAhead) {
  const Case cases[] = {
      {GNU, "all: b c\n\techo x\n",
       "N[all]@1:3 :@1:5 N[b]@1:6 N[c]@1:8 EOL@2:0 SCRIPT[echo x]@2:1"},
      {GNU, "X = a b\nall: $(X) c\\\n  d\n",
       "DEF[X/0/a b]@1:3 N[all]@2:3 :@2:5 N[c\\]@2:8 EOL@3:0 N[d]@3:3"},
      // The expansion's text goes back into the input above the line's
      // rest: the names read from it end where the text ends.
      {GNU, "all: $(W)x y\n", "N[all]@1:3 :@1:5 N[a]@1:6 N[bcx]@1:11 N[y]@1:13 EOL@2:0"},
      {STD, "$(W) $(W)\n", "N[a]@1:1 N[bc]@1:5 N[a]@1:7 N[bc]@1:11"},
      {STD, "a b: c\n\n# note\nd:e\n",
       "N[a]@1:1 N[b]@1:3 :@1:5 N[c]@1:6 EOL@2:0 N[d]@4:1 :@4:2 N[e]@4:3 EOL@5:0"},
      {GNU, "all:;echo $@\n", "N[all]@1:3 :@1:4 EOL@1:5 SCRIPT[echo $@]@1:5"},
  };
  const MacroWInScope w;
  for (const Case& c : cases) {
    captured_messages m;
    EXPECT_EQ(tokens(c.text, c.v, true), c.want) << c.text << m.all();
  }
}

// Tokens read in place from the pushed-back line and tokens read through
// the look-ahead copy (the memo off takes that path) are the same, with
// the same positions: across runs, bytes the in-place step leaves to the
// general path, long tokens and text an expansion pushed back.
TEST_F(scan_fixture, InPlaceMatchesAgreeWithTheLookAheadPath) {
  const std::string long_name(300, 'n');
  struct Text {
    mf_compat_variant_t v;
    std::string text;
  };
  const Text cases[] = {
      {GNU, "all: b c\n\techo x\n"},
      {GNU, "X = a b\nall: $(X) c\\\n  d\n"},
      {GNU, "all: $(W)x y\n"},
      {STD, "$(W) $(W)\n"},
      {STD, "a b: c\n\n# note\nd:e\n"},
      {GNU, "all:;echo $@\n"},
      {GNU, "a:\r\n\tx\r\nb: c | d\n"},
      {GNU, "export X\nvpath %.c src\noverride Y := 1\n.PHONY: all\n"},
      {GNU, "define D\nline $(W)\nendef\nz: $(D)\n"},
      {GNU, "ab\xc3\xa9: c\xff d\n"},
      {SUN, "a := b\nc:sh=echo\nx: y\n"},
      {BSD, ".PATH.c: src\n.include \"f\"\na: b\n"},
      {STD, "no newline at the end"},
      {GNU, "x\\ y: $$(a) lib(m.o n.o)\n"},
      {GNU, long_name + ": " + long_name + "x\n\t" + long_name + "\n"},
      {GNU, "all: $(W)" + long_name + " y\n"},
      // Look-ahead past the in-place match's reach, lines read as a match
      // ends, conditionals between them and the end of the input.
      {GNU, "x" + std::string(40, ' ') + "= 1\nall: x" + std::string(40, ' ') + "y\n"},
      {GNU, "X = 1\nifeq ($(X),1)\na: b\nelse\na: c\nendif\nb:\n"},
      {GNU, "a: b \\\n c \\\n d \\\n e \\\n f \\\n g\n\tx\n\n\nh: i\n"},
      {STD, "a: b\n"},
      {BSD, "::;\xff\n"},
      {STD, "export \n\tendif\nb\n"},
  };
  const MacroWInScope w;
  auto both = [&](const std::string& text, mf_compat_variant_t v) {
    captured_messages m;
    mf_scan_memo_off = true;
    const std::string general = tokens(text, v, true);
    mf_scan_memo_off = false;
    EXPECT_EQ(tokens(text, v, true), general) << "mode " << io_mode << ": " << text << m.all();
  };
  // Under a multibyte locale a byte above 0x7f starts a character only the
  // general path reads.
  const std::string was = std::setlocale(LC_CTYPE, nullptr);
  for (const char* locale : {"C", "C.UTF-8"}) {
    if (!std::setlocale(LC_CTYPE, locale)) continue;
    for (int mode : {MF_IO_MODE_STREAM, MF_IO_MODE_GNU}) {
      io_mode = mode;
      for (const Text& c : cases) both(c.text, c.v);
    }
  }
  std::setlocale(LC_CTYPE, was.c_str());
  io_mode = MF_IO_MODE_STREAM;
}

// The same over seeded mixtures of makefile pieces in every dialect, mode
// and locale: names, colons, definitions, references, continuations,
// directives, conditionals and bytes that do not decode.
TEST_F(scan_fixture, SeededMixturesScanAlikeOnBothPaths) {
  const char* const pieces[] = {"a",        "b.o",      "d00/x",
                                " ",        "  ",       "\t",
                                ":",        "::",       "=",
                                "+=",       ":=",       "?=",
                                "!=",       "sh=",      "$(W)",
                                "$@",       "\\\n",     "\n",
                                "\n\t",     "#c",       ";",
                                "|",        "(",        ")",
                                "lib(m.o)", "%.o",      "x\\ y",
                                "\xc3\xa9", "\xff",     "\xc3",
                                "\r\n",     "include ", "define ",
                                "endef",    "export ",  "vpath ",
                                "else\n",   "endif\n",  "ifeq ($(W),a)\n"};
  const mf_compat_variant_t variants[] = {GNU, STD, SUN, BSD, PGNU, SGI, ZARV};
  const MacroWInScope w;
  uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xffff;
  };
  const std::string was = std::setlocale(LC_CTYPE, nullptr);
  for (int round = 0; round < 2000 && !HasFailure(); ++round) {
    std::string text;
    for (unsigned k = 0, n = 1 + next() % 30; k < n; ++k)
      text += pieces[next() % (sizeof pieces / sizeof *pieces)];
    if (next() % 3) text += "\n";
    const mf_compat_variant_t v = variants[next() % 7];
    io_mode = next() % 2 ? MF_IO_MODE_STREAM : MF_IO_MODE_GNU;
    std::setlocale(LC_CTYPE, next() % 2 ? "C" : "C.UTF-8");
    std::string seen[2];
    for (int path = 0; path < 2; ++path) {
      captured_messages m;
      mf_scan_memo_off = path == 0;
      seen[path] = tokens(text, v, true) + m.all();
      close();
    }
    mf_scan_memo_off = false;
    EXPECT_EQ(seen[1], seen[0]) << "variant " << v << ", mode " << io_mode << ": " << text;
  }
  std::setlocale(LC_CTYPE, was.c_str());
  io_mode = MF_IO_MODE_STREAM;
}
