// engine_options.h - what the compare engine reads of the program's options
// and contributor list.
#ifndef XMLC_ENGINE_OPTIONS_H
#define XMLC_ENGINE_OPTIONS_H

#include "xmlc/contributors.h"
#include "xmlc/driver.h"
#include "xmlc/settings.h"

// Sets each contributor's accept-automatic-changes flag from the
// automatic-merge mode (1 every contributor, 2 the last, the "to"
// contributor, only, 3 none) and returns the engine's options for the list.
XmlCompareOptions xmlc_engine_options(CContributorArray& list, const CCmdOptions& cmd,
                                      const COutputOptions& output);

#endif  // XMLC_ENGINE_OPTIONS_H
