// cmdsyn_find_int.h - pieces find and findmerge share: operands before the
// options, the growable action array and the type-letter buffer.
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

/* Reads the operands in front of the options, up to the first item that
 * begins with "-" (pushed back).  False when out of memory. */
bool cmdsyn__leading_operands(cmdsyn_parse& p, cmd_str_vec_t* vec, int* cap);

constexpr size_t kCmdsynTypeBuf = 100;
/* Appends a "-type" value to the buffer, kept within its 100 bytes. */
void cmdsyn__type_letters(char* buf, const char* value);

#endif /* CMDSYN_FIND_INT_H */
