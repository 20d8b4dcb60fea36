// Harness for the JSON reader: any text either parses or is refused with a
// status; what parsed prints to a text that parses again and prints the same
// (parse, print, parse is the identity on every accepted text). A tree read
// as it was parsed and the same tree once every container was asked for its
// pairs and elements print alike. A text read through the front (kept
// without its blanks) and the same text kept as given read alike.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "cmijson/cmi_json.h"

namespace {

CMI_JSON_Ptr parse(const std::string& text) {
  CMI_JSON_Util front(text);
  CMI_JSON_Ptr node = front.getParser();
  if (!node || !node->parse()) return nullptr;
  return node;
}

// Parses text; returns false when it is refused. *printed gets the print.
bool parse_print(const std::string& text, std::string* printed) {
  CMI_JSON_Ptr node = parse(text);
  if (!node) return false;
  *printed = node->get_JSON_string();
  return true;
}

// Iterates over every container below node (the nesting is bounded by the
// parser's depth limit).
void read_all(const CMI_JSON_Ptr& node) {
  if (!node) return;
  if (node->get_type() == JSON_OBJECT) {
    for (const auto& kv : *std::static_pointer_cast<CMI_JSON_Object>(node)) read_all(kv.second);
  } else if (node->get_type() == JSON_ARRAY) {
    for (const auto& e : *std::static_pointer_cast<CMI_JSON_Array>(node)) read_all(e);
  }
}

[[noreturn]] void broken(const char* what, const std::string& text, const std::string& a,
                         const std::string& b) {
  std::fprintf(stderr, "%s:\n  input   %s\n  first   %s\n  second  %s\n", what, text.c_str(),
               a.c_str(), b.c_str());
  std::abort();
}

// Status, print and stop of the text read through the front, or kept as
// given: an object given a blank first, an array the text after its bracket.
std::string reading(const std::string& text, bool as_given) {
  CMI_JSON_Ptr node;
  if (!as_given) {
    CMI_JSON_Util front(text);
    node = front.getParser();
  } else if (text[0] == '{') {
    node = std::make_shared<CMI_JSON_Object>(" " + text);
  } else {
    node = std::make_shared<CMI_JSON_Array>(text.substr(1));
  }
  const char* stop = node->parse();
  return std::to_string(stop ? 0 : node->get_last_error()) + " " + node->get_JSON_string() + " " +
         (stop ? std::string(stop) : std::string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!text.empty() && (text[0] == '{' || text[0] == '[')) {
    // Long enough to be compacted; the NUL ends the text for every parse.
    const std::string padded = text + std::string(1, '\0') + std::string(8 << 10, 'x');
    const std::string kept = reading(padded, false), given = reading(padded, true);
    if (kept != given) broken("kept and given texts read otherwise", text, kept, given);
  }
  std::string once, twice;
  if (!parse_print(text, &once)) return 0;
  if (!parse_print(once, &twice) || twice != once) {
    broken("print-parse identity broken", text, once, twice);
  }
  CMI_JSON_Ptr read = parse(text);
  if (!read) broken("a second parse failed", text, once, "");
  read_all(read);
  if (read->get_JSON_string() != once) {
    broken("iterated tree prints otherwise", text, once, read->get_JSON_string());
  }
  CMI_JSON_Ptr as_parsed = parse(text);
  if (as_parsed->toString() != read->toString() ||
      as_parsed->get_masked_JSON_string() != read->get_masked_JSON_string()) {
    broken("iterated tree reads otherwise", text, as_parsed->toString(), read->toString());
  }
  return 0;
}
