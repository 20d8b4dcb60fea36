// cm_ov_plugin.cpp -- the exports of libcmovv1_0, the tracking product's
// provider plug-in.

#include "cm_ov.h"
#include "cmoslc/cm_provider.h"

#ifndef TOLVANE_VERSION
#define TOLVANE_VERSION "0"
#endif

extern "C" __attribute__((visibility("default"))) cm_function_t cm_getfunction(const char* name) {
  return cm_provider_getfunction<CM_OV_CMIParser>(name);
}

extern "C" __attribute__((visibility("default"))) const char cm_ov_version_stamp[] =
    "libcmovv1_0 " TOLVANE_VERSION;
