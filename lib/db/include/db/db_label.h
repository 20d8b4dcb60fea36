// db/db_label.h - label instances on versions (label_rec).  Every backend
// exists as _80 and _54; the schema-54 form is the same code over that
// schema's record numbers.
#pragma once

#include <cstdint>

#include "db/db_handle.h"
#include "db/db_misc.h"

#define DB__LABEL_DECLARE(sfx)                                                                  \
  void db__label_apply_label_##sfx(db_handle_t* h, db_dbid_t type, db_dbid_t ver);              \
  void db__label_remove_label_##sfx(db_handle_t* h, db_dbid_t type, db_dbid_t ver);             \
  void db__label_next_ver_labels_##sfx(db_handle_t* h, db_dbid_t ver, db_cursor_t** c, int max, \
                                       db_dbid_t* out_types, int* n);                           \
  void db__label_next_elem_vers_##sfx(db_handle_t* h, db_dbid_t elem, db_cursor_t** c, int max, \
                                      db_dbid_t* out_vers, db_dbid_t* out_types, int* n);       \
  void db__label_next_vers_##sfx(db_handle_t* h, db_dbid_t type, db_dbid_t scope,               \
                                 int32_t skip_ckouts, db_cursor_t** c, int max,                 \
                                 db_dbid_t* out_vers, int* n);                                  \
  void db__label_delete_obj_##sfx(db_handle_t* h, db_dbid_t type);                              \
  db_dbid_t db__label_first_on_elem_##sfx(db_handle_t* h, db_dbid_t type, db_dbid_t elem);      \
  db_dbid_t db__label_first_ckin_on_elem_##sfx(db_handle_t* h, db_dbid_t type, db_dbid_t elem); \
  int db__label_type_elems_##sfx(db_handle_t* h, db_dbid_t type, int max, db_dbid_t* elems,     \
                                 db_dbid_t* vers);

DB__LABEL_DECLARE(80)
DB__LABEL_DECLARE(54)

// db__label_first_on_elem: the version of elem that the type's first
// instance in key order labels, read off the key and its record with no
// cursor; 0 when none does.  Only an element is ever a label's elem, so a
// version found proves elem an element; 0 says nothing of what elem is.
// db__label_first_ckin_on_elem: the same for the first instance whose
// version is not checked out, as db__label_next_vers skipping checkouts.
// db__label_type_elems: the elements the type labels, in order, each with
// the version db__label_first_on_elem answers for it, when there are at
// most max of them (their number); max + 1 when there are more.

// The labelled versions in the order of the version key (one per label: a
// version repeats), a batch per call of a resumable walk.
void db__label_next_labeled_vers_80(db_handle_t* h, db__key_walk_t* w, int max, db_dbid_t* out,
                                    int* n);
void db__label_next_labeled_vers_54(db_handle_t* h, db__key_walk_t* w, int max, db_dbid_t* out,
                                    int* n);

// The steps of one label's application, shared by the single and the bulk
// forms: which ordering scheme the repository uses, the derived ordering
// value of a new label on the version, and the record itself (elem and bra
// the version's).
bool db__label_derived_scheme_80(db_handle_t* h);
int32_t db__label_derived_order_80(db_handle_t* h, db_dbid_t elem, db_dbid_t ver);
void db__label_store_80(db_handle_t* h, db_dbid_t type, db_dbid_t elem, db_dbid_t bra,
                        db_dbid_t ver, int32_t order);

// The label applied to each of count versions in turn, with the records,
// the ordering values and the refusals (in the same order) that as many
// db__label_apply_label calls would give; the versions are read before
// the first record is written.
void db__label_apply_labels_80(db_handle_t* h, db_dbid_t type, const db_dbid_t* vers, int count);
void db__label_apply_labels_54(db_handle_t* h, db_dbid_t type, const db_dbid_t* vers, int count);

// The instances of type from on the elements and branches given, copied to
// type to as db__label_apply_labels would label their versions; each
// version comes from from's record.
void db__label_copy_instances_80(db_handle_t* h, db_dbid_t to, db_dbid_t from,
                                 const db_dbid_t* elems, const db_dbid_t* bras, int count);
void db__label_copy_instances_54(db_handle_t* h, db_dbid_t to, db_dbid_t from,
                                 const db_dbid_t* elems, const db_dbid_t* bras, int count);
// The type's instances in the order of its key (element, branch): their
// versions, elements and branches, a batch per call.
void db__label_next_instances_80(db_handle_t* h, db_dbid_t type, db_cursor_t** c, int max,
                                 db_dbid_t* vers, db_dbid_t* elems, db_dbid_t* bras, int* n);
void db__label_next_instances_54(db_handle_t* h, db_dbid_t type, db_cursor_t** c, int max,
                                 db_dbid_t* vers, db_dbid_t* elems, db_dbid_t* bras, int* n);
