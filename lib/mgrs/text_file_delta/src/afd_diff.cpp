/*
 * afd_diff.cpp - the difference step of storing a version: the predecessor
 * text (file 0) against the new text (file 1), as a list of hunks with
 * whole-file line numbers.
 *
 * Lines are read with the container reader's text checks (so binary input
 * is refused with the check-in messages), interned to integers, and
 * compared with Myers' linear-space algorithm after stripping the common
 * prefix and suffix.  Lines that occur in only one file can never match and
 * are marked changed before the search, which keeps a wholesale rewrite
 * cheap.
 */
#include <errno.h>
#include <string.h>

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "afd_internal.h"

namespace {

/* All lines of one file, kept as offsets into one text block. */
struct afd__lines {
    std::string text;               /* the file's bytes */
    std::vector<size_t> start;      /* start offset of each line; one extra at the end */

    size_t count() const { return start.size() - 1; }
    std::string_view line(size_t i) const
    {
        return std::string_view(text.data() + start[i], start[i + 1] - start[i]);
    }
};

int afd__load_lines(const char *path, const char *op_name, afd__lines *out)
{
    afd_cntfile_t f;
    int rc = afd_cntfile_open(&f, path, 1, op_name);
    if (rc)
        return rc;
    out->start.clear();
    out->start.push_back(0);
    for (;;) {
        int eof;
        if (afd_cntfile_read_line(&f, &eof)) {
            afd_cntfile_close(&f);
            return 1;
        }
        if (eof)
            break;
        out->text.append(f.line, f.line_len);
        out->start.push_back(out->text.size());
    }
    afd_cntfile_close(&f);
    return 0;
}

/* Myers' middle-snake divide and conquer over two integer sequences,
 * marking the elements that are not part of the common subsequence. */
class afd__myers {
  public:
    afd__myers(const std::vector<int> &a, const std::vector<int> &b,
               std::vector<char> &del, std::vector<char> &ins)
        : a_(a), b_(b), del_(del), ins_(ins)
    {
        size_t n = a.size() + b.size() + 3;
        fwd_.assign(2 * n + 1, 0);
        bwd_.assign(2 * n + 1, 0);
        off_ = static_cast<long>(n);
    }

    void run() { compare(0, static_cast<long>(a_.size()), 0, static_cast<long>(b_.size())); }

  private:
    const std::vector<int> &a_, &b_;
    std::vector<char> &del_, &ins_;
    std::vector<long> fwd_, bwd_;
    long off_;

    void compare(long a0, long a1, long b0, long b1)
    {
        for (;;) {
            while (a0 < a1 && b0 < b1 && a_[a0] == b_[b0])
                a0++, b0++;
            while (a0 < a1 && b0 < b1 && a_[a1 - 1] == b_[b1 - 1])
                a1--, b1--;
            if (a0 == a1) {
                for (long j = b0; j < b1; j++)
                    ins_[j] = 1;
                return;
            }
            if (b0 == b1) {
                for (long i = a0; i < a1; i++)
                    del_[i] = 1;
                return;
            }
            long x, y, u, v;
            snake(a0, a1, b0, b1, &x, &y, &u, &v);
            if ((x == a0 && y == b0 && u == a1 && v == b1)) {
                /* cannot split further: everything left differs */
                for (long i = a0; i < a1; i++)
                    del_[i] = 1;
                for (long j = b0; j < b1; j++)
                    ins_[j] = 1;
                return;
            }
            /* recurse on the smaller half, loop on the other */
            if ((x - a0) + (y - b0) < (a1 - u) + (b1 - v)) {
                compare(a0, x, b0, y);
                a0 = u, b0 = v;
            } else {
                compare(u, a1, v, b1);
                a1 = x, b1 = y;
            }
        }
    }

