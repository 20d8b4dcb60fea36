/*
 * vob/vob_view.h - the repository-to-view hook table.
 *
 * libvob never links libview.  Where a repository call needs to know about
 * a view (which view a path lies in, the view's identity, the branch its
 * config spec would sprout, what it loads), libvob calls through this table,
 * which libview fills when it is loaded (vob_view_set_hooks).
 *
 * With no table registered, or a null entry, every view-bound answer is "in
 * no view": a path lies in no view (1002), a view tag names no view (1002),
 * no config spec asks for a branch, nothing is loaded, and a checkout,
 * checkin or uncheckout acts on the pathnames it was given only.
 *
 * Every entry returns a libvob status (vob/vob.h): 0, 1002 "no such view or
 * no answer", anything else a failure that the calling libvob function
 * passes on.  Entries are called on the caller's thread, outside any
 * repository transaction, so they may call back into libvob.  Text results
 * are NUL-terminated and cut to the given size; an entry that cannot fit its
 * answer returns 1001.
 */
#ifndef VOB_VOB_VIEW_H
#define VOB_VOB_VIEW_H

#include <stddef.h>
#include <stdint.h>

#include "tbs/oid.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vob_vob_h_t_struct vob_vob_h_t_struct;

/* Operations reported to load_notify. */
typedef int32_t vob_view_load_op_t;
enum {
  VOB_VIEW_LOAD_CHECKOUT = 1,   /* ver: the new checked-out version */
  VOB_VIEW_LOAD_CHECKIN = 2,    /* ver: the new version */
  VOB_VIEW_LOAD_UNCHECKOUT = 3, /* ver: the predecessor now selected again */
  VOB_VIEW_LOAD_REMOVE = 4      /* the element, branch or version is gone; ver 0 */
};

/* A view's identity, as checkouts record it. */
typedef struct vob_view_ident {
  tbs_uuid_t uuid;
  char tag[256];
  char host[256];
  char storage[1024]; /* the view storage directory */
} vob_view_ident_t;

#define VOB_VIEW_HOOKS_VERSION 1

typedef struct vob_view_hooks {
  /* VOB_VIEW_HOOKS_VERSION and sizeof(vob_view_hooks_t) as the registrant
   * compiled them; a table with another version is refused. */
  int32_t version;
  uint32_t size;
  void* ctx; /* handed back to every entry */

  /* The view a pathname lies in (a path in its copy area, or below its
   * root): its identity.  1002 when the path lies in no view. */
  int (*path_to_view)(void* ctx, const char* pname, vob_view_ident_t* view);

  /* A view by tag: its identity.  1002 when no view has the tag. */
  int (*view_by_tag)(void* ctx, const char* view_tag, vob_view_ident_t* view);

  /* The branch type the rule of the view's config spec that selects the
   * element would create ("-mkbranch"), by name.  1002 when the rule has
   * no -mkbranch (checkout then works on the selected version's branch). */
  int (*get_mkbranch)(void* ctx, const char* view_tag, vob_vob_h_t_struct* vob, uint32_t elem,
                      size_t size, char* brtype);

  /* The version the view's config spec selects for the element now, and
   * the version loaded in the view (copy area) if any; 0 for "none". */
  int (*get_selected_ver)(void* ctx, const char* view_tag, vob_vob_h_t_struct* vob, uint32_t elem,
                          uint32_t* selected, uint32_t* loaded);

  /* The element's pathname in the view.  1002 when the view does not see
   * it. */
  int (*obj_to_pname)(void* ctx, const char* view_tag, vob_vob_h_t_struct* vob, uint32_t elem,
                      size_t size, char* pname);

  /* The view's current activity, as an object of the repository;
   * 1002 when it has none. */
  int (*get_activity)(void* ctx, const char* view_tag, vob_vob_h_t_struct* vob, uint32_t* activity);

  /* Called after a change has been committed: the view records what it
   * now loads for the element at pname (the path the call was given).  A
   * failure is logged and passed on; the repository change stands. */
  int (*load_notify)(void* ctx, const char* view_tag, vob_vob_h_t_struct* vob, uint32_t elem,
                     uint32_t ver, vob_view_load_op_t op, const char* pname);

  /* Whether the view's copy of the element differs from the version it
   * loaded (a hijack; never for a checkout).  1002 when the view has not
   * loaded the element. */
  int (*get_hijacked)(void* ctx, const char* view_tag, vob_vob_h_t_struct* vob, uint32_t elem,
                      int* hijacked);

  /* The selector of the stream the view is attached to, as the view keeps
   * it.  1002 when it is attached to none. */
  int (*get_stream)(void* ctx, const char* view_tag, size_t size, char* selector);

  /* The one replica that the view's entries along an absolute pathname of
   * its copy area name (each entry at a leading part of the path below the
   * copy area's root, the path taken as written): 0 and *replica.  1002 when
   * the path lies outside the copy area or no entry lies along it; 1001 when
   * the entries name more than one replica or one names none. */
  int (*replica_along)(void* ctx, const char* view_tag, const char* pname, tbs_uuid_t* replica);
} vob_view_hooks_t;

/* Registers the table (copied); null removes it.  1072 for a table of
 * another version or a smaller size. */
int vob_view_set_hooks(const vob_view_hooks_t* hooks);
/* The registered table, or null. */
const vob_view_hooks_t* vob_view_get_hooks(void);

#ifdef __cplusplus
}
#endif

#endif /* VOB_VOB_VIEW_H */
