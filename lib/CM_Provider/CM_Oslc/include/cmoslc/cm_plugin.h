// cm_plugin.h -- the provider plug-in contract, as every provider plug-in
// (the OSLC ones and the mock) sees it.
//
// A plug-in exports one function with C linkage,
//
//   cm_function_t cm_getfunction(const char* name);
//
// which answers the operation function for one of the nine names below
// (compared exactly, byte by byte) and null for any other. An operation
// takes the provider instance (for "INITIALIZE": the address of the
// caller's instance slot, a void**), the input JSON document and the
// address of the output slot. On every path it stores there a text
// allocated with new[]; the caller copies it and frees it with delete[].
//
//   operation       input            result
//   INITIALIZE      provider context  0 instance stored, -1 none
//   ASSOCIATE       version and task  1 queued, -1 failure
//   DISASSOCIATE    version and task  1 queued, -1 failure
//   COMMIT          not read          0, -1
//   TRANSITION      transition, task  0, 2 nothing to change, -1
//   QUERY           cursor, page size 0, -1
//   GET_TASK        task              0, -1
//   VALIDATE        not read          0: {"status_code":"0"}
//   CONNECT         not read          0, -1
//
// Any operation but INITIALIZE given a null instance answers the plain text
// "No memory." and -1 without reading its input.
#pragma once

extern "C" {
typedef int (*cm_function_t)(void* instance, const char* json_in, char** json_out);
}

// The nine names in the order cm_getfunction compares them.
inline constexpr const char* CM_OPERATION_NAMES[9] = {
    "INITIALIZE", "ASSOCIATE", "DISASSOCIATE", "COMMIT",  "TRANSITION",
    "QUERY",      "GET_TASK",  "VALIDATE",     "CONNECT",
};
