/*
 * bdm_msg.cpp - the message catalogs of the binary-delta type manager:
 * "bindeltamgr" for the operations and "zmgr" for the compression step.
 */
#include <stdarg.h>

#include <bdm/bdm.h>

namespace {

const char* const bdm_texts[] = {
    "Invalid manager operation \"%s\"\n",
    "Internal error #%d (%s:%d)\n",
    "Cannot open container \"%s\" for input (%s:%d)\n",
    "Cannot open container \"%s\" for output (%s:%d)\n",
    "Cannot find version \"%s\" in container \"%s\" (%s:%d)\n",
    "Invalid pred_branch_oid \"%s\" (%s:%d)\n",
    "Invalid pred_ver_num \"%s\" (%s:%d)\n",
    "Invalid new_ver_num \"%s\" (%s:%d)\n",
    "Internal error, invalid verTabIdx for version \"%s\" (%s:%d)\n",
    "Cannot create temporary file (%s:%d)\n",
    "Version of container \"%s\" does not match (%s:%d)\n",
    "File \"%s\" is not a BINDELTAMGR container (%s:%d)\n",
    "No memory for delta creation - full version stored\n",
    "Internal error \"%s\" (%s:%d)\n",
    "Cannot open version \"%s\" for input: %s (%s:%d)\n",
    "Cannot open version \"%s\" for output: %s (%s:%d)\n",
    "Size of \"%s\" would exceed 4294967295 bytes (%s:%d)\n",
};
const uint16_t bdm_numbers[] = {1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
const imsg_catalog_t bdm_catalog = {
    "binary_delta_mgrs", "bindeltamgr", 63, sizeof bdm_texts / sizeof bdm_texts[0],
    bdm_texts,           bdm_numbers};

const char* const zmgr_texts[] = {
    "Can't stat file \"%s\"\n",
    "Can't open input file \"%s\" - %s\n",
    "Can't open output file \"%s\" - %s\n",
    "Can't close output file \"%s\" - %s\n",
    "Can't dup file descriptor %d - %s\n",
    "Can't close file descriptor %d - %s\n",
    "Can't dup2 file descriptor %d - %s\n",
};
const uint16_t zmgr_numbers[] = {1, 2, 3, 4, 5, 6, 7};
const imsg_catalog_t zmgr_catalog = {
    "z_whole_copy_mgrs", "zmgr",      63, sizeof zmgr_texts / sizeof zmgr_texts[0],
    zmgr_texts,          zmgr_numbers};

}  // namespace

extern "C" const imsg_catalog_t* _bindeltamgr_binary_delta_msg_table_adr(void) {
  return &bdm_catalog;
}

extern "C" const imsg_catalog_t* _zmgr_z_whole_copy_msg_table_adr(void) {
  return &zmgr_catalog;
}

void bdm_msg(int kind, int index, ...) {
  va_list ap;
  va_start(ap, index);
  imsg_vprint(kind, &bdm_catalog, index, ap);
  va_end(ap);
}

void bdm_zmsg(int kind, int index, ...) {
  va_list ap;
  va_start(ap, index);
  imsg_vprint(kind, &zmgr_catalog, index, ap);
  va_end(ap);
}
