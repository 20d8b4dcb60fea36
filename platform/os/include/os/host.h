/*
 * os/host.h - the name of the host this process runs on, for the callers
 * that ask it for every record or look-up they make.
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* The host's name ("localhost" when the kernel gives none), this thread's
 * copy: asked of the kernel at most once a second, so that a long-lived
 * process still sees a rename.  Valid until the thread's next call. */
const char* os_host_name(void);

#ifdef __cplusplus
}
#endif
