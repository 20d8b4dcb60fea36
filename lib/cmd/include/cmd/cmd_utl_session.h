/*
 * cmd/cmd_utl_session.h - support services of the element commands:
 * element-type choice from the file-typing rules, merge set-up, checkouts
 * with mastership requests.
 */
#ifndef CMD_CMD_UTL_SESSION_H
#define CMD_CMD_UTL_SESSION_H

#include <stddef.h>
#include <stdint.h>

#include "cmd/cmd_elem_args.h"
#include "ks/stg.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- element-type choice ---- */

/* Merge kinds of an auto-create rule. */
enum { CMD_MERGE_DEFAULT = 0, CMD_MERGE_USER = 1, CMD_MERGE_NEVER = 2, CMD_MERGE_COPY = 3 };

/* Parses "--mkeltype.name.supertype[.manager]" with option fields
 * "-ptime", "-merge_user", "-merge_never", "-merge_copy" anywhere.  Every
 * output is optional; texts are copies in the area (no manager: null).
 * 0; 1002 silently when the text is no such rule; 1072 without an area;
 * 1062 out of memory; 1001 after a message for too few or too many
 * fields. */
int cmd_utl_parse_mkeltype_spec(const char* text, stg_area_t area, char** name, char** supertype,
                                char** manager, int* merge, int* ptime);
/* Creates the element type a rule asks for ("Created element type" on
 * success).  0, 1002 when the text is no rule, or a failure status. */
int cmd_utl_make_magic_eltype(char** name, stg_area_t area, vob_vob_h_t_struct* vob,
                              const char* text, uint32_t* eltype);
/* The element type of a new element for pathname: the first candidate of
 * the rules that exists, can be created automatically (auto_ok), or that
 * an auto-create rule creates (from_rules).  0 with *eltype and *name
 * (into the area, or a static text), else 1002 after messages. */
int cmd_utl_file_type(vob_vob_h_t_struct* vob, const char* pname, int auto_ok, void* auto_arg,
                      int from_rules, stg_area_t area, uint32_t* eltype, const char** name);

/* ---- merge set-up ---- */

/* Object kinds of merge contributors. */
enum { CMD_MERGE_NSDIR_VERSION = 3, CMD_MERGE_DO_VERSION = 6, CMD_MERGE_VERSION = 8 };
/* Size of each contributor and base pathname buffer. */
#define CMD_MERGE_PNAME_SIZE 1024

/* Checks a merge request against the repository and hands back what the
 * merge needs: the repository and element, the base (pathname, version),
 * the contributors (capacity places of CMD_MERGE_PNAME_SIZE bytes each, and
 * their versions), and the directory-merge, arrows and
 * target-checked-out flags.  Existing merge arrows are removed with
 * -replace (an event made from comment).  0; 1001 after a message; 1072
 * when the operands need more than capacity places; else the status of the
 * failing call. */
int cmd_utl_setup_merge(const cmd_merge_args_t* record, const char* comment, int ignored,
                        vob_vob_h_t_struct** vob, uint32_t* elem, char* base_pname,
                        uint32_t* base_ver, int capacity, int* contrib_count, char* contrib_pnames,
                        int* ver_count, uint32_t* vers, int* dir_merge, int* arrows,
                        int* target_checked_out);

/* ---- checkouts and mastership requests ---- */

/* Checkout flag bit: a synchronous mastership request was asked for. */
#define CMD_CO_SRFM 0x2000u
/* A view holds checkouts (cmd_utl_find_ckouts). */
#define CMD_ST_HAS_CKOUTS 1085

struct view_handle;

/* Checks out through the repository library, with the method's checkout
 * helper for a stream view.  context: the operation's event
 * (vob_event_info_t*, with its comment), or null for a fresh event without
 * one.  Returns the library's status, 1001 after a refusal, or a
 * view-library status. */
int cmd_utl_checkout_with_pop(vob_vob_h_t_struct* vob, const char* pname, const char* out_pname,
                              uint32_t elem, uint32_t branch, uint32_t ver, const char* view_tag,
                              const char* view_host, const char* view_storage,
                              const tbs_uuid_t* view_uuid, unsigned flags,
                              const uint32_t* merge_vers, int merge_count, void* context,
                              vob_co_choice_fn choice, void* choice_data, int extra,
                              uint32_t* new_ver);
int cmd_utl_checkout(vob_vob_h_t_struct* vob, const char* pname, const char* out_pname,
                     uint32_t elem, uint32_t branch, uint32_t ver, const char* view_tag,
                     const char* view_host, const char* view_storage, const tbs_uuid_t* view_uuid,
                     unsigned flags, const uint32_t* merge_vers, int merge_count, void* context,
                     vob_co_choice_fn choice, void* choice_data, uint32_t* new_ver);
/* Asks the master replica's host for the mastership of the version's
 * branch; 0, or the service's status after its messages. */
int cmd_utl_co_rfm_req(vob_vob_h_t_struct* vob, void* context, uint32_t ver, uint32_t master,
                       uint32_t dest);
/* 1085 when the view holds checkouts in the repository that this replica
 * masters (unreplicated: any), 0 when none, else a failure status. */
int cmd_utl_find_ckouts(vob_vob_h_t_struct* vob, const tbs_uuid_t* view_uuid);
/* *has 1 when any repository the view has used holds a checkout of it. */
int cmd_utl_view_has_ckouts(struct view_handle* view, int* has);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_UTL_SESSION_H */
