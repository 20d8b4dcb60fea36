// The one helper of the tvdb tool that its consistency check uses, for the
// harnesses that run the check without the tool.
#include <cinttypes>
#include <cstdio>

#include "tvdb.h"

std::string tvdb_addr_str(dbk_addr_t a) {
  char buf[48];
  snprintf(buf, sizeof buf, "%u:%" PRIu64, DBK_ADDR_FILE(a), (uint64_t)DBK_ADDR_SLOT(a));
  return buf;
}
