// page_records_schema.h - a database whose a_rec records each fill a page
// of their file (record n lies on page n), for the tests that follow the
// kernel's page reads between processes.
#pragma once

inline constexpr char kPageRecordsDb[] = "lkd";
inline constexpr char kPageRecordsSchema[] =
    "database lkd page 1024\n"
    "file 0 lkd.d01 data\n"
    "file 1 lkd.d02 data\n"
    "file 2 lkd.k01 key\n"
    "record 0 sys_rec file 0 system\n"
    "record 1 a_rec file 1\n"
    "  field 0 a_id long key unique\n"
    "  field 1 a_pad char[20]\n"
    "  field 2 a_big char[900]\n"
    "set 0 sys_a_set last owner sys_rec\n"
    "  member a_rec\n";
