// cm_frw_plugin.cpp -- the exports of libcmfrwv1_0, the work-item server's
// provider plug-in.

#include "cm_frw.h"
#include "cmoslc/cm_provider.h"

#ifndef TOLVANE_VERSION
#define TOLVANE_VERSION "0"
#endif

extern "C" __attribute__((visibility("default"))) cm_function_t cm_getfunction(const char* name) {
  return cm_provider_getfunction<CM_FRW_CMIParser>(name);
}

extern "C" __attribute__((visibility("default"))) const char cm_frw_version_stamp[] =
    "libcmfrwv1_0 " TOLVANE_VERSION;
