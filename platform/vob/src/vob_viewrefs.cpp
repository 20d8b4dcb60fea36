// vob_viewrefs.cpp - a view's references in the repository: finding its
// record by UUID and removing what it holds here (its checkouts and its
// counts of derived objects) once the view is gone or being removed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "os/bytes.h"
#include "vob/vob_do.h"
#include "vob/vob_info.h"
#include "vob/vob_ver.h"
#include "vob_int.h"

namespace {

// The view storage's identity file: its magic, the view UUID at 8 and the
// owner's uid at 24, in a file of exactly this size.
constexpr const char* kIdentFile = "/.view";
constexpr size_t kIdentSize = 3644;

// The owner the view's own storage records, when the storage the
// repository names still exists, is the view with this UUID, and its
// identity file belongs to that owner (a file someone else planted there
// names nobody).  False when any of that does not hold.
bool recorded_owner(const std::string& storage, const tbs_uuid_t& uuid, uid_t* owner) {
  if (storage.empty() || storage[0] != '/') return false;
  int fd = open((storage + kIdentFile).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat sb;
  unsigned char buf[kIdentSize + 1];
  ssize_t n = -1;
  if (fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode)) n = read(fd, buf, sizeof buf);
  close(fd);
  if (n != static_cast<ssize_t>(kIdentSize) || std::memcmp(buf, "TVVW", 4) != 0) return false;
  if (std::memcmp(buf + 8, &uuid, sizeof uuid) != 0) return false;
  uint32_t uid = os_le32(buf + 24);
  if (uid != sb.st_uid) return false;
  *owner = static_cast<uid_t>(uid);
  return true;
}

// Takes every count of derived objects the view holds down to 0, in one
// change.
int drop_view_counts(vob_vob_h_t_struct* h, const tbs_uuid_t& uuid) {
  std::vector<tbs_oid_t> oids;
  std::vector<int32_t> deltas;
  vob_cursor_h_t_struct* c = nullptr;
  for (;;) {
    tbs_oid_t o[64];
    int32_t n[64];
    int got = 0;
    int st = vob_do_lc_next_view_link_counts(h, &uuid, &c, 64, o, n, &got);
    if (st != 0) return st;
    if (got == 0) break;
    for (int i = 0; i < got; i++) {
      oids.push_back(o[i]);
      deltas.push_back(-n[i]);
    }
  }
  return vob_do_oid_update_ref_batch(h, &uuid, oids.data(), deltas.data(),
                                     static_cast<int>(oids.size()));
}

}  // namespace

int vob_ob_drop_view_do_counts(vob_vob_h_t_struct* h, const tbs_uuid_t* uuid, const char* storage) {
  if (!vob__valid(h) || !uuid) return VOB_BAD_ARG();
  // Nothing counted: nothing to ask permission for.
  int first = 0;
  {
    vob_cursor_h_t_struct* c = nullptr;
    tbs_oid_t o[64];
    int32_t n[64];
    int got = 0;
    if (int st = vob_do_lc_next_view_link_counts(h, uuid, &c, 64, o, n, &got)) return st;
    first = got;
    while (c && vob_do_lc_next_view_link_counts(h, uuid, &c, 64, o, n, &got) == 0) {
    }
  }
  if (first == 0) return 0;
  int privileged = 0;
  if (int st = vob_ob_is_privileged(h, &privileged)) return st;
  uid_t owner = 0;
  if (!privileged && !(storage && recorded_owner(storage, *uuid, &owner) && owner == geteuid())) {
    vob__say("Only the owner of view \"%s\", the VOB owner or root may remove its references.\n",
             storage && *storage ? storage : "?");
    return VOB_ST_NOT_PERMITTED;
  }
  return drop_view_counts(h, *uuid);
}

int vob_ob_view_uuid_to_view(vob_vob_h_t_struct* h, const tbs_uuid_t* uuid, uint32_t* view) {
  if (!vob__valid(h) || !uuid || !view) return VOB_BAD_ARG();
  db_dbid_t v = 0;
  int st = vob__call(h, 1, [&](db_handle_t* d) { return vob__st(db_view_find(d, uuid, &v)); });
  if (st == 0) *view = v;
  return st;
}

int vob_ob_delete_view_refs(vob_vob_h_t_struct* h, uint32_t view, vob_event_info_t* event,
                            int* removed) {
  if (!vob__valid(h) || !view) return VOB_BAD_ARG();
  if (removed) *removed = 0;
  char host[1024] = "", path[1024] = "";
  tbs_uuid_t uuid{};
  int st = vob_ob_view_get_info(h, view, sizeof host, host, sizeof path, path, &uuid);
  if (st != 0) return st;
  int privileged = 0;
  if ((st = vob_ob_is_privileged(h, &privileged)) != 0) return st;
  uid_t owner = 0;
  if (!privileged && !(recorded_owner(path, uuid, &owner) && owner == geteuid())) {
    vob__say("Only the owner of view \"%s:%s\", the VOB owner or root may remove its references.\n",
             host, path);
    return VOB_ST_NOT_PERMITTED;
  }
  int count = 0;
  st = vob__call(h, 2, [&](db_handle_t* d) {
    // The checkouts first, whole, so the walk is not disturbed by the
    // removals.
    std::vector<db_dbid_t> cos;
    int32_t cursor = 0;
    int s = 0;
    do {
      db_dbid_t batch[64];
      int32_t n = 0;
      s = vob__st(db_next_ckouts(d, 0, view, &cursor, 64, batch, &n));
      if (s == 0) cos.insert(cos.end(), batch, batch + n);
      if (s != 0 || n == 0) break;
    } while (cursor != 0);
    if (cursor) db_cursor_close(d, &cursor);
    for (size_t i = 0; s == 0 && i < cos.size(); i++) {
      db_dbid_t elem = 0;
      s = vob__st(db_ver_get_elem(d, cos[i], &elem));
      if (s == 0) s = vob__drop_hlinks(d, cos[i]);  // its merge arrows, as at uncheckout
      if (s == 0) s = vob__st(db_obj_delete(d, cos[i]));
      if (s == 0) s = vob__write_event(d, elem, VOB_EVKIND_MODIFY, VOB_OP_NONE, event);
    }
    count = static_cast<int>(cos.size());
    return s;
  });
  // Then its counts of derived objects, so that they no longer keep
  // objects only the removed view held.
  if (st == 0) st = drop_view_counts(h, uuid);
  if (st == 0 && removed) *removed = count;
  return st;
}
