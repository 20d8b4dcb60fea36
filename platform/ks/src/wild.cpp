// wild.cpp - wildcard expansion over glob(3), "%" patterns, absolute paths.

#include "ks/wild.h"

#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ks/stg.h"

namespace {

char *wild__dup(const std::string &s) {
    char *p = static_cast<char *>(stg_malloc(s.size() + 1));
    if (p) std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

}  // namespace

extern "C" {

int wild_glob(const char *pattern, const char *dir, char **result) {
    *result = nullptr;
    try {
        std::string pat = pattern ? pattern : "";
        std::string prefix;
        if (dir && *dir && std::strcmp(dir, ".") != 0 && pat[0] != '/') {
            prefix = dir;
            if (prefix.back() != '/') prefix += '/';
        }
        std::string out;
        if (pat.find_first_of("*?[") != std::string::npos) {
            glob_t g{};
            if (glob((prefix + pat).c_str(), 0, nullptr, &g) == 0) {
                for (size_t i = 0; i < g.gl_pathc; ++i) {
                    if (!out.empty()) out += ' ';
                    out += g.gl_pathv[i] + prefix.size();
                }
            }
            globfree(&g);
        }
        if (out.empty()) out = pat;
        *result = wild__dup(out);
        return *result ? 0 : -1;
    } catch (...) {
        return -1;
    }
}

int fileutl_patt_match(const char *pattern, const char *name) {
    const char *pct = std::strchr(pattern, '%');
    if (!pct) return std::strcmp(pattern, name) == 0;
    size_t pre = static_cast<size_t>(pct - pattern), suf = std::strlen(pct + 1), n = std::strlen(name);
    if (n < pre + suf) return 0;
    return std::strncmp(name, pattern, pre) == 0 && std::strcmp(name + n - suf, pct + 1) == 0;
}

const char *fileutl_patt_list_matched_cell(list_handle_t patterns, const char *name) {
    for (size_t i = 0; i < list_count(patterns); ++i) {
        const char *p = static_cast<const char *>(list_nth(patterns, i));
        if (p && fileutl_patt_match(p, name)) return p;
    }
    return nullptr;
}

int fileutl_patt_list_match(list_handle_t patterns, const char *name) {
    return fileutl_patt_list_matched_cell(patterns, name) != nullptr;
}

int fileutl_abspn(const char *path, char *buf, size_t size) {
    if (!path || !*path) {
        errno = ENOENT;
        return -1;
    }
    std::string full;
    if (path[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return -1;
        full = cwd;
        full += '/';
    }
    full += path;
    // Components are folded in place: "." dropped, ".." removes the last.
    std::string out;
    size_t i = 0;
    while (i < full.size()) {
        size_t j = full.find('/', i);
        if (j == std::string::npos) j = full.size();
        std::string_view c(full.data() + i, j - i);
        if (c == "..") {
            size_t cut = out.rfind('/');
            out.resize(cut == std::string::npos ? 0 : cut);
        } else if (!c.empty() && c != ".") {
            out.push_back('/');
            out.append(c.data(), c.size());
        }
        i = j + 1;
    }
    if (out.empty()) out.push_back('/');
    if (out.size() + 1 > size) {
        errno = ERANGE;
        return -1;
    }
    std::memcpy(buf, out.c_str(), out.size() + 1);
    return 0;
}

}  // extern "C"
