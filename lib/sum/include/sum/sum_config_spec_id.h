// sum_config_spec_id.h - the identity and version of a config spec that a
// stream generates: who generated it and how often its configuration
// changed.  A view's identity has "*" for kind and generator, so it
// compares with any stream's by version alone.
#pragma once

#include "ks/imsg.h"
#include "sum/sum_string.h"

class SUM_ConfigSpecId {
 public:
  enum CompareResult { DIFFERENT = 0, SAME = 1, NEWER = 2, OLDER = 3 };

  SUM_ConfigSpecId();
  SUM_ConfigSpecId(const char* id_kind, const char* id, int id_ver);
  SUM_ConfigSpecId(const SUM_ConfigSpecId& other);
  SUM_ConfigSpecId& operator=(const SUM_ConfigSpecId& other);
  virtual ~SUM_ConfigSpecId();

  CompareResult compare(const SUM_ConfigSpecId& other) const;
  // "kind:%s id:%s ver:%d"; an empty field reads "<nil>".
  SUM_String string() const;
  // 0, or 1001 after message 0 with out untouched.
  static int from_string(const char* text, SUM_ConfigSpecId& out);
  void bump_version() { m_ver++; }
  void set_id_ver(int ver) { m_ver = ver; }
  int is_null() const { return m_kind.IsEmpty() && m_id.IsEmpty() && m_ver == 0; }

  const SUM_String& id_kind() const { return m_kind; }
  const SUM_String& id() const { return m_id; }
  int id_ver() const { return m_ver; }

 private:
  SUM_String m_kind;
  SUM_String m_id;
  int m_ver = 0;
};

extern "C" const imsg_catalog_t* _sum_config_spec_id_sum_msg_table_adr(void);
