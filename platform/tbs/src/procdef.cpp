// procdef.cpp - XDR routines of process definitions, rules and actions.
// The encoding is drawn in tbs/procdef.h.

#include "tbs/procdef.h"

#include "ks/stg.h"

#include <cstring>

namespace {

// A counted array: the count, then each element through fn.  Decoding
// allocates a zero-filled array; freeing releases each element and it.
template <class T, class F>
int pd__array(xdrstg_t* x, uint32_t* count, T** items, F fn) {
  int op = xdrstg_getop(x);
  if (op == XDRSTG_FREE) {
    if (*items)
      for (uint32_t i = 0; i < *count; ++i)
        if (!fn(x, &(*items)[i])) return 0;
    stg_free(*items);
    *items = nullptr;
    *count = 0;
    return 1;
  }
  if (op == XDRSTG_ENCODE && *count && !*items) return 0;
  uint32_t n = *count;
  if (!xdrstg_uint32(x, &n) || n > TBS_PROCDEF_COUNT_MAX) return 0;
  if (op == XDRSTG_DECODE) {
    // Every element takes at least one word: refuse counts the bytes cannot hold.
    if (n > xdrstg_remaining(x) / 4) return 0;
    *items = nullptr;
    *count = 0;
    if (n) {
      *items = static_cast<T*>(stg_calloc(n, sizeof(T)));
      if (!*items) return 0;
    }
    *count = n;  // set before the elements, so a failure can be freed
  }
  for (uint32_t i = 0; i < n; ++i)
    if (!fn(x, &(*items)[i])) return 0;
  return 1;
}

int pd__oid(xdrstg_t* x, tbs_oid_t* o) {
  return xdrstg_opaque(x, o->bytes, 16);
}

int pd__text(xdrstg_t* x, char** s) {
  return xdrstg_string(x, s, TBS_PROCDEF_TEXT_MAX);
}

int pd__state(xdrstg_t* x, vob_procdef_state_t* s) {
  return xdrstg_uint32(x, &s->kind) && pd__oid(x, &s->oid) && xdrstg_opaque(x, s->reserved, 16);
}

int pd__lib(xdrstg_t* x, vob_procdef_lib_t* l) {
  return xdrstg_uint32(x, &l->kind) && pd__text(x, &l->name);
}

int pd__trigger(xdrstg_t* x, vob_procdef_trigger_t* t) {
  return xdrstg_uint32(x, &t->op_code) && xdrstg_uint32(x, &t->exact) &&
         xdrstg_uint32(x, &t->value);
}

int pd__term(xdrstg_t* x, vob_procdef_term_t* t) {
  if (xdrstg_getop(x) == XDRSTG_FREE) {
    return pd__text(x, &t->a_text) && pd__text(x, &t->b_text) && pd__text(x, &t->c_text);
  }
  if (!xdrstg_uint32(x, &t->type)) return 0;
  switch (t->type) {
    case 0:
      return xdrstg_uint32(x, &t->a) && xdrstg_uint32(x, &t->b) && pd__text(x, &t->c_text);
    case 1:
    case 3:
      return xdrstg_uint32(x, &t->a);
    case 2:
      return pd__text(x, &t->a_text);
    case 4:
      return pd__text(x, &t->a_text) && pd__text(x, &t->b_text);
    default:
      return xdrstg_uint32(x, &t->a) && xdrstg_uint32(x, &t->b);
  }
}

int pd__oids(xdrstg_t* x, uint32_t* count, tbs_oid_t** oids) {
  return pd__array(x, count, oids, pd__oid);
}

}  // namespace

extern "C" {

int xdr_vob_procdef_action_t(xdrstg_t* x, vob_procdef_action_t* a) {
  if (!x || !a) return 0;
  if (xdrstg_getop(x) == XDRSTG_FREE) return pd__oids(x, &a->principal_count, &a->principals);
  return xdrstg_uint32(x, &a->reserved[0]) && xdrstg_uint32(x, &a->reserved[1]) &&
         xdrstg_uint32(x, &a->word) && xdrstg_uint32(x, &a->principal_kind) &&
         pd__oids(x, &a->principal_count, &a->principals);
}

int xdr_vob_procdef_rule_desc_t(xdrstg_t* x, vob_procdef_rule_desc_t* r) {
  if (!x || !r) return 0;
  if (xdrstg_getop(x) == XDRSTG_FREE) {
    return pd__array(x, &r->trigger_count, &r->triggers, pd__trigger) &&
           pd__array(x, &r->term_count, &r->terms, pd__term) &&
           pd__oids(x, &r->target_count, &r->targets) &&
           pd__oids(x, &r->principal_count, &r->principals) &&
           pd__array(x, &r->action_count, &r->actions, xdr_vob_procdef_action_t);
  }
  return xdrstg_uint32(x, &r->word) && pd__array(x, &r->trigger_count, &r->triggers, pd__trigger) &&
         pd__array(x, &r->term_count, &r->terms, pd__term) && xdrstg_uint32(x, &r->target_kind) &&
         pd__oids(x, &r->target_count, &r->targets) && xdrstg_uint32(x, &r->principal_kind) &&
         pd__oids(x, &r->principal_count, &r->principals) &&
         pd__array(x, &r->action_count, &r->actions, xdr_vob_procdef_action_t);
}

int xdr_vob_procdef_rec_t(xdrstg_t* x, vob_procdef_rec_t* d) {
  if (!x || !d) return 0;
  if (xdrstg_getop(x) == XDRSTG_FREE) {
    return pd__array(x, &d->state_count, &d->states, pd__state) &&
           pd__array(x, &d->lib_count, &d->libs, pd__lib) &&
           pd__array(x, &d->rule_count, &d->rules, xdr_vob_procdef_rule_desc_t);
  }
  return xdrstg_uint32(x, &d->word) && pd__array(x, &d->state_count, &d->states, pd__state) &&
         pd__array(x, &d->lib_count, &d->libs, pd__lib) &&
         pd__array(x, &d->rule_count, &d->rules, xdr_vob_procdef_rule_desc_t);
}

}  // extern "C"
