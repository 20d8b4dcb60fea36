// cmi_config.h -- the process-wide configuration of the integration layer.
//
// Defaults, then "<product config folder>/cmi/cmi.conf", read once per
// process on first use. The file holds lines of key=value (split at the
// first '=', both sides trimmed of blanks, tabs, CR and LF); empty lines,
// lines starting with '#', lines without '=' and lines whose key or value
// is empty are skipped; a later line wins. Keys are case-sensitive.
//
//   key                   default      meaning
//   cmiEnabled            true         the integration acts at all
//   cmiRepairLogEnabled   true         failed provider actions are recorded
//   cmiLogLevel           INFO,WARN    INFO or NONE switch INFO log entries
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include "tbs/product.h"

// The path of cmi.conf in the product's configuration folder: 0, or
// nonzero when that folder is not known (the defaults then stand). Inline:
// the command layer asks it without the integration library.
inline int cmi_config_path(char* path, size_t size) {
  return tbs_product_config_dir("cmi/cmi.conf", path, size);
}

class CMI_Config {
 public:
  static const char* const CMI_CONFIG_DIR;          // "cmi"
  static const char* const CMI_CONFIG_FILE;         // "cmi.conf"
  static const std::string CMI_ENABLED;             // "cmiEnabled"
  static const std::string CMI_REPAIR_LOG_ENABLED;  // "cmiRepairLogEnabled"
  static const std::string CMI_LOG_LEVEL;           // "cmiLogLevel"

  // The configuration, created and loaded on the first call; never freed.
  static CMI_Config& getInstance();
  // The defaults with the file at path read over them, as getInstance builds
  // the configuration (the defaults alone when the file cannot be read).
  static CMI_Config read_file(const std::string& path);

  int cmi_enabled() const;
  int cmi_repair_log_enabled() const;
  std::string get_logging_level() const;

  CMI_Config(const CMI_Config&) = default;
  CMI_Config& operator=(const CMI_Config&) = default;
  ~CMI_Config() = default;

 private:
  CMI_Config();
  static std::string get_config_file();
  int load(const std::string& path);
  std::string find(const std::string& key) const;
  int get_boolean_param(const std::string& key) const;
  int get_integer_param(const std::string& key) const;
  long get_long_param(const std::string& key) const;
  std::string get_string_param(const std::string& key) const;

  static CMI_Config* m_instance;
  std::map<std::string, std::string> m_settings;
};
