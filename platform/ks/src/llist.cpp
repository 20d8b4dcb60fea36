// llist.cpp - intrusive circular doubly linked lists.

#include "ks/llist.h"

extern "C" {

void llist_d_init(llist_d_t* head) {
  head->next = head->prev = head;
}

int llist_d_empty(const llist_d_t* head) {
  return head->next == head;
}

void llist_d_insert(llist_d_t* head, llist_d_t* node) {
  node->next = head->next;
  node->prev = head;
  head->next->prev = node;
  head->next = node;
}

void llist_d_append(llist_d_t* head, llist_d_t* node) {
  node->prev = head->prev;
  node->next = head;
  head->prev->next = node;
  head->prev = node;
}

void llist_d_remove(llist_d_t* node) {
  if (!node->next || !node->prev) {  // never linked
    node->next = node->prev = node;
    return;
  }
  node->prev->next = node->next;
  node->next->prev = node->prev;
  node->next = node->prev = node;
}

}  // extern "C"
