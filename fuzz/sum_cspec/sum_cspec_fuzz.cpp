// Harness for what streams and views read back about config specs: the
// identity's text form (a parsed identity prints to a text that parses to
// the same identity), the "SUM_CSPEC_ID" attribute, and a view's spec
// split into custom areas and put back into a generated one (the custom
// lines come back unchanged).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_dir.h"
#include "ks/imsg.h"
#include "sum/sum_stream.h"

namespace {

void quiet_home() {
  static fuzzdir::private_dir home;
  static const int set = setenv("TOLVANE_HOME", home.path.c_str(), 1);
  (void)set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quiet_home();
  std::string text(reinterpret_cast<const char*>(data), size);
  text = text.c_str();  // the readers take C texts

  SUM_ConfigSpecId id;
  if (SUM_ConfigSpecId::from_string(text.c_str(), id) == 0) {
    SUM_ConfigSpecId again;
    if (SUM_ConfigSpecId::from_string(id.string(), again) != 0) std::abort();
    if (again.compare(id) != SUM_ConfigSpecId::SAME) std::abort();
  }
  int ver = -5;
  int msg = SUM_Stream::parse_cspec_pvar(text.c_str(), ver);
  if (msg != -1 && msg != 15 && msg != 16) std::abort();
  if (msg == -1 && ver < 0) std::abort();

  SUM_String elem, load, merged, elem2, load2;
  SUM_Stream::config_spec_user_text(text.c_str(), elem, load);
  SUM_String base =
      SUM_Stream::cspec_text("s", "d", SUM_ConfigSpecId("WKF.Stream", "x", 1), "", "main");
  SUM_Stream::augment_config_spec(base, elem, load, merged);
  SUM_Stream::config_spec_user_text(merged, elem2, load2);
  // Element text without an end marker line comes back whole; the load
  // text runs to the end of the spec.
  if (std::strstr(elem, "#WKFCustomElemEnd - ") == nullptr && elem.Compare(elem2) != 0)
    std::abort();
  return 0;
}
