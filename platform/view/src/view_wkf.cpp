// view_wkf.cpp - what a view keeps of the stream it is attached to: the
// stream's selector in its storage, and the version its config spec's
// identity line carries.
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "view/view.h"
#include "view_int.h"

namespace {

constexpr const char* kStreamFile = "wkf_stream";

// The version of an identity line "identity <kind> <id> <version>" as the
// second line of the spec; -1 without one.
int spec_version(const std::string& spec) {
  size_t nl = spec.find('\n');
  if (nl == std::string::npos || spec.compare(0, nl, "wkf") != 0) return -1;
  size_t end = spec.find('\n', nl + 1);
  std::string line =
      spec.substr(nl + 1, end == std::string::npos ? std::string::npos : end - nl - 1);
  if (line.compare(0, 9, "identity ") != 0) return -1;
  size_t last = line.rfind(' ');
  if (last == std::string::npos || last + 1 >= line.size()) return -1;
  const char* v = line.c_str() + last + 1;
  char* stop = nullptr;
  errno = 0;
  long n = strtol(v, &stop, 10);
  if (stop == v || *stop || errno || n < 0 || n > INT_MAX) return -1;
  return static_cast<int>(n);
}

}  // namespace

extern "C" {

int view_wkf_get_stream(view_handle_t* handle, size_t size, char* selector) {
  if (!handle || handle->stg.empty() || !selector || !size) return 1072;
  selector[0] = '\0';
  std::string text, err;
  int st = view::stg_read_text(handle->stg, kStreamFile, &text, &err);
  if (st) return st;
  while (!text.empty() && text.back() == '\n') text.pop_back();
  if (text.empty()) return 1002;
  if (text.size() >= size) return 1084;
  memcpy(selector, text.c_str(), text.size() + 1);
  return 0;
}

int view_wkf_set_stream(view_handle_t* handle, const char* selector) {
  if (!handle || handle->stg.empty()) return 1072;
  if (selector && strchr(selector, '\n')) return 1072;
  std::string err;
  std::string text = selector && *selector ? std::string(selector) + "\n" : std::string();
  return view::stg_write_text(handle->stg, kStreamFile, text, &err);
}

int view__wkf_getprop(view_handle_t* handle, int prop, int* value) {
  if (!handle || !value) return 1072;
  if (prop == VIEW_PROP_WKF) {
    char sel[1024];
    int st = view_wkf_get_stream(handle, sizeof sel, sel);
    if (st && st != 1002) return st;
    *value = st == 0 ? 1 : 0;
    return 0;
  }
  std::string spec, err;
  int st = view::stg_read_text(handle->stg, "config_spec", &spec, &err);
  if (st && st != 1002) return st;
  *value = st ? -1 : spec_version(spec);
  return 0;
}

}  // extern "C"
