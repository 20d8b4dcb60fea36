// sum_rebase_misc.h - the "WKF_REBASE_MISC" record of a stream: the
// activity the rebase view had before the rebase, so that completion or
// cancel can set it again.  Empty, or the text of this element:
//
//   <WKF_REBASE_MISC>
//     <0>1</0>          the record's version
//     <1>SELECTOR</1>   the universal selector of the former activity
//   </WKF_REBASE_MISC>
//
// Other programs and earlier versions write it too: the reader takes only
// what it knows and says when the record is damaged.
#pragma once

#include "sum/sum_string.h"

// The record's text for the activity selector (empty selector: empty text).
int sum_rebase_misc_pack(const SUM_String& selector, SUM_String& out);
// Reads the record: 0 with the selector (empty when nothing is to be
// restored); 1001 for a text that is no element; with a damaged element
// the "corrupted" message is printed and 0 comes back with an empty
// selector and *damaged set.
int sum_rebase_misc_unpack(const SUM_String& text, SUM_String& selector, int* damaged);
