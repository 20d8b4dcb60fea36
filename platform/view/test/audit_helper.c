/* A build script's program for the audit tests: in the current directory
 * it creates "new.o", rewrites "dobj" in place, renames "tmp" to "final"
 * and removes "gone". */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

int main(void) {
  int fd = open("new.o", O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (fd < 0 || write(fd, "new", 3) != 3 || close(fd) != 0) return 1;
  fd = open("dobj", O_WRONLY | O_TRUNC);
  if (fd < 0 || write(fd, "rewritten", 9) != 9 || close(fd) != 0) return 2;
  if (rename("tmp", "final") != 0) return 3;
  if (unlink("gone") != 0) return 4;
  return 0;
}
