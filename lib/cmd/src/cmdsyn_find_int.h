// cmdsyn_find_int.h - pieces find, findmerge, deliver and rebase share:
// operands before the options and the growable action array.
#ifndef CMDSYN_FIND_INT_H
#define CMDSYN_FIND_INT_H

#include "cmdsyn_int.h"

#include "cmd/cmd_elem_args.h"

/* The action array: elements stay in line order; sizes are checked. */
struct cmdsyn_actions {
  cmd_find_action_t* items = nullptr;
  int count = 0;
  int capacity = 0;
};

/* Creates the array with room for its first `first` elements (4 for the
 * find commands); false when out of memory. */
bool cmdsyn__actions_init(cmdsyn_parse& p, cmdsyn_actions& a, int first = 4);
/* Appends one action; false (after the message) when out of memory. */
bool cmdsyn__actions_add(cmdsyn_parse& p, cmdsyn_actions& a, int kind, char* argument);
/* An action option in an option hook: with `invocation`, the value is read
 * first (message 43 when it is missing; the action is kept all the same),
 * then the action appended.  1, or the negated status. */
int cmdsyn__action(cmdsyn_parse& p, cmdsyn_actions& a, int kind, bool invocation);

/* Reads the operands in front of the options, up to the first item that
 * begins with "-" (pushed back).  False when out of memory. */
bool cmdsyn__leading_operands(cmdsyn_parse& p, cmd_str_vec_t* vec, int* cap);

#endif /* CMDSYN_FIND_INT_H */
