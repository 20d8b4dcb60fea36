/*
 * tvgzip_main.cpp - tvgzip: compresses and decompresses files and the
 * standard streams in gzip form; reads compress-format standard input.
 *
 *   usage: tvgzip [-cdfhV19] [file ...]
 *
 * An output file is written under a temporary name beside its target and
 * renamed (or linked, when it must not replace a file) into place once
 * complete, so a failed or interrupted run never leaves a partial output
 * under the real name; the temporary is removed on any failure and by the
 * signal handler.
 */
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <tvgz/tvgz.h>
#include <zlib.h>

#include "tvgzip_opts.h"

namespace {

constexpr size_t TVG_NAME_MAX = 1024;

const char* prog = "tvgzip";
bool opt_decompress = false, opt_stdout = false, opt_force = false;
int opt_level = 6;

/* The temporary output being written, for the signal handler. */
char cleanup_name[TVG_NAME_MAX + 32];
volatile sig_atomic_t cleanup_set = 0;

void set_cleanup(const char* name) {
  cleanup_set = 0;
  if (name) {
    strncpy(cleanup_name, name, sizeof cleanup_name - 1);
    cleanup_name[sizeof cleanup_name - 1] = '\0';
    cleanup_set = 1;
  }
}

void remove_cleanup() {
  if (cleanup_set) {
    cleanup_set = 0;
    unlink(cleanup_name);
  }
}

/* Only async-signal-safe calls here. */
void on_signal(int) {
  if (cleanup_set && unlink(cleanup_name) != 0 && errno != ENOENT) {
    static const char m1[] = ": can't unlink ";
    (void)!write(2, prog, strlen(prog));
    (void)!write(2, m1, sizeof m1 - 1);
    (void)!write(2, cleanup_name, strlen(cleanup_name));
    (void)!write(2, "\n", 1);
  }
  _exit(1);
}

[[noreturn]] void fatal(const char* msg) {
  remove_cleanup();
  fprintf(stderr, "%s: %s\n", prog, msg);
  exit(1);
}

[[noreturn]] void fail_perror(const char* what) {
  int err = errno;
  remove_cleanup();
  errno = err;
  perror(what);
  exit(1);
}

[[noreturn]] void fail_stream(int st, const char* stream, const std::string& err, bool reading) {
  if (st == TVGZ_DATA) fatal((std::string(stream) + ": " + err).c_str());
  if (st == TVGZ_MEM) fatal((std::string(stream) + ": insufficient memory").c_str());
  if (st == TVGZ_READ) fail_perror(reading ? "fread" : stream);
  fatal("failed fwrite");
}

/* A temporary output beside `target`: its name, and the stream. */
FILE* open_beside(const std::string& target, std::string* temp) {
  std::string dir = ".", leaf = target;
  size_t slash = target.find_last_of('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : target.substr(0, slash);
    leaf = target.substr(slash + 1);
  }
  std::string tmpl = dir + "/." + leaf + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  /* Signals wait until the name is remembered for cleanup. */
  sigset_t all, old;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &old);
  int fd = mkstemp(name.data());
  if (fd >= 0) set_cleanup(name.data());
  sigprocmask(SIG_SETMASK, &old, nullptr);
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "wb");
  if (!f) {
    close(fd);
    remove_cleanup();
    return nullptr;
  }
  *temp = name.data();
  return f;
}

/* Moves a complete temporary output to its name. */
void install(const std::string& temp, const std::string& target) {
  if (opt_force) {
    if (rename(temp.c_str(), target.c_str()) != 0) fail_perror(target.c_str());
    cleanup_set = 0;
    return;
  }
  if (link(temp.c_str(), target.c_str()) != 0) {
    if (errno == EEXIST) {
      remove_cleanup();
      fprintf(stderr, "%s: %s already exists\n", prog, target.c_str());
      exit(1);
    }
    /* No hard links here: the earlier existence check has to do. */
    if (rename(temp.c_str(), target.c_str()) != 0) fail_perror(target.c_str());
    cleanup_set = 0;
    return;
  }
  remove_cleanup();
}

void refuse_existing(const std::string& out) {
  struct stat st;
  if (!opt_force && lstat(out.c_str(), &st) == 0) {
    fprintf(stderr, "%s: %s already exists\n", prog, out.c_str());
    exit(1);
  }
}

void finish_output(FILE* f, const std::string& temp, const std::string& out, mode_t mode) {
  if (fflush(f) != 0 || fchmod(fileno(f), mode) != 0) {
    fclose(f);
    fatal(opt_decompress ? "failed fclose" : "failed gzclose");
  }
  if (fclose(f) != 0) fatal(opt_decompress ? "failed fclose" : "failed gzclose");
  install(temp, out);
}

void unlink_input(const std::string& name) {
  if (unlink(name.c_str()) != 0 && errno != ENOENT)
    fprintf(stderr, "%s: can't unlink %s\n", prog, name.c_str());
}

