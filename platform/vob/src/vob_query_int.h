// vob_query_int.h - the pieces of vob_query.cpp's text parsers that the
// query language (vob_query_eval.cpp) shares.
#ifndef VOB_QUERY_INT_H
#define VOB_QUERY_INT_H

#include <cstdint>
#include <string>
#include <vector>

// A version id "/brtype[/brtype...]/N|LATEST", a branch path (branches
// only, last empty) or a label type's name (label set, last the name).
struct vob_query_verid {
  bool label = false;
  std::vector<std::string> branches;
  std::string last;
};

// A type or login name as the query language takes it.
bool vob__query_name(const std::string& s);
// branch_ok accepts a branch path without the version part.
bool vob__query_verid(const std::string& s, bool branch_ok, vob_query_verid* out);
// YYYY-MM-DD[THH:MM:SS[Z]], local time unless Z.
bool vob__query_time(const std::string& s, int64_t* out);

#endif /* VOB_QUERY_INT_H */
