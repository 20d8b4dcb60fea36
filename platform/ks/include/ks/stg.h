/*
 * ks/stg.h - heap memory, storage areas and counted arrays.
 *
 * A storage area is a pool whose blocks live until the area is freed as a
 * whole.  A null area means the default area: blocks come from the heap and
 * are released one by one with stg_free.
 *
 * Counted array: one block holding a header in front of the elements; the
 * caller keeps the address of the first element.
 *
 *   OFFSET (before elements)  SIZE  DESCRIPTION
 *   -32                       8     capacity, in elements
 *   -24                       8     element size, in bytes
 *   -16                       8     owning area (null: default area, heap)
 *   -8                        8     reserved (0)
 *
 * The header lives in memory only; it is never written to a file.
 */
#ifndef KS_STG_H
#define KS_STG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void* stg_malloc(size_t size);               /* null on exhaustion */
void* stg_calloc(size_t count, size_t size); /* zero-filled; null on exhaustion or overflow */
void* stg_realloc(void* block, size_t size); /* null on exhaustion (block kept) */
char* stg_strdup(const char* text);          /* null on exhaustion or null text */
void stg_free(void* block);                  /* null accepted */

typedef struct stg_area_t_struct stg_area_t_struct;
typedef stg_area_t_struct* stg_area_t;

/* A new area whose chunks hold `size` bytes each (a default when 0). */
stg_area_t stg_create_area(size_t size);
/* A block of `size` bytes (aligned to 16) that lives until the area is
 * freed; a null area allocates from the heap.  Null on exhaustion. */
void* stg_alloc(stg_area_t area, size_t size);
/* stg_alloc's block with its bytes as they were (stg_alloc clears them):
 * for a caller that sets every byte it reads. */
void* stg_alloc_unset(stg_area_t area, size_t size);
char* stg_area_strdup(stg_area_t area, const char* text);
/* Bytes handed out by the area so far (for tests and statistics). */
size_t stg_area_used(stg_area_t area);
void stg_free_area(stg_area_t area);    /* null accepted */
void stg_delete_area(stg_area_t* area); /* frees *area and sets it to null */
/* Takes back everything handed out; the newest block of the default size is
   kept for the next allocations.  Null accepted. */
void stg_reset_area(stg_area_t area);

/* Counted arrays (layout above).  Creation returns the first element, or
 * null on exhaustion; the elements are zero-filled. */
void* stg_array_create(stg_area_t area, size_t capacity, size_t elsize);
size_t stg_array_capacity(const void* array);
size_t stg_array_elsize(const void* array);
stg_area_t stg_array_area(const void* array);
/* Grows the array to hold at least `capacity` elements; returns the new
 * first element (the old block is released when it was heap-allocated),
 * or null on exhaustion (the old array is kept). */
void* stg_array_grow(void* array, size_t capacity);
/* Frees a default-area array; arrays of an area go with their area. */
void stg_array_free(void* array);

#ifdef __cplusplus
}
#endif

#endif /* KS_STG_H */
