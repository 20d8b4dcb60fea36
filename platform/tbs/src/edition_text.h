// edition_text.h - the edition file's text (private to libtbs and its
// fuzz harness).
#pragma once

#include <cstddef>
#include <string>

namespace tbs {

// The file's first word: leading white space skipped, then up to 63 bytes
// up to the next white space, cut at a NUL byte.  "" when there is none.
std::string edition_word(const char* text, size_t n);

}  // namespace tbs
