// stgprot.cpp - re-protecting storage trees without following links.
#include "os/stgprot.h"

#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// nftw gives its callback no context: the walk in progress.
thread_local const server_protect_spec_t* g_spec = nullptr;
thread_local int g_failures = 0;
thread_local int g_first_errno = 0;

int change(const char* path, const struct stat* sb, bool is_dir, bool is_link,
           const server_protect_spec_t* spec) {
  uid_t uid = spec->uid < 0 ? static_cast<uid_t>(-1) : static_cast<uid_t>(spec->uid);
  gid_t gid = spec->gid < 0 ? static_cast<gid_t>(-1) : static_cast<gid_t>(spec->gid);
  // An entry that already has the owner and group is not changed again.
  bool owned = (spec->uid < 0 || sb->st_uid == uid) && (spec->gid < 0 || sb->st_gid == gid);
  if (!owned && fchownat(AT_FDCWD, path, uid, gid, AT_SYMLINK_NOFOLLOW) != 0) return -1;
  if (is_link || (spec->mask & 07777) == 0) return 0;
  uint32_t want = is_dir ? spec->dir_value : spec->value;
  mode_t mode =
      static_cast<mode_t>((sb->st_mode & 07777 & ~spec->mask) | (want & spec->mask & 07777));
  // A chown may have cleared set-id bits: the mode is set after it.
  return fchmodat(AT_FDCWD, path, mode, AT_SYMLINK_NOFOLLOW);
}

int visit(const char* path, const struct stat* sb, int type, struct FTW*) {
  bool is_link = type == FTW_SL || type == FTW_SLN;
  bool is_dir = type == FTW_D || type == FTW_DP || type == FTW_DNR;
  if (type == FTW_NS || change(path, sb, is_dir, is_link, g_spec) != 0) {
    if (!g_first_errno) g_first_errno = errno ? errno : EIO;
    g_failures++;
  }
  return 0;  // the other entries are still changed
}

}  // namespace

extern "C" {

int server_protect_tree(const char* root, const server_protect_spec_t* spec, int* failures) {
  if (failures) *failures = 0;
  if (!root || !spec) {
    errno = EINVAL;
    return -1;
  }
  g_spec = spec;
  g_failures = 0;
  g_first_errno = 0;
  // FTW_PHYS: links are reported as links, never followed; FTW_MOUNT: the
  // walk stays on the storage's file system.
  int r = nftw(root, visit, 32, FTW_PHYS | FTW_MOUNT);
  g_spec = nullptr;
  if (failures) *failures = g_failures;
  if (r != 0) return -1;
  if (g_failures) {
    errno = g_first_errno;
    return -1;
  }
  return 0;
}

int server_protect_fsobj(const char* path, const server_protect_spec_t* spec) {
  if (!path || !spec) {
    errno = EINVAL;
    return -1;
  }
  struct stat sb;
  if (lstat(path, &sb) != 0) return -1;
  return change(path, &sb, S_ISDIR(sb.st_mode), S_ISLNK(sb.st_mode), spec);
}

int nt_fs_has_acl(const char* path, int* answer) {
  if (!path || !answer) {
    errno = EINVAL;
    return -1;
  }
  *answer = 0;
  return 0;
}

}  // extern "C"
