// stg.cpp - heap memory, storage areas and counted arrays.
//
// An area is a chain of chunks; blocks are carved from the newest chunk and
// a block larger than the chunk size gets a chunk of its own.  Areas are not
// shared between threads unless the caller serialises them.

#include "ks/stg.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

struct stg_area_t_struct {
  struct chunk {
    chunk* next;  // older chunk
    size_t size;  // bytes of data after the header
    size_t used;  // bytes handed out
  };
  chunk* chunks = nullptr;  // newest first
  size_t chunk_size = 0;    // default data size of a new chunk
  size_t handed_out = 0;    // total bytes given to callers
};

namespace {

constexpr size_t kAlign = 16;
constexpr size_t kChunkHeader = (sizeof(stg_area_t_struct::chunk) + kAlign - 1) & ~(kAlign - 1);

struct array_header {
  uint64_t capacity;  // elements
  uint64_t elsize;    // bytes per element
  stg_area_t area;    // owning area, null for the heap
  uint64_t reserved;
};
static_assert(sizeof(array_header) == 32, "counted-array header is 32 bytes");

array_header* stg__header(const void* array) {
  return reinterpret_cast<array_header*>(const_cast<char*>(static_cast<const char*>(array)) -
                                         sizeof(array_header));
}

}  // namespace

extern "C" {

void* stg_malloc(size_t size) {
  return std::malloc(size ? size : 1);
}

void* stg_calloc(size_t count, size_t size) {
  if (count && size > SIZE_MAX / count) return nullptr;
  return std::calloc(count ? count : 1, size ? size : 1);
}

void* stg_realloc(void* block, size_t size) {
  return std::realloc(block, size ? size : 1);
}

char* stg_strdup(const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* p = static_cast<char*>(std::malloc(n));
  if (p) std::memcpy(p, text, n);
  return p;
}

void stg_free(void* block) {
  std::free(block);
}

stg_area_t stg_create_area(size_t size) {
  stg_area_t a = new (std::nothrow) stg_area_t_struct;
  if (!a) return nullptr;
  a->chunk_size = size ? size : 8192;
  return a;
}

namespace {

// Carves from a new chunk (out of line: the common carve from the current
// one then saves no registers).
[[gnu::noinline]] void* stg__carve_new(stg_area_t area, size_t size, size_t need) {
  stg_area_t_struct::chunk* c = area->chunks;
  size_t data = need > area->chunk_size ? need : area->chunk_size;
  if (data > SIZE_MAX - kChunkHeader) return nullptr;
  void* mem = std::aligned_alloc(kAlign, (kChunkHeader + data + kAlign - 1) & ~(kAlign - 1));
  if (!mem) return nullptr;
  auto* nc = static_cast<stg_area_t_struct::chunk*>(mem);
  nc->size = data;
  nc->used = 0;
  if (need > area->chunk_size && c) {
    // An oversized block: keep the current chunk as the one to carve from.
    nc->next = c->next;
    c->next = nc;
  } else {
    nc->next = c;
    area->chunks = nc;
  }
  char* p = reinterpret_cast<char*>(nc) + kChunkHeader;
  nc->used = need;
  area->handed_out += size;
  return p;
}

// A block of the area, its bytes as they were: stg_alloc clears them, a
// copy made at once does not need that.
void* stg__carve(stg_area_t area, size_t size) {
  if (size > SIZE_MAX - kAlign) return nullptr;
  size_t need = (size + kAlign - 1) & ~(kAlign - 1);
  if (need == 0) need = kAlign;
  stg_area_t_struct::chunk* c = area->chunks;
  if (!c || c->size - c->used < need) return stg__carve_new(area, size, need);
  char* p = reinterpret_cast<char*>(c) + kChunkHeader + c->used;
  c->used += need;
  area->handed_out += size;
  return p;
}

}  // namespace

void* stg_alloc(stg_area_t area, size_t size) {
  if (!area) return stg_malloc(size);
  void* p = stg__carve(area, size);
  if (p) std::memset(p, 0, size);
  return p;
}

void* stg_alloc_unset(stg_area_t area, size_t size) {
  return area ? stg__carve(area, size) : stg_malloc(size);
}

char* stg_area_strdup(stg_area_t area, const char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text) + 1;
  char* p = static_cast<char*>(area ? stg__carve(area, n) : stg_alloc(area, n));
  if (p) std::memcpy(p, text, n);
  return p;
}

size_t stg_area_used(stg_area_t area) {
  return area ? area->handed_out : 0;
}

void stg_free_area(stg_area_t area) {
  if (!area) return;
  for (auto* c = area->chunks; c;) {
    auto* next = c->next;
    std::free(c);
    c = next;
  }
  delete area;
}

void stg_reset_area(stg_area_t area) {
  if (!area) return;
  auto* keep = area->chunks;
  auto* c = keep;
  if (keep && keep->size == area->chunk_size) {
    c = keep->next;
    keep->next = nullptr;
    keep->used = 0;
  } else {
    keep = nullptr;
  }
  while (c) {
    auto* next = c->next;
    std::free(c);
    c = next;
  }
  area->chunks = keep;
  area->handed_out = 0;
}

void stg_delete_area(stg_area_t* area) {
  if (!area) return;
  stg_free_area(*area);
  *area = nullptr;
}

void* stg_array_create(stg_area_t area, size_t capacity, size_t elsize) {
  if (elsize && capacity > (SIZE_MAX - sizeof(array_header)) / elsize) return nullptr;
  size_t bytes = sizeof(array_header) + capacity * elsize;
  void* mem = area ? stg_alloc(area, bytes) : stg_calloc(1, bytes);
  if (!mem) return nullptr;
  auto* h = static_cast<array_header*>(mem);
  h->capacity = capacity;
  h->elsize = elsize;
  h->area = area;
  h->reserved = 0;
  return h + 1;
}

size_t stg_array_capacity(const void* array) {
  return array ? stg__header(array)->capacity : 0;
}
size_t stg_array_elsize(const void* array) {
  return array ? stg__header(array)->elsize : 0;
}
stg_area_t stg_array_area(const void* array) {
  return array ? stg__header(array)->area : nullptr;
}

void* stg_array_grow(void* array, size_t capacity) {
  if (!array) return nullptr;
  array_header* h = stg__header(array);
  if (capacity <= h->capacity) return array;
  void* grown = stg_array_create(h->area, capacity, h->elsize);
  if (!grown) return nullptr;
  std::memcpy(grown, array, h->capacity * h->elsize);
  if (!h->area) std::free(h);
  return grown;
}

void stg_array_free(void* array) {
  if (!array) return;
  array_header* h = stg__header(array);
  if (!h->area) std::free(h);
}

}  // extern "C"
