/*
 * ks/rt.h - the run-time scheduler: one-shot relative timers delivered
 * cooperatively.
 *
 * Timers never fire on their own: rt_dispatch() runs, in the calling
 * thread, every timer whose deadline the clock has passed, and only while
 * interruption is enabled in that thread (pfm_inhibit_count() == 0).  A
 * server calls it between requests (or polls with rt_next_deadline()).
 *
 * The clock is the monotonic clock unless a test sets a manual one.
 */
#ifndef KS_RT_H
#define KS_RT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rt_timer* rt_handle_t;
typedef void (*rt_callback_t)(void* arg);

/* Schedules fn(arg) once, sec seconds and usec microseconds from now.
 * 0 with *handle set, or nonzero on bad arguments or exhaustion. */
int rt_sched_rel(long sec, long usec, rt_callback_t fn, void* arg, rt_handle_t* handle);
/* Cancels a pending timer.  0 when it was pending, nonzero when it was
 * unknown (already fired or cancelled). */
int rt_unsched(rt_handle_t handle);
/* Fires the due timers (see above); returns how many fired. */
int rt_dispatch(void);
/* Microseconds until the next deadline (0 if one is due), or -1. */
int64_t rt_next_deadline(void);
/* Number of pending timers. */
int rt_pending(void);

/* The event loop: descriptor handlers and child exits beside the timers,
 * all run in the thread that calls rt_run.  A handler is called while its
 * descriptor is readable (or has hung up); registering a descriptor again
 * replaces its handler.  A child's handler is called once, after the child
 * has been reaped, with its wait status. */
typedef void (*rt_fd_callback_t)(int fd, void* arg);
typedef void (*rt_child_callback_t)(int pid, int wait_status, void* arg);
int rt_handle_fd(int fd, rt_fd_callback_t fn, void* arg); /* 0, or nonzero on bad arguments */
int rt_unhandle_fd(int fd);                               /* 0 when it was registered */
int rt_handle_child(int pid, rt_child_callback_t fn, void* arg);
/* Runs handlers and due timers until rt_shutdown is called (by one of
 * them); 0 then, or nonzero when nothing is left to wait for or the wait
 * itself fails. */
int rt_run(void);
void rt_shutdown(void);
/* One pass of the loop without waiting: due timers and the handlers of
 * descriptors that are ready now.  0, or nonzero as rt_run. */
int rt_poll(void);

/* Clock, in microseconds. */
int64_t rt_clock_now(void);
void rt_clock_set(int64_t usec);     /* switch to a manual clock at usec */
void rt_clock_advance(int64_t usec); /* advance the manual clock */
void rt_clock_system(void);          /* back to the monotonic clock */

#ifdef __cplusplus
}
#endif

#endif /* KS_RT_H */
