// bld_bridge.h - the view library's C++ calls libbuild makes, as C entry
// points of libbuild_repo (bld_bridge.cpp), so that libbuild binds them by
// name when it first needs them (bld_late.h).
#ifndef BLD_BRIDGE_H
#define BLD_BRIDGE_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>

#include "view/audit_file.h"

extern "C" {

// view::audit::create_file, file_name, marker_name and read_file.
int bld_bridge_audit_create_file(const std::string& dir, const std::string& host, long pid,
                                 unsigned* seq, std::string* path, int* fd, std::string* err);
void bld_bridge_audit_file_name(const std::string& dir, const std::string& host, long pid,
                                unsigned seq, std::string* name);
const char* bld_bridge_audit_marker_name(uint32_t marker);
int bld_bridge_audit_read_file(int fd, const std::function<int(const view::audit::Rec&)>& fn,
                               std::string* err);
// view::audit::read_bytes.
int bld_bridge_audit_read_bytes(const std::string& bytes,
                                const std::function<int(const view::audit::Rec&)>& fn,
                                std::string* err);
// view::stg_crc32.
uint32_t bld_bridge_stg_crc32(const void* data, size_t n);
// The version lines of the libraries the bridge brings.
int bld_bridge_print_verids(void);

}  // extern "C"

#endif  // BLD_BRIDGE_H
