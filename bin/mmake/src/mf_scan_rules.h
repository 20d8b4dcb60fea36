// mf_scan_rules.h - what the dialect scanners share: rule rows (trace
// name, pattern, action family and its arguments), the shared keyword and
// name blocks, and the matching loop.
#ifndef MMAKE_MF_SCAN_RULES_H
#define MMAKE_MF_SCAN_RULES_H

#include <string>
#include <vector>

#include "mf_dfa.h"

enum {
    MF_SCAN_BOM = 1,
    MF_SCAN_ESC_NAME,
    MF_SCAN_COMMENT,
    MF_SCAN_TAB_DEF,   // script tab with the definition test
    MF_SCAN_TAB,       // script tab without it
    MF_SCAN_INCLUDE,   // a: required, b: syntax
    MF_SCAN_MACRO_DEF, // a: kind
    MF_SCAN_DEFINE,
    MF_SCAN_DIRECTIVE, // a: token
    MF_SCAN_SPECIAL,   // a: token
    MF_SCAN_ATTR,      // a: token
    MF_SCAN_MACRO_REF,
    MF_SCAN_NAME,
    MF_SCAN_MACRO_NAME,
    MF_SCAN_DD_NAME,
    MF_SCAN_ARCHIVE,
    MF_SCAN_TGT_SCOPED,
    MF_SCAN_DOUBLE_COLON,
    MF_SCAN_SINGLE_COLON,
    MF_SCAN_SEMICOLON,
    MF_SCAN_CONTINUATION,
    MF_SCAN_BLANK_LINE,
    MF_SCAN_EOL,
    MF_SCAN_WHITE,
    MF_SCAN_UNRECOGNIZED
};

struct MfScanRule {
    const char *trace;   // null: no trace line
    std::string pattern;
    int family;
    int a, b;
};

// The keyword rule of a special target (its token and family).
MfScanRule mf_scan_keyword_rule(const char *keyword);
void mf_scan_append_common_keywords(std::vector<MfScanRule> &rules);
void mf_scan_append_name_block(std::vector<MfScanRule> &rules);

inline unsigned mf_scan_char_class_of(char32_t c) { return c > 255 ? 1u : static_cast<unsigned>(c); }

class MfScanner {
public:
    MfScanner(const char *label, std::vector<MfScanRule> rules);
    int next();
    // A new input starts at the beginning of a line.
    void reset() { bol_ = true; }

private:
    bool ensure_built();
    int act(const MfScanRule &r, const std::string &text, long length);
    int ret(int token);

    const char *label_;
    std::vector<MfScanRule> rules_;
    MfDfa dfa_;
    bool built_ = false;
    bool bol_ = true;
};

void mf_std_yy_reset(void);

#endif  // MMAKE_MF_SCAN_RULES_H
