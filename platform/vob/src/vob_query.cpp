// vob_query.cpp - the parsers of outside text: version identifiers and
// attribute values (the query language is in vob_query_eval.cpp).
// Each parser refuses what it does not fully understand with 1072 and a
// reason; none of them touches a repository until the text has parsed.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "ks/imsg.h"
#include "vob_data.h"
#include "vob_query_int.h"

namespace {

constexpr size_t kMaxText = 4096;
constexpr int kMaxDepth = 64;

bool name_char(char c, bool first) {
  if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') return true;
  return !first && ((c >= '0' && c <= '9') || c == '-' || c == '.');
}

bool is_name(const std::string& s) {
  if (s.empty() || s.size() > 255) return false;
  for (size_t i = 0; i < s.size(); i++)
    if (!name_char(s[i], i == 0)) return false;
  return true;
}

bool is_number(const std::string& s) {
  if (s.empty() || s.size() > 9) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// A version id: "/brtype[/brtype...]/N|LATEST", or a label type's name.
// branch_only accepts a branch path without the version part.
struct VerId {
  bool label = false;
  std::vector<std::string> branches;
  std::string last;  // number or LATEST; empty for a branch path
};

bool parse_verid(const std::string& s, bool branch_ok, VerId* out) {
  *out = VerId{};
  if (s.empty() || s.size() > kMaxText) return false;
  if (s[0] != '/') {
    out->label = true;
    out->last = s;
    return is_name(s) && s != "LATEST" && s != "CHECKEDOUT";
  }
  std::vector<std::string> parts;
  for (size_t at = 1; at <= s.size();) {
    size_t q = s.find('/', at);
    if (q == std::string::npos) q = s.size();
    if (q == at) return false;
    parts.push_back(s.substr(at, q - at));
    at = q + 1;
  }
  if (parts.empty() || parts.size() > 100) return false;
  const std::string& tail = parts.back();
  if (is_number(tail) || tail == "LATEST") {
    if (parts.size() < 2) return false;
    out->last = tail;
    parts.pop_back();
  } else if (!branch_ok) {
    return false;
  }
  for (const auto& p : parts)
    if (!is_name(p)) return false;
  out->branches = parts;
  return true;
}

bool parse_time(const std::string& s, int64_t* out);

int bad(const char* what, const char* text, const std::string& why) {
  vob__say("Invalid %s \"%s\": %s.\n", what, text ? text : "", why.c_str());
  return VOB_ST_INVALID;
}

bool parse_time(const std::string& s, int64_t* out) {
  int Y = 0, M = 0, D = 0, h = 0, m = 0, sec = 0;
  char tail[4] = "";
  int n = 0;
  bool utc = false;
  if (s.size() == 10 && sscanf(s.c_str(), "%4d-%2d-%2d%n", &Y, &M, &D, &n) == 3 && n == 10) {
  } else if ((s.size() == 19 || s.size() == 20) &&
             sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &Y, &M, &D, &h, &m, &sec, &n) == 6 &&
             n == 19) {
    if (s.size() == 20) {
      if (s[19] != 'Z') return false;
      utc = true;
    }
  } else {
    return false;
  }
  (void)tail;
  for (size_t i = 0; i < s.size(); i++) {
    char c = s[i];
    if (!((c >= '0' && c <= '9') || c == '-' || c == ':' || c == 'T' || c == 'Z')) return false;
  }
  if (Y < 1970 || Y > 2037 || M < 1 || M > 12 || D < 1 || D > 31 || h > 23 || m > 59 || sec > 60 ||
      h < 0 || m < 0 || sec < 0)
    return false;
  struct tm tmv {};
  tmv.tm_year = Y - 1900;
  tmv.tm_mon = M - 1;
  tmv.tm_mday = D;
  tmv.tm_hour = h;
  tmv.tm_min = m;
  tmv.tm_sec = sec;
  tmv.tm_isdst = -1;
  time_t t = utc ? timegm(&tmv) : mktime(&tmv);
  if (t == static_cast<time_t>(-1)) return false;
  if (tmv.tm_mday != D) return false;  // 31 of a 30-day month
  *out = t;
  return true;
}

}  // namespace

