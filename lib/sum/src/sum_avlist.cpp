// sum_avlist.cpp - tag/value records.

#include "sum/sum_avlist.h"

#include <string>

#include "sum/sum_trace.h"
#include "sum_int_error.h"

SUM_AVMap::SUM_AVMap() : attribute(-1), active(0) {
  SUM_Trace t("SUM_AVMap::SUM_AVMap");
}

SUM_AVMap::SUM_AVMap(int attribute, const SUM_String& tag, int active)
    : attribute(attribute), tag(tag), active(active) {
  SUM_Trace t("SUM_AVMap::SUM_AVMap");
}

SUM_AVMap::SUM_AVMap(const SUM_AVMap& m) : attribute(m.attribute), tag(m.tag), active(m.active) {
  SUM_Trace t("SUM_AVMap::SUM_AVMap");
}

SUM_AVMap& SUM_AVMap::operator=(const SUM_AVMap& m) {
  if (&m == this) return *this;
  attribute = m.attribute;
  tag = m.tag;
  active = m.active;
  return *this;
}

SUM_AVMap::~SUM_AVMap() {
  SUM_Trace t("SUM_AVMap::~SUM_AVMap");
}

int operator==(const SUM_AVMap& a, const SUM_AVMap& b) {
  return (a.attribute == b.attribute && a.tag == b.tag) ? 1 : 0;
}

SUM_AVList::SUM_AVList() {
  SUM_Trace t("SUM_AVList::SUM_AVList");
}

SUM_AVList::SUM_AVList(const SUM_AVMapList& m) : values(m.length()), maps(m) {
  SUM_Trace t("SUM_AVList::SUM_AVList");
}

SUM_AVList::SUM_AVList(const SUM_AVList& l) : values(l.values), maps(l.maps) {
  SUM_Trace t("SUM_AVList::SUM_AVList");
}

SUM_AVList& SUM_AVList::operator=(const SUM_AVList& l) {
  if (&l == this) return *this;
  values = l.values;
  maps = l.maps;
  return *this;
}

SUM_AVList::~SUM_AVList() {
  SUM_Trace t("SUM_AVList::~SUM_AVList");
}

int SUM_AVList::pack(SUM_String& text) const {
  SUM_Trace t("SUM_AVList::pack");
  // Check everything first, so a refused record leaves the text as it was.
  for (unsigned i = 0; i < maps.length(); ++i) {
    int a = maps[i].attribute;
    if (a < 0 || static_cast<unsigned>(a) >= values.length()) return SUM_LOG_INT_ERROR();
    const SUM_String& v = values[static_cast<unsigned>(a)];
    if (v.IsEmpty()) continue;
    const SUM_String& tag = maps[i].tag;
    if (tag.IsEmpty() || tag.Find('=') >= 0 || tag.Find('\n') >= 0 || v.Find('\n') >= 0) {
      t.info(2, "pack refused tag=\"%s\"\n", static_cast<const char*>(tag));
      return SUM_LOG_INT_ERROR();
    }
  }
  std::string out(static_cast<const char*>(text));
  for (unsigned i = 0; i < maps.length(); ++i) {
    const SUM_String& v = values[static_cast<unsigned>(maps[i].attribute)];
    if (v.IsEmpty()) continue;
    out += static_cast<const char*>(maps[i].tag);
    out += '=';
    out += static_cast<const char*>(v);
    out += '\n';
  }
  text = out.c_str();
  return SUM_OK;
}

int SUM_AVList::next_attr(const SUM_String& text, int& attribute, SUM_String& value,
                          int& pos) const {
  SUM_Trace t("SUM_AVList::next_attr");
  if (pos < 0) return SUM_LOG_INT_ERROR();
  int len = text.GetLength();
  if (pos >= len) {
    pos = -1;
    return SUM_OK;
  }
  // Find from a start above 0 begins one byte after it: a line cannot
  // have an empty tag unless it starts the text.
  int e = text.FindNC('=', pos, len);
  int n = e < 0 ? -1 : text.FindNC('\n', e, len);
  if (e < 0 || n < 0) return SUM_FAILED;
  SUM_String tag = text.MidNC(pos, e - pos, len);
  value = text.MidNC(e + 1, n - e - 1, len);
  pos = n + 1;
  return SUM_AVMapList_tag2attr(maps, tag, attribute);
}

int SUM_AVList::unpack(const SUM_String& text) {
  SUM_Trace t("SUM_AVList::unpack");
  int pos = 0;
  for (;;) {
    int attribute = -1;
    SUM_String value;
    int rc = next_attr(text, attribute, value, pos);
    if (rc != SUM_OK) return rc;
    if (pos < 0) return SUM_OK;
    if (attribute < 0 || static_cast<unsigned>(attribute) >= values.length())
      return SUM_LOG_INT_ERROR();
    values[static_cast<unsigned>(attribute)] = value;
  }
}

int SUM_AVMapList_tag2attr(const SUM_AVMapList& maps, const SUM_String& tag, int& attribute) {
  SUM_Trace t("SUM_AVMapList_tag2attr");
  for (unsigned i = 0; i < maps.length(); ++i) {
    if (maps[i].tag == tag) {
      attribute = maps[i].attribute;
      return SUM_OK;
    }
  }
  if (t.is_on(2)) t.info(2, "tag2attr tag=\"%s\"\n", static_cast<const char*>(tag));
  return SUM_LOG_INT_ERROR();
}

int SUM_AVMapList_set_active(SUM_AVMapList& maps, int attribute, int active) {
  for (unsigned i = 0; i < maps.length(); ++i) {
    if (maps[i].attribute == attribute) {
      maps[i].active = active;
      break;
    }
  }
  return SUM_OK;
}
