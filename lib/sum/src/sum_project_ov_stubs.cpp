// sum_project_ov_stubs.cpp - temporary answers of the project's side of the
// tracking-product binding, until the streams' own library lands: read from
// the project's process variables.  Suspended while
// "NIMBO_PROJ_ENABLED_SUSPENDED" exists, enabled while
// "NIMBO_PROJ_ENTITYDEF_NAME" is not empty; the bound record's user
// database is "NIMBO_PROJ_USER_DB_NAME".  The definitions go when that
// library defines these operations.
#include "sum/sum_activity.h"
#include "sum/sum_stream.h"
#include "sum_int_error.h"

int SUM_Project::get_ov_status(SUM_OVEnableStatus& out) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  out = OV_NOT_ENABLED;
  int suspended = 0;
  SUM_String def;
  int st = pvar_exists("NIMBO_PROJ_ENABLED_SUSPENDED", suspended);
  if (st == 0) st = pvar("NIMBO_PROJ_ENTITYDEF_NAME", def);
  if (st) return st;
  out = suspended ? OV_SUSPENDED : def.IsEmpty() ? OV_NOT_ENABLED : OV_ENABLED;
  return 0;
}

int SUM_Project::is_ov_enabled(int& enabled, int) const {
  SUM_OVEnableStatus s = OV_NOT_ENABLED;
  int st = get_ov_status(s);
  enabled = st == 0 && s != OV_NOT_ENABLED ? 1 : 0;
  return st;
}

int SUM_Project::bound_ov_entity_id(SUM_OVEntityID& out, int) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  SUM_String db, def, disp;
  int st = pvar("NIMBO_PROJ_USER_DB_NAME", db);
  if (st == 0) st = pvar("NIMBO_PROJ_ENTITYDEF_NAME", def);
  if (st == 0) st = pvar("NIMBO_PROJ_DISPLAY_NAME", disp);
  if (st) return st;
  out = SUM_OVEntityID(db, def, disp);
  return 0;
}

int SUM_Stream::is_ov_enabled(int& enabled) const {
  if (is_null()) return SUM_LOG_INT_ERROR();
  enabled = 0;
  SUM_Project project;
  int st = this->project(project);
  if (st == 0) st = project.is_ov_enabled(enabled, 0);
  return st;
}