extern "C" {

int vob_utl_parse_ver_idstr(const char* idstr) {
  VerId id;
  if (!idstr || !parse_verid(idstr, false, &id)) return VOB_ST_INVALID;
  return 0;
}

int vob_resolve_ver_idstr(vob_vob_h_t_struct* h, uint32_t elem, const char* idstr, uint32_t* ver) {
  if (!h || !elem || !ver) return VOB_BAD_ARG();
  VerId id;
  if (!idstr || !parse_verid(idstr, false, &id))
    return bad("version identifier", idstr,
               "not \"/branch.../number\", \"/.../LATEST\" or a label");
  if (!id.label) return vob_elem_idstr_to_version(h, elem, idstr, ver);
  uint32_t type = 0;
  int st = vob_resolve_type(h, VOB_MTYPE_LABEL_TYPE, id.last.c_str(), 0, 0, &type);
  if (st != 0) return st;
  return vob_elem_get_label_ver(h, elem, type, ver);
}

int vob_val_str_to_value(int32_t vtype, const char* text, vob_attr_value_t* out) {
  if (!text || !out) return VOB_BAD_ARG();
  vob_attr_value_t v{};
  v.vtype = vtype;
  std::string s = text;
  if (s.size() > 65536) return bad("attribute value", "", "too long");
  switch (vtype) {
    case 1: {
      errno = 0;
      char* end = nullptr;
      bool hex = s.size() > 2 && (s.compare(0, 2, "0x") == 0 || s.compare(0, 2, "0X") == 0);
      if (s.empty() || (!hex && std::strchr("+-0123456789", s[0]) == nullptr))
        return bad("integer value", text, "not a number");
      long long x = std::strtoll(s.c_str(), &end, hex ? 16 : 10);
      if (errno || !end || *end || x < INT32_MIN || x > INT32_MAX)
        return bad("integer value", text, "not a 32-bit number");
      v.i = static_cast<int32_t>(x);
      break;
    }
    case 2: {
      errno = 0;
      char* end = nullptr;
      if (s.empty() || std::isspace(static_cast<unsigned char>(s[0])))
        return bad("real value", text, "not a number");
      double x = std::strtod(s.c_str(), &end);
      if (errno || !end || *end || !std::isfinite(x))
        return bad("real value", text, "not a number");
      v.r = x;
      break;
    }
    case 3:
      if (!parse_time(s, &v.t)) return bad("time value", text, "not YYYY-MM-DD[THH:MM:SS[Z]]");
      break;
    case 4: {
      if (s.size() < 2 || s.front() != '"' || s.back() != '"')
        return bad("string value", text, "not in double quotes");
      // Only \" is an escape: every other character, a backslash too, is
      // itself, and the backslash before the closing quote is one too.  So
      // a text whose quotes alone were escaped reads back exactly.
      std::string body;
      for (size_t i = 1; i + 1 < s.size(); i++) {
        char c = s[i];
        if (c == '\\' && s[i + 1] == '"' && i + 2 < s.size()) {
          c = s[++i];
        } else if (c == '"') {
          return bad("string value", text, "a quote inside the string");
        }
        if (c == '\0') return bad("string value", text, "NUL inside the string");
        body += c;
      }
      v.s = strdup(body.c_str());
      v.len = static_cast<int32_t>(body.size());
      break;
    }
    case 5: {
      if (s.empty() || s.size() % 2) return bad("opaque value", text, "not pairs of hex digits");
      std::string bytes;
      for (size_t i = 0; i < s.size(); i += 2) {
        auto hexv = [](char c) {
          return c >= '0' && c <= '9'   ? c - '0'
                 : c >= 'a' && c <= 'f' ? c - 'a' + 10
                 : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                        : -1;
        };
        int hi = hexv(s[i]), lo = hexv(s[i + 1]);
        if (hi < 0 || lo < 0) return bad("opaque value", text, "not pairs of hex digits");
        bytes += static_cast<char>(hi * 16 + lo);
      }
      v.s = static_cast<char*>(malloc(bytes.size() + 1));
      if (!v.s) return VOB_ST_FAIL;
      std::memcpy(v.s, bytes.data(), bytes.size());
      v.s[bytes.size()] = '\0';
      v.len = static_cast<int32_t>(bytes.size());
      break;
    }
    default:
      return VOB_BAD_ARG();
  }
  *out = v;
  return 0;
}

int vob_val_value_to_str(const vob_attr_value_t* v, size_t size, char* buf) {
  return vob_val_value_to_str_mode(v, 0, size, buf);
}

void vob_val_free_value(vob_attr_value_t* v) {
  vob_attr_value_free(v);
}

int vob_val_value_to_str_mode(const vob_attr_value_t* v, int mode, size_t size, char* buf) {
  if (!v || !buf || !size) return VOB_BAD_ARG();
  if (mode == 1 && v->vtype == 4) {
    std::string raw = "\"";
    raw.append(v->s ? v->s : "", v->s ? static_cast<size_t>(v->len) : 0);
    raw += '"';
    return vob__copy(raw, size, buf);
  }
  char tmp[64];
  std::string s;
  switch (v->vtype) {
    case 1:
      s = std::to_string(v->i);
      break;
    case 2:
      snprintf(tmp, sizeof tmp, "%.17g", v->r);
      s = tmp;
      break;
    case 3: {
      time_t t = static_cast<time_t>(v->t);
      struct tm tmv;
      gmtime_r(&t, &tmv);
      strftime(tmp, sizeof tmp, "%Y-%m-%dT%H:%M:%SZ", &tmv);
      s = tmp;
      break;
    }
    case 4:
      s = "\"";
      for (int i = 0; i < v->len; i++) {
        if (v->s[i] == '"') s += '\\';
        s += v->s[i];
      }
      s += "\"";
      break;
    case 5:
      for (int i = 0; i < v->len; i++) {
        snprintf(tmp, sizeof tmp, "%02x", static_cast<unsigned char>(v->s[i]));
        s += tmp;
      }
      break;
    default:
      return VOB_BAD_ARG();
  }
  return vob__copy(s, size, buf);
}

}  // extern "C"

// ---- shared with the query language (vob_query_eval.cpp) ----

bool vob__query_name(const std::string& s) {
  return is_name(s);
}

bool vob__query_verid(const std::string& s, bool branch_ok, vob_query_verid* out) {
  VerId id;
  if (!parse_verid(s, branch_ok, &id)) return false;
  out->label = id.label;
  out->branches = id.branches;
  out->last = id.last;
  return true;
}

bool vob__query_time(const std::string& s, int64_t* out) {
  return parse_time(s, out);
}
