// cmd_split_int.h - the relocation engine under relocate: the selection of
// elements and symbolic links with their closure, and the run that copies
// them under their OIDs into another repository and removes them here.
#pragma once

#include <cstdint>

#include "ks/imsg.h"
#include "vob/vob.h"

struct split_state;

// One item of the selection as the caller reads it.
typedef struct split_selection {
  const char* name;
  vob_vob_h_t_struct* vob;
  uint32_t dbid;
  vob_mtype_t mtype;
  int32_t border;
  int32_t visible;
  int32_t confirmed;
  uint32_t out_dir;  // a directory version outside the selection naming it
  const char* out_dir_pname;
  const char* out_name;
  uint32_t in_dir;  // the directory version the scan found it in
  const char* in_dir_pname;
  const char* in_name;
} split_selection_t;

// A hyperlink of a symbolic link left behind to the object it names.
typedef struct split_hlink_rec {
  vob_vob_h_t_struct* from_vob;
  uint32_t from;
  vob_vob_h_t_struct* to_vob;
  uint32_t to;
  int32_t reversed;  // 1: the link runs from the second end to the first
} split_hlink_rec_t;

typedef struct split_callbacks {
  void (*lock)(void* user, const split_selection_t* sel, int is_new);
  void (*object)(void* user, const split_selection_t* sel, int created);
  void (*branch)(void* user, vob_vob_h_t_struct* vob, uint32_t branch, int created);
  void (*version)(void* user, vob_vob_h_t_struct* vob, uint32_t ver, int created);
  void (*type)(void* user, vob_mtype_t kind, const char* old_name, const char* new_name,
               int created, int renamed);
  void (*hlink)(void* user, const split_hlink_rec_t* rec, int failed);
  void (*catalog)(void* user, vob_vob_h_t_struct* vob, uint32_t dir, int is_link, const char* name,
                  const char* text);
  // phase 1 before a removal (nonzero stops it), 0 after each attempt;
  // phase 1 with a null selection once every phase 1 of the run is made,
  // before the first removal (the intents go to disk).
  int (*removal)(void* user, const split_selection_t* sel, int intent, int failed);
  void (*log)(void* user, const split_hlink_rec_t* rec);
} split_callbacks_t;

// The engine's own catalog "split" (facility 79).
const imsg_catalog_t* split__cat();

int split_create(const char* const* operands, int count, const char* target,
                 const split_callbacks_t* callbacks, void* user, int update, split_state** out);
int split_select(split_state* s);
// Copies the item at *index and advances it; past the last item *index
// becomes 0 and nothing is filled.  Always 0.
int split_next_item(split_state* s, int* index, split_selection_t* sel);
int split_include_item(split_state* s, int index);
int split_relocate(split_state* s);
void split_destroy(split_state** s);
