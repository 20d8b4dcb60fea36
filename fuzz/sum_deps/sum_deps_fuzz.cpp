// Harness for the reader of composite baselines' dependency documents: any
// "bl_info" text is read into records or refused (1072 for a malformed
// tree or dependency list), never more records than "dep" elements; the
// records compare by their member selectors.  Nothing is resolved: that
// needs repositories.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_dir.h"
#include "sum/sum_baseline_dependency.h"
#include "sum/xml_element.h"

namespace {

void fuzz_home() {
  static fuzzdir::private_dir home;
  static const int set = setenv("TOLVANE_HOME", home.path.c_str(), 1);
  (void)set;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz_home();
  SUM_String text(reinterpret_cast<const char*>(data), static_cast<int>(size));
  SUM_BaselineDependencyList plain;
  const int taken = SUM_BaselineDependency::read_plain_deps(SUM_Baseline(), text, plain);
  XML_Element doc;
  if (XML_Element::parse(text, doc) != 0) {
    if (taken) std::abort();  // the plain reader took a text the parser refuses
    return 0;
  }
  const XML_Element* container = &doc;
  for (unsigned i = 0; i < doc.sub_elements().length(); i++)
    if (doc.sub_elements()[i].name == "deps_v1") {
      container = &doc.sub_elements()[i];
      break;
    }
  SUM_BaselineDependencyList records;
  int rc = SUM_BaselineDependency::xml_to_deps(SUM_Baseline(), *container, records);
  if (rc != 0 && rc != 1072) std::abort();
  if (records.length() > container->sub_elements().length()) std::abort();
  for (unsigned i = 0; i < records.length(); i++) {
    SUM_String dep, comp;
    records[i].dependency_selector(dep);
    records[i].component_selector(comp);
    if (comp.IsEmpty()) std::abort();  // a record always names its component
    if (records[i].is_null() != (dep.IsEmpty() ? 1 : 0)) std::abort();
    if (records.find(records[i]) > static_cast<int>(i)) std::abort();
    SUM_Baseline owner;
    if (records[i].is_null() && records[i].baseline(owner) != 1072) std::abort();
  }
  SUM_BaselineDependencyList copy = records;
  if (!(copy == records)) std::abort();
  // What the plain reader takes, it reads as the parser does.
  if (taken) {
    if (rc != 0 || plain.length() != records.length()) std::abort();
    for (unsigned i = 0; i < records.length(); i++) {
      SUM_String a, b, c, d;
      records[i].dependency_selector(a);
      plain[i].dependency_selector(b);
      records[i].component_selector(c);
      plain[i].component_selector(d);
      if (!(a == b) || !(c == d)) std::abort();
    }
  }
  return 0;
}
