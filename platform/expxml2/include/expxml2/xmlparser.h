// xmlparser.h - an XML parser over expat that passes markup through as the
// file spells it.
//
// Start tags, end tags, comments and declarations reach the parser as raw
// text through expat's default handler (internal entities unexpanded) and
// are cut up here, so names and attribute values keep their spelling.  A
// start tag is taken as expat read it where that keeps its spelling, and
// end tags come through expat's end handler.
// Character data is gathered between markup and delivered in one piece.
// Subclasses receive the events through the virtual handlers; every
// handler gets the user data as its first argument.
//
// External entities are never fetched and parameter entities are not
// parsed; expat's amplification limits stay on.
#ifndef EXPXML2_XMLPARSER_H
#define EXPXML2_XMLPARSER_H

#include <expat.h>

#include <cstddef>
#include <exception>
#include <string>
#include <vector>

class XMLParser {
 public:
  // Both arguments are accepted for compatibility and otherwise unused.
  XMLParser(int namespaces, int keep_text);
  virtual ~XMLParser();
  XMLParser(const XMLParser&) = delete;
  XMLParser& operator=(const XMLParser&) = delete;

  void set_user_data(void* data) { user_data_ = data; }
  void* user_data() const { return user_data_; }
  void start_root();
  void end_root();
  // 0 on an error (see get_error_code).
  int parse(const char* data, int length, int is_final);
  int get_error_code() const;
  int get_current_line_number() const;
  int get_current_column_number() const;
  XML_Parser handle() const { return parser_; }
  // 0 when the first line break seen was CR LF, 1 when LF; -1 when none.
  int line_ending() const { return line_ending_; }

  // Virtual events.  `pairs` is a null-terminated array, name and value
  // alternating, values as written between their quotes.
  virtual void handle_start_element(void*, const char* name, const char** pairs) {
    (void)name, (void)pairs;
  }
  virtual void handle_end_element(void*, const char* name) { (void)name; }
  virtual void handle_character_data(void*, const char* text, int length) {
    (void)text, (void)length;
  }
  virtual void handle_cdata_section(void*, const char* text, int length) {
    (void)text, (void)length;
  }
  virtual void handle_doctype(void*, const char* text, int length) { (void)text, (void)length; }
  virtual void handle_comment(void*, const char* text, int length) { (void)text, (void)length; }
  virtual void handle_xmldecl(void*, const char** pairs) { (void)pairs; }
  virtual void handle_processing_instruction(void*, const char* target, const char* data) {
    (void)target, (void)data;
  }
  virtual void handle_notification(void*, int) {}
  virtual void handle_start_root(void*) {}
  virtual void handle_end_root(void*) {}

  // The default-text machine, for expat's default handler.
  static void XMLCALL handle_default_s(void* parser, const XML_Char* text, int length);
  static void XMLCALL handle_expat_start_s(void* parser, const XML_Char* name,
                                           const XML_Char** atts);
  static void XMLCALL handle_expat_end_s(void* parser, const XML_Char* name);
  static void XMLCALL handle_processing_instruction_s(void* parser, const XML_Char* target,
                                                      const XML_Char* data);
  static void XMLCALL handle_cdata_section_start_s(void* parser);
  static void XMLCALL handle_cdata_section_end_s(void* parser);
  static int XMLCALL unknown_encoding_handler_s(void* data, const XML_Char* name,
                                                XML_Encoding* info);

  static void handle_start_element_s(XMLParser* p, const char* name, const char** pairs);
  static void handle_end_element_s(XMLParser* p, const char* name);
  static void handle_comment_s(XMLParser* p, const char* text, int length);
  static void handle_doctype_s(XMLParser* p, const char* text, int length);
  static void handle_xmldecl_s(XMLParser* p, const char* text, int length);
  static void handle_cdata_section_s(XMLParser* p, const char* text, int length);

  static bool is_comment_begin(const char* text, size_t length);
  static bool is_doctype_begin(const char* text, size_t length);
  static bool is_xmldecl_begin(const char* text, size_t length);
  static bool is_element_end(const char* text);
  static bool is_element_begin(const char* text);

  // Text states: 0, 1 between markup; 2 character data; 3 CDATA; 4 start
  // tag; 5, 6 document type (6 inside its internal subset); 7 comment.
  int text_state = 0;
  int saved_text_state = 0;
  void* encoding_data = nullptr;

 protected:
  void buf_init(const char* text, size_t length);
  // True when text other than leading whitespace remains.
  bool buf_trim_leading();
  void buf_append(const char* text, size_t length);
  // Delivers gathered character data, if any.
  void flush_text();
  // The state between markup: 1 inside the root element, 0 outside.
  int between_state() const { return depth_ > 0 ? 1 : 0; }

  std::string pending_tag;

 private:
  static void default_text(XMLParser* p, const XML_Char* text, int length);
  // Delivers the start tag `s` when it is complete; false leaves it pending.
  bool deliver_start_tag(const char* s, size_t n);
  // The pairs of the start tag `s` as written, from expat's names and
  // values; null when the text does not read as expected.
  const char** respell(const char* s, size_t n, const char* name, const char** atts);
  void processing_instruction(const char* target, const char* data);
  // Exceptions never cross expat's frames: the first is kept, the parse
  // stopped, and parse() throws it again.
  template <class F>
  void guarded(F&& f) {
    if (pending_) return;
    try {
      f();
    } catch (...) {
      pending_ = std::current_exception();
      XML_StopParser(parser_, XML_FALSE);
    }
  }

  XML_Parser parser_;
  std::exception_ptr pending_;
  void* user_data_ = nullptr;
  std::string text_;     // gathered character data
  std::string cdata_;    // content of the open CDATA section
  std::string doctype_;  // the document type declaration so far
  std::string comment_;  // a comment split over calls
  // The tag being delivered: name, then names and values, each NUL-ended.
  std::string tag_text_;
  std::vector<const char*> tag_pairs_;
  int line_ending_ = -1;
  int depth_ = 0;  // open elements
  bool doctype_seen_ = false;
  bool ended_by_tag_ = false;
  int direct_input_ = -1;        // 1: expat hands the input over unconverted; -1 not yet known
  const char* probe_ = nullptr;  // the raw tag whose handing over tells direct_input_  // the empty
                                 // element just read was closed with its tag
  bool last_cr_ = false;
};

// Raw tag parsing, shared with the subclass.  Whitespace is CR, LF, tab and
// space.
class CXmlParseElement {
 public:
  CXmlParseElement(std::string text, bool lenient) : text(std::move(text)), lenient(lenient) {}
  virtual ~CXmlParseElement() = default;
  virtual bool parse() = 0;
  std::string text;
  bool lenient;
};

class CXmlElementAttributes {
 public:
  // Parses attribute text from `pos` to the end of the tag; pos ends past
  // '>' when complete.
  bool parse(const std::string& text, size_t& pos);
  const char** pairs();
  std::vector<std::string> names_and_values;
  bool empty_element = false;
  bool complete = false;

 private:
  std::vector<const char*> pair_array_;
};

class CXmlStartElement : public CXmlParseElement {
 public:
  using CXmlParseElement::CXmlParseElement;
  bool parse() override;
  std::string name;
  CXmlElementAttributes attributes;
};

class CXmlEndElement : public CXmlParseElement {
 public:
  using CXmlParseElement::CXmlParseElement;
  bool parse() override;
  std::string name;
};

#endif  // EXPXML2_XMLPARSER_H
