// nimbo_admap.cpp - the map of user databases to their connection and OSLC
// addresses, read from "ov-db-mapfile.conf".
//
// File (text, lines split at line feeds, each stripped of white space):
//   empty line or "#..."            skipped
//   "version=<v>"                   the format version; only "v1" (any case)
//   "UDB=a, DBSet=b, OSLC-URI=c, OV-TEAM-URI=d"   one entry, fields in any
//                                   order, all four non-empty, one per UDB
#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "nimbo_ad_int.h"
#include "os/file.h"
#include "sum/sum_hashtab.h"
#include "tbs/product.h"

namespace {

const char kMapFile[] = "ov-db-mapfile.conf";
// The largest map file read; an administrator's table is far smaller.
constexpr size_t kMaxMapFile = 16 * 1024 * 1024;

std::string nad__strip(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  const size_t b = s.find_first_not_of(ws);
  if (b == std::string::npos) return "";
  const size_t e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

bool nad__starts(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

}  // namespace

struct CNimbo_AdhDbOslcMap::Table {
  SUM_HashTab<SUM_String, SUM_StringList> map{32};
};

CNimbo_AdhDbOslcMap::CNimbo_AdhDbOslcMap() : m_table(new Table) {
  const char* env = std::getenv("NIMBO_UTV_OV_DB_MAPFILE");
  m_path = env ? env : "";
}

CNimbo_AdhDbOslcMap::CNimbo_AdhDbOslcMap(const CNimbo_AdhDbOslcMap& o)
    : m_path(o.m_path),
      m_version(o.m_version),
      m_table(new Table(*o.m_table)),
      m_lines(o.m_lines) {}

CNimbo_AdhDbOslcMap& CNimbo_AdhDbOslcMap::operator=(const CNimbo_AdhDbOslcMap& o) {
  if (this != &o) {
    m_path = o.m_path;
    m_version = o.m_version;
    *m_table = *o.m_table;
    m_lines = o.m_lines;
  }
  return *this;
}

CNimbo_AdhDbOslcMap::~CNimbo_AdhDbOslcMap() {
  delete m_table;
}

int CNimbo_AdhDbOslcMap::Load() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdhDbOslcMap::Load");
  m_table->map.clear();
  m_lines.clear();
  bool by_default = false;
  if (m_path.IsEmpty() || m_path == "(null)") {
    char buf[PATH_MAX];
    if (tbs_product_config_dir("tvrc", buf, sizeof buf) != 0) buf[0] = '\0';
    m_path = (std::string(buf) + "/" + kMapFile).c_str();
    by_default = true;
  }
  t.TraceDebug("Searching for map file here: %s\n", static_cast<const char*>(m_path));
  std::string text;
  int fd = os_open(m_path, O_RDONLY, 0);
  const bool read = fd >= 0 && os_read_all(fd, text, kMaxMapFile) == 0;
  if (fd >= 0) close(fd);
  if (!read) {
    nad_msg(IMSG_ERROR, by_default ? NIMBO_MSG_MAP_NO_DEFAULT : NIMBO_MSG_MAP_NOT_FOUND,
            static_cast<const char*>(m_path));
    nad_msg(IMSG_ERROR, NIMBO_MSG_MAP_REQUIRED);
    return NAD_FAILED;
  }
  return LoadText(SUM_String(text.data(), static_cast<int>(text.size())));
}

int CNimbo_AdhDbOslcMap::LoadText(const SUM_String& all) {
  CNimbo_AdTrace t;
  const std::string text(static_cast<const char*>(all), static_cast<size_t>(all.GetLength()));
  m_table->map.clear();
  m_lines.clear();
  const char* path = m_path;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string::npos) nl = text.size();
    const std::string line = nad__strip(text.substr(pos, nl - pos));
    pos = nl + 1;
    if (line.empty() || line[0] == '#') continue;
    m_lines.append(line.c_str());
    if (nad__starts(line, "version=")) {
      m_version = line.substr(8).c_str();
      if (m_version.CompareNoCase("v1") != 0) {
        nad_msg(IMSG_ERROR, NIMBO_MSG_MAP_VERSION, static_cast<const char*>(m_version), path, "v1");
        nad_msg(IMSG_ERROR, NIMBO_MSG_MAP_REQUIRED);
        return NAD_FAILED;
      }
      continue;
    }
    std::string udb, dbset, uri, team;
    size_t f = 0;
    while (f <= line.size()) {
      size_t comma = line.find(',', f);
      if (comma == std::string::npos) comma = line.size();
      const std::string field = nad__strip(line.substr(f, comma - f));
      f = comma + 1;
      if (field.empty()) continue;
      t.TraceDebug("Mapfile token: %s\n", field.c_str());
      if (nad__starts(field, "UDB=")) {
        udb = field.substr(4);
        t.TraceDebug("Mapfile userdb: %s\n", udb.c_str());
      } else if (nad__starts(field, "DBSet=")) {
        dbset = field.substr(6);
        t.TraceDebug("Mapfile dbset: %s\n", dbset.c_str());
      } else if (nad__starts(field, "OSLC-URI=")) {
        uri = field.substr(9);
        t.TraceDebug("Mapfile oslc_uri: %s\n", uri.c_str());
      } else if (nad__starts(field, "OV-TEAM-URI=")) {
        team = field.substr(12);
        t.TraceDebug("Mapfile ov_team_uri: %s\n", team.c_str());
      }
    }
    if (udb.empty() || dbset.empty() || uri.empty() || team.empty()) {
      nad_msg(IMSG_ERROR, NIMBO_MSG_MAP_BAD_LINE, path, line.c_str());
      nad_msg(IMSG_ERROR, NIMBO_MSG_MAP_REQUIRED);
      return NAD_FAILED;
    }
    if (m_table->map.lookup(udb.c_str())) {
      nad_msg(IMSG_ERROR, NIMBO_MSG_MAP_DUPLICATE, path, udb.c_str());
      nad_msg(IMSG_ERROR, NIMBO_MSG_MAP_REQUIRED);
      return NAD_FAILED;
    }
    SUM_StringList entry;
    entry.append(dbset.c_str());
    entry.append(uri.c_str());
    entry.append(team.c_str());
    m_table->map.enter(udb.c_str(), entry);
  }
  return NAD_OK;
}

