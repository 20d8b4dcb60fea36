// dbk_os.h - the little POSIX layer under the kernel: whole-buffer reads and
// writes at 64-bit offsets, sync, time and random file ids.
#pragma once
#include <cstdint>
#include <sys/types.h>

// Read up to len bytes at off; returns bytes read (short only at end of
// file) or -1 with errno set.
ssize_t dbk__os_pread(int fd, void* buf, size_t len, uint64_t off);
// Write all len bytes at off; returns bytes written or -1 with errno set.
ssize_t dbk__os_pwrite(int fd, const void* buf, size_t len, uint64_t off);
int dbk__os_fsync(int fd);
uint32_t dbk__os_time(void);
// Fills 16 random bytes (a version-4 UUID); 0 on success.
int dbk__os_uuid(uint8_t out[16]);
