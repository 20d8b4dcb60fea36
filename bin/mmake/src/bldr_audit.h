// bldr_audit.h - the audit around one rebuild in a snapshot view.
#ifndef MMAKE_BLDR_AUDIT_H
#define MMAKE_BLDR_AUDIT_H

#include <string>
#include <string_view>
#include <vector>

#include "ks/list.h"
#include "tbs/cr.h"

extern "C" {

typedef struct bldr_audit bldr_audit_t;

// Starts the audit of a rebuild of tgt_name when the working directory is
// in a snapshot view's copy area; null when none runs (outside a view, or
// inside a parent make's audit, which records this one's accesses).
bldr_audit_t* bldr_audit_begin(const char* tgt_name);
// Stops the audit; after a script that succeeded (script_rc 0) turns its
// accesses into a configuration record of tgt_name and its script lines
// (bldr_script_line_t) and adds it to the directory's record cache.  The
// audit file is removed (or left to the make's next audit: see
// bldr_audit_share_file).  0, or 1001 for an unreadable audit.
int bldr_audit_end(bldr_audit_t* a, int script_rc, const char* tgt_name, list_handle_t script);
// An audit started by its caller into file (a tool of its own that runs
// the build): bldr_audit_record makes its record.
bldr_audit_t* bldr_audit_adopt(const char* file, const char* tgt_name);
// Places the child-avoidance marker into the audit this make runs inside
// (none: nothing); the view's status.
int bldr_cr_emit_child_build_avoidance_marker_for_parent(void);
// A make started by a script inside an audit suspends that audit at its
// set-up (synced, then stopped), so that it audits its own rebuilds, and
// resumes it on its own file at its end; outside every copy area, or with
// TOLVMAKE_NO_AUDIT, it leaves the audit running.  verbose3 gates the traces.
// Suspend: 0, or 1001 (printed).  Resume: 1 when an audit was resumed
// (its status in *st when not null), 0 when none was suspended.
int bldr_audit_suspend_parent(int verbose3);
int bldr_audit_resume_parent(int verbose3, int* st);
// While a make runs (on at its start, off at its end), its script audits
// take turns on one audit file, emptied at each start, which the make's
// end removes; bldr_audit_end then leaves it for the next audit.
void bldr_audit_share_file(int on);
// Forgets an audit that makes no record (its files stay); null is harmless.
void bldr_audit_free(bldr_audit_t* a);
}

// What the start of a script's audit needs (the fields of the session's
// script-audit request that it reads).
typedef struct bldr_cm_audit_req {
  const char* curr_wd;                    // the initial directory
  const char* tgt_name;                   // the target name
  size_t kfs_count;                       // the declared dependencies, as named
  const char* const* kfs_predefs;         // (relative to curr_wd or absolute)
  list_handle_t makefiles_in_config_rec;  // .MAKEFILES_IN_CONFIG_REC
  list_handle_t makefiles_list;           // the makefiles read
  std::vector<std::string>* seen;         // out (may be null): the declared files shown
} bldr_cm_audit_req_t;

extern "C" {
// The audit file's name, taken by creating the file exclusively (0600) in
// the private audit directory: "<dir>/ba<host>.<pid>.<seq>".  The
// directory and host texts stay valid until the next call.  0 or 1001.
int bldr_cr_get_unique_audit_pn(const char** container_pn_pp, unsigned* seq_p,
                                const char** hostname_pp, size_t sizeof_pidbuf, char* pidbuf,
                                size_t sizeof_audit_file_pn, char* audit_file_pn);
// Removes the audit file (and its raw log), unless the audit files are to
// be kept (then says where they are), and the files of this process with
// the sequence numbers below seq.  0.
int bldr_cr_cleanup_audit_files(const char* audit_file_base_pn, unsigned seq, const char* tmpdir,
                                const char* hostname, const char* pidbuf);
// Empties the audit file and starts the view's audit into it; stops it;
// places a marker.  0, or a status (printed).
int bldr_cr_start_audit(const char* audit_file_pname);
int bldr_cr_stop_audit(void);
int bldr_cr_mark_audit(uint32_t marker);
// Names the audit file, starts the audit and shows it the initial
// directory in the initial-directory phase.  0 or a status (printed); a
// failure leaves no audit running and no file.
int bldr_cr_init_audit(char* audit_file_pname, size_t sizeof_audit_file_pname,
                       const char* init_dir_pn, unsigned* seq_p, const char** tmpdir_p,
                       const char** hostname_p, char* pidbuf, size_t sizeof_pidbuf);
// The audit of one script up to the script's phase: the initial directory,
// the declared dependencies, the makefiles when the target is to name
// them.  *audit_pn (malloc'ed, 1024 bytes) the audit file until
// bldr_cr_cleanup_audit.  0 or a status (printed; nothing left running).
int bldr_cr_start_script_audit(const bldr_cm_audit_req_t* q, char** audit_pn);
// Removes the audit files of a script audit (kept as
// bldr_cr_cleanup_audit_files says) and frees the pathname; null is
// harmless.  The audit is stopped by the caller before.
void bldr_cr_cleanup_audit(char* audit_pn);
}

// bldr_audit_begin that also shows the audit the target's declared
// dependencies (before the script's phase), so the record ties them to
// their objects.  Null also when the audit could not start: *status (may
// be null) is then its status, 0 when no audit is to run.
bldr_audit_t* bldr_audit_begin_with_deps(const char* tgt_name,
                                         const std::vector<std::string>& declared,
                                         int* status = nullptr);

// bldr_audit_end with the makefile's dependencies of the target, which the
// record names as such (flag 0x001) whether or not the script read them.
int bldr_audit_end_with_deps(bldr_audit_t* a, int script_rc, const char* tgt_name,
                             list_handle_t script, const std::vector<std::string>& declared);