SUM_String CNimbo_AdhDbOslcMap::GetMapfileFormatVersion() {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdhDbOslcMap::GetMapfileFormatVersion");
  return m_version;
}

int CNimbo_AdhDbOslcMap::Pvt_Get(const SUM_String& db, int which, SUM_String& out) {
  const SUM_StringList* entry = m_table->map.lookup(db);
  if (!entry || entry->length() < 3) {
    nad_msg(IMSG_ERROR, NIMBO_MSG_MAP_NO_ENTRY, static_cast<const char*>(m_path),
            static_cast<const char*>(db));
    nad_msg(IMSG_ERROR, NIMBO_MSG_MAP_REQUIRED);
    return NAD_FAILED;
  }
  out = (*entry)[static_cast<unsigned>(which)];
  return NAD_OK;
}

int CNimbo_AdhDbOslcMap::GetOvDbSet(const SUM_String& db, SUM_String& dbset) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdhDbOslcMap::GetOvDbSet");
  return Pvt_Get(db, 0, dbset);
}

int CNimbo_AdhDbOslcMap::GetOvOslcBaseUri(const SUM_String& db, SUM_String& uri) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdhDbOslcMap::GetOvOslcBaseUri");
  return Pvt_Get(db, 1, uri);
}

int CNimbo_AdhDbOslcMap::GetOvTeamUri(const SUM_String& db, SUM_String& uri) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdhDbOslcMap::GetOvTeamUri");
  return Pvt_Get(db, 2, uri);
}

void CNimbo_AdhDbOslcMap::GetLines(SUM_StringList& lines) {
  CNimbo_AdTrace t;
  t.TraceEntry("CNimbo_AdhDbOslcMap::GetLines");
  lines = m_lines;
}
