/*
 * cmi/cmi_session.h - the integration bracket of the commands that change
 * versioned objects: a session opened per command run for one operation
 * kind, the policy check before each change, the step after it, and the
 * commit (or drop) of the provider actions queued meanwhile.
 *
 * A session of none (null) means integration is not in use: the command
 * then makes no further integration call.  A step that answers 200016
 * (CMI_ST_NOT_IN_FORCE) says the integration does not apply to that object.
 */
#ifndef CMI_CMI_SESSION_H
#define CMI_CMI_SESSION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct vob_vob_h_t_struct;
typedef struct cmi_session cmi_session_t;

/* Operation kinds (the repository library's operation numbers). */
enum {
  CMI_OP_RMTYPE_ALL = 6,
  CMI_OP_CHECKOUT = 10,
  CMI_OP_MKELEM = 11,
  CMI_OP_MKBRANCH = 12,
  CMI_OP_CHECKIN = 13,
  CMI_OP_RMELEM = 14,
  CMI_OP_RMBRANCH = 15,
  CMI_OP_RMVER = 16,
  CMI_OP_UNCHECKOUT = 27
};

/* Statuses are those of cmi/cmi_status.h: CMI_ST_NOT_IN_FORCE (200016)
 * the element is not integrated, CMI_ST_POLICY (200010) some entries of a
 * list failed their policy check. */
/* The branch type that may accompany a version in cmi_preop. */
#define CMI_RESERVED_BRTYPE 0x115e4adu

/* One element of cmi_preop_list. */
typedef struct cmi_task_check {
  struct vob_vob_h_t_struct* vob;
  uint32_t ckout_ver;
  uint32_t brtype;
  int32_t word;
  char pname[1024];
  char uselector[1024];
  int32_t policy_ok; /* set by the layer: nonzero when the element may proceed */
  int32_t atomic;
} cmi_task_check_t;

/* Stores a new session of the kind, or none; 0, or 1 when the session's
 * own initialisation failed.  Callers go by the stored session. */
int cmi_init(int op_kind, cmi_session_t** session);
int cmi_preop(cmi_session_t* session, const char* view_tag, struct vob_vob_h_t_struct* vob,
              uint32_t brtype, uint32_t ver, const char* pname);
int cmi_preop_list(cmi_session_t* session, const char* view_tag, void* none, int count,
                   cmi_task_check_t* entries);
int cmi_postop(cmi_session_t* session, const char* view_tag, struct vob_vob_h_t_struct* vob,
               uint32_t type, const char* selector, uint32_t ver, const char* pname);
/* abort 0 commits the queued provider actions, nonzero drops them; both end
 * and free the session.  A session of none is an internal error (1072). */
int cmi_commit(cmi_session_t* session, int abort_flag);
/* *in_force 1 when the integration applies to the repository's elements
 * (a session then has work for them), 0 when it does not; 0, or
 * CMI_ST_FAILURE when the repository cannot be asked. */
int cmi_repository_in_force(struct vob_vob_h_t_struct* vob, int* in_force);
int cmi_transition_list(struct vob_vob_h_t_struct** vobs, const uint32_t* vers, int op_kind,
                        int count, char (*pnames)[1024], char (*view_tags)[256]);

#ifdef __cplusplus
}
#endif

#endif /* CMI_CMI_SESSION_H */
