/*
 * msadm/msadm.h - the replica-administration service's client: requests
 * for the mastership of a branch sent to the master replica's host.
 *
 * Request record: 95 little-endian 32-bit words (the generic request).
 * Reply record: 4172 bytes; word 1 a failure above the object level,
 * word 3 the object-level status, word 4 1 when the request was denied for
 * the reasons in words 5 to 12 (each "applies" when it holds 2).
 */
#ifndef MSADM_MSADM_H
#define MSADM_MSADM_H

#include <stddef.h>
#include <stdint.h>

#include "tbs/acl.h"
#include "tbs/oid.h"

#ifdef __cplusplus
extern "C" {
#endif

#define MSADM_REQUEST_WORDS 95
#define MSADM_REPLY_SIZE 4172

enum {
  MSADM_REQ_KIND = 0,
  MSADM_REQ_VOB_OID = 1,      /* words 1-4 */
  MSADM_REQ_MASTER_OID = 5,   /* words 5-8 */
  MSADM_REQ_DEST_OID = 9,     /* words 9-12 */
  MSADM_REQ_COMMENT_LEN = 13, /* the comment's length; its text follows the record */
  MSADM_REQ_ONE = 14,
  MSADM_REQ_VER_OID = 15 /* words 15-18 */
};

enum {
  MSADM_REPLY_HIGHER = 1,
  MSADM_REPLY_OBJECT = 3,
  MSADM_REPLY_DENIED = 4,
  MSADM_REPLY_NOT_MASTER = 5,
  MSADM_REPLY_DELETING = 6,
  MSADM_REPLY_REMOVED = 7,
  MSADM_REPLY_LOCKS = 8,
  MSADM_REPLY_PENDING = 9,
  MSADM_REPLY_TYPE = 10,
  MSADM_REPLY_OBJECT_DENIED = 11,
  MSADM_REPLY_CHECKOUT = 12
};

/* "Service not available": no replica-administration service here. */
enum { MSADM_ST_NOT_AVAILABLE = 1003 };

typedef struct msadm_rfm_request {
  uint32_t words[MSADM_REQUEST_WORDS];
  /* The comment's text (words[13] bytes), carried in the request rather
   * than pointed to; empty in a checkout's request. */
  char comment[256];
} msadm_rfm_request_t;

typedef struct msadm_rfm_reply {
  uint32_t words[MSADM_REPLY_SIZE / 4];
} msadm_rfm_reply_t;

/* Words of one object's result in the reply: 52 from word 3 on (status,
 * the nine blocker values, the lock count, ten lock ids, the oplog id). */
enum {
  MSADM_REPLY_STATUS = 0,
  MSADM_REPLY_REPLICA_STATUS = 1,
  MSADM_REPLY_COUNT = 2,
  MSADM_REPLY_RESULTS = 3,
  MSADM_RESULT_WORDS = 52,
  MSADM_RESULT_STATUS = 0,
  MSADM_RESULT_VALID = 1, /* then the eight conditions, words 2-9 */
  MSADM_RESULT_LOCK_COUNT = 10,
  MSADM_RESULT_LOCKS = 11, /* ten ids, words 11-50 */
  MSADM_RESULT_OPLOG = 51
};
#define MSADM_BATCH_MAX 20
/* Flags (word 0) of a request for mastership. */
#define MSADM_RFM_PREVIEW 0x1u
#define MSADM_RFM_LAST 0x2u

/* The rights of the request ACL: bit 0 may request mastership, 0x40000 may
 * change the request ACL. */
#define MSADM_RFM_RIGHT_REQUEST 0x1u
#define MSADM_RFM_RIGHT_CHANGE_ACL 0x40000u

/* One replica's properties as another replica knows them (mask 0xf1ff). */
typedef struct msadm_replica_props {
  int32_t status;
  int32_t deleted;
  char master[256];
  int32_t rfm_enabled;
  char owner[64], group[64];
  tbs_oid_t oid;
  char host[64];
  int32_t identity_mode, recovery1, recovery2, feature_level, connected;
} msadm_replica_props_t;
/* What a property request names: a replica of a repository. */
typedef struct msadm_replica_sel {
  tbs_oid_t replica, vob;
} msadm_replica_sel_t;

/* The service's two handles for host: 0, or a status. */
int msadm_vob_rfm_get_handle(const char* host, void** handle1, void** handle2);
/* Sends the request and waits for the reply: 0, or a status. */
int msadm_vob_rfm_request_genl(void* handle1, void* handle2, msadm_rfm_request_t request,
                               msadm_rfm_reply_t* reply);

/* The version number of the server a handle is connected to. */
int msadm_get_server_version(void* handle);
/* The request ACL of the replica: 0 and the ACL (freed with
 * tbs_sid_acl_free), or a status. */
int msadm_vob_rfm_get_acl(void* handle1, void* handle2, tbs_oid_t replica, tbs_sid_acl_t** acl);
/* Stores the request ACL: 1067 when one is present and replace is 0. */
int msadm_vob_rfm_set_acl(void* handle1, void* handle2, tbs_oid_t replica, int replace,
                          const tbs_sid_acl_t* acl);
/* 0 when the caller holds the rights at the replica, 1063 when not. */
int msadm_vob_rfm_check_acc(void* handle1, void* handle2, uint32_t rights, tbs_oid_t replica);
/* The application permissions that print and parse the request ACL: the
 * mask that prints "Full", the number of named rights, and their set. */
int msadm_rfm_get_app_perms(void* handle1, void* handle2, uint32_t* full, uint32_t* count,
                            uint8_t set[16]);
/* A connection for remote administration of host's replicas; *identity
 * is none when the server does not provide that service. */
int msadm_vob_rmtadm_get_handle(const char* host, void** handle, void** identity);
/* Where the replica's copy of the repository lives on the server's host. */
int msadm_vob_rmtadm_get_local_path(void* handle, tbs_oid_t vob, tbs_oid_t replica, size_t size,
                                    char* path);
/* The properties of count replicas in one call (mask 0xf1ff): 0 and an
 * array of *answered records (freed with free), or a status. */
int msadm_vob_rmtadm_get_replica_properties(void* handle, void* identity, uint32_t mask, int count,
                                            const msadm_replica_sel_t* selectors,
                                            msadm_replica_props_t** answers, int* answered);
void msadm_rmtadm_free_handle(void* handle, void* identity);
void msadm_free_handle(void** handle);

#ifdef __cplusplus
}
#endif

#endif /* MSADM_MSADM_H */
