/*
 * bdm/bdm.h - the operations of the binary-delta type manager.
 *
 * Each operation works on plain (decompressed) container files and
 * returns the program's exit status:
 *   103 new container written      104 new container holds only the new version
 *   231 written, content equal to the newest stored one
 *   102 version constructed        101 nothing remains / no version
 *   0   listing or dump done       2   container could not be opened (no message)
 *   1   failure, its message printed
 */
#ifndef BDM_BDM_H
#define BDM_BDM_H

#include <stdio.h>

#include <string>
#include <vector>

#include <ks/imsg.h>

enum {
  BDM_EXIT_OK = 0,
  BDM_EXIT_FAIL = 1,
  BDM_EXIT_MISSING = 2,
  BDM_EXIT_EMPTY = 101,
  BDM_EXIT_CONSTRUCTED = 102,
  BDM_EXIT_WRITTEN = 103,
  BDM_EXIT_NEW_CONTAINER = 104,
  BDM_EXIT_IDENTICAL = 231
};

/* Indexes of the "bindeltamgr" catalog. */
enum {
  BDM_M_INVALID_OP = 0,
  BDM_M_INTERNAL_NUM = 1,
  BDM_M_OPEN_INPUT = 2,
  BDM_M_OPEN_OUTPUT = 3,
  BDM_M_NO_VERSION = 4,
  BDM_M_BAD_PRED_BRANCH = 5,
  BDM_M_BAD_PRED_NUM = 6,
  BDM_M_BAD_NEW_NUM = 7,
  BDM_M_BAD_VERTABIDX = 8,
  BDM_M_TMPFILE = 9,
  BDM_M_VERSION_MISMATCH = 10,
  BDM_M_NOT_CONTAINER = 11,
  BDM_M_NO_MEMORY = 12,
  BDM_M_INTERNAL_TEXT = 13,
  BDM_M_OPEN_VER_INPUT = 14,
  BDM_M_OPEN_VER_OUTPUT = 15,
  BDM_M_TOO_LARGE = 16
};

/* Indexes of the "zmgr" catalog. */
enum {
  ZMGR_M_STAT = 0,
  ZMGR_M_OPEN_INPUT = 1,
  ZMGR_M_OPEN_OUTPUT = 2,
  ZMGR_M_CLOSE_OUTPUT = 3,
  ZMGR_M_DUP = 4,
  ZMGR_M_CLOSE_FD = 5,
  ZMGR_M_DUP2 = 6
};

extern "C" const imsg_catalog_t* _bindeltamgr_binary_delta_msg_table_adr(void);
extern "C" const imsg_catalog_t* _zmgr_z_whole_copy_msg_table_adr(void);

/* The source path that messages name. */
#define BDM_SOURCE "lib/mgrs/binary_delta/bindeltamgr"

void bdm_msg(int kind, int index, ...);
void bdm_zmsg(int kind, int index, ...);

int bdm_create_element(const char* stamp, const char* elem_oid, const char* branch_oid,
                       const char* version_oid, const char* container);
int bdm_create_branch(const char* stamp, const char* branch_oid, const char* version_oid,
                      const char* new_container, const char* parent_branch, const char* pred_oid,
                      const char* pred_num, const char* in_container);
int bdm_create_version(const char* stamp, const char* branch_oid, const char* version_oid,
                       const char* new_ver_num, const char* new_container,
                       const char* pred_branch_oid, const char* pred_oid, const char* pred_ver_num,
                       const char* in_container, const char* data_path);
int bdm_construct_version(const char* container, const char* output, const char* version_oid);
int bdm_delete_branches_versions(const char* in_container, const char* new_container,
                                 const std::vector<std::string>& branches,
                                 const std::vector<std::string>& versions);
int bdm_get_cont_info(const char* container, const char* output);
int bdm_dump(const char* container);

/* The lists of delete_branches_versions from the `count` items after its
 * two containers: "-branches" first, then "-versions" (first, or right
 * after the branch list), each list running to the next item beginning
 * with "-" or the end; anything else ends the reading. */
void bdm_delete_lists(int count, char* const* items, std::vector<std::string>* branches,
                      std::vector<std::string>* versions);

/* Runs an operation by name on plain containers (argv[0] is the name). */
int bdm_dispatch(int argc, char** argv);

/* Runs `program` (with `option`, may be null) as a filter from the file
 * `in` into the existing file `out`.  0 on success, -1 after a message. */
int bdm_run_compressor(const char* in, const char* program, const char* option, const char* out);

/* Compresses the plain container `plain` into the existing file `out` in
 * the layered framing (bdm_framing.cpp); 0, or -1 after a message. */
int bdm_write_container_gz(const char* plain, const char* out);

/* Writes to `plain` the header, first data entry and tables of the layered
 * container `gz`, the data between left a hole; *head_end is where the
 * first entry ends.  -1 when `gz` is not in that framing or is damaged
 * (nothing reported: the caller decompresses the whole container). */
int bdm_read_container_head(const char* gz, const char* plain, uint64_t* head_end);

/* True when the version is the whole first entry of `plain`, which holds
 * its bytes below head_end. */
bool bdm_version_in_head(const char* plain, uint64_t head_end, const char* version_oid);

/* Writes the version to `output` when it is the whole first entry of the
 * layered container `gz` (the tables and the header read into memory
 * first, the head inflated straight into the output's temporary):
 * BDM_EXIT_CONSTRUCTED.  -1 when it is not, or on any failure, with nothing
 * reported and nothing left at `output` (the caller takes the plain-file
 * path, which reports what fails). */
int bdm_construct_newest(const char* gz, const char* output, const char* version_oid);

#endif /* BDM_BDM_H */