// What a record holds besides the audit's accesses.
struct bldr_audit_rec_t {
  std::string script;                        // the recorded script text
  std::vector<std::string> declared;         // dependencies named as such
  std::vector<std::string> vars;             // the build's critical variables
  std::vector<std::string>* made = nullptr;  // out: pathnames of the new DOs
  bool keep_file = false;                    // the audit file stays
  // The audit file's whole content as the stop handed it over, else null
  // (the file is read).
  const std::string* records = nullptr;
  // Whether the target is incremental (its previous record's untouched
  // dependencies stay): 1 or 0 as the caller says, -1 by the make's list.
  int incremental = -1;
};

// Makes the record of an audit already stopped (stop_status the stop's
// status) as bldr_audit_end_with_deps does, then removes the audit files
// and a.  0, or 1001 for an unreadable audit.
int bldr_audit_record(bldr_audit_t* a, int stop_status, int script_rc, const char* tgt_name,
                      const bldr_audit_rec_t& in);

// The makefiles of .MAKEFILES_IN_CONFIG_REC, from the make's options
// unless a build session set its own (bldcm: the caller's pattern list,
// makefiles read and whether they affect reuse; kept by reference).
void bldr_audit_set_makefiles(list_handle_t makefiles_in_cr, list_handle_t makefiles, int critical);
// Whether makefiles read count as critical dependencies of a record.
bool bldr_audit_makefiles_critical();
// The makefiles the audit of tgt_name reads and its record names, or null
// when the target is not named by .MAKEFILES_IN_CONFIG_REC.
list_handle_t bldr_audit_makefiles_for(const char* tgt_name);
// The pattern list of .MAKEFILES_IN_CONFIG_REC and the makefiles read, as
// above (either may be null).
void bldr_audit_makefile_lists(list_handle_t* makefiles_in_cr, list_handle_t* makefiles);
// Those of them outside every view (the audit sees only the views): the
// record names each by absolute pathname and time.
struct bldr_audit_outside_mf_t {
  std::string pn;
  int64_t mtime;
};
std::vector<bldr_audit_outside_mf_t> bldr_audit_outside_makefiles(const char* tgt_name,
                                                                  const char* here);

// Whether tgt_name is named by .INCREMENTAL_TARGET: the make's options,
// unless a build session set its caller's list (kept by reference).
void bldr_audit_set_incremental_targets(list_handle_t incr_tgt_list);
bool bldr_audit_is_incremental(const char* tgt_name);
// Back to the make's options for both (a session ends).
void bldr_audit_forget_session_lists();

// Whether the loaded file at pn was changed in place since its load (a
// hijacked file): it is no longer the version the view names there.
bool bldr_audit_hijacked(const char* pn);

// A record under construction: its objects with their names (pathnames
// in the repository) and the link texts with their objects' indexes.
struct bldr_cr_draft_t {
  std::vector<std::string> names;
  std::vector<tbs_cr_mfs_obj_t> mfs;
  std::vector<std::string> link_texts;
  std::vector<uint32_t> link_objs;
};

// An incremental target's merge: the previous record's objects that have
// no counterpart (same directory, same name) in d and were not written by
// the earlier build are added, flagged OBJDESC_FROM_PREV, with the
// directories they lie in and a link's text; a directory of d in another
// version than before takes the previous objects below it along.  0, or
// 1001 for a previous record whose directories are not before what lies in
// them (printed; the audit files are kept).
int bldr_cr_merge_prev_cr(const tbs_cr_t& prev, bldr_cr_draft_t* d);

// Set by bldr_audit_record: the audit made nothing new and a make run
// inside it reused everything, so the rebuild counts as a reuse.
extern bool bldr_audit_rbld_can_be_reused;

// The recorded form of a script: its lines joined by newlines.
std::string bldr_audit_script_text(list_handle_t script);
// The same into *text, whose room is used again.
void bldr_audit_script_text_into(list_handle_t script, std::string* text);

// The texts a stored record names, kept while the record is in use.
typedef struct bldr_store_keep {
  std::string view_tag, view_loc, vob_tag;
  tbs_cr_vob_t vob{};
} bldr_store_keep_t;

// Names the builder's view in cr and, when the derived objects (named
// below root) were made in
// directories of one repository the view loads, stores them with cr there
// in one change ("Storing %u DO(s)" at level 2).  0 also when there is no
// such repository; else the repository's status (a warning is printed).
int bldr_cm_store_dos(tbs_cr_t* cr, const char* cwd, const char* root, bldr_store_keep_t* keep);

// Where a record's relative object names start: the repository's root in
// the copy area it was built in (the build directory when that cannot be
// told).
std::string bldr_cr_root(const tbs_cr_t& cr);
// The same, as a part of the record's own texts.
std::string_view bldr_cr_root_in(const tbs_cr_t& cr);

// The element of a loaded directory of the copy area (1002 for another).
int bldr_cm_dir_element(const char* dir, tbs_oid_t* elem);
// The nearest loaded directory at or above dir (view-private directories,
// made or still to be made, are climbed through): its element, and dir's
// path below it in *below ("" for dir itself).  1002 when none is.
int bldr_cm_versioned_dir(const std::string& dir, tbs_oid_t* elem, std::string* below);

struct view_handle;
struct vob_vob_h_t_struct;
// The open repository the view loads that holds the element elem (its
// dbid there); null when none does.
vob_vob_h_t_struct* bldr_cm_repository_of(struct view_handle* vh, const tbs_oid_t& elem,
                                          uint32_t* dbid);

#endif  // MMAKE_BLDR_AUDIT_H
