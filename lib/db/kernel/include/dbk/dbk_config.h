// dbk_config.h - the widths and numbers that differ between the engine
// builds.  The schema-53 engine is built from the same sources with
// DBK_SCHEMA_53 defined; nothing else in the kernel depends on the variant.
#pragma once

#ifdef DBK_SCHEMA_53
#define DBK_STRING_ID_BYTES 4  // a stored string's id: a 32-bit address
#define DBK_SCHEMA_VERSION 53
#else
#define DBK_STRING_ID_BYTES 8  // a stored string's id: a 64-bit address
#define DBK_SCHEMA_VERSION 80
#endif

// Record type numbers are always 10000 + position; the base lives here so a
// variant with another base changes one line.
#define DBK_CONFIG_RECORD_BASE 10000
#define DBK_CONFIG_SET_BASE 20000
