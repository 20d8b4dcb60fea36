// db/db_api_hlink.h - entry points of hyperlinks, their arrows and types,
// inherited hyperlinks and the merge lookup.  End selector: nonzero the
// from end, 0 the to end.
#pragma once

#include <cstdint>

#include "db/db_handle.h"
#include "db/db_hlink.h"

extern "C" {

int32_t db_hlink_type_set_info(db_handle_t* h, db_dbid_t hltype, int32_t info1, const char* text1,
                               int32_t info2, const char* text2, int32_t info3);
// 14 when a text was cut to fit its buffer (the cut text stays).
int32_t db_hlink_type_get_info(db_handle_t* h, db_dbid_t hltype, int32_t* info1, int32_t size1,
                               char* buf1, int32_t* info2, int32_t size2, char* buf2,
                               int32_t* info3);
int32_t db_arrow_create(db_handle_t* h, db_dbid_t hltype, const tbs_oid_t* hlink_vob_oid,
                        const tbs_oid_t* hlink_oid, const tbs_oid_t* from_vob_oid,
                        const tbs_oid_t* from_oid, const tbs_oid_t* to_vob_oid,
                        const tbs_oid_t* to_oid, db_dbid_t* arrow);
int32_t db_arrow_get(db_handle_t* h, db_dbid_t arrow, db_dbid_t* hltype, tbs_oid_t* hlink_vob_oid,
                     tbs_oid_t* hlink_oid, tbs_oid_t* from_vob_oid, tbs_oid_t* from_oid,
                     tbs_oid_t* to_vob_oid, tbs_oid_t* to_oid);
int32_t db_arrow_delete(db_handle_t* h, db_dbid_t arrow);
// 2 when this repository holds no arrow of that hyperlink.
int32_t db_hlink_find_arrow(db_handle_t* h, const tbs_oid_t* hlink_oid, db_dbid_t* arrow);
// One end of each arrow (from_end != 0: the from end), at most 50 per
// call (*n = min(count, 50)): types[i], and dbids[i] when the end is here,
// else vob_oids[i] (the end's repository) and oids[i] (the hyperlink).
// Entries not named are left as the caller set them.
int32_t db_arrows_get_objs(db_handle_t* h, const db_dbid_t* arrows, int32_t count, int32_t from_end,
                           db_dbid_t* dbids, db_dbid_t* types, tbs_oid_t* vob_oids, tbs_oid_t* oids,
                           int32_t* n);
// The same for arrows named by hyperlink identity; one that names no arrow
// gives dbid 0 and null identities.
int32_t db_arrows_oids_get_objs(db_handle_t* h, const tbs_oid_t* hlink_oids, int32_t count,
                                int32_t from_end, db_dbid_t* dbids, db_dbid_t* types,
                                tbs_oid_t* vob_oids, tbs_oid_t* oids, int32_t* n);
// What the records of this repository say of each hyperlink (at most 50 per
// call, *n = min(count, 50)), read without turning any dbid into an OID:
// states[i] 0 when the hyperlink object and every end held here exist and
// no end is in another repository, else the DB_HLCHECK_* bits (db/db_hlink.h).  An arrow
// of another repository's hyperlink, an end elsewhere or a record not as a
// hyperlink's is DB_HLCHECK_ASK: db_arrow_get then tells the whole.
int32_t db_hlinks_check_ends(db_handle_t* h, const db_dbid_t* hlinks, int32_t count,
                             int32_t* states, int32_t* n);
// One end of each hyperlink of this repository (at most 50 per call,
// *n = min(count, 50)), read from its record without turning a dbid into an
// OID: dbids[i] the end's dbid when it is here and its object exists, else
// 0 (an end elsewhere or gone, an arrow of another repository's hyperlink,
// an id that names no hyperlink record: db_arrow_get then tells the whole).
int32_t db_hlinks_get_ends(db_handle_t* h, const db_dbid_t* hlinks, int32_t count, int32_t from_end,
                           db_dbid_t* dbids, int32_t* n);
// As db_hlinks_get_ends, and each end that is a version placed in the same
// read, as db_ver_get_places places it, placed[i] 1; placed[i] 0 and the
// places 0 for an end that is not a version, or not found here.
int32_t db_hlinks_get_ver_ends(db_handle_t* h, const db_dbid_t* hlinks, int32_t count,
                               int32_t from_end, db_dbid_t* dbids, db_dbid_t* elems,
                               db_dbid_t* bras, int32_t* nums, int32_t* ckouts, int32_t* placed,
                               int32_t* n);
// All arrows of a hyperlink type (0: of every type); a call returns
// hyperlinks of this repository or arrows of others', never both.
int32_t db_hlink_type_next_arrows(db_handle_t* h, db_dbid_t hltype, int32_t* cursor_id, int32_t max,
                                  db_dbid_t* out, int32_t* count);
int32_t db_obj_next_arrows(db_handle_t* h, db_dbid_t obj, int32_t from_end, db_dbid_t hltype,
                           int32_t* cursor_id, int32_t max, db_dbid_t* out, int32_t* count);
// Both ends' arrows of obj in one call, each list as db_obj_next_arrows
// gives it for that end (to: from_end 0; from: from_end 1), room for max in
// each; 2 when either has more (the lists are then not whole: scan them).
int32_t db_obj_get_both_arrows(db_handle_t* h, db_dbid_t obj, db_dbid_t hltype, int32_t max,
                               db_dbid_t* to, int32_t* n_to, db_dbid_t* from, int32_t* n_from);
// scan_limit > 0 lets a call end early after that many records of other types.
int32_t db_obj_next_batch_arrows(db_handle_t* h, db_dbid_t obj, int32_t from_end, db_dbid_t hltype,
                                 int32_t* cursor_id, int32_t max, int32_t scan_limit,
                                 db_dbid_t* out, int32_t* count);
// The hyperlinks ver inherits (see db__hlink_get_inherited_hlinks): the
// farthest version's first.
int32_t db_ver_next_inherited_hlinks(db_handle_t* h, db_dbid_t ver, db_dbid_t stop_ver,
                                     db_dbid_t hltype, int32_t nearest_only, int32_t* cursor_id,
                                     int32_t max, db_inherited_hlink_t* out, int32_t* count);
// 0 when the newest version of from_bra is merged into to_bra (*arrow the
// merge hyperlink's arrow, or 0 when to_bra sprouted from it); 2 otherwise.
int32_t db_branch_find_merge(db_handle_t* h, db_dbid_t hltype, db_dbid_t from_bra, db_dbid_t to_bra,
                             db_dbid_t* arrow);

}  // extern "C"
