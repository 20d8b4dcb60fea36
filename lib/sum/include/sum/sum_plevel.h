// sum_plevel.h - SUM_PLevel, one promotion level of a project repository:
// the repository's ordered levels (lowest first) and its default level,
// stored as the promotion-level attribute type's enumeration and default;
// the catalog "sum/plevel".
#pragma once

#include "ks/imsg.h"
#include "sum/sum_lists.h"
#include "sum/sum_string.h"
#include "sum/sum_vob.h"

class SUM_PLevel {
 public:
  SUM_PLevel() = default;
  SUM_PLevel(const SUM_PLevel&) = default;
  SUM_PLevel& operator=(const SUM_PLevel&) = default;
  ~SUM_PLevel() = default;

  const SUM_String& string() const { return m_name; }
  int is_valid() const { return m_valid; }
  int is_null() const { return m_vob.is_null(); }
  const SUM_Vob& vob() const { return m_vob; }
  // The valid flag takes no part.
  int operator==(const SUM_PLevel& o) const { return (m_vob == o.m_vob && m_name == o.m_name); }
  int operator!=(const SUM_PLevel& o) const { return operator==(o) ? 0 : 1; }

  static int get_plevels(const SUM_Vob& vob, SUM_PLevelList& levels);
  static int set_plevels(const SUM_Vob& vob, const SUM_StringList& levels,
                         const SUM_String& default_level, const char* comment);
  static int get_def_plevel(const SUM_Vob& vob, SUM_PLevel& level);
  static int construct_from_string(const SUM_String& name, const SUM_Vob& vob, int report,
                                   SUM_PLevel& level);
  // -1, 0 or 1 by the levels' order; 1072 (after logging) for levels of
  // repositories of different families.
  static int compare(const SUM_PLevel& a, const SUM_PLevel& b, const SUM_PLevelList& levels);

 private:
  SUM_PLevel(const SUM_Vob& vob, const SUM_String& name, int valid)
      : m_name(name), m_vob(vob), m_valid(valid) {}

  SUM_String m_name;  // without quotes
  SUM_Vob m_vob;      // the project repository defining it; null in a default level
  int m_valid = 0;    // 1 when the name is one of the repository's levels
};

extern "C" const imsg_catalog_t* _sum_plevel_sum_msg_table_adr(void);
