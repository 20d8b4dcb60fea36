// cm_do.cpp - winkin of shareable derived objects (cm/do.h).
#include "cm/do.h"

#include <errno.h>

#include <cstring>

#include "ks/imsg.h"
#include "os/clone.h"
#include "os/replace.h"
#include "vob/vob_do.h"

extern "C" {

int cm_do_create_junk_dirs_without_hook(const char* dir) {
  if (!dir || !*dir) return 1072;
  char failed[1024] = "";
  if (os_make_dirs(dir, 0777, failed, sizeof failed) == 0) return 0;
  imsg_print(IMSG_ERROR, nullptr, -1, "Unable to create directory \"%s\": %s\n",
             failed[0] ? failed : dir, strerror(errno));
  return 1001;
}

int cm_do_winkin(vob_vob_h_t_struct* vob, uint32_t dbid, const char* dest, const tbs_uuid_t* view,
                 int add_ref) {
  if (!vob || !dbid || !dest || !*dest || !view) return 1072;
  char cont[1024];
  int st = vob_do_container_pname(vob, dbid, sizeof cont, cont);
  if (st != 0) return st;
  if (os_clone_file(cont, dest, 0644, nullptr) != 0) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to copy derived object data to \"%s\": %s\n", dest,
               strerror(errno));
    return 1001;
  }
  if (!add_ref) return 0;
  tbs_oid_t oid{};
  st = vob_obj_get_oid(vob, dbid, &oid);
  return st ? st : vob_do_add_ref(vob, &oid, view, 1);
}

}  // extern "C"
