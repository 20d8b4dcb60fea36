// mfdump_validate.h - mfdump --validate: what each goal stands for.
#ifndef MFDUMP_VALIDATE_H
#define MFDUMP_VALIDATE_H

#include <string>
#include <vector>

#include "mmake/mf.h"

// Validates the goals (the default goal when there are none) and,
// depth-first, the dependencies of every valid target, each name once;
// prints one block per name unless `print` is false.  0, or 2 when a
// goal is invalid.
int mfdump_validate(mf_st_handle_t* h, const std::vector<std::string>& goals, bool print);

#endif
