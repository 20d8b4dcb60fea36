/*
 * bdm_compress.cpp - running the compression tool as a filter between two
 * files.  The tool runs in a child whose standard input and output are
 * the two files; this process's own streams are never redirected.
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <bdm/bdm.h>
#include <tbs/product.h>

namespace {

/* The tool in the product's etc directory, else beside this program. */
std::string bdm__locate(const char* program) {
  char buf[PATH_MAX];
  if (tbs_product_etc_dir(program, buf, sizeof buf) == 0 && access(buf, X_OK) == 0) return buf;
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = '\0';
    std::string self = buf;
    size_t slash = self.find_last_of('/');
    if (slash != std::string::npos) {
      std::string beside = self.substr(0, slash + 1) + program;
      if (access(beside.c_str(), X_OK) == 0) return beside;
    }
  }
  return program;
}

}  // namespace

int bdm_run_compressor(const char* in, const char* program, const char* option, const char* out) {
  int ifd = open(in, O_RDONLY | O_CLOEXEC);
  if (ifd < 0) {
    bdm_zmsg(IMSG_ERROR, ZMGR_M_OPEN_INPUT, in, imsg_strerror(errno));
    return -1;
  }
  int ofd = open(out, O_WRONLY | O_CLOEXEC);
  if (ofd < 0) {
    bdm_zmsg(IMSG_ERROR, ZMGR_M_OPEN_OUTPUT, out, imsg_strerror(errno));
    close(ifd);
    return -1;
  }
  /* The tool must not pick up options from the environment. */
  setenv("GZIP", "", 1);
  std::string path = bdm__locate(program);
  fflush(stdout);
  fflush(stderr);
  pid_t pid = fork();
  if (pid == 0) {
    if (dup2(ifd, 0) < 0 || dup2(ofd, 1) < 0) _exit(126);
    char* args[3] = {const_cast<char*>(program), const_cast<char*>(option), nullptr};
    execv(path.c_str(), args);
    _exit(127);
  }
  int status = 0;
  bool ok = pid > 0;
  if (ok) {
    while (waitpid(pid, &status, 0) < 0)
      if (errno != EINTR) {
        ok = false;
        break;
      }
  }
  ok = ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  close(ifd);
  // A compressed output is a new container about to be renamed into place
  // and must be on disk first; a decompressed one is a private scratch copy.
  bool durable = !option || !*option;
  if (durable && fsync(ofd) != 0 && errno != EINVAL && ok) {
    bdm_zmsg(IMSG_ERROR, ZMGR_M_CLOSE_OUTPUT, out, imsg_strerror(errno));
    ok = false;
  }
  if (close(ofd) != 0 && ok) {
    bdm_zmsg(IMSG_ERROR, ZMGR_M_CLOSE_OUTPUT, out, imsg_strerror(errno));
    ok = false;
  }
  return ok ? 0 : -1;
}
