// sum_blname.h - baseline names: the project's naming template (tokens
// joined by "_"), its expansion into a title, and the object name made
// unique within a project repository.
//
// Tokens: "basename", "project", "component", "stream", "date", "time",
// "user", "host".  The template splits at every "_", so two underscores in
// a row, or one at either end, give an empty token, which is no token.
#pragma once

#include "sum/sum_string.h"
#include "sum/sum_vob.h"

enum { SUM_BLNAME_TITLE_MAX = 235, SUM_OBJ_NAME_MAX = 255, SUM_UNIQUE_NAME_TRIES = 20 };

// The values a template expands to; component null: no component given.
struct SUM_BlnameValues {
  const char* basename = "";
  const char* project = "";
  const char* component = nullptr;
  const char* stream = "";
};

// Splits a template into its tokens.
void sum_blname_split(const char* templ, SUM_StringList& tokens);
// Expands the tokens into the title (not yet cut).  basename_only is set
// when the template is the base name alone.  An unknown token prints the
// invalid-token error and returns 1001.
int sum_blname_expand(const SUM_StringList& tokens, const SUM_BlnameValues& values,
                      SUM_String& title, int& basename_only);
// Cuts a title to 235 characters, with the warning when it was longer.
void sum_blname_truncate(SUM_String& title);
// A group of names made together shares one date and one time text.
void sum_blname_start_group();
void sum_blname_end_group();

// An object name of the metatype that no object of the repository has: the
// name itself, or with suffix set (or on a clash) the name and ".N" (N from
// 1 to 9999), at most 20 tries.  1001 after 20 clashes or for a name over
// 255 characters (with a message); out is then empty.
int sum_utl_generate_unique_obj_name(const char* name, vob_mtype_t mtype, int suffix,
                                     const SUM_Vob& vob, SUM_String& out);
