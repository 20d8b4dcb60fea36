// mf_dialect_scan.cpp - the scanners of the Sun, GNU, BSD, SGI and zarv
// makefile dialects: their rule lists over the shared blocks of
// mf_std_scan.cpp, each compiled once into its own scanner.

#include <cstring>
#include <vector>

#include "mf_scan_rules.h"
#include "mmake/mf.h"
#include "mmake/mf_parser.h"

namespace {

// The shared keyword block with `extra` placed directly after `after`.
void append_keywords_with(std::vector<MfScanRule>& r, const char* after, const char* extra) {
  std::vector<MfScanRule> block;
  mf_scan_append_common_keywords(block);
  for (auto& k : block) {
    r.push_back(k);
    if (k.trace && std::strcmp(k.trace, after) == 0) r.push_back(mf_scan_keyword_rule(extra));
  }
}

const MfScanRule kBom = {"BOM found", R"(^\xEF\xBB\xBF[^BMO]*)", MF_SCAN_BOM, 0, 0};
const MfScanRule kEscName = {"FILE_NAME with esc char", R"({NAMECH}+\\({SPECIAL}|%){NAMECH}+)",
                             MF_SCAN_ESC_NAME, 0, 0};
const MfScanRule kComment = {"comment", R"([ \t]*#)", MF_SCAN_COMMENT, 0, 0};
const MfScanRule kTabDef = {"TAB", R"(\t[ \t]*)", MF_SCAN_TAB_DEF, 0, 0};
const MfScanRule kTab = {"TAB", R"(\t[ \t]*)", MF_SCAN_TAB, 0, 0};
const MfScanRule kSinclude = {"sinclude", R"(sinclude{BL}+)", MF_SCAN_INCLUDE, 0, 0};
const MfScanRule kDefine = {"define", R"([ \t]*define{BL}+)", MF_SCAN_DEFINE, 0, 0};
const MfScanRule kUnrecognized = {nullptr, R"(.)", MF_SCAN_UNRECOGNIZED, 0, 0};

MfScanRule include_rule(int syntax) {
  return {"include", R"(include{BL}+)", MF_SCAN_INCLUDE, 1, syntax};
}

std::vector<MfScanRule> sun_rules() {
  std::vector<MfScanRule> r = {
      kBom,
      kEscName,
      kComment,
      kTabDef,
      kSinclude,
      include_rule(3),
      {"macro +=", R"({NAMECH}+{BL}({BL}|\\\n)*\+=({BL}|\\\n)*)", MF_SCAN_MACRO_DEF, 4, 0},
      {"macro =", R"({NAMECH}+({BL}|\\\n)*=)", MF_SCAN_MACRO_DEF, 0, 0},
      {":sh=", R"({NAMECH}+[ \t]*:[ \t]*sh[ \t]*=)", MF_SCAN_MACRO_DEF, 3, 0},
  };
  append_keywords_with(r, ".NOTPARALLEL", ".NO_PARALLEL");
  mf_scan_append_name_block(r);
  return r;
}

std::vector<MfScanRule> gnu_rules() {
  std::vector<MfScanRule> r = {
      kBom,
      kEscName,
      kComment,
      kTabDef,
      {"WS include", R"([ \t]*include{BL}+)", MF_SCAN_INCLUDE, 1, 4},
      {"WS -include", R"([ \t]*-include{BL}+)", MF_SCAN_INCLUDE, 0, 4},
      {"WS sinclude", R"([ \t]*sinclude{BL}+)", MF_SCAN_INCLUDE, 0, 4},
      {"macro ?=", R"({NAMECH}+({BL}|\\\n)*\?=)", MF_SCAN_SCOPED_DEF, 5, 0},
      {"macro +=", R"({NAMECH}+({BL}|\\\n)*\+=({BL}|\\\n)*)", MF_SCAN_SCOPED_DEF, 4, 0},
      {"macro =", R"({NAMECH}+({BL}|\\\n)*=)", MF_SCAN_SCOPED_DEF, 0, 0},
      kDefine,
      {"macro :=", R"({NAMECH}+[ \t]*:=)", MF_SCAN_SIMPLE_DEF, 0, 0},
      {"vpath", R"([ \t]*vpath/\n)", MF_SCAN_VPATH, 0, 0},
      {"vpath()", R"([ \t]*vpath[ \t]+/[^:])", MF_SCAN_VPATH, 0, 0},
      {"export", R"([ \t]*export[ \t]*/\n)", MF_SCAN_DIRECTIVE, EXPORT_SPEC, 0},
      {"export()", R"([ \t]*export[ \t]+/[^\n:])", MF_SCAN_DIRECTIVE, EXPORT_SPEC, 0},
      {"unexport", R"([ \t]*unexport[ \t]*/\n)", MF_SCAN_DIRECTIVE, UNEXPORT_SPEC, 0},
      {"unexport()", R"([ \t]*unexport[ \t]+/[^\n:])", MF_SCAN_DIRECTIVE, UNEXPORT_SPEC, 0},
      mf_scan_keyword_rule(".EXPORT_ALL_VARIABLES"),
      {"override", R"([ ]*override[ \t]+/[^:])", MF_SCAN_OVERRIDE, 0, 0},
      mf_scan_keyword_rule(".PHONY"),
      {"special_char=", R"(({SPECIAL}|%)+({BL}|\\\n)*=)", MF_SCAN_MACRO_DEF, 0, 0},
  };
  mf_scan_append_common_keywords(r);
  mf_scan_append_name_block(r, {14, 19, 22});
  r.push_back({"| (GNU order-only specifier)", R"(\|)", MF_SCAN_ORDER_ONLY, 0, 0});
  r.push_back(kUnrecognized);
  return r;
}

// BSD and SGI differ only in their include lines.
std::vector<MfScanRule> bsd_rules(bool sgi) {
  std::vector<MfScanRule> r = {
      kBom,
      kComment,
      kTab,
      kSinclude,
      include_rule(sgi ? 2 : 0),
      sgi ? MfScanRule{"#include", R"(#include{BL}+)", MF_SCAN_INCLUDE, 1, 1}
          : MfScanRule{".include", R"(\.include{BL}+)", MF_SCAN_INCLUDE, 1, 1},
      {"macro ?=", R"({NAMECH}+({BL}|\\\n)*\?=)", MF_SCAN_MACRO_DEF, 5, 0},
      {"macro +=", R"({NAMECH}+({BL}|\\\n)*\+=({BL}|\\\n)*)", MF_SCAN_MACRO_DEF, 4, 0},
      {"macro =", R"({NAMECH}+({BL}|\\\n)*=)", MF_SCAN_MACRO_DEF, 0, 0},
      kDefine,
      {"macro :=", R"({NAMECH}+[ \t]*:=)", MF_SCAN_MACRO_DEF, 1, 0},
      {"macro !=", R"({NAMECH}+[ \t]*!=)", MF_SCAN_MACRO_DEF, 3, 0},
      {".PATH.", R"(\.PATH\.{NAMECH}+)", MF_SCAN_SUFF_PATH, 0, 0},
      {".PATH", R"(".PATH")", MF_SCAN_ALL_PATH, 0, 0},
      mf_scan_keyword_rule(".NULL"),
      mf_scan_keyword_rule(".MAKE"),
  };
  mf_scan_append_common_keywords(r);
  mf_scan_append_name_block(r, {14, 19});
  return r;
}

std::vector<MfScanRule> zarv_rules() {
  std::vector<MfScanRule> r = {
      kBom,      kComment,        kTab,
      kSinclude, include_rule(0), {"macro =", R"({NAMECH}+({BL}|\\\n)*=)", MF_SCAN_MACRO_DEF, 0, 0},
  };
  append_keywords_with(r, ".SILENT", ".POSIX");
  mf_scan_append_name_block(r, {10, 11, 14, 19});
  return r;
}

// The scanners made so far, one bit each: a reset or a release of one
// never made would only make it (its rules' texts) to no purpose.
unsigned g_made = 0;
bool made(int k) {
  g_made |= 1u << k;
  return true;
}

MfScanner& sun_scanner() {
  static MfScanner s("sun", sun_rules());
  static const bool noted = made(0);
  (void)noted;
  return s;
}
MfScanner& gnu_scanner() {
  static MfScanner s("gnu", gnu_rules(), true);
  static const bool noted = made(1);
  (void)noted;
  return s;
}
MfScanner& bsd_scanner() {
  static MfScanner s("bsd", bsd_rules(false));
  static const bool noted = made(2);
  (void)noted;
  return s;
}
MfScanner& sgi_scanner() {
  static MfScanner s("bsd", bsd_rules(true));
  static const bool noted = made(3);
  (void)noted;
  return s;
}
MfScanner& zarv_scanner() {
  static MfScanner s("zarv", zarv_rules());
  static const bool noted = made(4);
  (void)noted;
  return s;
}

// By the bit of g_made.
MfScanner& dialect_scanner(int k) {
  switch (k) {
    case 0:
      return sun_scanner();
    case 1:
      return gnu_scanner();
    case 2:
      return bsd_scanner();
    case 3:
      return sgi_scanner();
    default:
      return zarv_scanner();
  }
}

}  // namespace

int mf_sunmake_yylex(void) {
  return sun_scanner().next();
}
int mf_gmake_yylex(void) {
  // Asked for every token of a makefile: the scanner once found is kept.
  static MfScanner* const s = &gnu_scanner();
  return s->next();
}
int mf_bsdmake_yylex(void) {
  return bsd_scanner().next();
}
int mf_smake_yylex(void) {
  return sgi_scanner().next();
}
int mf_zarvmake_yylex(void) {
  return zarv_scanner().next();
}

void mf_release_scanners(void) {
  mf_std_yy_release();
  for (int k = 0; k < 5; ++k)
    if (g_made & 1u << k) dialect_scanner(k).release();
}

void mf_scan_yy_reset_all(void) {
  mf_std_yy_reset();
  for (int k = 0; k < 5; ++k)
    if (g_made & 1u << k) dialect_scanner(k).reset();
}
