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

#include <stdint.h>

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

/* The service's two handles for host: 0, or a status. */
int msadm_vob_rfm_get_handle(const char* host, void** handle1, void** handle2);
/* Sends the request and waits for the reply: 0, or a status. */
int msadm_vob_rfm_request_genl(void* handle1, void* handle2, msadm_rfm_request_t request,
                               msadm_rfm_reply_t* reply);

#ifdef __cplusplus
}
#endif

#endif /* MSADM_MSADM_H */
