// cmdsum_cmi.h - the change-management integration layer (libcmi) as the
// bridge libcmdsum reaches it: loaded from the bridge's own folder when a
// command first calls into it or an activity goes, not with the bridge, so
// that the method commands that never reach it (listings) start without
// libcmi's tree.
#ifndef CMD_CMDSUM_CMI_H
#define CMD_CMDSUM_CMI_H

#ifdef __cplusplus
extern "C" {
#endif

/* The entry point `name` of libcmi: the process's own definition when it
 * exports one (a test's recording stand-in, or a program linking libcmi),
 * else libcmi's, loaded on the first call. A process that cannot load
 * libcmi, or whose libcmi lacks the entry point, ends with the loader's
 * message, as it would have when starting without the library; never null. */
void* cmdsum_cmi_entry(const char* name);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMDSUM_CMI_H */
