/*
 * ks/ntpfxmap.h - the host's path-prefix and drive maps.  There are no
 * drive letters on this platform: a pathname reaches storage as it is, so
 * registering leaves the map empty, converting leaves the pathname
 * unchanged and both drive sets are empty.
 */
#ifndef KS_NTPFXMAP_H
#define KS_NTPFXMAP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 0, or 1072 for a null pathname. */
int ntpfxmap_register(const char* pathname);
/* 0 (the pathname is left as it is), or 1072 for a null pathname or a
 * pathname that is not terminated within size. */
int ntpfxmap_convert(char* pathname, size_t size);
/* Both sets are empty: bit n would stand for drive n. */
int ntpfxmap_get_drive_maps(uint32_t* mounted, uint32_t* reached);

#ifdef __cplusplus
}
#endif

#endif /* KS_NTPFXMAP_H */
