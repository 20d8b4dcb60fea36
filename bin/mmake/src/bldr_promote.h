// bldr_promote.h - promotion and winkin of a matched candidate's derived
// objects into this view.
#ifndef MMAKE_BLDR_PROMOTE_H
#define MMAKE_BLDR_PROMOTE_H

#include <string>

#include "bldr_obj_match.h"
#include "ks/list.h"
#include "view/view.h"
#include "vob/vob.h"

// Winks every derived object the record made (the target and its
// siblings) into the view: each copied from the repository's pool beside
// its pathname and renamed, registered under its OID, and counted as held
// by this view.  A repository that is locked is waited for (unless
// TVANE_BLD_NOWAIT) and the winkin tried once more.  0, or 1001 after
// "Unable to wink in derived object".  With auto_checkout an object in
// the way that is a loaded version is checked out first (the target's and
// its cotargets', with the product's tolvtool) so that the winked-in
// derived object stands over a checkout.
int bldr_obj_winkin_dos(const bldr_obj_match_args_t& a, view_handle_t* vh, vob_vob_h_t_struct* vob,
                        int no_exec, int auto_checkout = 0, list_handle_t cotargets = nullptr);

#endif  // MMAKE_BLDR_PROMOTE_H
