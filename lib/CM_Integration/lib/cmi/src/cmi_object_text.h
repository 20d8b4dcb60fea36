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
// backslash with the character after it, so a run of backslashes that stands
// last or before a syntax character is doubled to keep the document whole
// (the syntax character's own protection then stays unpaired);
// cmi__unprotect_text halves such a run again.
inline std::string cmi__protect_text(const std::string& text) {
  if (!cmi__needs_protection(text)) return text;
  const std::string syntax = CMI_JSON_Base::JSON_SYNTAX_CHARS;
  std::string paired;
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '\\') {
      paired += text[i++];
      continue;
    }
    size_t end = text.find_first_not_of('\\', i);
    if (end == std::string::npos) end = text.size();
    bool doubled = end == text.size() || syntax.find(text[end]) != std::string::npos;
    paired.append((end - i) * (doubled ? 2 : 1), '\\');
    i = end;
  }
  return CMI_JSON_Object::escape_string(paired);
}

// The administrator's text of a stored value: a run of backslashes before a
// syntax character holds the character's protection and, doubled, the run of
// the text; one at the end is the text's run doubled; any other run is the
// text's own. A text stored unchanged has no run of the first two kinds, so
// it reads back as it is.
inline std::string cmi__unprotect_text(const std::string& stored) {
  const std::string syntax = CMI_JSON_Base::JSON_SYNTAX_CHARS;
  std::string out;
  out.reserve(stored.size());
  for (size_t i = 0; i < stored.size();) {
    if (stored[i] != '\\') {
      out += stored[i++];
      continue;
    }
    size_t end = stored.find_first_not_of('\\', i);
    if (end == std::string::npos) end = stored.size();
    size_t run = end - i;
    if (end == stored.size())
      run = (run + 1) / 2;
    else if (syntax.find(stored[end]) != std::string::npos)
      run /= 2;
    out.append(run, '\\');
    i = end;
  }
  return out;
}
