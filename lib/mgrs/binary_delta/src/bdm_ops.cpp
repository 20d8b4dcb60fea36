/*
 * bdm_ops.cpp - element and branch creation, construction, listing and
 * dumping of binary delta containers, and the operation dispatcher.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ks/clp.h>
#include <ks/fileutl.h>
#include <tmgr/tmgr_protocol.h>

#include "bdm_internal.h"

/* ---- shared helpers ---------------------------------------------------- */

int bdm__open_input(const char* path, bdc_container_t* c, int line) {
  int st = bdc_open(path, 1, c);
  switch (st) {
    case BDC_OK:
      return 0;
    case BDC_IO:
      return BDM_EXIT_MISSING;
    case BDC_BAD_VERSION:
      bdm_msg(IMSG_ERROR, BDM_M_VERSION_MISMATCH, path, BDM_SOURCE, line);
      return BDM_EXIT_FAIL;
    case BDC_NOT_CONTAINER:
      bdm_msg(IMSG_ERROR, BDM_M_NOT_CONTAINER, path, BDM_SOURCE, line);
      return BDM_EXIT_FAIL;
    default:
      bdm_msg(IMSG_ERROR, BDM_M_OPEN_INPUT, path, BDM_SOURCE, line);
      return BDM_EXIT_FAIL;
  }
}

int bdm__create_output(const char* path, const bdc_container_t& like, size_t objects,
                       size_t entries, bdc_container_t* c, int line) {
  int st = bdc_create(path, like.version, like.elem_oid, like.elem_stamp, objects, entries, c);
  if (st == BDC_OK) return 0;
  if (st == BDC_IO) return BDM_EXIT_MISSING;
  bdm_msg(IMSG_ERROR, BDM_M_OPEN_OUTPUT, path, BDM_SOURCE, line);
  return BDM_EXIT_FAIL;
}

int bdm__fail(int status, const char* path, const char* version, int line) {
  switch (status) {
    case BDC_IO:
      bdm_msg(IMSG_ERROR, BDM_M_INTERNAL_TEXT, imsg_strerror(errno ? errno : EIO), BDM_SOURCE,
              line);
      break;
    case BDC_NOT_CONTAINER:
      bdm_msg(IMSG_ERROR, BDM_M_NOT_CONTAINER, path ? path : "", BDM_SOURCE, line);
      break;
    case BDC_TOO_LARGE:
      bdm_msg(IMSG_ERROR, BDM_M_TOO_LARGE, path ? path : "", BDM_SOURCE, line);
      break;
    case BDC_NO_WHOLE:
      bdm_msg(IMSG_ERROR, BDM_M_BAD_VERTABIDX, version ? version : "", BDM_SOURCE, line);
      break;
    case BDC_TMPFILE:
      bdm_msg(IMSG_ERROR, BDM_M_TMPFILE, BDM_SOURCE, line);
      break;
    default:
      bdm_msg(IMSG_ERROR, BDM_M_INTERNAL_NUM, status, BDM_SOURCE, line);
      break;
  }
  return BDM_EXIT_FAIL;
}

FILE* bdm_outfile::open(const char* target, bool text) {
  discard();
  target_ = target;
  std::string dir = ".", leaf = target;
  size_t slash = target_.find_last_of('/');
  if (slash != std::string::npos) {
    dir = slash == 0 ? "/" : target_.substr(0, slash);
    leaf = target_.substr(slash + 1);
  }
  std::string tmpl = dir + "/." + leaf + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) return nullptr;
  mode_t mask = umask(0);
  umask(mask);
  if (fchmod(fd, 0666 & ~mask) != 0) {
    int err = errno;
    close(fd);
    unlink(name.data());
    errno = err;
    return nullptr;
  }
  f_ = fdopen(fd, text ? "w" : "wb");
  if (!f_) {
    int err = errno;
    close(fd);
    unlink(name.data());
    errno = err;
    return nullptr;
  }
  temp_ = name.data();
  return f_;
}

