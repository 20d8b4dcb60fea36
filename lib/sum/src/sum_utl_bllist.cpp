// sum_utl_bllist.cpp - baseline lists in their text form.
#include "sum/sum_utl_bllist.h"

#include <string.h>

#include <string>

#include "sum/sum_baseline.h"
#include "sum/sum_vob.h"

int sum_utl_bllist2str(const SUM_BaselineList& list, SUM_String& text) {
  if (list.is_empty()) return 0;
  SUM_String out;
  for (unsigned i = 0; i < list.length(); i++) {
    SUM_String sel;
    int st = list[i].univ_selector(sel);
    if (st) {
      text = out;
      return st;
    }
    // Named as a baseline on either storage scheme, so the text reads back
    // as one whatever object kind the repository files it under.
    const char* oid = strstr(sel, "oid:");
    if (i) out += ",";
    if (oid) {
      out += "baseline:";
      out += oid;
    } else {
      out += sel;
    }
  }
  text = out;
  return 0;
}

int sum_utl_str2bllist(const SUM_String& text, int resolve, SUM_BaselineList& out) {
  const char* s = text;
  if (!s || !*s) return 0;
  for (;;) {
    const char* comma = strchr(s, ',');
    std::string piece = comma ? std::string(s, static_cast<size_t>(comma - s)) : std::string(s);
    SUM_Baseline b;
    int st =
        SUM_Baseline::construct_from_selector(SUM_String(piece.c_str()), SUM_Vob(), resolve, b);
    if (st) return st;
    out.append(b);
    if (!comma || !comma[1]) return 0;
    s = comma + 1;
  }
}

int sum_utl_str2bllist(const SUM_String& text, SUM_BaselineList& out) {
  return sum_utl_str2bllist(text, 0, out);
}
