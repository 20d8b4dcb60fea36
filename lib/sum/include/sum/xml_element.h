// xml_element.h - the small element tree of the method model.
//
// The dialect knows elements, character text and nesting only: no
// attributes, entities, comments, processing instructions, declarations,
// CDATA or empty-element tags.  Nothing is escaped.  A document written by
// XML_Element::string reads back through XML_Element::parse into an equal
// tree, provided no text begins or ends with whitespace; the writer refuses
// (1072) what could not read back: a null element, a name holding ">" or
// starting with "/", a text holding "<".  Nesting is bounded at
// XML_MAX_DEPTH levels in both directions.
#pragma once

#include "sum/sum_list.h"
#include "sum/sum_string.h"

enum { XML_MAX_DEPTH = 512 };

class XML_Element;
SUM_DECLARE_LIST(XML_ElementList, XML_Element);

class XML_Element {
 public:
  XML_Element() = default;
  explicit XML_Element(const SUM_String& name) : name(name) {}
  XML_Element(const SUM_String& name, const SUM_String& text) : name(name), text(text) {}
  XML_Element(const XML_Element& e) = default;
  XML_Element(XML_Element&& e) noexcept = default;
  XML_Element& operator=(const XML_Element& e);
  XML_Element& operator=(XML_Element&& e) noexcept;
  virtual ~XML_Element() = default;

  XML_ElementList& sub_elements() { return m_subs; }
  const XML_ElementList& sub_elements() const { return m_subs; }
  int is_leaf() const { return text.IsEmpty() ? 0 : 1; }
  int is_null() const { return name.IsEmpty(); }
  int operator==(const XML_Element& e) const;
  int operator!=(const XML_Element& e) const { return operator==(e) ? 0 : 1; }

  // Writes the tree into out (emptied first): indented when indent is
  // non-zero, else on one line.  0, or 1072 with out partly written.
  int string(SUM_String& out, int indent) const;
  // Reads one document into target.  0, or 1072 (target then holds what
  // was read before the failure).
  static int parse(const SUM_String& in, XML_Element& target);

  SUM_String name;  // empty: a null element
  SUM_String text;  // empty when the element has none

 protected:
  int string_recurse(SUM_String& out, int depth) const;
  static int parse_recurse(class XML_TokenList& tokens, XML_Element& element, int& pos);

 private:
  XML_ElementList m_subs;  // children in document order
};

// One token: kind 0 start tag, 1 end tag, 2 character text, 3 none (a fresh
// slot).  For tags the text is the name, for character text the trimmed text.
class XML_Token {
 public:
  enum { START = 0, END = 1, TEXT = 2, NONE = 3 };
  XML_Token() = default;
  XML_Token(int kind, const SUM_String& text) : kind(kind), text(text) {}

  // Splits in into tokens.  0, or 1072 for an unclosed "<" or text with no
  // "<" after it.
  static int tokenize(const SUM_String& in, class XML_TokenList& tokens);

  int kind = NONE;
  SUM_String text;
};

SUM_DECLARE_LIST(XML_TokenList, XML_Token);
