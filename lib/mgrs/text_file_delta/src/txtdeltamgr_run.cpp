/*
 * txtdeltamgr_run.cpp - one command line of the text type manager, read,
 * checked and carried out (tfd/tdm_run.h).  Each operation runs one
 * function of the text delta library and reports through the exit status:
 *
 *   STATUS  MEANING
 *   103     the new container was written
 *   231     written, and the stored version is identical to its predecessor
 *   102     the version was constructed
 *   0       listing, annotating or dumping done
 *   2       a container or output file to be opened did not exist (no message)
 *   1       failure, its message printed
 *
 * The whole command line is read and checked first (txtdeltamgr_cmdline);
 * only a complete command reaches an operation.
 */
#include "tfd/tdm_run.h"

#include <stdint.h>
#include <stdio.h>

#include <vector>

#include <ks/imsg.h>
#include <tmgr/tmgr_protocol.h>

#include "afd_internal.h"
#include "txtdeltamgr_cmdline.h"

#ifndef TFD_VERSION
#define TFD_VERSION "0.0.0"
#endif

namespace {

enum { TDM_EXIT_CONSTRUCTED = 102, TDM_EXIT_WRITTEN = 103, TDM_EXIT_IDENTICAL = 231 };

/* Exit status of an operation result (the protocol module's rule). */
int tdm__status(int rc, int success) {
  return tmgr_status(rc, success);
}

int tdm_create_element(const tdm_command& c) {
  return tdm__status(afd_create_elem(c.value[0], c.text[1], c.text[2], c.text[3], c.text[4]),
                     TDM_EXIT_WRITTEN);
}

int tdm_create_branch(const tdm_command& c) {
  return tdm__status(afd_create_branch(c.value[0], c.text[1], c.text[2], c.text[3], c.text[4],
                                       c.text[5], static_cast<uint32_t>(c.value[6]), c.text[7]),
                     TDM_EXIT_WRITTEN);
}

int tdm_create_version(const tdm_command& c) {
  int identical = 0;
  int rc = afd_store_ver(c.value[0], c.text[2], c.text[1], static_cast<uint32_t>(c.value[3]),
                         c.text[4], c.text[6], c.text[5], static_cast<uint32_t>(c.value[7]),
                         c.text[8], c.text[9], &identical);
  return tdm__status(rc, identical ? TDM_EXIT_IDENTICAL : TDM_EXIT_WRITTEN);
}

int tdm_construct_version(const tdm_command& c) {
  return tdm__status(afd_construct_ver(c.text[0], c.text[1], c.text[2], AFD_ANNOTATE_NONE),
                     TDM_EXIT_CONSTRUCTED);
}

int tdm_annotate(const tdm_command& c) {
  int mode = c.flags[TDM_F_ALL]         ? AFD_ANNOTATE_ALL
             : c.flags[TDM_F_ANCESTORS] ? AFD_ANNOTATE_ANCESTORS
                                        : AFD_ANNOTATE_PLAIN;
  return tdm__status(afd_construct_ver(c.text[0], c.text[1], c.text[2], mode), 0);
}

int tdm_delete_branches_versions(const tdm_command& c) {
  /* copies: the library's parameters are not const */
  std::vector<char*> branches = c.branches, versions = c.versions;
  int rc = afd_delete_versions_and_branches(c.text[0], c.text[1], static_cast<int>(branches.size()),
                                            branches.data(), static_cast<int>(versions.size()),
                                            versions.data());
  return tdm__status(rc, TDM_EXIT_WRITTEN);
}

int tdm_get_cont_info(const tdm_command& c) {
  return tdm__status(afd_get_cont_info(c.text[0], c.text[1]), 0);
}

int tdm_dump_delta_container(const tdm_command& c) {
  return tdm__status(afd_dump_container(c.text[0], c.flags[TDM_F_CHECK]), 0);
}

/* The operations' runners, by tdm_op. */
int (*const tdm_runners[])(const tdm_command&) = {
    tdm_create_element, tdm_create_branch,
    tdm_create_version, tdm_construct_version,
    tdm_annotate,       tdm_delete_branches_versions,
    tdm_get_cont_info,  tdm_dump_delta_container,
};
static_assert(sizeof tdm_runners / sizeof tdm_runners[0] == TDM_OP_DUMP_DELTA_CONTAINER + 1,
              "one runner per operation");

void tdm__banner(const char* name) {
  tmgr_banner(stdout, name, TFD_VERSION);
}

/* Carries out a checked command: its exit status. */
int tdm_execute(const tdm_command& cmd) {
  switch (cmd.action) {
    case TDM_ACT_BANNER:
      tdm__banner("txtdeltamgr");
      return 0;
    case TDM_ACT_BANNER_ALL:
      tdm__banner("txtdeltamgr");
      afd_print_lib_banner(stdout);
      return 0;
    case TDM_ACT_RUN:
      return tdm_runners[cmd.op](cmd);
    case TDM_ACT_EXIT:
      break;
  }
  return cmd.status;
}

}  // namespace

int tdm_run(int argc, char** argv) {
  tdm_command cmd;
  tdm_parse_command(argc, argv, &cmd);
  return tdm_execute(cmd);
}
