// cmd_access_int.h - what the lock, pool and protection commands share.
#pragma once

#include <string>

// A selector without its repository part ("brtype:main") names an object of
// the current directory's repository: the part is added ("@" and the tag).
// Pathnames, selectors with a repository part and anything that does not
// parse come back as given.
std::string cmd__qualified_selector(const char* op);
