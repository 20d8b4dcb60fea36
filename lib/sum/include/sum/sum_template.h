// sum_template.h - the project template of a project repository and its
// stream template: the names the method keeps them under, the custom
// information text of the project template, and generated object names.
#pragma once

#include <cstddef>

#include "sum/sum_string.h"
#include "sum/sum_vob.h"

// The selector of the repository's project template, kept on the root folder.
#define SUM_TEMPLATE_PROJECT_PVAR "SUM_TEMPLATE_PROJECT"
// The project template's custom information text.
#define SUM_TEMPL_CUSTOM_INFO_PVAR "TEMPL_PROJECT_CUSTOM_INFO"
// The titles stream and project creation are given for the two templates.
#define SUM_STREAM_TEMPLATE_MARKER "__stream_template__"
#define SUM_PROJECT_TEMPLATE_MARKER "__project_template__"

// The most bytes the custom information attribute holds.
constexpr size_t SUM_TEMPL_CUSTOM_INFO_MAX = 32 * 1024;

enum {
  SUM_CUSTOM_INFO_OK = 0,
  SUM_CUSTOM_INFO_UNREADABLE = 1,  // missing, unreadable or empty
  SUM_CUSTOM_INFO_REFUSED = 2,     // not a regular file, too large, or not text
};
// Reads a custom information file (at most SUM_TEMPL_CUSTOM_INFO_MAX bytes
// of text without NUL bytes) into out; prints nothing.
int sum_templ_read_custom_info(const char* path, SUM_String& out);
// The same checks on bytes already read: the reader's own rules.
int sum_templ_check_custom_info(const char* data, size_t size);

// A free name "<prefix>_<n>" (the first free n) for an object of the
// selector kind in the repository, found quietly.
int sum_utl_generated_name(const char* prefix, int objsel_kind, const SUM_Vob& vob,
                           SUM_String& out);
