/*
 * ks/list.h - ordered lists of pointers with integer cursors.
 *
 * A list keeps its elements (opaque pointers, never null) in order.  A list
 * created in a storage area takes all its memory from that area and goes
 * with it (list_destroy then only forgets the handle); a list of the
 * default area (null) lives on the heap until list_destroy.
 *
 * Cursors are integers owned by the caller: 0 starts a walk, list_next
 * hands back one element per call and sets the cursor to 0 (returning
 * null) after the last one.
 */
#ifndef KS_LIST_H
#define KS_LIST_H

#include <stddef.h>

#include "ks/stg.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ks_list* list_handle_t;
#define LIST_HANDLE_NULL ((list_handle_t)0)
#define LIST_IS_EMPTY(l) (list_count(l) == 0)

/* Flags are accepted for callers that pass them and change nothing. */
list_handle_t list_create(stg_area_t area, unsigned flags); /* null on exhaustion */
void list_destroy(list_handle_t* list);                     /* sets *list to null; null accepted */
size_t list_count(list_handle_t list);                      /* 0 for a null list */
/* 0, or -1 on exhaustion (the list is unchanged). */
int list_append(list_handle_t list, void* elem);
/* Room for at least n elements without growing; 0, or -1 on exhaustion. */
int list_reserve(list_handle_t list, size_t n);
int list_prepend(list_handle_t list, void* elem);
int list_insert_at(list_handle_t list, size_t pos, void* elem); /* pos <= count */
/* Element at pos (0-based), or null past the end. */
void* list_nth(list_handle_t list, size_t pos);
void list_set_nth(list_handle_t list, size_t pos, void* elem);
/* Removes and returns the element at pos, or null past the end. */
void* list_remove_at(list_handle_t list, size_t pos);
/* Removes the first occurrence of elem; 1 removed, 0 absent. */
int list_remove(list_handle_t list, void* elem);
/* Position of the first occurrence of elem, or -1. */
long list_index_of(list_handle_t list, const void* elem);
void* list_first(list_handle_t list);
void* list_last(list_handle_t list);
void* list_next(list_handle_t list, int* cursor);

/* The list's layout, for the inline readers below (hot loops of callers
 * that walk long lists); only list.cpp changes it. */
struct ks_list {
  stg_area_t area; /* owning area, null for the heap */
  void** items;    /* elements in order */
  size_t count;    /* elements in use */
  size_t cap;      /* capacity of items */
};

/* list_count and list_nth without the call. */
static inline size_t list_count_inl(list_handle_t list) {
  return list ? list->count : 0;
}
static inline void* list_nth_inl(list_handle_t list, size_t pos) {
  return list && pos < list->count ? list->items[pos] : (void*)0;
}

#ifdef __cplusplus
}
#endif

#endif /* KS_LIST_H */
