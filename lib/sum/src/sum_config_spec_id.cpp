// sum_config_spec_id.cpp - config-spec identities, their comparison and
// their one-line text form.
#include "sum/sum_config_spec_id.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "sum/sum_trace.h"

namespace {

const char* const kTexts[] = {"Bad format in config spec id string \"%s\".\n"};
const uint16_t kNumbers[] = {1};
const imsg_catalog_t kCatalog = {"sum_lib", "sum/config_spec_id", 15, 1, kTexts, kNumbers};

constexpr size_t kKindMax = 255;  // field of 256 with its terminator
constexpr size_t kIdMax = 2047;   // field of 2048

bool match(const SUM_String& a, const SUM_String& b) {
  return a.Compare(b) == 0 || a.Compare("*") == 0 || b.Compare("*") == 0;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The literal, then a run of non-blank characters no longer than max; p
// moves past it and the white space after it.
bool field(const char*& p, const char* literal, size_t max, std::string& out) {
  while (is_space(*p)) p++;
  size_t n = std::strlen(literal);
  if (std::strncmp(p, literal, n) != 0) return false;
  p += n;
  const char* start = p;
  while (*p && !is_space(*p)) p++;
  if (p == start || static_cast<size_t>(p - start) > max) return false;
  out.assign(start, p);
  return true;
}

}  // namespace

extern "C" const imsg_catalog_t* _sum_config_spec_id_sum_msg_table_adr(void) {
  return &kCatalog;
}

SUM_ConfigSpecId::SUM_ConfigSpecId() {
  SUM_Trace t("SUM_ConfigSpecId::SUM_ConfigSpecId");
}

SUM_ConfigSpecId::SUM_ConfigSpecId(const char* id_kind, const char* id, int id_ver)
    : m_kind(id_kind ? id_kind : ""), m_id(id ? id : ""), m_ver(id_ver) {
  SUM_Trace t("SUM_ConfigSpecId::SUM_ConfigSpecId(id_kind,id,id_ver)");
}

SUM_ConfigSpecId::SUM_ConfigSpecId(const SUM_ConfigSpecId& other)
    : m_kind(other.m_kind), m_id(other.m_id), m_ver(other.m_ver) {
  SUM_Trace t("SUM_ConfigSpecId::(copy)");
}

SUM_ConfigSpecId& SUM_ConfigSpecId::operator=(const SUM_ConfigSpecId& other) {
  SUM_Trace t("SUM_ConfigSpecId::operator=");
  if (this != &other) {
    m_kind = other.m_kind;
    m_id = other.m_id;
    m_ver = other.m_ver;
  }
  return *this;
}

SUM_ConfigSpecId::~SUM_ConfigSpecId() {
  SUM_Trace t("SUM_ConfigSpecId::~SUM_ConfigSpecId");
}

SUM_ConfigSpecId::CompareResult SUM_ConfigSpecId::compare(const SUM_ConfigSpecId& other) const {
  SUM_Trace t("SUM_ConfigSpecId::compare");
  if (!match(m_kind, other.m_kind) || !match(m_id, other.m_id)) return DIFFERENT;
  if (m_ver == other.m_ver) return SAME;
  return m_ver > other.m_ver ? NEWER : OLDER;
}

SUM_String SUM_ConfigSpecId::string() const {
  SUM_String s;
  s.Format("kind:%s id:%s ver:%d", m_kind.IsEmpty() ? "<nil>" : (const char*)m_kind,
           m_id.IsEmpty() ? "<nil>" : (const char*)m_id, m_ver);
  return s;
}

int SUM_ConfigSpecId::from_string(const char* text, SUM_ConfigSpecId& out) {
  const char* p = text ? text : "";
  std::string kind, id, ver;
  bool ok = field(p, "kind:", kKindMax, kind) && field(p, "id:", kIdMax, id);
  long v = 0;
  if (ok) {
    while (is_space(*p)) p++;
    ok = std::strncmp(p, "ver:", 4) == 0;
    if (ok) {
      p += 4;
      while (is_space(*p)) p++;
      char* end = nullptr;
      errno = 0;
      v = std::strtol(p, &end, 10);
      ok = end != p && errno == 0 && v >= INT_MIN && v <= INT_MAX;
    }
  }
  if (!ok) {
    imsg_print(IMSG_ERROR, &kCatalog, 0, text ? text : "");
    return 1001;
  }
  if (kind == "<nil>") kind.clear();
  if (id == "<nil>") id.clear();
  out = SUM_ConfigSpecId(kind.c_str(), id.c_str(), static_cast<int>(v));
  return 0;
}
