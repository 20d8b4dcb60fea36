// db/db_api_label.h - entry points of labels and symbolic links.  Checkout
// filter: nonzero leaves checkout versions out of lookups and scans.
#pragma once

#include <cstdint>

#include "db/db_handle.h"

extern "C" {

int32_t db_label_apply(db_handle_t* h, db_dbid_t type, db_dbid_t ver);
// Applies the label to each version in order; a failure leaves the earlier
// ones labelled inside the open transaction.
int32_t db_label_apply_vers(db_handle_t* h, db_dbid_t type, const db_dbid_t* vers, int32_t count);
int32_t db_label_remove(db_handle_t* h, db_dbid_t type, db_dbid_t ver);
// The instances of label type from on each (elems[i], bras[i]) applied
// with type to, in order, as db_label_apply_vers over their versions would
// apply it; a pair from does not label fails.
int32_t db_label_copy_instances(db_handle_t* h, db_dbid_t to, db_dbid_t from,
                                const db_dbid_t* elems, const db_dbid_t* bras, int32_t count);
// 2 when no version carries the label in the scope (an element, a branch,
// or 0 for any); several is 1 when a second version does.
int32_t db_label_lookup(db_handle_t* h, db_dbid_t type, db_dbid_t scope, int32_t skip_ckouts,
                        db_dbid_t* ver, int32_t* several);
// The first of count label types, in order, that some version in the scope
// carries: its index in *which and that version, the one db_label_lookup
// answers for it (2 when none does).  elem_known nonzero: the caller read
// scope's kind in this transaction as a file or directory element.
int32_t db_label_lookup_first(db_handle_t* h, const db_dbid_t* types, int32_t count,
                              db_dbid_t scope, int32_t elem_known, int32_t* which, db_dbid_t* ver);
// The version db_label_lookup with checkouts skipped answers (2 when
// none), in one read of the key; elem_known as for db_label_lookup_first.
int32_t db_label_lookup_checked_in(db_handle_t* h, db_dbid_t type, db_dbid_t scope,
                                   int32_t elem_known, db_dbid_t* ver);
// The lookup for at most 100 scopes per call (*processed says how many):
// vers[i] 0 when none; several[i] written only when found; *any_several set
// to 1 when some scope had two, never cleared.
int32_t db_label_lookups(db_handle_t* h, db_dbid_t type, const db_dbid_t* scopes, int32_t count,
                         int32_t skip_ckouts, db_dbid_t* vers, int32_t* any_several,
                         int32_t* several, int32_t* processed);
// The elements the type labels, in order, each with the version
// db_label_lookup_first answers for it, when there are at most max of
// them: *count their number, or -1 (the arrays then hold nothing of use)
// when there are more.
int32_t db_label_type_elems(db_handle_t* h, db_dbid_t type, int32_t max, db_dbid_t* elems,
                            db_dbid_t* vers, int32_t* count);
int32_t db_ver_next_labels(db_handle_t* h, db_dbid_t ver, int32_t* cursor_id, int32_t max,
                           db_dbid_t* out, int32_t* count);
int32_t db_label_next_vers(db_handle_t* h, db_dbid_t type, db_dbid_t scope, int32_t skip_ckouts,
                           int32_t* cursor_id, int32_t max, db_dbid_t* out, int32_t* count);
// The type's instances in the order of (element, branch): each version
// with its element and branch, as read off the label's own record.
int32_t db_label_next_instances(db_handle_t* h, db_dbid_t type, int32_t* cursor_id, int32_t max,
                                db_dbid_t* vers, db_dbid_t* elems, db_dbid_t* bras, int32_t* count);
int32_t db_elem_next_labelled_vers(db_handle_t* h, db_dbid_t elem, int32_t* cursor_id, int32_t max,
                                   db_dbid_t* out_vers, db_dbid_t* out_types, int32_t* count);
int32_t db_slink_set_text(db_handle_t* h, db_dbid_t slink, const char* text);
// 1, the buffer untouched, when the text and its NUL do not fit.
int32_t db_slink_get_text(db_handle_t* h, db_dbid_t slink, int32_t size, char* buf);

}  // extern "C"
