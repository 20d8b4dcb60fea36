// sum_utl_bllist.h - baseline lists in their text form: universal selectors
// joined by ",".
#pragma once

#include "sum/sum_lists.h"
#include "sum/sum_string.h"

// An empty list leaves text as it was.
int sum_utl_bllist2str(const SUM_BaselineList& list, SUM_String& text);
// Appends the baselines the pieces name; the first failure is returned with
// the baselines read before it kept.
int sum_utl_str2bllist(const SUM_String& text, int resolve, SUM_BaselineList& out);
int sum_utl_str2bllist(const SUM_String& text, SUM_BaselineList& out);
