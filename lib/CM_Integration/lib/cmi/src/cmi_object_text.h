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

// Texts an administrator gives (descriptions, context values) are printed
// into documents as they are, so a quote, a closing brace or bracket, or a
// backslash before a syntax character would end the value early or break the
// document. Such a text is stored protected by CMI_JSON_Object::escape_string
// and read back through remove_escape; any other text is stored unchanged,
// so documents without these characters keep their bytes.
inline bool cmi__needs_protection(const std::string& text) {
  const std::string syntax = CMI_JSON_Base::JSON_SYNTAX_CHARS;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '"' || c == '}' || c == ']') return true;
    if (c == '\\' && (i + 1 == text.size() || syntax.find(text[i + 1]) != std::string::npos))
      return true;
  }
  return false;
}

// The stored form of an administrator's text. The parser pairs every
// backslash with the character after it, so a backslash of the text that
// stands last or before a syntax character is doubled to keep the document
// whole; that one case reads back with the extra backslash.
inline std::string cmi__protect_text(const std::string& text) {
  if (!cmi__needs_protection(text)) return text;
  const std::string syntax = CMI_JSON_Base::JSON_SYNTAX_CHARS;
  std::string paired;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && (i + 1 == text.size() || syntax.find(text[i + 1]) != std::string::npos))
      paired += '\\';
    paired += text[i];
  }
  return CMI_JSON_Object::escape_string(paired);
}

// The administrator's text of a stored value.
inline std::string cmi__unprotect_text(const std::string& stored) {
  return CMI_JSON_Object::remove_escape(stored);
}
