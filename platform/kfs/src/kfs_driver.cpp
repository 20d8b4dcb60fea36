// kfs_driver.cpp - the driver channel on a platform without the versioning
// file-system driver: nothing is mounted and every request is refused.
#include "kfs/kfs.h"

#include <stdlib.h>

extern "C" {

int kfs_ioctl(const kfs_request_t*, int32_t* result) {
  if (result) *result = KFS_ST_NOT_AVAILABLE;
  return KFS_ST_NOT_AVAILABLE;
}

int kfs_mounted_tags(char*** tags, int* count) {
  if (!tags || !count) return KFS_ST_BAD;
  *tags = nullptr;
  *count = 0;
  return 0;
}

void kfs_free_tags(char** tags, int count) {
  if (!tags) return;
  for (int i = 0; i < count; ++i) free(tags[i]);
  free(tags);
}

int kfs_tag_is_mounted(const char*) {
  return 0;
}

int kfs_view_root_open_sil(int, int* handle) {
  if (handle) *handle = -1;
  return KFS_ST_NOT_AVAILABLE;
}

void kfs_view_root_close(int) {}

}  // extern "C"
