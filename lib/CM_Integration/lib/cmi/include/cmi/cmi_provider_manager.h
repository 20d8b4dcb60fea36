// cmi_provider_manager.h -- the provider administration commands
// (mkcmprovider, rmprovider, lsprovider) and the readers of their context
// items and data files.
//
// Context items are "key:value" (split at the first ':'); a value
// "[a:1;b:2][a:3]" is an array of objects. Data files hold one "name=value"
// a line ('#' comments): for a replica type=, version=, description= and
// connection.<k>=; for a branch type or stream cmi_options.<k>= and any
// other name as a context member.
#pragma once

#include <string>
#include <vector>

#include "cmd/cmd_args.h"

class CMI_Provider_Manager {
 public:
  CMI_Provider_Manager() = default;
  CMI_Provider_Manager(const CMI_Provider_Manager&) = default;
  CMI_Provider_Manager& operator=(const CMI_Provider_Manager&) = default;
  virtual ~CMI_Provider_Manager() = default;

  static int mkcmprovider(const char* object, int kind, const char* data_file,
                          const std::string& name, const char* type, const char* version,
                          const char* description, int replace,
                          const std::vector<std::string>& context, const char* enabled,
                          const std::vector<std::string>& options);
  static int rmprovider(const char* object, int kind, const std::string& name);
  static int lsprovider(const std::vector<std::string>& names, const std::vector<std::string>& vobs,
                        const std::vector<std::string>& replicas,
                        const std::vector<std::string>& pnames,
                        const std::vector<std::string>& brtypes,
                        const std::vector<std::string>& streams, cmd_format_t form);

  // 0, or 200001 after message 115 (an empty value).
  static int get_context_string(const std::vector<std::string>& items, std::string& out);
  // 0, or 200001 after message 49 (no file), 115 or 52 (a setting missing
  // while not replacing).
  static int read_prov_details(std::string& type, std::string& version, std::string& description,
                               std::string& context, int replace, const std::string& file);
  static int read_context_details(std::string& context, std::string& options,
                                  const std::string& file);
  static int read_context_details(std::string& context, const std::string& file);
};
