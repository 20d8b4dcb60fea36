// cmd_trig_int.h - the triggers of one operation on one object, read
// before the operation (a removal's object and its lists are gone after
// it): the commands that change an element, a type or its metadata ask
// allowed() before the change, which a refusing pre-operation trigger
// leaves undone, and after() once it is made.
#pragma once

#include "vob/vob_ver.h"

struct cmd__op_triggers {
  vob_trig_prep_t* prep = nullptr;

  cmd__op_triggers(vob_vob_h_t_struct* vob, uint32_t obj, int op, const char* pname,
                   const vob_trig_args_t* args = nullptr) {
    int watched = 0;
    if (!vob || !obj) return;
    if (vob_trig_watched(vob, op, &watched) != 0) watched = 1;
    if (watched && vob_trig_prepare(vob, obj, op, pname, args, &prep) != 0) prep = nullptr;
  }
  // The triggers of making a type of kind: before it, only those watching
  // every type of the kind; after it (made), those of the new type.
  cmd__op_triggers(vob_vob_h_t_struct* v, vob_mtype_t kind, const char* type_name)
      : vob(v), name(type_name) {
    int watched = 0;
    if (!v) return;
    if (vob_trig_watched(v, VOB_TRIG_OP_MKTYPE, &watched) != 0) watched = 1;
    if (watched && vob_trig_prepare_mktype(v, kind, type_name, &prep) != 0) prep = nullptr;
  }
  cmd__op_triggers(const cmd__op_triggers&) = delete;
  cmd__op_triggers& operator=(const cmd__op_triggers&) = delete;
  ~cmd__op_triggers() { vob_trig_prep_free(prep); }

  bool allowed() { return vob_trig_fire_prepared(prep, 1) == 0; }
  void after() { vob_trig_fire_prepared(prep, 0); }
  void made(uint32_t type) {
    if (prep && type) vob_trig_fire_obj(vob, type, VOB_TRIG_OP_MKTYPE, 0, name, nullptr);
  }

 private:
  vob_vob_h_t_struct* vob = nullptr;
  const char* name = nullptr;
};
