// cmi_util.h -- small helpers of the integration layer and its JSON text
// parser front.
//
// A task-object name is the task id, "@" and the provider name, split at the
// first "@".
#pragma once

#include <cstdarg>
#include <memory>
#include <string>

#include "cmijson/cmi_json.h"
#include "ks/imsg.h"
#include "ks/sysutl.h"

class CMI_Util {
 public:
  // The listener through which prompts reach a web client; all zero until
  // the web back end sets it.
  static sysutl_redirect_listener_t g_listener;

  static void set_listener(const sysutl_redirect_listener_t& listener);
  // -1, 0 or 1 as CMI_JSON_Base::compare_no_case.
  static int compare_no_case(const std::string& a, const std::string& b);
  // s is "true" in any letter case.
  static bool string_to_bool(const std::string& s);
  // s is non-empty and only decimal digits.
  static bool is_number(const std::string& s);
  // A query cursor is an opaque token carried as text: written with at least
  // eight upper-case hex digits, read at any width after leading white
  // space, up to the first character that is not a hex digit (a text that
  // does not start with one reads as 0). Nothing dereferences it.
  static void* hex_string_to_void_ptr(const std::string& s);
  static std::string void_ptr_to_hex_string(const void* p);
  // Removes blanks, tabs, CRs and LFs from both ends; a text of only those
  // is left as it is.
  static void trim_in_place(std::string& s);
  static std::string trim(const std::string& s);
  // A catalog message formatted (at most 153599 bytes), or an internal-error
  // text in its place.
  static std::string format(const imsg_catalog_t* cat, int index, ...);
  static std::string vformat(const imsg_catalog_t* cat, int index, va_list ap);
  static std::string extract_prov_name(const std::string& name);
  static std::string extract_task_name(const std::string& name);
  // CMI_UTV_SERVER_ENV is "TRUE" in any letter case.
  static bool is_utv_server_env();
  // Asks the web client to pick from the items of item_file through the
  // prompt program "tolvprompt" run by the listener. 0 with *selection a
  // malloc'd array of the chosen numbers ending with 0 (the caller frees
  // it), or 1001 when there is no listener, no temporary file, no run or no
  // output.
  static int tolvprompt_web(const char* prompt, const char* item_file, int multiple_choice,
                            int** selection);
  // Splits s at the first separator; 200001 (outputs unchanged) when s is
  // empty or has none.
  static int get_key_val(const std::string& s, std::string& key, std::string& value,
                         char separator);
  static std::string int_to_string(int n);
  // The line files (repair log, current tasks) keep each text behind a
  // backslash before '"', '}', ']' and '\\', the characters that would end
  // a value early; texts without them are written byte for byte.
  static std::string protect_line_text(const std::string& s);
  static std::string unprotect_line_text(const std::string& s);
};

// Parses a JSON object text held in a string.
class CMI_Parser {
 public:
  CMI_Parser() = default;
  explicit CMI_Parser(const std::string& text) : m_text(text) {}
  explicit CMI_Parser(const char* text) : m_text(text ? text : "") {}

  // 0 with no object for an empty text; 200003 when the text (white space
  // stripped) is not enclosed in braces; else the object's parse status
  // (the object stays, partly filled, after a failure).
  int parse();
  std::string toString() const;

  const std::string& text() const { return m_text; }
  // The parsed object, or null; it outlives the parser.
  std::shared_ptr<CMI_JSON_Object> object() const { return m_object; }

 private:
  std::string m_text;
  std::shared_ptr<CMI_JSON_Object> m_object;
};
