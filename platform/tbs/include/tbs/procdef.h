/*
 * tbs/procdef.h - process definitions in memory and their XDR routines.
 *
 * A process definition (procdef) lists its states, its subroutine
 * libraries and its rules; a rule lists its triggers, its condition terms,
 * its targets, its principals and its actions.  Counted arrays are plain
 * stg_malloc blocks (null when the count is 0); texts are stg_malloc
 * copies.  Decoding fills a zero-filled record and allocates what it needs;
 * the XDRSTG_FREE operation releases exactly that (not the record itself).
 *
 * XDR encoding (each item 4-byte big-endian words, see ks/xdrstg.h):
 *
 *   definition: word, state count, states {kind, OID (16 bytes opaque),
 *               reserved (16 bytes opaque)}, library count, libraries
 *               {kind, name string}, rule count, rules (as below)
 *   rule:       word, trigger count, triggers {op code, exact, value},
 *               term count, terms (below), target kind, target count,
 *               target OIDs, principal kind, principal count, principal
 *               OIDs, action count, actions (as below)
 *   term:       type, then by type: 0 {a, b, text c}; 1 {a}; 2 {text a};
 *               3 {a}; 4 {text a, text b}; 5 {a, b}; other {a, b} (no texts)
 *   action:     reserved[0], reserved[1], word, principal kind, principal
 *               count, principal OIDs
 *
 * Strings are at most TBS_PROCDEF_TEXT_MAX bytes; every count at most
 * TBS_PROCDEF_COUNT_MAX.  A decode that fails leaves what it allocated in
 * the record, to be released with the free operation.
 */
#ifndef TBS_PROCDEF_H
#define TBS_PROCDEF_H

#include <stdint.h>

#include "ks/xdrstg.h"
#include "tbs/oid.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TBS_PROCDEF_TEXT_MAX 65536
#define TBS_PROCDEF_COUNT_MAX 65536

typedef struct vob_procdef_state_s {
  uint32_t kind;        /* caller's word */
  tbs_oid_t oid;        /* the state object */
  uint8_t reserved[16]; /* kept as given */
} vob_procdef_state_t;

typedef struct vob_procdef_lib_s {
  uint32_t kind; /* library kind */
  char* name;    /* library name */
} vob_procdef_lib_t;

typedef struct vob_procdef_trigger_s {
  uint32_t op_code; /* operation; 1 matches every operation */
  uint32_t exact;   /* nonzero: value must equal; else value is a mask */
  uint32_t value;
} vob_procdef_trigger_t;

/* A condition term.  Which of a, b, c are texts depends on the type (see
 * the encoding above); the numeric fields of a text are 0 and the text
 * fields of a number are null. */
typedef struct vob_procdef_term_s {
  uint32_t type;
  uint32_t a;
  uint32_t b;
  char* a_text; /* types 2 and 4: variable name */
  char* b_text; /* type 4: text compared with the variable */
  char* c_text; /* type 0: attribute text */
} vob_procdef_term_t;

typedef struct vob_procdef_action_s {
  uint32_t reserved[2];    /* kept as given */
  uint32_t word;           /* the action's word */
  uint32_t principal_kind; /* 0 none, 1 only the listed, 2 all but the listed */
  uint32_t principal_count;
  tbs_oid_t* principals;
} vob_procdef_action_t;

typedef struct vob_procdef_rule_desc_s {
  uint32_t word; /* trigger-list word */
  uint32_t trigger_count;
  vob_procdef_trigger_t* triggers;
  uint32_t term_count;
  vob_procdef_term_t* terms;
  uint32_t target_kind; /* 1 any object, 2 only the listed targets */
  uint32_t target_count;
  tbs_oid_t* targets;
  uint32_t principal_kind;
  uint32_t principal_count;
  tbs_oid_t* principals;
  uint32_t action_count;
  vob_procdef_action_t* actions;
} vob_procdef_rule_desc_t;

typedef struct vob_procdef_rec_s {
  uint32_t word; /* the definition's first word */
  uint32_t state_count;
  vob_procdef_state_t* states;
  uint32_t lib_count;
  vob_procdef_lib_t* libs;
  uint32_t rule_count;
  vob_procdef_rule_desc_t* rules;
} vob_procdef_rec_t;

/* 1 on success, 0 on failure (xdrstg convention). */
int xdr_vob_procdef_rec_t(xdrstg_t* x, vob_procdef_rec_t* rec);
int xdr_vob_procdef_rule_desc_t(xdrstg_t* x, vob_procdef_rule_desc_t* rule);
int xdr_vob_procdef_action_t(xdrstg_t* x, vob_procdef_action_t* action);

#ifdef __cplusplus
}
#endif

#endif /* TBS_PROCDEF_H */
