// sum_activity_base.h - SUM_ActivityBase, any method object that carries
// named process variables, and the older repositories' activity record of
// it (name, parent, modification count).
#pragma once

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

 private:
  void drop_info() const;

  mutable vob_act_info_t* m_info = nullptr;  // owned (heap); null until asked
  mutable unsigned m_mod_count = 0;
};
