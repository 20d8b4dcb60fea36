// sum_cache_control.cpp - the cache switch.  Class statics without a lock:
// one command at a time.

#include "sum/sum_cache_control.h"

#include <cstdlib>

#include "sum/sum_string.h"
#include "sum/sum_trace.h"

int SUM_CacheControl::m_enabled = 0;
int SUM_CacheControl::m_vob_enabled = 0;
int SUM_CacheControl::m_token = 17;
int SUM_CacheControl::m_cache_off = -1;

SUM_CacheControl::SUM_CacheControl() : m_vob(1) {
  Init();
}
SUM_CacheControl::SUM_CacheControl(int vob) : m_vob(vob) {
  Init();
}

void SUM_CacheControl::Init() {
  SUM_Trace t("SUM_CacheControl::Init");
  if (m_cache_off < 0) {
    SUM_String v(std::getenv("WKF_CACHE"));
    m_cache_off = (v.CompareNoCase("off") == 0 || v.CompareNoCase("false") == 0) ? 1 : 0;
  }
  if (m_cache_off != 0) return;
  ++m_enabled;
  if (m_vob) {
    if (m_vob_enabled == 0) control(1);
    ++m_vob_enabled;
  }
}

SUM_CacheControl::~SUM_CacheControl() {
  SUM_Trace t("SUM_CacheControl::~SUM_CacheControl");
  if (m_vob) {
    if (m_vob_enabled-- == 1) control(2);
  }
  if (m_enabled-- == 1) ++m_token;
}

SUM_CacheControl& SUM_CacheControl::operator=(const SUM_CacheControl& other) {
  m_vob = other.m_vob;
  return *this;
}

int SUM_CacheControl::is_enabled() {
  return m_enabled > 0 ? 1 : 0;
}
int SUM_CacheControl::token() {
  return is_enabled() ? m_token : 0;
}
int SUM_CacheControl::token_is_valid(int token) {
  return (is_enabled() && token == m_token) ? 1 : 0;
}
void SUM_CacheControl::dump() {
  control(4);
}

void SUM_CacheControl::control(int what) {
  SUM_Trace t("SUM_CacheControl::control");
  switch (what) {
    case 1:
      t.info(4, "##### WKF VOB Caching: ON");
      break;
    case 2:
      t.info(4, "##### WKF VOB Caching: OFF");
      if (t.is_on(4)) control(4);
      break;
    case 4:
      t.info(4, "##### WKF VOB Caching: STATS:");
      break;
    default:
      t.info(2, "##### WKF VOB Caching: ???");
      break;
  }
}
