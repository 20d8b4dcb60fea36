// sum_utl_name.h - the name rules of every method object's naming path,
// with the "sum/utl" catalog that reports a refused name.
#pragma once

#include "ks/imsg.h"
#include "sum/sum_string.h"
#include "sum/sum_vob.h"

// 1 for an acceptable object name; else 0 after printing why (empty, 256
// bytes or more, illegal characters, ".", ".." or "...", an integer).
int sum_utl_is_ok_name(const SUM_String& name);
// 1 when no object of the metatype has the name in the repository; else 0
// after printing "The name is already in use." (or the lookup's failure).
int sum_utl_is_unique_name(const SUM_String& name, vob_mtype_t metatype, const SUM_Vob& vob);

extern "C" {
const imsg_catalog_t* _sum_utl_sum_msg_table_adr(void);
const imsg_catalog_t* _sum_stream_sum_msg_table_adr(void);
const imsg_catalog_t* _sum_project_sum_msg_table_adr(void);
}
