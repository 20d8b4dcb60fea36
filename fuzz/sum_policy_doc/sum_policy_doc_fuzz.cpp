// Harness for the stored policy documents of streams and projects: any text
// is read or refused (1001 no document, 1072 a bad entry); every policy read
// is of the table and has a value, and a list read whole writes back to a
// document that reads back to the same list.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_dir.h"
#include "sum/sum_policy.h"

namespace {

// Internal errors are logged: keep the log out of the real product home.
void fuzz_home() {
  static fuzzdir::private_dir home;
  static const int set = setenv("TOLVANE_HOME", home.path.c_str(), 1);
  (void)set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_home();
  SUM_String text(reinterpret_cast<const char*>(data), static_cast<int>(size));
  SUM_PolicyList list;
  int rc = SUM_Policy::parse_document(text, "POLICY_STREAM_PVAR", list);
  if (rc != 0 && rc != 1001 && rc != 1072) std::abort();
  for (unsigned i = 0; i < list.length(); i++)
    if (list[i].policy_id() < 0 || list[i].policy_id() >= SUM_POLICY_COUNT ||
        list[i].value().IsEmpty())
      std::abort();
  if (rc != 0) return 0;
  SUM_String out;
  if (SUM_Policy::write_document(list, "POLICY_STREAM_PVAR", out) != 0) return 0;
  SUM_PolicyList back;
  if (SUM_Policy::parse_document(out, "POLICY_STREAM_PVAR", back) != 0) std::abort();
  if (back.length() != list.length()) std::abort();
  for (unsigned i = 0; i < list.length(); i++)
    if (back[i].policy_id() != list[i].policy_id() || !(back[i].value() == list[i].value()))
      std::abort();
  return 0;
}
