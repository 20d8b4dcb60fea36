/*
 * cmd/mntrpc.h - mounting repository tags through the versioning
 * file-system driver: the registry lookups, the mount option string and
 * the driver's mount record (kfs/kfs.h).
 *
 * Mount option string: tokens separated by ","; a token is a name, or a
 * name, "=" and a value.  A name matches a token when the token starts
 * with the name and the next character is the end or "=".
 */
#ifndef CMD_MNTRPC_H
#define CMD_MNTRPC_H

#include "kfs/kfs.h"
#include "ks/imsg.h"
#include "tbs/oid.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The mount request: storage path (cut at the first ";"), mount point
 * (the tag), file-system type text "-t kfs", option string. */
typedef struct kfs_mount_args {
  const char* storage;
  const char* mount_point;
  const char* fstype;
  const char* options;
} kfs_mount_args_t;

int mntrpc_mount_tag(const char* tag, const char* options, const char* flags);
int mntrpc_umount_tag(const char* tag, const char* flags);
int mntrpc_get_tag_info(const char* tag, const char* region, int table_flags, int* is_public,
                        char* gpath, int size, tbs_uuid_t* uuid);
int mntrpc_check_tag_collision(const char* tag, const char* region, const void* unused1,
                               const void* unused2, const char** colliding);
int mntrpc_umount_alltags(void);
int mntrpc_is_kfs_avail(void);
int mntrpc_is_kfs_avail_sil(void);
int mntrpc_kfs_avail_test(int silent);

/* Builds the driver's mount record: 0, or 1 after a message.  The texts
 * of the record point into static buffers and the request; the pool
 * entries are heap memory released by the next call. */
int mount_kfs(const kfs_mount_args_t* request, kfs_mount_rec_t* record, int unused,
              const char* program);
/* The token that names `name`, or null; it lives in a static 1024-byte
 * copy of the options that the next call overwrites. */
char* hasmntopt(const kfs_mount_args_t* request, const char* name);
/* A numeric option: 0 when absent; "0x" hexadecimal and leading-0 octal
 * read; a token without "=" or digits, or a value beyond 32 bits, prints
 * "bad numeric option" and gives 0. */
int mntrpc_mount_num_opt(const char* name, const kfs_mount_args_t* request);
/* A text option's value as a heap copy (free), or null when absent or
 * empty. */
char* mntrpc_mount_str_opt(const char* name, const kfs_mount_args_t* request);

#define MNTRPC_MSG_COUNT 64
#define MOUNT_KFS_MSG_COUNT 29
const imsg_catalog_t* _mntrpc_mntrpc_msg_table_adr(void);
const imsg_catalog_t* _mount_kfs_mntrpc_msg_table_adr(void);

#ifdef __cplusplus
}
#endif

#endif /* CMD_MNTRPC_H */
