/*
 * bindeltamgr.cpp - the type manager of binary files.
 *
 * Started once per operation under the operation's name.  Containers are
 * kept gzip-compressed on disk: each input container is decompressed into
 * a private temporary plain file, the operation runs on plain files, and a
 * successful new container is compressed into a file beside its target
 * and renamed into place, so a killed or failed run never leaves a torn or
 * bogus container at the target path.  The newest version is read from the
 * head and tables of the container alone (bdm_framing.cpp), written out as
 * its head is inflated.
 */
#include <errno.h>
#include <locale.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <bdm/bdm.h>
#include <ks/fileutl.h>
#include <tmgr/tmgr_protocol.h>

#ifndef BDM_VERSION
#define BDM_VERSION "0.0.0"
#endif

namespace {

/* The version banner the program carries; no command line prints it. */
[[maybe_unused]] __attribute__((used)) void bdm__banner() {
  tmgr_banner(stdout, "bindeltamgr", BDM_VERSION);
}

const char* const bdm_compressor = "tvgzip";

struct bdm_layout {
  const char* op;
  int need;   /* arguments needed before any container is touched */
  int input;  /* position of the input container, 0 none */
  int output; /* position of the new container, 0 none */
};

const bdm_layout bdm_layouts[] = {
    {"create_element", 5, 0, 5},           {"create_branch", 8, 8, 4},
    {"create_version", 10, 9, 5},          {"construct_version", 3, 1, 0},
    {"delete_branches_versions", 2, 1, 2}, {"get_cont_info", 2, 1, 0},
};

/* A private temporary file's name (the file exists, empty), or "". */
std::string bdm__tmpname() {
  char name[1024];
  FILE* f = fileutl_tmpfile_ext_binary(name, sizeof name, nullptr);
  if (!f) return "";
  fclose(f);
  return name;
}

bool bdm__ok(int rc) {
  return rc == BDM_EXIT_OK || rc == BDM_EXIT_EMPTY || rc == BDM_EXIT_CONSTRUCTED ||
         rc == BDM_EXIT_WRITTEN || rc == BDM_EXIT_NEW_CONTAINER || rc == BDM_EXIT_IDENTICAL;
}

/* Compresses `plain` into a new file beside `target`, then renames it. */
bool bdm__install(const std::string& plain, const char* target) {
  std::string t = target, dir = ".", leaf = t;
  size_t slash = t.find_last_of('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : t.substr(0, slash);
    leaf = t.substr(slash + 1);
  }
  std::string tmpl = dir + "/." + leaf + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    bdm_zmsg(IMSG_ERROR, ZMGR_M_OPEN_OUTPUT, target, imsg_strerror(errno));
    return false;
  }
  mode_t mask = umask(0);
  umask(mask);
  (void)fchmod(fd, 0666 & ~mask);
  close(fd);
  if (bdm_write_container_gz(plain.c_str(), name.data()) != 0) {
    unlink(name.data());
    return false;
  }
  if (rename(name.data(), target) != 0) {
    bdm_zmsg(IMSG_ERROR, ZMGR_M_CLOSE_OUTPUT, target, imsg_strerror(errno));
    unlink(name.data());
    return false;
  }
  return true;
}

/* One operation on compressed containers. */
int bdm__run(const bdm_layout* lay, int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  std::string in_plain, out_plain;
  int rc = BDM_EXIT_FAIL;
  if (lay->input) {
    in_plain = bdm__tmpname();
    if (in_plain.empty()) {
      bdm_msg(IMSG_ERROR, BDM_M_TMPFILE, BDM_SOURCE, __LINE__);
      return BDM_EXIT_FAIL;
    }
    /* The newest version needs only the head and tables of a layered
     * container; anything else reads the whole container. */
    uint64_t head_end = 0;
    const bool tried = strcmp(lay->op, "construct_version") == 0;
    const bool head_only =
        tried && bdm_read_container_head(argv[lay->input], in_plain.c_str(), &head_end) == 0 &&
        bdm_version_in_head(in_plain.c_str(), head_end, argv[3]);
    if (!head_only &&
        ((tried && truncate(in_plain.c_str(), 0) != 0) ||
         bdm_run_compressor(argv[lay->input], bdm_compressor, "-d", in_plain.c_str()) != 0)) {
      fileutl_rm(in_plain.c_str());
      return BDM_EXIT_FAIL;
    }
    args[lay->input] = in_plain.data();
  }
  if (lay->output) {
    out_plain = bdm__tmpname();
    if (out_plain.empty()) {
      bdm_msg(IMSG_ERROR, BDM_M_TMPFILE, BDM_SOURCE, __LINE__);
      if (!in_plain.empty()) fileutl_rm(in_plain.c_str());
      return BDM_EXIT_FAIL;
    }
    args[lay->output] = out_plain.data();
  }
  args.push_back(nullptr);
  rc = bdm_dispatch(argc, args.data());
  /* Only a container an operation completed is installed. */
  if (lay->output && bdm__ok(rc) && !bdm__install(out_plain, argv[lay->output])) rc = BDM_EXIT_FAIL;
  if (!in_plain.empty()) fileutl_rm(in_plain.c_str());
  if (!out_plain.empty()) fileutl_rm(out_plain.c_str());
  return rc;
}

int bdm__dump(int argc, char** argv) {
  for (int i = 1; i < argc; i++) {
    std::string plain = bdm__tmpname();
    if (plain.empty()) {
      bdm_msg(IMSG_ERROR, BDM_M_TMPFILE, BDM_SOURCE, __LINE__);
      return BDM_EXIT_FAIL;
    }
    int rc = BDM_EXIT_FAIL;
    if (bdm_run_compressor(argv[i], bdm_compressor, "-d", plain.c_str()) == 0) {
      char* args[3] = {argv[0], plain.data(), nullptr};
      rc = bdm_dispatch(2, args);
    }
    fileutl_rm(plain.c_str());
    if (rc != BDM_EXIT_OK) return BDM_EXIT_FAIL;
  }
  return BDM_EXIT_OK;
}

}  // namespace

int main(int argc, char** argv) {
  std::string op = tmgr_operation(argc > 0 ? argv[0] : nullptr, TMGR_EXT_EXE);
  imsg_set_app_name(op.c_str());
  /* The newest version of a layered container is written as it is
   * inflated, before anything a message would need is set up; any other
   * case, or any failure, takes the path below, which reports it. */
  if (op == "construct_version" && argc > 3 &&
      bdm_construct_newest(argv[1], argv[2], argv[3]) == BDM_EXIT_CONSTRUCTED)
    return BDM_EXIT_CONSTRUCTED;
  setlocale(LC_ALL, "");

  std::vector<char*> args;
  args.push_back(op.data());
  for (int i = 1; i < argc; i++) args.push_back(argv[i]);
  args.push_back(nullptr);
  int n = static_cast<int>(args.size()) - 1;

  if (op == "dump") return bdm__dump(n, args.data());
  for (const bdm_layout& lay : bdm_layouts) {
    if (op != lay.op) continue;
    if (n - 1 < lay.need) return bdm_dispatch(n, args.data()); /* reports the short argument list */
    return bdm__run(&lay, n, args.data());
  }
  return bdm_dispatch(n, args.data());
}
