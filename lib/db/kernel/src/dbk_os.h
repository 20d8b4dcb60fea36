// dbk_os.h - the kernel's clock and file ids; file I/O, locks and byte
// order come from platform/os (os/file.h, os/bytes.h).
#pragma once
#include <cstdint>

uint32_t dbk__os_time(void);
// Fills 16 random bytes (a version-4 UUID); 0 on success.
int dbk__os_uuid(uint8_t out[16]);
