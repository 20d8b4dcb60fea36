// cm_catalog_exports.cpp -- the catalog exports of an OSLC provider plug-in.
// Compiled into each plug-in itself (cm_oslc_plugin in CMakeLists.txt), since
// the framework library's own symbols stay hidden inside the plug-in.

#include "cmoslc/cm_trace.h"

extern "C" __attribute__((visibility("default"))) const imsg_catalog_t*
_cm_ov_CM_Oslc_msg_table_adr() {
  return cm_ov_catalog();
}

extern "C" __attribute__((visibility("default"))) const imsg_catalog_t*
_cm_oslc_CM_Oslc_msg_table_adr() {
  return cm_oslc_catalog();
}
