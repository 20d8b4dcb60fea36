/*
** ddiff_area.cpp: the scoped allocation pools of sessions and merges.
**
** An area is a chain of blocks; allocations are carved from the newest
** block (8-byte aligned) and a request larger than the block size gets a
** block of its own. Nothing is freed before ddiff_area_free.
*/
#include "ddiff/ddiff.h"

#include <cstdlib>
#include <cstring>

struct ddiff_area_block {
    ddiff_area_block *next;   /* older block */
    size_t size;              /* bytes usable after the header */
    size_t used;              /* bytes handed out */
    /* data follows, aligned like max_align_t */
};

struct ddiff_area {
    size_t block_size;        /* size of an ordinary block */
    ddiff_area_block *blocks; /* newest first */
};

static constexpr size_t ddiff__header = (sizeof(ddiff_area_block) + 15) & ~size_t(15);

static char *ddiff__block_data(ddiff_area_block *b) { return reinterpret_cast<char *>(b) + ddiff__header; }

ddiff_area_t *ddiff_area_create(size_t block_size)
{
    auto *area = static_cast<ddiff_area_t *>(std::malloc(sizeof(ddiff_area_t)));
    if (area == nullptr) return nullptr;
    area->block_size = block_size < 64 ? 64 : block_size;
    area->blocks = nullptr;
    return area;
}

void *ddiff_area_alloc(ddiff_area_t *area, size_t size)
{
    size = (size + 7) & ~size_t(7);
    if (size == 0) size = 8;
    ddiff_area_block *b = area->blocks;
    if (b == nullptr || b->size - b->used < size) {
        size_t want = size > area->block_size ? size : area->block_size;
        if (want > SIZE_MAX - ddiff__header) return nullptr;
        auto *nb = static_cast<ddiff_area_block *>(std::malloc(ddiff__header + want));
        if (nb == nullptr) return nullptr;
        nb->size = want;
        nb->used = 0;
        /* An oversized request gets a block behind the current one so the
        ** current block's free space stays in use. */
        if (b != nullptr && want > area->block_size) {
            nb->next = b->next;
            b->next = nb;
        } else {
            nb->next = b;
            area->blocks = nb;
        }
        b = nb;
    }
    void *p = ddiff__block_data(b) + b->used;
    b->used += size;
    return p;
}

char *ddiff_area_strdup(ddiff_area_t *area, const char *text)
{
    size_t n = std::strlen(text) + 1;
    auto *p = static_cast<char *>(ddiff_area_alloc(area, n));
    if (p != nullptr) std::memcpy(p, text, n);
    return p;
}

void ddiff_area_free(ddiff_area_t *area)
{
    if (area == nullptr) return;
    ddiff_area_block *b = area->blocks;
    while (b != nullptr) {
        ddiff_area_block *next = b->next;
        std::free(b);
        b = next;
    }
    std::free(area);
}
