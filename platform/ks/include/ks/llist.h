/*
 * ks/llist.h - intrusive circular doubly linked lists.  A list is a head
 * node linked to itself when empty; an element embeds a llist_d_t.
 */
#ifndef KS_LLIST_H
#define KS_LLIST_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct llist_d {
  struct llist_d* next; /* following node (the head after the last) */
  struct llist_d* prev; /* preceding node (the head before the first) */
} llist_d_t;

void llist_d_init(llist_d_t* head);
int llist_d_empty(const llist_d_t* head);
/* Inserts node at the front of the list. */
void llist_d_insert(llist_d_t* head, llist_d_t* node);
/* Inserts node at the end of the list. */
void llist_d_append(llist_d_t* head, llist_d_t* node);
/* Unlinks node (from whatever list holds it) and links it to itself, so a
 * second remove is harmless. */
void llist_d_remove(llist_d_t* node);

#ifdef __cplusplus
}
#endif

#endif /* KS_LLIST_H */