    /* Finds the middle snake of a[a0,a1) x b[b0,b1): (x,y)..(u,v) absolute. */
    void snake(long a0, long a1, long b0, long b1, long *x0, long *y0, long *x1, long *y1)
    {
        const long n = a1 - a0, m = b1 - b0, delta = n - m;
        const bool odd = (delta & 1) != 0;
        const long dmax = (n + m + 1) / 2;
        long *vf = fwd_.data() + off_;
        long *vb = bwd_.data() + off_;
        vf[1] = 0;
        vb[1] = 0;
        for (long d = 0; d <= dmax; d++) {
            for (long k = -d; k <= d; k += 2) {
                long x = (k == -d || (k != d && vf[k - 1] < vf[k + 1])) ? vf[k + 1] : vf[k - 1] + 1;
                long y = x - k;
                long xs = x, ys = y;
                while (x < n && y < m && a_[a0 + x] == b_[b0 + y])
                    x++, y++;
                vf[k] = x;
                long kr = delta - k;
                if (odd && kr >= -(d - 1) && kr <= d - 1 && vf[k] + vb[kr] >= n) {
                    *x0 = a0 + xs, *y0 = b0 + ys, *x1 = a0 + x, *y1 = b0 + y;
                    return;
                }
            }
            for (long k = -d; k <= d; k += 2) {
                long x = (k == -d || (k != d && vb[k - 1] < vb[k + 1])) ? vb[k + 1] : vb[k - 1] + 1;
                long y = x - k;
                long xs = x, ys = y;
                while (x < n && y < m && a_[a1 - 1 - x] == b_[b1 - 1 - y])
                    x++, y++;
                vb[k] = x;
                long kf = delta - k;
                if (!odd && kf >= -d && kf <= d && vb[k] + vf[kf] >= n) {
                    *x0 = a0 + (n - x), *y0 = b0 + (m - y), *x1 = a0 + (n - xs), *y1 = b0 + (m - ys);
                    return;
                }
            }
        }
        *x0 = a0, *y0 = b0, *x1 = a1, *y1 = b1;
    }
};

} // namespace

int afd__diff_files(const char *base_path, const char *new_path, const char *op_name,
                    std::vector<afd__hunk> *hunks, int *identical)
{
    hunks->clear();
    *identical = 0;
    afd__lines base, file;
    for (const char *path : {base_path, new_path}) {
        int rc = afd__load_lines(path, op_name, path == base_path ? &base : &file);
        if (rc == 2)
            afd__msg(AFD_MSG_ERROR, AFD_M_OPEN, path, afd__strerror(ENOENT));
        if (rc)
            return 1;
    }
    if (base.text == file.text) {
        *identical = 1;
        return 0;
    }

    /* Intern lines; count occurrences per file to find lines unique to one. */
    std::unordered_map<std::string_view, int> ids;
    std::vector<int> ida(base.count()), idb(file.count());
    std::vector<unsigned char> seen;   /* bit 0: in base, bit 1: in file */
    auto intern = [&](std::string_view s, unsigned char bit) {
        auto [it, added] = ids.emplace(s, static_cast<int>(ids.size()));
        if (added)
            seen.push_back(0);
        seen[it->second] |= bit;
        return it->second;
    };
    for (size_t i = 0; i < base.count(); i++)
        ida[i] = intern(base.line(i), 1);
    for (size_t j = 0; j < file.count(); j++)
        idb[j] = intern(file.line(j), 2);

    std::vector<char> del(ida.size(), 0), ins(idb.size(), 0);
    std::vector<int> a, b;
    std::vector<size_t> amap, bmap;
    for (size_t i = 0; i < ida.size(); i++) {
        if (seen[ida[i]] == 3)
            a.push_back(ida[i]), amap.push_back(i);
        else
            del[i] = 1;
    }
    for (size_t j = 0; j < idb.size(); j++) {
        if (seen[idb[j]] == 3)
            b.push_back(idb[j]), bmap.push_back(j);
        else
            ins[j] = 1;
    }
    std::vector<char> sdel(a.size(), 0), sins(b.size(), 0);
    afd__myers(a, b, sdel, sins).run();
    for (size_t i = 0; i < a.size(); i++)
        if (sdel[i])
            del[amap[i]] = 1;
    for (size_t j = 0; j < b.size(); j++)
        if (sins[j])
            ins[bmap[j]] = 1;

    /* Walk both files: unchanged lines pair up in order. */
    size_t i = 0, j = 0;
    const size_t n = ida.size(), m = idb.size();
    while (i < n || j < m) {
        if (i < n && j < m && !del[i] && !ins[j]) {
            size_t i0 = i, j0 = j;
            while (i < n && j < m && !del[i] && !ins[j])
                i++, j++;
            hunks->push_back({0, uint32_t(i0 + 1), uint32_t(i), uint32_t(j0 + 1), uint32_t(j)});
            continue;
        }
        size_t i0 = i, j0 = j;
        while (i < n && del[i])
            i++;
        while (j < m && ins[j])
            j++;
        if (i == i0 && j == j0) {
            /* unmatched tails cannot happen with a consistent marking */
            afd__msg(AFD_MSG_ERROR, AFD_M_DIFF_KIND, new_path);
            return 1;
        }
        if (i > i0 && j > j0)
            hunks->push_back({1, uint32_t(i0 + 1), uint32_t(i), uint32_t(j0 + 1), uint32_t(j)});
        else if (i > i0)
            hunks->push_back({3, uint32_t(i0 + 1), uint32_t(i), uint32_t(j0), uint32_t(j0)});
        else
            hunks->push_back({2, uint32_t(i0), uint32_t(i0), uint32_t(j0 + 1), uint32_t(j)});
    }
    return 0;
}