int bdm_outfile::commit() {
  if (!f_) return -1;
  /* Renaming a complete file is what guards against a kill; no sync. */
  bool ok = fflush(f_) == 0;
  int err = errno;
  if (fclose(f_) != 0 && ok) {
    ok = false;
    err = errno;
  }
  f_ = nullptr;
  if (ok && rename(temp_.c_str(), target_.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    unlink(temp_.c_str());
    temp_.clear();
    errno = err;
    return -1;
  }
  temp_.clear();
  return 0;
}

void bdm_outfile::discard() {
  if (f_) fclose(f_);
  f_ = nullptr;
  if (!temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

/* ---- operations -------------------------------------------------------- */

int bdm_create_element(const char* stamp, const char* elem_oid, const char* branch_oid,
                       const char* version_oid, const char* container) {
  bdc_container_t like, out;
  like.version = 1;
  like.elem_oid = elem_oid;
  like.elem_stamp = stamp;
  int rc = bdm__create_output(container, like, 1, 1, &out, __LINE__);
  if (rc) return rc;
  bdc_object_t rec;
  rec.version_oid = version_oid;
  rec.stamp = stamp;
  rec.ver_num = "0";
  rec.branch_oid = branch_oid;
  rec.vertab_idx = 0;
  int st = bdc_add_object(&out, rec);
  if (st != BDC_OK) {
    bdc_abandon(&out);
    return bdm__fail(st, container, version_oid, __LINE__);
  }
  out.vertab[0] = bdc_vertab_entry_t();
  st = bdc_close(&out);
  if (st != BDC_OK) return bdm__fail(st, container, version_oid, __LINE__);
  return BDM_EXIT_WRITTEN;
}

int bdm_create_branch(const char* stamp, const char* branch_oid, const char* version_oid,
                      const char* new_container, const char* parent_branch, const char* pred_oid,
                      const char* pred_num, const char* in_container) {
  bdc_container_t in, out;
  int rc = bdm__open_input(in_container, &in, __LINE__);
  if (rc) return rc;
  const bdc_object_t* pred = bdc_find_object(&in, pred_oid);
  if (!pred) {
    bdm_msg(IMSG_ERROR, BDM_M_NO_VERSION, pred_oid, in_container, BDM_SOURCE, __LINE__);
    bdc_close(&in);
    return BDM_EXIT_FAIL;
  }
  uint32_t pred_idx = pred->vertab_idx;
  rc = bdm__create_output(new_container, in, in.objects.size() + 1, in.vertab.size(), &out,
                          __LINE__);
  if (rc) {
    bdc_close(&in);
    return rc;
  }
  int st = BDC_OK;
  if (fseeko(in.file, in.data_start, SEEK_SET) != 0) st = BDC_IO;
  if (st == BDC_OK) st = bdc_copy_bytes(in.file, out.file, in.data_length);
  if (st == BDC_OK) st = bdc_copy_objects(&out, &in);
  if (st == BDC_OK) {
    bdc_object_t rec;
    rec.version_oid = version_oid;
    rec.stamp = stamp;
    rec.ver_num = "0";
    rec.branch_oid = branch_oid;
    rec.pred_branch = parent_branch;
    rec.pred_ver_oid = pred_oid;
    rec.pred_num = pred_num;
    rec.vertab_idx = pred_idx;
    st = bdc_add_object(&out, rec);
  }
  if (st == BDC_OK) st = bdc_copy_vertab(&out, &in);
  if (st == BDC_OK)
    st = bdc_close(&out);
  else
    bdc_abandon(&out);
  bdc_close(&in);
  if (st != BDC_OK) return bdm__fail(st, new_container, version_oid, __LINE__);
  return BDM_EXIT_WRITTEN;
}

int bdm_construct_version(const char* container, const char* output, const char* version_oid) {
  bdc_container_t in;
  int rc = bdm__open_input(container, &in, __LINE__);
  if (rc) return rc;
  const bdc_object_t* o = bdc_find_object(&in, version_oid);
  if (!o) {
    bdm_msg(IMSG_ERROR, BDM_M_NO_VERSION, version_oid, container, BDM_SOURCE, __LINE__);
    bdc_close(&in);
    return BDM_EXIT_FAIL;
  }
  bdm_outfile out;
  if (!out.open(output, false)) {
    bdm_msg(IMSG_ERROR, BDM_M_OPEN_VER_OUTPUT, output, imsg_strerror(errno), BDM_SOURCE, __LINE__);
    bdc_close(&in);
    return BDM_EXIT_FAIL;
  }
  int st = bdc_construct_entry(&in, o->vertab_idx, out.file(), BDC_NO_CACHE, nullptr);
  if (st == BDC_OK && out.commit() != 0) st = BDC_IO;
  if (st != BDC_OK) {
    rc = bdm__fail(st, container, version_oid, __LINE__);
    out.discard();
    bdc_close(&in);
    return rc;
  }
  bdc_close(&in);
  return BDM_EXIT_CONSTRUCTED;
}

int bdm_get_cont_info(const char* container, const char* output) {
  bdc_container_t in;
  int rc = bdm__open_input(container, &in, __LINE__);
  if (rc) return rc;
  bdm_outfile outfile;
  FILE* f = stdout;
  if (output && *output) {
    f = outfile.open(output, true);
    if (!f) {
      bdm_msg(IMSG_ERROR, BDM_M_OPEN_VER_OUTPUT, output, imsg_strerror(errno), BDM_SOURCE,
              __LINE__);
      bdc_close(&in);
      return BDM_EXIT_FAIL;
    }
  }
  auto nil = [](const std::string& s) { return s.empty() ? "NIL" : s.c_str(); };
  for (const bdc_object_t& o : in.objects) {
    fprintf(f, "V %s %s %s %s\n", o.version_oid.c_str(), o.ver_num.c_str(), o.branch_oid.c_str(),
            o.stamp.c_str());
    if (!(!o.pred_branch.empty() && o.pred_branch == o.branch_oid))
      fprintf(f, "B %s %s %s %s %s\n", o.branch_oid.c_str(), nil(o.pred_branch),
              nil(o.pred_ver_oid), nil(o.pred_num), o.stamp.c_str());
  }
  fprintf(f, "E %s NIL %s\n", in.elem_oid.c_str(), in.elem_stamp.c_str());
  bool empty = in.objects.empty();
  bdc_close(&in);
  if (f != stdout) {
    if (outfile.commit() != 0) return bdm__fail(BDC_IO, output, nullptr, __LINE__);
  } else if (fflush(stdout) != 0) {
    return bdm__fail(BDC_IO, output, nullptr, __LINE__);
  }
  return empty ? BDM_EXIT_EMPTY : BDM_EXIT_OK;
}

namespace {

std::string bdm__col(const std::string& s) {
  return s.size() > 10 ? s.substr(0, 7) + "..." : s;
}

}  // namespace

int bdm_dump(const char* container) {
  bdc_container_t in;
  int rc = bdm__open_input(container, &in, __LINE__);
  if (rc) return rc;
  printf("--- container \"%s\" ---\n", container);
  printf("data length: %ld, data start: %ld\n", static_cast<long>(in.data_length),
         static_cast<long>(in.data_start));
  printf("object table:\n");
  printf(
      " # | versionOid | verNum | branchOid  | predBranch | predVerOid | predNum  | verTabidx\n");
  printf(
      "---+------------+--------+------------+------------+------------+----------+----------\n");
  long i = 0;
  for (const bdc_object_t& o : in.objects)
    printf("%2ld | %10s |  %4s  | %10s | %10s | %10s |   %4s   | %4ld\n", i++,
           bdm__col(o.version_oid).c_str(), o.ver_num.c_str(), bdm__col(o.branch_oid).c_str(),
           bdm__col(o.pred_branch).c_str(), bdm__col(o.pred_ver_oid).c_str(), o.pred_num.c_str(),
           static_cast<long>(o.vertab_idx));
  printf("version table:\n");
  printf("  #  | effectiveSize | originalSize\n");
  printf("-----+---------------+-------------\n");
  i = 0;
  for (const bdc_vertab_entry_t& e : in.vertab)
    printf("%4ld |   %8ld    |   %8ld\n", i++, static_cast<long>(e.effective),
           static_cast<long>(e.original));
  printf("--- end container --------\n\n");
  bdc_close(&in);
  return fflush(stdout) == 0 ? BDM_EXIT_OK : BDM_EXIT_FAIL;
}

/* ---- the lists of delete_branches_versions ----------------------------- */

namespace {

enum { BDM_R_BRANCHES, BDM_R_VERSIONS };

struct bdm_lists {
  std::vector<std::string>* branches;
  std::vector<std::string>* versions;
  std::vector<std::string>* list = nullptr; /* the list being read */
};

/* "-branches" only comes first; "-versions" first or right after the
 * branch list (an item beginning with "-" has ended the walk otherwise). */
int bdm__list_item(void* context, const clp_option_t*, int row, int index, const char* value) {
  auto* l = static_cast<bdm_lists*>(context);
  if (row == BDM_R_BRANCHES && index == 0) {
    l->list = l->branches;
    return CLP_SEEN_GO;
  }
  if (row == BDM_R_VERSIONS && (index == 0 || l->list == l->branches)) {
    l->list = l->versions;
    return CLP_SEEN_GO;
  }
  if (row >= 0 || !l->list) return CLP_SEEN_END;
  l->list->push_back(value);
  return CLP_SEEN_GO;
}

}  // namespace

void bdm_delete_lists(int count, char* const* items, std::vector<std::string>* branches,
                      std::vector<std::string>* versions) {
  const clp_option_t rows[] = {
      {"-branches", CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
      {"-versions", CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
      {nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
  };
  bdm_lists l{branches, versions};
  clp_list_t scratch{};
  /* Every item beginning with "-" is an option item: one matching no row
   * ends the walk, and with it what can still be recognised. */
  clp_parse_t how{CLP_PARSE_NO_DASHDASH | CLP_PARSE_LONE_DASH_OPTION, -1, CLP_PARSED, 0, -1};
  clp_parse_options_seen(count > 0 ? count : 0, items, rows, &scratch, &how, bdm__list_item, &l,
                         nullptr, 0);
  clp_list_free(&scratch);
}

/* ---- dispatcher -------------------------------------------------------- */

namespace {

void bdm__missing(const char* op) {
  bdm_msg(IMSG_ERROR, BDM_M_INVALID_OP, op);
}

const char* A(const tmgr_args& a, int i) {
  return tmgr_arg(a, i);
}

int op_create_element(const tmgr_args& a) {
  return bdm_create_element(A(a, 1), A(a, 2), A(a, 3), A(a, 4), A(a, 5));
}

int op_create_branch(const tmgr_args& a) {
  return bdm_create_branch(A(a, 1), A(a, 2), A(a, 3), A(a, 4), A(a, 5), A(a, 6), A(a, 7), A(a, 8));
}

int op_create_version(const tmgr_args& a) {
  return bdm_create_version(A(a, 1), A(a, 2), A(a, 3), A(a, 4), A(a, 5), A(a, 6), A(a, 7), A(a, 8),
                            A(a, 9), A(a, 10));
}

int op_construct_version(const tmgr_args& a) {
  return bdm_construct_version(A(a, 1), A(a, 2), A(a, 3));
}

int op_delete(const tmgr_args& a) {
  std::vector<std::string> branches, versions;
  bdm_delete_lists(a.argc - 2, a.argv + 2, &branches, &versions);
  return bdm_delete_branches_versions(a.argv[0], a.argv[1], branches, versions);
}

int op_get_cont_info(const tmgr_args& a) {
  return bdm_get_cont_info(A(a, 1), A(a, 2));
}

int op_dump(const tmgr_args& a) {
  for (int i = 1; i <= a.argc; i++)
    if (bdm_dump(a.argv[i - 1]) != BDM_EXIT_OK) return BDM_EXIT_FAIL;
  return BDM_EXIT_OK;
}

const tmgr_op bdm_ops[] = {
    {"create_element", 5, op_create_element},
    {"create_branch", 8, op_create_branch},
    {"create_version", 10, op_create_version},
    {"construct_version", 3, op_construct_version},
    {"delete_branches_versions", 0, op_delete},
    {"get_cont_info", 2, op_get_cont_info},
    {"dump", 0, op_dump},
};

}  // namespace

int bdm_dispatch(int argc, char** argv) {
  const char* name = argc > 0 ? argv[0] : "";
  if (strcmp(name, "delete_branches_versions") == 0 && argc - 1 < 2) return BDM_EXIT_FAIL;
  bool found = false;
  int rc = tmgr_run(name, argc - 1, argv + 1, bdm_ops, sizeof bdm_ops / sizeof bdm_ops[0],
                    bdm__missing, &found);
  if (!found) bdm_msg(IMSG_ERROR, BDM_M_INVALID_OP, name);
  return rc;
}
