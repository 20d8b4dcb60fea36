// cmi_object_text.h -- the JSON object a text holds (private to libcmi).
//
// The JSON library's object reader is lenient: a text that never opens a
// brace reads as an object without pairs. Documents that must be objects
// (contexts, custom options, provider responses) are therefore checked to
// open with '{' after any leading white space before they are parsed.
#pragma once

#include <memory>
#include <string>

#include "cmijson/cmi_json.h"

// The parsed object, or null when the text is not an object or does not
// parse.
inline std::shared_ptr<CMI_JSON_Object> cmi__object_from_text(const std::string& text) {
  size_t at = text.find_first_not_of(" \t\r\n");
  if (at == std::string::npos || text[at] != '{') return nullptr;
  auto obj = std::make_shared<CMI_JSON_Object>(at == 0 ? text : text.substr(at));
  if (!obj->parse()) return nullptr;
  return obj;
}
