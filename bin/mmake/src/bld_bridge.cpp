// bld_bridge.cpp - libbuild_repo: the bridge libbuild loads on its first
// call into the view, repository, record or build-host libraries. It links
// them all, so that its handle reaches every entry point libbuild names in
// bld_late.h, and it gives the view library's C++ calls C names.
#include "bld_bridge.h"

#include "view/view.h"
#include "view/view_stg.h"

extern "C" int libview_print_verid(void);
extern "C" int libvob_print_verid(void);
extern "C" int libcm_print_verid(void);
extern "C" int libnt_print_verid(void);
extern "C" int libxdr2_print_verid(void);

extern "C" {

int bld_bridge_audit_create_file(const std::string& dir, const std::string& host, long pid,
                                 unsigned* seq, std::string* path, int* fd, std::string* err) {
  return view::audit::create_file(dir, host, pid, seq, path, fd, err);
}

void bld_bridge_audit_file_name(const std::string& dir, const std::string& host, long pid,
                                unsigned seq, std::string* name) {
  *name = view::audit::file_name(dir, host, pid, seq);
}

const char* bld_bridge_audit_marker_name(uint32_t marker) {
  return view::audit::marker_name(marker);
}

int bld_bridge_audit_read_file(int fd, const std::function<int(const view::audit::Rec&)>& fn,
                               std::string* err) {
  return view::audit::read_file(fd, fn, err);
}

int bld_bridge_audit_read_bytes(const std::string& bytes,
                                const std::function<int(const view::audit::Rec&)>& fn,
                                std::string* err) {
  return view::audit::read_bytes(bytes, fn, err);
}

uint32_t bld_bridge_stg_crc32(const void* data, size_t n) {
  return view::stg_crc32(data, n);
}

int bld_bridge_print_verids(void) {
  // Naming each library's own call also keeps it linked (--as-needed).
  libview_print_verid();
  libvob_print_verid();
  libcm_print_verid();
  libnt_print_verid();
  return libxdr2_print_verid();
}

}  // extern "C"
