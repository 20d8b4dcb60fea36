/*
 * os/cpu.h - the processor features that choose between a routine's plain
 * and wide forms.
 *
 * Asked of the processor itself, once a process and only by the first
 * caller: the compiler's own feature probe links into each library a
 * constructor that reads every feature leaf at each load, and those reads
 * trap where the system runs in a virtual machine (about 0.1 ms a library
 * a start).
 */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

/* Carry-less multiplication with SSE4.1 (the folding sums). */
int os_cpu_has_clmul(void);

/* AVX2, its registers saved by the system as well. */
int os_cpu_has_avx2(void);

#ifdef __cplusplus
}
#endif
