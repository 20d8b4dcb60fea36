/*
 * vob/vob_wkf_trig.h - the triggers of the change method's operations: the
 * trigger types of kind 3 that mktrtype stores in a project repository,
 * collected for one operation on one object and fired before and after it.
 *
 * The caller describes the operation in a typed record (object slots as a
 * repository handle and a dbid, new-object names and other texts as
 * pointers that stay valid while the handle lives, lists as counted
 * arrays).  vob_wkf_trig_setup turns the record into the environment the
 * execute actions see (platform/vob/README.md, "Method triggers") and gives
 * back a handle, or handle 0 when no trigger type applies.  Object texts
 * reach an action only through its environment, never through its command
 * line.
 */
#ifndef VOB_VOB_WKF_TRIG_H
#define VOB_VOB_WKF_TRIG_H

#include <stdint.h>

#include "vob/vob.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vob_wkf_trig_env {
  vob_vob_h_t_struct* activity_vob; /* the activity */
  uint32_t activity;
  const char* activity_name;         /* a newly made activity */
  vob_vob_h_t_struct* activity2_vob; /* the target activity of a change-set move */
  uint32_t activity2;
  const void* unused20;
  vob_vob_h_t_struct* version_vob; /* the version moved between change sets */
  uint32_t version;
  int32_t activity_count; /* the activity list */
  vob_vob_h_t_struct* const* activity_vobs;
  const uint32_t* activities;
  vob_vob_h_t_struct* folder_vob;
  uint32_t folder;
  const char* folder_name;         /* a newly made folder */
  vob_vob_h_t_struct* folder2_vob; /* the new parent folder */
  uint32_t folder2;
  const void* unused64;
  vob_vob_h_t_struct* project_vob;
  uint32_t project;
  const char* project_name; /* a newly made project */
  vob_vob_h_t_struct* stream_vob;
  uint32_t stream;
  const char* stream_name;            /* a newly made stream */
  vob_vob_h_t_struct* src_stream_vob; /* the stream being delivered */
  uint32_t src_stream;
  vob_vob_h_t_struct* component_vob;
  uint32_t component;
  const char* component_name; /* a newly made component */
  int32_t baseline_count;     /* the baseline list */
  vob_vob_h_t_struct* const* baseline_vobs;
  const uint32_t* baselines;
  const char* baseline_name; /* a newly made baseline */
  int32_t component_count;   /* the components of the baselines */
  vob_vob_h_t_struct* const* component_vobs;
  const uint32_t* components;
  const void* unused140;
  vob_vob_h_t_struct* parent_stream_vob; /* the parent of a stream being made */
  uint32_t parent_stream;
  const char* plevel;        /* a new promotion level */
  const char* stream_change; /* what a stream change does, e.g. "mkcmprovider" */
} vob_wkf_trig_env_t;

/* Collects the trigger types of h that watch op and apply to obj (an
 * unrestricted type, or one restricted to obj or to the record's project,
 * stream, parent stream or component), leaving out those that exempt this
 * process's user.  *handle 0: none applies.  The comment is the event's. */
int vob_wkf_trig_setup(vob_vob_h_t_struct* h, uint32_t obj, vob_op_t op, vob_op_t parent_op,
                       const vob_wkf_trig_env_t* env, const char* view_tag, vob_event_info_t* event,
                       uint32_t* handle);
/* Runs the pre-operation actions: 0, or 1001 after the message naming the
 * type whose action refused (exited non-zero) the operation. */
int vob_wkf_trig_fire_pre_triggers(vob_vob_h_t_struct* h, uint32_t* handle);
/* Runs the post-operation actions; a failing action is told, answers 0.
 * Label, attribute and hyperlink actions go on made (in made_vob), the
 * object the operation made, or with made 0 on the setup's object. */
int vob_wkf_trig_fire_post_triggers(vob_vob_h_t_struct* h, uint32_t* handle, uint32_t made,
                                    vob_vob_h_t_struct* made_vob);
/* Re-reads the record into the handle's environment. */
int vob_wkf_trig_reset_evs(const vob_wkf_trig_env_t* env, uint32_t* handle);
/* Releases the handle (1072 for one not held); *handle becomes 0. */
int vob_wkf_trig_cleanup(uint32_t* handle);
/* The execute actions this process ran for method triggers. */
long vob_wkf_trig_action_count(void);

#ifdef __cplusplus
}
#endif

#endif
