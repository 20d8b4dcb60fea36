/*
 * tbs/edition.h - which edition of the product is running.
 *
 * The product runs either as the full product or as the eltv edition (the
 * edition with server-managed storage).  The edition is read from the
 * environment variable TOLVANE_EDITION, else from the first word of the
 * file "<home>/etc/edition"; neither present means the full product.
 * The words are "full" and "eltv".
 *
 * Of the optional components only those whose programs exist in the
 * product's tool directory are installed; the location broker (component 1)
 * has no program here, so distributed builds are not available.
 */
#ifndef TBS_EDITION_H
#define TBS_EDITION_H

#ifdef __cplusplus
extern "C" {
#endif

#define TBS_EDITION_ENV "TOLVANE_EDITION"
#define TBS_EDITION_FILE "edition"

/* Sets *is_eltv to 1 in the eltv edition, else 0.  Returns 0, or 1001
 * after printing an error when the edition is named by an unknown word
 * (*is_eltv is then left alone). */
int tbs_product_is_eltv(int* is_eltv);
/* Sets *is_client to 1 when this installation reaches an eltv server as
 * its client (every eltv installation here), else 0; status as above. */
int tbs_product_is_eltv_client(int* is_client);

enum { TBS_COMP_LOCATION_BROKER = 1 };
/* 0 when the component is installed, else nonzero. */
int tbs_product_comp_test(int component);

#ifdef __cplusplus
}
#endif

#endif /* TBS_EDITION_H */
