// cmi_provider_response.h -- a provider's response document read into its
// status and message texts.
#pragma once

#include <string>

class CMI_Provider_Response {
 public:
  // 0, or 200011 when the text is not a JSON object (fields unchanged).
  // "status_code" is kept as it is; the three messages lose their escapes.
  int parse(const std::string& text);

  std::string get_status_code() const { return status_code; }
  std::string get_info_message() const { return info_message; }
  std::string get_warning_message() const { return warning_message; }
  std::string get_error_message() const { return error_message; }
  // Catalog message 34: status, error, warning, information.
  std::string get_summary() const;

 private:
  std::string status_code;
  std::string info_message;
  std::string warning_message;
  std::string error_message;
};
