// sum_selector.h - the selectors the method objects store of one another:
// "<kind>:oid:<OID>@vobuuid:<family UUID>", which survive renames, and
// their resolution.
#pragma once

#include "sum/sum_string.h"
#include "sum/sum_vob_object.h"

// The selector of an object by its OID.
int sum__oid_selector(const SUM_VobObject& object, SUM_String& out);
// The repository a selector's repository part names: "vobuuid:<UUID>" or a
// tag; an empty part is the scope.  0, 1002 when it cannot be reached, or
// another failure.
int sum__resolve_vob_part(const char* vob_part, const SUM_Vob& scope, SUM_Vob& out);
// The object a parsed selector names in the repository by OID: kind "oid"
// with the OID as object part, or any kind with "oid:<OID>".  0, 1002 when
// there is none, 1072 for an object part that is no OID.  With mtype, the
// object's kind comes with it from the same read (0 when it was not read).
int sum__lookup_object_part(const SUM_Vob& vob, vob_objsel_kind_t kind, const char* object_part,
                            unsigned& dbid, vob_mtype_t* mtype = nullptr);
