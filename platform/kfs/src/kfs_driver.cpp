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

int kfs_cache_get_sizes(kfs_cache_sizes_t*) {
  return KFS_ST_NOT_AVAILABLE;
}
int kfs_cache_set_sizes(const kfs_cache_sizes_t*) {
  return KFS_ST_NOT_AVAILABLE;
}
int kfs_cache_get_states(kfs_cache_states_t*) {
  return KFS_ST_NOT_AVAILABLE;
}
int kfs_cache_set_states(const kfs_cache_states_t*) {
  return KFS_ST_NOT_AVAILABLE;
}
int kfs_get_statistics(kfs_statistics_t*) {
  return KFS_ST_NOT_AVAILABLE;
}
int kfs_scan_registered_views(int*, char* tag, size_t tag_size) {
  if (tag && tag_size) tag[0] = '\0';
  return KFS_ST_NOT_AVAILABLE;
}
int kfs_get_view_statistics(const char*, kfs_view_statistics_t*) {
  return KFS_ST_NOT_AVAILABLE;
}

}  // extern "C"
