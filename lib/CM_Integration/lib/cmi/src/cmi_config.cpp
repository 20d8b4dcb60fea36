// cmi_config.cpp -- defaults and cmi.conf, read once per process.

#include <cstdlib>
#include <fstream>
#include <string>

#include "cmi/cmi_config.h"
#include "cmi/cmi_log.h"
#include "cmi/cmi_util.h"
#include "ks/fileutl.h"
#include "ks/strutl.h"
#include "tbs/product.h"

const char* const CMI_Config::CMI_CONFIG_DIR = "cmi";
const char* const CMI_Config::CMI_CONFIG_FILE = "cmi.conf";
const std::string CMI_Config::CMI_ENABLED = "cmiEnabled";
const std::string CMI_Config::CMI_REPAIR_LOG_ENABLED = "cmiRepairLogEnabled";
const std::string CMI_Config::CMI_LOG_LEVEL = "cmiLogLevel";
CMI_Config* CMI_Config::m_instance = nullptr;

CMI_Config::CMI_Config() {
  m_settings[CMI_ENABLED] = "true";
  m_settings[CMI_REPAIR_LOG_ENABLED] = "true";
  m_settings[CMI_LOG_LEVEL] = "INFO,WARN";
}

CMI_Config& CMI_Config::getInstance() {
  if (m_instance) return *m_instance;
  CMI_Trace trace("CMI", "CMI_Config", "getInstance");
  std::string path = get_config_file();
  trace.writeTrace(5, " Opening %s", path.c_str());
  m_instance = new CMI_Config(read_file(path));
  return *m_instance;
}

CMI_Config CMI_Config::read_file(const std::string& path) {
  CMI_Config config;
  if (!path.empty() && fileutl_exists(path.c_str(), 1)) {
    // A read error discards everything read so far.
    if (config.load(path) != 0) return CMI_Config();
  }
  return config;
}

std::string CMI_Config::get_config_file() {
  char path[4096];
  if (cmi_config_path(path, sizeof path) != 0) return std::string();
  return path;
}

int CMI_Config::load(const std::string& path) {
  CMI_Trace trace("CMI", "CMI_Config", "load");
  std::ifstream in(path);
  if (!in.is_open()) return 0;
  std::string line;
  while (std::getline(in, line)) {
    trace.writeTrace(5, "Line read in %s", line.c_str());
    CMI_Util::trim_in_place(line);
    trace.writeTrace(5, "Trimmed line read in %s", line.c_str());
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    trace.writeTrace(5, "Found =");
    std::string key = CMI_Util::trim(line.substr(0, eq));
    std::string value = CMI_Util::trim(line.substr(eq + 1));
    // A text of blanks only is left as it is by the trim: it is no key.
    if (key.find_first_not_of(" \t\r\n") == std::string::npos ||
        value.find_first_not_of(" \t\r\n") == std::string::npos)
      continue;
    trace.writeTrace(5, "Adding key [%s] and value [%s]", key.c_str(), value.c_str());
    m_settings[key] = value;
  }
  return in.bad() ? 1001 : 0;
}

std::string CMI_Config::find(const std::string& key) const {
  CMI_Trace trace("CMI", "CMI_Config", "find");
  trace.writeTrace(5, "Looking for %s", key.c_str());
  auto it = m_settings.find(key);
  if (it == m_settings.end()) return std::string();
  trace.writeTrace(5, "Found value %s", it->second.c_str());
  return it->second;
}

int CMI_Config::get_boolean_param(const std::string& key) const {
  return strutl_stricoll(find(key).c_str(), "true") == 0 ? 1 : 0;
}

int CMI_Config::get_integer_param(const std::string& key) const {
  return std::atoi(find(key).c_str());
}

long CMI_Config::get_long_param(const std::string& key) const {
  return std::atol(find(key).c_str());
}

std::string CMI_Config::get_string_param(const std::string& key) const {
  return find(key);
}

int CMI_Config::cmi_enabled() const {
  return get_boolean_param(CMI_ENABLED);
}

int CMI_Config::cmi_repair_log_enabled() const {
  return get_boolean_param(CMI_REPAIR_LOG_ENABLED);
}

std::string CMI_Config::get_logging_level() const {
  return get_string_param(CMI_LOG_LEVEL);
}
