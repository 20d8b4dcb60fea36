// fileutl_tmp.cpp - file existence and named private temporary files.

#include "ks/fileutl.h"

#include <cstdio>
#include <sys/stat.h>

extern "C" {

int fileutl_exists(const char* path, int follow) {
  if (!path || !*path) return 0;
  struct stat st;
  return (follow ? stat(path, &st) : lstat(path, &st)) == 0;
}

int fileutl_tmpfile_ext(char* name, size_t name_size, const char* ext) {
  if (!name || name_size == 0) return -1;
  FILE* f = fileutl_tmpfile_ext_binary(name, name_size, ext);
  if (!f) {
    name[0] = '\0';
    return -1;
  }
  std::fclose(f);
  return 0;
}

}  // extern "C"
