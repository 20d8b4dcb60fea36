// sum_activity_base.h - SUM_ActivityBase, any method object that carries
// named process variables, and the older repositories' activity record of
// it (name, parent, modification count).
#pragma once

#include "sum/sum_iter.h"
#include "sum/sum_vob_object.h"
#include "vob/vob_info.h"

class SUM_ActivityBase : public SUM_NamedObject {
 public:
  enum { INFO_PARENT = 0x40000, INFO_MOD_COUNT = 0x800000 };

  SUM_ActivityBase() = default;
  SUM_ActivityBase(const SUM_Vob& vob, unsigned dbid) : SUM_NamedObject(vob, dbid) {}
  SUM_ActivityBase(const SUM_ActivityBase& other) : SUM_NamedObject(other) {}
  SUM_ActivityBase& operator=(const SUM_ActivityBase& other);
  ~SUM_ActivityBase() override;

  // A variable that does not exist reads as the empty value.
  int pvar(const char* name, SUM_String& value) const;
  int pvar_exists(const char* name, int& exists) const;
  int set_pvar(const char* name, const char* value, vob_op_t op, const char* comment) const;
  int delete_pvar(const char* name, vob_op_t op) const;

  // The activity record of an older repository read with the mask's
  // fields, owned by this object until the next call; null when it cannot
  // be read.  mod_count is filled when the mask asks for it.
  const vob_act_info_t* info(unsigned mask) const;
  unsigned info_mod_count() const { return m_mod_count; }
  // The parent in the older scheme's tree; 1002 when there is none.
  int parent(SUM_ActivityBase& out) const;

  // Sets the variable only while it still holds old_value (null: while it
  // does not exist), in one repository call; 1087 when it changed.
  int test_and_set_pvar(const char* name, const char* old_value, const char* new_value,
                        vob_op_t op) const;
  // The same writes as set_pvar and delete_pvar: this library keeps one
  // copy of a variable, so the local write is the ordinary one.
  int set_pvar_local(const char* name, const char* value, vob_op_t op, const char* comment) const;
  int delete_pvar_local(const char* name, vob_op_t op) const;

  // ---- the older scheme's node operations (1072 on a first-class or
  // null object) ----
  // A new iterator over the node's child nodes; the caller deletes it.
  SUM_ActivityBaseIter* children() const;
  int has_children(int& out) const;
  int title(SUM_String& out) const;
  int set_title(const char* title, const char* comment, vob_op_t op) const;
  int set_display_name(const char* name, const char* comment) const;
  // Makes a newly made node active; "Cannot activate activity" with its
  // name when that fails.  out is the repository's answer.
  int make_active(int& out, const char* text, const char* comment, vob_op_t op) const;
  // Moves the node under new_parent: 1001 when the object may not move.
  int reparent(const SUM_ActivityBase& new_parent, const char* text, const char* comment,
               vob_op_t op) const;
  // Removes the node once ok_to_destroy allows it (1001 otherwise).
  int destroy_util(int flag, const char* text, const char* comment, vob_op_t op);

  // Whether the object may move to another parent, and may be removed;
  // each kind of method object answers for itself.
  virtual int is_reparent_ok() const { return 0; }
  virtual int ok_to_destroy(int& ok) const {
    ok = 1;
    return 0;
  }

 private:
  void drop_info() const;

  mutable vob_act_info_t* m_info = nullptr;  // owned (heap); null until asked
  mutable unsigned m_mod_count = 0;
};
