// list.cpp - ordered lists of pointers: one growable pointer array.
//
// A list of an area grows by taking a doubled array from the area (the
// old one stays in the area, so the waste is bounded by the final size);
// a heap list reallocates.

#include "ks/list.h"

#include <cstdlib>
#include <cstring>

namespace {

// A heap list's first items lie in its own block, just past it: most heap
// lists hold a few, and one allocation then serves the list and them.
constexpr size_t kInlineItems = 4;
void** inline_items(ks_list* l) {
  return reinterpret_cast<void**>(l + 1);
}

bool list__reserve(ks_list* l, size_t need) {
  if (need <= l->cap) return true;
  // An area never takes a block back, and most lists kept there hold a
  // few names: they start at the area's smallest block.
  size_t cap = l->cap ? l->cap * 2 : l->area ? 2 : 8;
  while (cap < need) cap *= 2;
  void** n;
  if (l->area) {
    // Slots past the count are never read: they need no clearing.
    n = static_cast<void**>(stg_alloc_unset(l->area, cap * sizeof(void*)));
    if (!n) return false;
    if (l->count) std::memcpy(n, l->items, l->count * sizeof(void*));
  } else if (l->items == inline_items(l)) {
    n = static_cast<void**>(std::malloc(cap * sizeof(void*)));
    if (!n) return false;
    if (l->count) std::memcpy(n, l->items, l->count * sizeof(void*));
  } else {
    n = static_cast<void**>(std::realloc(l->items, cap * sizeof(void*)));
    if (!n) return false;
  }
  l->items = n;
  l->cap = cap;
  return true;
}

[[gnu::noinline]] int append_grown(ks_list* l, void* elem) {
  if (!list__reserve(l, l->count + 1)) return -1;
  l->items[l->count++] = elem;
  return 0;
}

}  // namespace

extern "C" {

list_handle_t list_create(stg_area_t area, unsigned) {
  if (!area) {
    auto* l = static_cast<ks_list*>(std::malloc(sizeof(ks_list) + kInlineItems * sizeof(void*)));
    if (!l) return nullptr;
    l->area = nullptr;
    l->items = inline_items(l);
    l->count = 0;
    l->cap = kInlineItems;
    return l;
  }
  auto* l = static_cast<ks_list*>(stg_alloc_unset(area, sizeof(ks_list)));
  if (!l) return nullptr;
  l->area = area;
  l->items = nullptr;
  l->count = l->cap = 0;
  return l;
}

void list_destroy(list_handle_t* list) {
  if (!list || !*list) return;
  ks_list* l = *list;
  *list = nullptr;
  if (!l->area) {
    if (l->items != inline_items(l)) std::free(l->items);
    std::free(l);
  }
}

size_t list_count(list_handle_t l) {
  return l ? l->count : 0;
}

int list_insert_at(list_handle_t l, size_t pos, void* elem) {
  if (!l || pos > l->count || !list__reserve(l, l->count + 1)) return -1;
  std::memmove(l->items + pos + 1, l->items + pos, (l->count - pos) * sizeof(void*));
  l->items[pos] = elem;
  ++l->count;
  return 0;
}

int list_append(list_handle_t l, void* elem) {
  // Room at the end: nothing moves (and the growth is out of line, so this
  // way saves no registers).
  if (l && l->count < l->cap) {
    l->items[l->count++] = elem;
    return 0;
  }
  return l ? append_grown(l, elem) : -1;
}
int list_reserve(list_handle_t l, size_t n) {
  return l && list__reserve(l, n) ? 0 : -1;
}
int list_prepend(list_handle_t l, void* elem) {
  return list_insert_at(l, 0, elem);
}

void* list_nth(list_handle_t l, size_t pos) {
  return l && pos < l->count ? l->items[pos] : nullptr;
}

void list_set_nth(list_handle_t l, size_t pos, void* elem) {
  if (l && pos < l->count) l->items[pos] = elem;
}

void* list_remove_at(list_handle_t l, size_t pos) {
  if (!l || pos >= l->count) return nullptr;
  void* e = l->items[pos];
  std::memmove(l->items + pos, l->items + pos + 1, (l->count - pos - 1) * sizeof(void*));
  --l->count;
  return e;
}

long list_index_of(list_handle_t l, const void* elem) {
  for (size_t i = 0; l && i < l->count; ++i)
    if (l->items[i] == elem) return static_cast<long>(i);
  return -1;
}

int list_remove(list_handle_t l, void* elem) {
  long i = list_index_of(l, elem);
  if (i < 0) return 0;
  list_remove_at(l, static_cast<size_t>(i));
  return 1;
}

void* list_first(list_handle_t l) {
  return list_nth(l, 0);
}
void* list_last(list_handle_t l) {
  return l && l->count ? l->items[l->count - 1] : nullptr;
}

void* list_next(list_handle_t l, int* cursor) {
  if (!l || *cursor < 0 || static_cast<size_t>(*cursor) >= l->count) {
    *cursor = 0;
    return nullptr;
  }
  return l->items[(*cursor)++];
}

}  // extern "C"
