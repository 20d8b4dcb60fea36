/*
 * os/watch.h - change stamps of directories, for the per-process parsed
 * copies of files (registry classes, a view's identity and load state) that
 * must notice another process's change without taking each file's status
 * on every lookup.
 *
 * A stamp is taken from the kernel's file notification: once a write,
 * create, rename, removal or attribute change of a file in the directory
 * has returned in any process, the next stamp differs from every stamp
 * taken before it.  Stamps are never reused within a process.  A cache
 * takes the stamp before it reads its files and keeps them while the
 * stamp stays.
 *
 * A directory on a file system whose notification does not see other
 * hosts' changes (network and user-space file systems), or when no
 * notification is left (the user's instance or watch limit), gets no
 * stamp: the caller checks its files by their status as before.  Neither
 * do a process's first few hundred asks: a watch once taken makes the
 * process's exit wait for the kernel to retire it, which costs a short
 * command more than its statuses (os_watch_start watches at once).
 *
 * A hold (os_watch_hold .. os_watch_release, nested, per thread) answers
 * every stamp as it was when the outermost hold began, without asking the
 * kernel again: one rendering that names thousands of objects sees the
 * files as of its start, and the next one sees every change.
 */
#ifndef OS_WATCH_H
#define OS_WATCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The current stamp of dir (an absolute path): 0 and *stamp, or -1 when
 * the directory has no stamp (see above; checked again on a later call). */
int os_watch_stamp(const char* dir, uint64_t* stamp);

/* As os_watch_stamp, for a further directory of the same question: outside
 * a hold, the events read by this thread's last ask stand, without asking
 * the kernel again.  Only for a caller that made no system call since that
 * ask (no write of its own, no read that could show another process's
 * change), so nothing that happened since is ordered before this answer. */
int os_watch_stamp_also(const char* dir, uint64_t* stamp);

/* The stamp of one name (no slash, not "." or "..") in dir: as os_watch_stamp's, but moved
 * only by a change of the file, folder or link of that name (written,
 * created, renamed to or from, removed, its attributes changed) and by
 * whatever restarts the directory's own (its removal or move), not by the
 * directory's other files.  -1 as os_watch_stamp, and for a directory past
 * the few dozen names kept of each. */
int os_watch_stamp_name(const char* dir, const char* name, uint64_t* stamp);

/* As os_watch_stamp_name, for a further question (os_watch_stamp_also). */
int os_watch_stamp_name_also(const char* dir, const char* name, uint64_t* stamp);

/* Stamps from the next ask on, for a process that will ask on and on. */
void os_watch_start(void);

/* Starts and ends a hold on the calling thread. */
void os_watch_hold(void);
void os_watch_release(void);

/* While the calling thread holds, the outermost hold's number (nonzero,
 * never reused in the process, nor shared by two threads), so an answer derived from stamped files
 * can be kept for the rest of that hold; 0 otherwise. */
uint64_t os_watch_held(void);

#ifdef __cplusplus
}

/* A hold for a scope, or until end() (before a step that writes or asks
 * the user, whose effects the next read must see); begin() holds anew
 * after such a step, for the reads that follow it. */
class os_watch_scope {
 public:
  os_watch_scope() { os_watch_hold(); }
  ~os_watch_scope() { end(); }
  void begin() {
    if (!on_) os_watch_hold();
    on_ = true;
  }
  void end() {
    if (on_) os_watch_release();
    on_ = false;
  }
  os_watch_scope(const os_watch_scope&) = delete;
  os_watch_scope& operator=(const os_watch_scope&) = delete;

 private:
  bool on_ = true;
};
#endif

#endif
