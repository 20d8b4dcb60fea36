// strutl_idx.cpp - index-reporting searches.

#include "ks/strutl_idx.h"

#include <cstring>

extern "C" {

int strutl_right_char(const char* text, size_t len, char c, int* index) {
  if (!text) return 0;
  for (size_t i = len; i > 0; --i) {
    if (text[i - 1] == c) {
      if (index) *index = static_cast<int>(i - 1);
      return 1;
    }
  }
  return 0;
}

int strutl_find_str_at(const char* text, int start, const char* needle, int* index) {
  if (!text || !needle || start < 0) return 0;
  // Never step past the terminator: start may name the NUL itself, not beyond.
  size_t len = std::strlen(text);
  if (static_cast<size_t>(start) > len) return 0;
  const char* hit = std::strstr(text + start, needle);
  if (!hit) return 0;
  if (index) *index = static_cast<int>(hit - text);
  return 1;
}

}  // extern "C"
