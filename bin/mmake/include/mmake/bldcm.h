/*
 * mmake/bldcm.h - the build-session API for other make programs: one
 * configuration-lookup session over the snapshot view of the working
 * directory, its own view build session (builder code 4), and the audit
 * that ran before it suspended for its lifetime and restarted at its end
 * (then told, by its marker, when the session reused everything).
 *
 * Results are 0 or 1001 unless a comment says otherwise.
 */
#ifndef MMAKE_BLDCM_H
#define MMAKE_BLDCM_H
#include <stdint.h>
#include "ks/imsg.h"
#include "ks/list.h"
#include "mmake/bld.h"
#include "view/view_bld.h"
#ifdef __cplusplus
extern "C" {
#endif

/* Flag bits of bldcm_init_sess and bldcm_alter_session. */
enum {
  BLDCM_NO_CMP_NON_MF_DEPS = 0x1,
  BLDCM_CMP_OBJECTS_ONLY = 0x2,
  BLDCM_VIEW_ONLY = 0x4,
  BLDCM_SIBLINGS_AFFECT_REUSE = 0x8,
  BLDCM_NO_EXECUTE = 0x10,
  BLDCM_SILENT = 0x80,
  BLDCM_IGNORE_ERRORS = 0x100,
  BLDCM_MAKEFILES_AFFECT_REUSE = 0x2000,
  BLDCM_AUTO_CHECKOUT = 0x4000,
  BLDCM_AUTO_CHECKIN = 0x8000
};

typedef struct bldcm_tgt_inst {
  uint32_t dep_count;
  const char** deps;
  const char* primary_dep;
  uint32_t reserved;
  uint32_t line_count;
  const char** lines;
  const uint32_t* line_attrs;
} bldcm_tgt_inst_t;

typedef struct bldcm_tgt_desc {
  uint32_t inst_count;
  bldcm_tgt_inst_t** insts;
  uint32_t macro_count;
  const char** macros;
} bldcm_tgt_desc_t;

typedef struct bldcm_sess bldcm_sess_t;

/* 0 when the process can work in the view of its working directory. */
int bldcm_init_view(void);
/* The session, or null: *error 0 without a view, 1 on failure. */
bldcm_sess_t* bldcm_init_sess(uint32_t flags, int* error);
int bldcm_alter_session(bldcm_sess_t* s, list_handle_t interference, list_handle_t no_cr,
                        list_handle_t no_cmp_non_mf, list_handle_t no_cmp_script,
                        list_handle_t no_wink_in, list_handle_t dep_ignored,
                        list_handle_t dir_ignored, list_handle_t dir_affects,
                        list_handle_t sib_ignored, list_handle_t no_do_for_sib,
                        list_handle_t no_sib_do_contained_in, list_handle_t makefiles_in_cr,
                        list_handle_t makefiles, int makefiles_affect_reuse,
                        list_handle_t incr_repository_sib, list_handle_t incr_tgt_list,
                        uint32_t set, uint32_t clear);
int bldcm_register_tgt(bldcm_sess_t* s, const char* tgt_name, const char* tgt_pn,
                       int* lookup_possible);
int bldcm_define_tgt(bldcm_sess_t* s, const char* tgt_name, const bldcm_tgt_desc_t* desc);
/* 0 reused, 1 cannot reuse, 4 winked in, 6, 9, -1 error. */
int bldcm_lookup_tgt(bldcm_sess_t* s, const char* tgt_name, list_handle_t co_tgts);
/* 2 rebuilt, 4 winked in, -2 failed, -1 error. */
int bldcm_rebuild_tgt(bldcm_sess_t* s, const char* tgt_name, list_handle_t co_tgts, int no_execute,
                      int gnu_like, int cond_count, char** cond_evs, int mand_count,
                      char** mand_evs, const char* shell, const char* shell_flags);
/* The script audit of one rebuild run by the caller's own shell: started
 * before its first line (with automatic checkout, after checking out the
 * target and its siblings), stopped after its last; bldcm_create_cr_dos_ip
 * then stores the record and answers 2 (built), or 4 when the script made
 * nothing new and a make it ran reused everything (no rebuild). */
typedef struct bldcm_audit bldcm_audit_t;
int bldcm_start_script_audit(bldcm_sess_t* s, const char* tgt_name, list_handle_t siblings,
                             bldcm_audit_t** audit);
int bldcm_stop_audit(bldcm_sess_t* s, bldcm_audit_t* audit);
int bldcm_create_cr_dos_ip(bldcm_sess_t* s, const char* tgt_name, list_handle_t siblings,
                           bldcm_audit_t* audit);
void bldcm_cleanup_audit(bldcm_sess_t* s, bldcm_audit_t* audit);
/* The caller made something outside the session's audits (a script run
 * unaudited): the audit suspended for the session is not told at its end
 * that everything was reused. */
void bldcm_note_rebuild(bldcm_sess_t* s);
int bldcm_cwd_changed(bldcm_sess_t* s);
void bldcm_term_sess(bldcm_sess_t* s);
const imsg_catalog_t* _bldcm_mmake_msg_table_adr(void);

/* For tests: the session's build handle and the lookup session's flags. */
view_bhandle_t bldcm_sess_bhandle(const bldcm_sess_t* s);
uint32_t bldcm_sess_cm_flags(const bldcm_sess_t* s);
/* The session-flag word of an API flag word. */
uint32_t bldcm_map_flags(uint32_t api_flags);

#ifdef __cplusplus
}
#endif
#endif /* MMAKE_BLDCM_H */
