// cmi_provider_api.h -- the provider plug-in contract and its loader.
//
// A plug-in is the shared library "lib" + type + version + ".so" in the
// product's plug-in folder (lib/ of the product home), loaded by absolute
// path only. Type must match [A-Za-z0-9_]+ and version [A-Za-z0-9_]*; any
// other name is refused before the file system is touched. The library is
// loaded only when it, lib/ and the product home belong to root or to the
// product home's owner and none is writable by group or others; a symbolic
// link is followed only to a file of lib/ itself (os_dl_open_trusted). A
// refusal is a library that does not load: 200004, with the reason in the
// integration log. The one export is
//
//   cm_function_t cm_getfunction(const char* name);
//
// asked for nine operations, in this order: "ASSOCIATE", "COMMIT",
// "DISASSOCIATE", "INITIALIZE", "VALIDATE", "QUERY", "GET_TASK",
// "TRANSITION", "CONNECT". Each takes the provider instance (for
// "INITIALIZE": the address of the layer's instance slot), the input JSON
// document and the address of an output slot, which the caller presets to
// null; the plug-in stores null or a text allocated with new[] there, and
// the layer copies it and releases it with delete[] (plug-ins are built
// with the same C++ runtime).
//
//   plug-in result    0    1        2        3        other
//   layer status      0    200015   200018   200020   200001
//
// Each loaded plug-in has one CMI_ProviderAPI in a process-wide cache keyed
// by type + version; records and libraries stay until the process ends.
#pragma once

#include <string>

extern "C" {
typedef int (*cm_function_t)(void* instance, const char* input, char** output);
typedef cm_function_t (*cm_getfunction_t)(const char* name);
}

class CMI_ProviderAPI {
 public:
  // The operations in the order the loader asks for them.
  enum Op : int {
    OP_ASSOCIATE = 0,
    OP_COMMIT,
    OP_DISASSOCIATE,
    OP_INITIALIZE,
    OP_VALIDATE,
    OP_QUERY,
    OP_GET_TASK,
    OP_TRANSITION,
    OP_CONNECT,
    OP_COUNT
  };
  static const char* const OP_NAMES[OP_COUNT];  // "ASSOCIATE", ...

  // The cached record for type and version, loaded on first request; null
  // (messages printed) when the plug-in cannot be loaded. Nothing is cached
  // on failure, so a later request tries again.
  static CMI_ProviderAPI* get_provider_api(const std::string& type, const std::string& version);

  CMI_ProviderAPI(const std::string& type, const std::string& version);
  CMI_ProviderAPI(const CMI_ProviderAPI&) = delete;
  CMI_ProviderAPI& operator=(const CMI_ProviderAPI&) = delete;
  // Releases the library; only records that never reached the cache die.
  ~CMI_ProviderAPI();

  // Loads the library and binds the nine operations: 0, 200004 (not
  // loaded, or a refused name) or 200005 (no cm_getfunction, or an
  // operation missing).
  int load_api();

  int associate(void* instance, const char* input, char** output);
  int commit(void* instance, const char* input, char** output);
  int disassociate(void* instance, const char* input, char** output);
  int initialize(void** instance_slot, const char* input, char** output);
  int validate(void* instance, const char* input, char** output);
  int query(void* instance, const char* input, char** output);
  int get_task(void* instance, const char* input, char** output);
  int transition(void* instance, const char* input, char** output);
  int connect(void* instance, const char* input, char** output);

  // The mapping table above.
  static int cm_to_cmi_status(int result);
  // Type and version may name a plug-in file.
  static bool is_valid_name(const std::string& type, const std::string& version);
  // "lib" + type + version + ".so".
  static std::string library_file_name(const std::string& type, const std::string& version);

  const std::string& get_type() const { return m_type; }
  const std::string& get_version() const { return m_version; }
  const std::string& get_key() const { return m_key; }
  // The bound operation, or null.
  cm_function_t get_function(Op op) const { return m_ops[op]; }

 private:
  int call(Op op, const char* name, void* first, const char* input, char** output);

  std::string m_type;                  // provider type, as given
  std::string m_version;               // provider version, as given
  std::string m_key;                   // type immediately followed by version
  void* m_handle = nullptr;            // the loaded library, or null
  cm_function_t m_ops[OP_COUNT] = {};  // bound operations, null until loaded
};
