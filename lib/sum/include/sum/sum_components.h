/*
 * sum/sum_components.h - whether a repository holds components of the
 * change-management method, asked before the repository is removed.
 */
#ifndef SUM_SUM_COMPONENTS_H
#define SUM_SUM_COMPONENTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct vob_vob_h_t_struct;

/* 0 with *has 1 when the repository holds components of the method, 0 when
 * it holds none; a non-zero status when the question cannot be answered. */
int sum_vob_has_components(struct vob_vob_h_t_struct* vob, int* has);

/* 0 with *has 1 when one of the version's labels is a baseline's label
 * type (the version is recorded in a baseline), 0 when none is; the flag is
 * cleared first. */
int sum_version_has_baseline(struct vob_vob_h_t_struct* vob, uint32_t ver, int* has);

#ifdef __cplusplus
}
#endif

#endif /* SUM_SUM_COMPONENTS_H */
