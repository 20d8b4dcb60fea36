/*
 * ks/sys.h - process-wide set-up of the kernel-services library.
 */
#ifndef KS_SYS_H
#define KS_SYS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Initialises the library for a program; harmless to call more than once.
 * Reads the trace settings of the environment (see ks/imsg.h). */
void ks_system_init(void);
/* The graphical-mode switch that programs with windows set; questions are
 * still asked on the terminal on this platform. */
void ks_set_force_gui(int on);
int ks_get_force_gui(void);

#ifdef __cplusplus
}
#endif

#endif /* KS_SYS_H */
