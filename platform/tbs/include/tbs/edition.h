/*
 * tbs/edition.h - the product's edition and installed components.
 *
 * This build is the full edition: tbs_product_is_eltv answers 0.  Of the
 * optional components only those whose programs exist in the product's
 * tool directory are installed; the location broker (component 1) has no
 * program here, so distributed builds are not available.
 */
#ifndef TBS_EDITION_H
#define TBS_EDITION_H

#ifdef __cplusplus
extern "C" {
#endif

enum { TBS_COMP_LOCATION_BROKER = 1 };

/* 0 and *is_eltv set (0 here), or nonzero when the edition is unknown. */
int tbs_product_is_eltv(int *is_eltv);
/* 0 when the component is installed, else nonzero. */
int tbs_product_comp_test(int component);

#ifdef __cplusplus
}
#endif

#endif /* TBS_EDITION_H */
