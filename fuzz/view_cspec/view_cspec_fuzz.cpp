// Config specs as users write them: the reader never crashes or loops,
// answers 0 or 1072 with a "line: reason" text, and every rule it keeps
// selects from a path without reading past it. Includes name themselves, so
// cycles and depth are exercised too.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "view/cspec.h"

namespace {

class NoVersions : public view::CsVersions {
 public:
  int64_t checked_out(const view::CsElement&) override { return 0; }
  int64_t on_branch(const view::CsElement&, const std::vector<std::string>&, bool, int64_t,
                    int64_t) override {
    return 0;
  }
  int64_t labelled(const view::CsElement&, const std::string&, int64_t) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto include = [&text](const std::string& pname, std::string* out, std::string* err) {
    if (pname == "self") {
      *out = text;
      return 0;
    }
    *err = "not found";
    return 1002;
  };
  view::ConfigSpec cs;
  std::string err;
  int st = view::cspec_compile(text, include, &cs, &err);
  if (st != 0 && st != 1072) abort();
  if (st == 1072 && err.empty()) abort();
  if (st == 0) {
    NoVersions none;
    view::CsElement e;
    e.vob_tag = "v";
    e.path = "a/b/c.c";
    view::CsSelection sel;
    int s = view::cspec_select(cs, e, none, &sel, &err);
    if (s != 1001 && s != 1002) abort();
  }
  return 0;
}
