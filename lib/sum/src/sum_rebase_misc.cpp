// sum_rebase_misc.cpp - packing and reading the "WKF_REBASE_MISC" record
// (layout in sum/sum_rebase_misc.h).
#include "sum/sum_rebase_misc.h"

#include <stdlib.h>

#include "sum/sum_rebase_scan.h"
#include "sum/xml_element.h"
#include "sum_int_error.h"

namespace {

enum { MSG_MISC_CORRUPTED = 73 };
constexpr const char kRoot[] = "WKF_REBASE_MISC";
constexpr long kVersion = 1;

// A whole decimal number, or -1.
long number(const SUM_String& s) {
  const char* p = s;
  if (!p || *p < '0' || *p > '9') return -1;
  char* end = nullptr;
  long n = strtol(p, &end, 10);
  return *end == '\0' && n >= 0 && n < 1000000 ? n : -1;
}

int damaged_record(SUM_String& selector, int* damaged) {
  imsg_print(IMSG_ERROR, _sum_rebase_sum_msg_table_adr(), MSG_MISC_CORRUPTED);
  selector = "";
  if (damaged) *damaged = 1;
  return 0;
}

}  // namespace

int sum_rebase_misc_pack(const SUM_String& selector, SUM_String& out) {
  out = "";
  if (selector.IsEmpty()) return 0;
  XML_Element root{SUM_String(kRoot)};
  root.sub_elements().append(XML_Element(SUM_String("0"), SUM_String("1")));
  root.sub_elements().append(XML_Element(SUM_String("1"), selector));
  return root.string(out, 0);
}

int sum_rebase_misc_unpack(const SUM_String& text, SUM_String& selector, int* damaged) {
  selector = "";
  if (damaged) *damaged = 0;
  if (text.IsEmpty()) return 0;
  XML_Element root;
  if (XML_Element::parse(text, root) != 0) return SUM_FAILED;
  const XML_ElementList& subs = root.sub_elements();
  if (subs.length() == 0 || number(subs[0].name) != 0) return damaged_record(selector, damaged);
  const long version = number(subs[0].text);
  if (version < 0) return damaged_record(selector, damaged);
  // Only the first entry after the version is known; later versions may
  // add more, which are left alone.
  for (long i = 1; i <= version && i <= kVersion; i++) {
    if (static_cast<unsigned long>(i) >= subs.length()) break;
    if (number(subs[static_cast<unsigned>(i)].name) != i) return damaged_record(selector, damaged);
    selector = subs[static_cast<unsigned>(i)].text;
  }
  return 0;
}
