// cmi_provider_api.cpp -- loading provider plug-ins and calling their
// operations.

#include "cmi/cmi_provider_api.h"

#include <climits>
#include <map>
#include <new>

#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_status.h"
#include "os/dl.h"
#include "tbs/log.h"
#include "tbs/product.h"

const char* const CMI_ProviderAPI::OP_NAMES[OP_COUNT] = {
    "ASSOCIATE", "COMMIT",   "DISASSOCIATE", "INITIALIZE", "VALIDATE",
    "QUERY",     "GET_TASK", "TRANSITION",   "CONNECT",
};

namespace {

// The cache: created on first use and never freed, so no plug-in is
// unloaded while static destructors may still call into it.
std::map<std::string, CMI_ProviderAPI*>& cmi__api_cache() {
  static auto* cache = new std::map<std::string, CMI_ProviderAPI*>;
  return *cache;
}

bool cmi__name_chars_ok(const std::string& s) {
  for (unsigned char c : s) {
    bool ok =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

CMI_ProviderAPI::CMI_ProviderAPI(const std::string& type, const std::string& version)
    : m_type(type), m_version(version), m_key(type + version) {}

CMI_ProviderAPI::~CMI_ProviderAPI() {
  if (m_handle) os_dl_close(m_handle);
}

bool CMI_ProviderAPI::is_valid_name(const std::string& type, const std::string& version) {
  return !type.empty() && cmi__name_chars_ok(type) && cmi__name_chars_ok(version);
}

std::string CMI_ProviderAPI::library_file_name(const std::string& type,
                                               const std::string& version) {
  return "lib" + type + version + ".so";
}

int CMI_ProviderAPI::cm_to_cmi_status(int result) {
  CMI_Trace trace("CMI", "CMI_ProviderAPI", "cm_to_cmi_status");
  int status;
  switch (result) {
    case 0:
      status = CMI_ST_OK;
      break;
    case 1:
      status = CMI_ST_QUEUED;
      break;
    case 2:
      status = CMI_ST_NOTHING_TO_CHANGE;
      break;
    case 3:
      status = CMI_ST_RESULT_3;
      break;
    default:
      status = CMI_ST_FAILURE;
      break;
  }
  trace.writeTrace(4, "Converted %d to %d", result, status);
  return status;
}

int CMI_ProviderAPI::load_api() {
  CMI_Trace trace("CMI", "CMI_ProviderAPI", "load_api");
  const imsg_catalog_t* cat = _cmi_cmi_msg_table_adr();
  std::string file = library_file_name(m_type, m_version);
  trace.writeTrace(4, "Loading library %s", file.c_str());

  // The name comes from repository attributes: it must not reach outside
  // the plug-in folder, and only the folder's own file may be loaded. The
  // code runs as whoever issued the command, so it is loaded only when no
  // one but root or the product's owner can have written it.
  char err[1024] = "";
  void* handle = nullptr;
  if (!is_valid_name(m_type, m_version)) {
    std::snprintf(
        err, sizeof err,
        "refused provider library name: type and version may hold only letters, digits and '_'");
  } else {
    char path[PATH_MAX], home[PATH_MAX];
    if (tbs_product_lib_dir(file.c_str(), path, sizeof path) != 0 ||
        tbs_product_home(home, sizeof home) != 0)
      std::snprintf(err, sizeof err, "no path in the product's plug-in folder for \"%s\"",
                    file.c_str());
    else
      handle = os_dl_open_trusted(home, path, err, sizeof err);
  }
  if (!handle) {
    trace.writeTrace(4, "Error loading library");
    imsg_print(IMSG_ERROR, cat, 2, file.c_str());
    CMI_Log::write_log(CMI_LOG_ERROR, cat, 2, file.c_str());
    CMI_Log::write_log(CMI_LOG_ERROR, cat, 0, err);
    trace.writeTrace(4, "%s", err);
    return CMI_ST_NO_PROVIDER;
  }
  m_handle = handle;

  trace.writeTrace(4, "Get pointer to get_cmfunction");
  auto getfn = reinterpret_cast<cm_getfunction_t>(os_dl_sym(m_handle, "cm_getfunction"));
  trace.writeTrace(4, "Pointer to get_cmfunction %p", reinterpret_cast<void*>(getfn));
  if (!getfn) {
    imsg_print(IMSG_ERROR, cat, 3, "cm_getfunction");
    return CMI_ST_NO_OPERATION;
  }
  int status = CMI_ST_OK;
  for (int op = 0; op < OP_COUNT; ++op) {
    m_ops[op] = getfn(OP_NAMES[op]);
    if (!m_ops[op]) status = CMI_ST_NO_OPERATION;
  }
  return status;
}

CMI_ProviderAPI* CMI_ProviderAPI::get_provider_api(const std::string& type,
                                                   const std::string& version) {
  CMI_Trace trace("CMI", "CMI_ProviderAPI", "get_provider_api");
  auto& cache = cmi__api_cache();
  auto it = cache.find(type + version);
  if (it != cache.end()) return it->second;

  trace.writeTrace(4, "Creating provider API instance for %s%s", type.c_str(), version.c_str());
  auto* api = new (std::nothrow) CMI_ProviderAPI(type, version);
  if (!api) {
    imsg_print_shared(IMSG_ERROR, "tbs", _tbs_tbs_msg_table_adr(), TBS_MSG_NO_MEMORY);
    return nullptr;
  }
  trace.writeTrace(4, "Loading api for %s%s", type.c_str(), version.c_str());
  if (api->load_api() != CMI_ST_OK) {
    imsg_print(IMSG_ERROR, _cmi_cmi_msg_table_adr(), 1, type.c_str(), version.c_str());
    // A library that loaded but lacks an operation stays loaded, as the
    // loader may have run its initialisers; only the record goes.
    api->m_handle = nullptr;
    delete api;
    return nullptr;
  }
  cache.emplace(api->m_key, api);
  return api;
}

int CMI_ProviderAPI::call(Op op, const char* name, void* first, const char* input, char** output) {
  CMI_Trace trace("CMI", "CMI_ProviderAPI", name);
  cm_function_t fn = m_ops[op];
  if (!fn) return CMI_ST_NO_OPERATION;
  return cm_to_cmi_status(fn(first, input ? input : "", output));
}

int CMI_ProviderAPI::associate(void* instance, const char* input, char** output) {
  return call(OP_ASSOCIATE, "associate", instance, input, output);
}
int CMI_ProviderAPI::commit(void* instance, const char* input, char** output) {
  return call(OP_COMMIT, "commit", instance, input, output);
}
int CMI_ProviderAPI::disassociate(void* instance, const char* input, char** output) {
  return call(OP_DISASSOCIATE, "disassociate", instance, input, output);
}
int CMI_ProviderAPI::initialize(void** instance_slot, const char* input, char** output) {
  return call(OP_INITIALIZE, "initialize", static_cast<void*>(instance_slot), input, output);
}
int CMI_ProviderAPI::validate(void* instance, const char* input, char** output) {
  return call(OP_VALIDATE, "validate", instance, input, output);
}
int CMI_ProviderAPI::query(void* instance, const char* input, char** output) {
  return call(OP_QUERY, "query", instance, input, output);
}
int CMI_ProviderAPI::get_task(void* instance, const char* input, char** output) {
  return call(OP_GET_TASK, "get_task", instance, input, output);
}
int CMI_ProviderAPI::transition(void* instance, const char* input, char** output) {
  return call(OP_TRANSITION, "transition", instance, input, output);
}
int CMI_ProviderAPI::connect(void* instance, const char* input, char** output) {
  return call(OP_CONNECT, "connect", instance, input, output);
}
