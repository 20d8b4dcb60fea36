// hostinfo.cpp - host information through the location broker (adm/adm.h).
#include <string.h>

#include "adm/adm.h"
#include "ks/strutl.h"
#include "xdr2/brkd.h"

extern "C" {

int32_t adm_hostinfo(const char* host, adm_hostinfo_rec_t* record) {
  if (!host || !*host || !record) return 1072;
  memset(record, 0, sizeof *record);
  brkd_hostinfo_t info;
  int32_t st = brkd_hostinfo(host, &info);
  if (st != 0) return st;
  strutl_cpy_buf(record->host, sizeof record->host, info.host);
  strutl_cpy_buf(record->os, sizeof record->os, info.os);
  record->hetero = info.hetero;
  record->version = info.version;
  brkd_hostinfo_free(&info);
  return 0;
}

}  // extern "C"
