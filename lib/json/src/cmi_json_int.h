// cmi_json_int.h -- what the modules of libcmijson share and export to no one.
//
// Keeps the cached trace level of the "CMI_JSON" subsystem (so that a trace
// call that is off costs one compare), the test for secret keys, and the
// masking of document texts shown in trace lines.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#define CMIJSON_HIDDEN __attribute__((visibility("hidden")))

// The verbosity when "CMI_JSON" is traced, else 0.
extern CMIJSON_HIDDEN std::atomic<int> cmijson__trace_effective;

inline bool cmijson__tracing(int level) {
  return cmijson__trace_effective.load(std::memory_order_relaxed) >= level;
}

// Trace lines carry at most this many bytes of text (the buffer of writeTrace).
constexpr size_t CMIJSON_TRACE_BUF = 2048;

// A key whose value never reaches a trace line: it contains "password" in
// any case.
CMIJSON_HIDDEN bool cmijson__secret_key(const char* key, size_t len);
inline bool cmijson__secret_key(const std::string& key) {
  return cmijson__secret_key(key.data(), key.size());
}

// What trace lines show of a secret value.
constexpr const char* CMIJSON_MASK = "****";

namespace cmijson_detail {

// A part of a document text that holds a secret value; e is null for "up to
// the end of the text".
struct Range {
  const char* b;
  const char* e;
};

// Renders a node text for trace lines with its secret parts masked.
struct CMIJSON_HIDDEN Masker {
  bool all = false;                  // the whole text is secret
  const char* end = nullptr;         // end of the text (its NUL)
  std::vector<Range> ranges;         // secret parts, sorted and merged by prepare
  size_t limit = CMIJSON_TRACE_BUF;  // render stops near this many bytes

  // Sorts and merges the ranges; the text ends at stop, or at its NUL when
  // stop is null.
  void prepare(const char* text, const char* stop);
  // The text from `from` to its end (cut near `limit` bytes).
  std::string render(const char* from) const;
  // The character at p, or '*' inside a secret part.
  char at(const char* p) const;
  bool secret_at(const char* p) const;
};

}  // namespace cmijson_detail

// A document text for a trace line, secret values masked (a text that is not
// an object or array is masked whole when it mentions a password).
CMIJSON_HIDDEN std::string cmijson__mask_document(const char* text);
// The same, cut near limit bytes.
CMIJSON_HIDDEN std::string cmijson__mask_document(const char* text, size_t limit);
