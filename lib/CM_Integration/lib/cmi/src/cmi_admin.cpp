// cmi_admin.cpp - the entry points of provider administration and of the
// repair-log replay.
#include <string>
#include <vector>

#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_provider_manager.h"
#include "cmi/cmi_repair_log.h"
#include "cmi/cmi_task.h"

namespace {

std::vector<std::string> texts(const char* const* v, int n) {
  std::vector<std::string> out;
  for (int i = 0; v && i < n; i++) out.emplace_back(v[i] ? v[i] : "");
  return out;
}

}  // namespace

extern "C" {

int cmi_mkcmprovider(const char* object, int object_kind, const char* data_file, const char* name,
                     const char* type, const char* version, const char* description, int replace,
                     const char* const* context, int context_count, const char* enable,
                     const char* const* options, int option_count) {
  CMI_Trace trace("CMI", nullptr, "cmi_mkcmprovider");
  std::string n = name ? name : "";
  int st = CMI_Provider_Manager::mkcmprovider(object, object_kind, data_file, n, type, version,
                                              description, replace, texts(context, context_count),
                                              enable, texts(options, option_count));
  if (st) imsg_print(IMSG_ERROR, _cmi_cmi_msg_table_adr(), 58, n.c_str());
  return st;
}

int cmi_rmprovider(const char* object, int object_kind, const char* name) {
  CMI_Trace trace("CMI", nullptr, "cmi_rmprovider");
  return CMI_Provider_Manager::rmprovider(object, object_kind, name ? name : "");
}

int cmi_lsprovider(const char* const* names, int name_count, const char* const* vobs, int vob_count,
                   const char* const* replicas, int replica_count, const char* const* pnames,
                   int pname_count, const char* const* brtypes, int brtype_count,
                   const char* const* streams, int stream_count, int form) {
  CMI_Trace trace("CMI", nullptr, "cmi_lsprovider");
  cmd_format_t f{};
  f.form = static_cast<decltype(f.form)>(form);
  return CMI_Provider_Manager::lsprovider(
      texts(names, name_count), texts(vobs, vob_count), texts(replicas, replica_count),
      texts(pnames, pname_count), texts(brtypes, brtype_count), texts(streams, stream_count), f);
}

int cmi_repair(int report, int preview, int migrate, const char* file) {
  CMI_Trace trace("CMI", nullptr, "cmi_repair");
  int st = CMI_Repair_Log::do_repairs(report, preview, migrate, file);
  if (st)
    imsg_print(IMSG_ERROR, _cmi_cmi_msg_table_adr(), 9);
  else if (!preview)
    imsg_print(IMSG_OUTPUT, _cmi_cmi_msg_table_adr(), 45);
  return st;
}

}  // extern "C"
