// cm_response.h -- the response record of one provider operation and the
// operation functions' shared paths.
//
// The response document, as the JSON library writes it (no white space,
// every scalar a string, members in ascending byte order of their names):
//
//   member            written when        value
//   "cmtask"          a task object       the object
//   "cmtasks"         a task list         the array
//   "continue"        not empty           the text, unescaped
//   "cursor"          a result set        8 upper-case hex digits of its handle
//   "error_message"   not empty           escape_string of the text
//   "info_message"    not empty           escape_string of the text
//   "status_code"     always              the status, "%d"
//   "warning_message" not empty           escape_string of the text
//
// A result set is named by a 32-bit handle that the query cache hands out,
// never by an address: the cursor comes back in later requests, and an
// address would neither fit 8 digits nor be safe to take back.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "cmijson/cmi_json.h"

class CM_Response {
 public:
  CM_Response() = default;

  void set_info_message(const std::string& s) { m_info = s; }
  void set_warning_message(const std::string& s) { m_warning = s; }
  void set_error_message(const std::string& s) { m_error = s; }
  void set_continue(const std::string& s) { m_continue = s; }

  // The document text.
  std::string get_JSON_string() const;
  // Stores the document in a new[] buffer at *out (length + 1); the
  // operation's result passes through.
  int write(char** out, int result) const;

  int status = 0;                             // "status_code"
  std::shared_ptr<CMI_JSON_Array> task_list;  // "cmtasks", or none
  std::shared_ptr<CMI_JSON_Object> task;      // "cmtask", or none
  std::optional<uint32_t> cursor;             // "cursor", or none

 private:
  std::string m_info, m_warning, m_error, m_continue;
};

// A new[] copy of the text with its NUL.
char* cm_new_text(const std::string& text);
// The null-instance answer of every operation but INITIALIZE: the plain
// text "No memory." in *out, -1.
int cm_no_instance(char** out);
// VALIDATE: {"status_code":"0"} in *out, 0, without reading the input; the
// null-instance answer without an instance.
int cm_validate(void* instance, const char* in, char** out);
