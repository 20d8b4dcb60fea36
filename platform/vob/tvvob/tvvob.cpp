// tvvob - creates, describes, dumps and removes repositories of this host.
//
//   tvvob create [-c COMMENT] [-fl LEVEL] TAG STORAGE
//   tvvob describe TAG|STORAGE     identity, feature level and well-known objects
//   tvvob dump TAG|STORAGE         every object by kind: dbid, name, selector
//   tvvob remove TAG|STORAGE       unregisters the repository and removes its storage
//   tvvob stop-lockmgr             stops the lock manager started for this user (only the
//                                  process that serves its name)
//
// Exit status 0 on success, 2 on any failure or a usage error; the status
// number is in the message.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "ks/imsg.h"
#include "tvvob_cmdline.h"
#include "vob/vob.h"

namespace {

int usage() {
  fputs(tvvob_usage().c_str(), stderr);
  return 2;
}

int fail(const char* what, const char* name, int st) {
  fprintf(stderr, "tvvob: %s \"%s\" failed (status %d)\n", what, name, st);
  return 2;
}

std::string uuid_text(const tbs_oid_t& oid) {
  char text[TBS_OID_STR_SIZE];
  tbs_oid_to_str(&oid, text, sizeof text);
  return text;
}

int open_repo(const char* name, vob_vob_h_t_struct** v) {
  int st = vob_resolve_vob(name, 0, v);
  if (st != 0) fail("open", name, st);
  return st;
}

int describe(const char* name) {
  vob_vob_h_t_struct* v = nullptr;
  if (open_repo(name, &v) != 0) return 2;
  char tag[1024] = "", storage[4096] = "";
  vob_ob_get_tag(v, 0, sizeof tag, tag);
  vob_ob_get_storage(v, sizeof storage, storage);
  tbs_oid_t fam, rep;
  vob_ob_get_vob_oid(v, &fam);
  vob_ob_get_replica_oid(v, &rep);
  int fl = 0;
  vob_vob_type_t type = 0;
  int st = vob_ob_get_feature_level(v, &fl);
  if (st == 0) st = vob_ob_get_vob_type(v, &type);
  if (st != 0) return fail("describe", name, st);
  printf("tag: %s\nstorage: %s\nfamily: %s\nreplica: %s\nfeature level: %d\nkind: %s\n", tag,
         storage, uuid_text(fam).c_str(), uuid_text(rep).c_str(), fl,
         type == VOB_TYPE_PROJECT ? "project" : "ordinary");
  printf("well-known objects:\n");
  for (vob_wkobj_t n = 1; n <= 100; n++) {
    uint32_t d = 0;
    if (vob_ob_get_wk_obj(v, n, &d) != 0) continue;
    vob_mtype_t m = 0;
    char obj_name[256] = "";
    vob_obj_get_mtype(v, d, &m);
    vob_obj_get_any_name(v, d, nullptr, 1, sizeof obj_name, obj_name);
    printf("  %3d  dbid %-6u %-16s %s\n", n, d, vob_utl_mtype_to_str(m), obj_name);
  }
  return 0;
}

int dump(const char* name) {
  vob_vob_h_t_struct* v = nullptr;
  if (open_repo(name, &v) != 0) return 2;
  stg_area_t area = stg_create_area(4096);
  int rc = 0;
  for (vob_mtype_t m = 1; m <= VOB_MT_MAX; m++) {
    // Derived objects belong to views and builds, which this program does not list.
    if (strcmp(vob_utl_mtype_to_str(m), "???") == 0 || (vob_utl_mtype_is_do(m) && m != 6)) continue;
    vob_cursor_h_t_struct* c = nullptr;
    uint32_t batch[64];
    int n = 0;
    do {
      int st = vob_ob_next_objs(v, m, &c, 64, batch, &n);
      if (st != 0) {
        // A kind the store cannot list: say so and go on with the others.
        fprintf(stderr, "tvvob: cannot list the %s objects (status %d)\n", vob_utl_mtype_to_str(m),
                st);
        rc = 2;
        break;
      }
      for (int i = 0; i < n; i++) {
        char sel[1024] = "";
        vob_obj_get_selector(v, batch[i], sizeof sel, sel);
        vob_event_t ev{};
        std::string comment;
        if (vob_obj_find_event(v, batch[i], VOB_EVKIND_CREATE, area, &ev) == 0 && ev.comment)
          comment = ev.comment;
        printf("%-6u %-20s %s", batch[i], vob_utl_mtype_to_str(m), sel);
        if (!comment.empty()) printf("  \"%s\"", comment.c_str());
        printf("\n");
      }
    } while (n);
  }
  stg_delete_area(&area);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  imsg_set_app_name("tvvob");
  tvvob_command cmd;
  if (!tvvob_parse_command(argc, argv, &cmd)) return usage();
  const char* name = cmd.name.c_str();
  int rc = 2;
  switch (cmd.op) {
    case TVVOB_CREATE: {
      vob_vob_h_t_struct* v = nullptr;
      int st = vob_ob_create_fl_schema(cmd.storage.c_str(), name, cmd.comment.c_str(),
                                       cmd.feature_level, 0, &v);
      rc = st ? fail("create", name, st) : 0;
      if (rc == 0) printf("Created repository \"%s\" in \"%s\".\n", name, cmd.storage.c_str());
      break;
    }
    case TVVOB_DESCRIBE:
      rc = describe(name);
      break;
    case TVVOB_DUMP:
      rc = dump(name);
      break;
    case TVVOB_REMOVE: {
      int st = vob_ob_remove_vob(name);
      rc = st ? fail("remove", name, st) : 0;
      break;
    }
    case TVVOB_STOP_LOCKMGR: {
      int st = vob_ob_stop_lockmgr();
      rc = st == 0 || st == VOB_ST_NOT_FOUND ? 0 : fail("stop", "lock manager", st);
      break;
    }
  }
  vob_ob_close_all();
  return rc;
}