mode_t file_mode(FILE* f) {
  struct stat st;
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 0777;
  mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

void compress_file(const std::string& file) {
  std::string out = file + ".gz";
  FILE* in = fopen(file.c_str(), "rb");
  if (!in) fail_perror(file.c_str());
  std::string err, temp;
  FILE* o = stdout;
  std::string name = "<fd:1>";
  if (!opt_stdout) {
    refuse_existing(out);
    o = open_beside(out, &temp);
    if (!o) {
      fprintf(stderr, "%s: can't gzopen %s\n", prog, out.c_str());
      exit(1);
    }
    size_t slash = out.find_last_of('/');
    name = slash == std::string::npos ? out : out.substr(slash + 1);
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0)
      name.erase(name.size() - 3);
  }
  int st = tvgz_compress(in, o, name.c_str(), opt_level, &err);
  if (st != TVGZ_OK) {
    if (o != stdout) fclose(o);
    fail_stream(st, out.c_str(), err, true);
  }
  mode_t mode = file_mode(in);
  fclose(in);
  if (opt_stdout) {
    if (fflush(stdout) != 0) fatal("failed gzclose");
    return;
  }
  finish_output(o, temp, out, mode);
  unlink_input(file);
}

void decompress_file(const std::string& file) {
  std::string in_name, out;
  if (file.size() > 3 && file.compare(file.size() - 3, 3, ".gz") == 0)
    in_name = file, out = file.substr(0, file.size() - 3);
  else
    in_name = file + ".gz", out = file;
  FILE* in = fopen(in_name.c_str(), "rb");
  if (!in) {
    fprintf(stderr, "%s: can't gzopen %s\n", prog, in_name.c_str());
    exit(1);
  }
  std::string err, temp;
  FILE* o = stdout;
  if (!opt_stdout) {
    refuse_existing(out);
    o = open_beside(out, &temp);
    if (!o) fail_perror(file.c_str());
  }
  int st = tvgz_decompress(in, o, nullptr, 0, true, &err);
  if (st != TVGZ_OK) {
    if (o != stdout) fclose(o);
    fail_stream(st, in_name.c_str(), err, false);
  }
  mode_t mode = file_mode(in);
  if (opt_stdout) {
    if (fflush(stdout) != 0) fatal("failed fclose");
  } else {
    finish_output(o, temp, out, mode);
  }
  if (fclose(in) != 0) fatal("failed gzclose");
  if (!opt_stdout) unlink_input(in_name);
}

void compress_stdio() {
  std::string err;
  int st = tvgz_compress(stdin, stdout, "<fd:1>", opt_level, &err);
  if (st != TVGZ_OK) fail_stream(st, "<fd:1>", err, true);
  if (fflush(stdout) != 0) fatal("failed gzclose");
}

void decompress_stdio() {
  uint8_t magic[2];
  if (fread(magic, 1, 2, stdin) != 2) fatal("can't read header\n");
  std::string err;
  if (magic[0] == 0x1F && magic[1] == 0x9D) {
    int st = tvgz_unlzw(stdin, stdout, &err);
    if (st == TVGZ_WRITE) fatal("can't write output\n");
    if (st != TVGZ_OK) fatal(err == "open" ? "can't z_open\n" : "can't zread\n");
    if (fflush(stdout) != 0) fatal("can't write output\n");
    exit(0);
  }
  if (magic[0] != 0x1F || magic[1] != 0x8B) fatal("not in gzip format");
  int st = tvgz_decompress(stdin, stdout, magic, 2, false, &err);
  if (st != TVGZ_OK) fail_stream(st, "<fd:0>", err, false);
  if (fflush(stdout) != 0) fatal("failed fwrite");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0 && argv[0] && *argv[0]) prog = argv[0];
  struct sigaction sa;
  memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGHUP, &sa, nullptr);

  /* Large stream buffers: fewer system calls under the 16 KiB blocks. */
  static char inbuf[1 << 18], outbuf[1 << 18];
  setvbuf(stdin, inbuf, _IOFBF, sizeof inbuf);
  setvbuf(stdout, outbuf, _IOFBF, sizeof outbuf);

  tvg_options opts;
  tvg_parse_options(argc, argv, &opts);
  switch (opts.action) {
    case TVG_HELP:
      printf("usage: %s [-cdfhV19] [file ...]\n", prog);
      return 0;
    case TVG_VERSION:
      printf("%s, based on zlib %s\n", prog, zlibVersion());
      return 0;
    case TVG_NO_MEMORY:
      fatal("insufficient memory");
    case TVG_RUN:
      break;
  }
  opt_decompress = opts.decompress;
  opt_stdout = opts.to_stdout;
  opt_force = opts.force;
  opt_level = opts.level;
  int i = opts.first_file;
  if (i == argc) {
    if (opt_decompress)
      decompress_stdio();
    else
      compress_stdio();
    return 0;
  }
  for (; i < argc; i++) {
    if (strlen(argv[i]) > TVG_NAME_MAX - 4) {
      fprintf(stderr, "%s: filename too long: %s\n", prog, argv[i]);
      return 1;
    }
    if (opt_decompress)
      decompress_file(argv[i]);
    else
      compress_file(argv[i]);
  }
  return 0;
}
