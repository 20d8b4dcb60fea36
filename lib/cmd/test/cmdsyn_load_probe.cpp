// cmdsyn_load_probe: loads the libcmdsyn named by its first argument (the
// program links none of the command libraries), runs the command line of
// its second through cmdsyn_exec, and prints the status and which of libcmd,
// libsumcmd and libsum (with libcmdsum, its bridge from libcmd) and libcmi
// the process then holds, and libcm, libmsadm, libadm and libnt, which
// libcmd loads late:
// "status=N cmd=0|1 sumcmd=0|1 sum=0|1 cmdsum=0|1 cmi=0|1 cm=0|1 msadm=0|1
// adm=0|1 nt=0|1", then libcmdtag (the tag commands) and the views' and the
// repositories' libraries, and libtbs: "tag: cmdtag=0|1 view=0|1 vob=0|1 tbs=0|1",
// then the tracking-integration core: "core: nimbo=0|1".
#include "ks/stg.h"

#include <dlfcn.h>

#include <cstdio>
#include <string>

namespace {

bool loaded(const char* name) {
  void* h = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
  if (!h) return false;
  dlclose(h);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: cmdsyn_load_probe LIBCMDSYN LINE\n");
    return 2;
  }
  void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  using exec_fn = int (*)(char*, stg_area_t);
  auto exec = reinterpret_cast<exec_fn>(dlsym(lib, "cmdsyn_exec"));
  if (!exec) return 2;
  std::printf("loaded before: cmd=%d sumcmd=%d\n", loaded("libcmd.so"), loaded("libsumcmd.so"));
  std::string line = argv[2];
  stg_area_t area = stg_create_area(0);
  int status = exec(line.data(), area);
  stg_free_area(area);
  std::fflush(nullptr);
  std::printf("status=%d cmd=%d sumcmd=%d sum=%d cmdsum=%d cmi=%d cm=%d msadm=%d adm=%d nt=%d\n",
              status, loaded("libcmd.so"), loaded("libsumcmd.so"), loaded("libsum.so"),
              loaded("libcmdsum.so"), loaded("libcmi.so"), loaded("libcm.so"),
              loaded("libmsadm.so"), loaded("libadm.so"), loaded("libnt.so"));
  std::printf("tag: cmdtag=%d view=%d vob=%d tbs=%d\n", loaded("libcmdtag.so"),
              loaded("libview.so"), loaded("libvob.so"), loaded("libtbs.so"));
  std::printf("core: nimbo=%d\n", loaded("libnimbocore.so"));
  return 0;
}
