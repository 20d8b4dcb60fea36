// dl.cpp -- shared libraries loaded by absolute path.

#include "os/dl.h"

#include <cstdio>
#include <dlfcn.h>

namespace {

void os__dl_error(char *err, size_t size, const char *text) {
    if (err && size > 0) std::snprintf(err, size, "%s", text ? text : "unknown loader error");
}

}  // namespace

extern "C" void *os_dl_open(const char *path, char *err, size_t size) {
    if (!path || path[0] != '/') {
        os__dl_error(err, size, "library path is not absolute");
        return nullptr;
    }
    dlerror();
    void *h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!h) os__dl_error(err, size, dlerror());
    else if (err && size > 0) err[0] = '\0';
    return h;
}

extern "C" void *os_dl_sym(void *handle, const char *name) {
    if (!handle || !name) return nullptr;
    return dlsym(handle, name);
}

extern "C" int os_dl_close(void *handle) {
    if (!handle) return -1;
    return dlclose(handle) == 0 ? 0 : -1;
}
