// acl_print.cpp - the text form of SID ACLs and role-map ACLs, printed
// through the message channel or written to a stream.
#include <string.h>

#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ks/imsg.h"
#include "ks/sysutl_user.h"
#include "tbs/acl_print.h"

namespace {

std::string tbs__principal(uint32_t kind, const char* name, const uint8_t* sid) {
  char buf[1024] = "";
  switch (kind) {
    case TBS_PRINCIPAL_USER:
    case TBS_PRINCIPAL_OWNER:
      if (sysutl_usid_to_user(sid, 3, 0, buf, sizeof buf) != 0)
        credutl_sid_to_str(sid, buf, sizeof buf);
      return std::string(kind == TBS_PRINCIPAL_USER ? "User:" : "ObjOwner:") + buf;
    case TBS_PRINCIPAL_GROUP:
    case TBS_PRINCIPAL_OWNER_GROUP:
      if (sysutl_gsid_to_group(sid, 3, 0, buf, sizeof buf) != 0)
        credutl_sid_to_str(sid, buf, sizeof buf);
      return std::string(kind == TBS_PRINCIPAL_GROUP ? "Group:" : "ObjGroup:") + buf;
    case TBS_PRINCIPAL_EVERYONE:
      return "Everyone";
    case TBS_PRINCIPAL_ROLE:
      return std::string("Role:") + (name ? name : "");
    default:
      return "?";
  }
}

std::string tbs__rights(uint32_t mask, const char* const* names, int nnames, const uint32_t* full) {
  if (full && *full && mask == *full) return "Full";
  std::string s;
  uint32_t rest = 0;
  for (int bit = 0; bit < 32; bit++) {
    uint32_t b = 1u << bit;
    if (!(mask & b)) continue;
    if (names && bit < nnames && names[bit]) {
      if (!s.empty()) s += ',';
      s += names[bit];
    } else {
      rest |= b;
    }
  }
  if (rest || s.empty()) {
    char hex[16];
    snprintf(hex, sizeof hex, "0x%x", rest);
    if (!s.empty()) s += ',';
    s += hex;
  }
  return s;
}

// The entries' lines; false when the ACL does not unpack.
bool tbs__acl_lines(const tbs_sid_acl_t* acl, const char* const* names, int nnames,
                    const uint32_t* full, std::string* out) {
  tbs_sid_acl_entry_t* e = nullptr;
  uint32_t n = 0;
  if (!acl || tbs_sid_acl_get_acl(acl, &e, &n) != 0) return false;
  for (uint32_t i = 0; i < n; i++)
    *out += tbs__principal(e[i].kind, e[i].name, e[i].sid) + " " +
            tbs__rights(e[i].mask, names, nnames, full) + "\n";
  tbs_sid_acl_free_acl(e, n);
  return true;
}

bool tbs__rolemap_lines(const tbs_rolemap_acl_t* acl, std::string* out) {
  tbs_rolemap_binding_t* b = nullptr;
  uint32_t n = 0;
  if (!acl || tbs_rolemap_acl_get_bindings(acl, &b, &n) != 0) return false;
  for (uint32_t i = 0; i < n; i++) {
    *out += "Role:" + std::string(b[i].name ? b[i].name : "");
    for (uint32_t m = 0; m < b[i].member_count; m++) {
      const tbs_acl_principal_t& p = b[i].members[m];
      *out += (m == 0 ? " " : ",") + tbs__principal(p.kind, p.name, p.sid);
    }
    *out += "\n";
  }
  tbs_rolemap_acl_bindings_free(b, n);
  return true;
}

void tbs__print_lines(const std::string& lines, int indent) {
  size_t pos = 0;
  while (pos < lines.size()) {
    size_t nl = lines.find('\n', pos);
    std::string line = lines.substr(pos, nl - pos + 1);
    imsg_print(IMSG_HEADING, nullptr, -1, "%*s%s", indent, "", line.c_str());
    pos = nl + 1;
  }
}

// One principal of the text form; false when it names none.
bool tbs__read_principal(const std::string& word, tbs_sid_acl_entry_t* e, std::string* name,
                         std::string* why) {
  auto after = [&](const char* prefix) { return word.substr(strlen(prefix)); };
  credutl_sid_t sid{};
  if (word == "Everyone") {
    e->kind = TBS_PRINCIPAL_EVERYONE;
    return true;
  }
  bool user = word.rfind("User:", 0) == 0, group = word.rfind("Group:", 0) == 0;
  if (user || group) {
    std::string who = after(user ? "User:" : "Group:");
    if (who.empty()) return *why = "a principal without a name", false;
    int st = who.rfind("S-", 0) == 0 ? credutl_str_to_sid(who.c_str(), &sid)
             : user                  ? sysutl_user_to_usid(who.c_str(), 0, &sid)
                                     : sysutl_group_to_gsid(who.c_str(), 0, &sid);
    if (st != 0) return *why = "an unknown " + std::string(user ? "user" : "group"), false;
    e->kind = user ? TBS_PRINCIPAL_USER : TBS_PRINCIPAL_GROUP;
    memcpy(e->sid, sid.bytes, sizeof e->sid);
    return true;
  }
  if (word.rfind("Role:", 0) == 0 && word.size() > 5 && word.size() - 5 < TBS_ACL_NAME_MAX) {
    e->kind = TBS_PRINCIPAL_ROLE;
    *name = after("Role:");
    return true;
  }
  *why = "not a principal";
  return false;
}

bool tbs__read_rights(const std::string& text, const char* const* names, int nnames,
                      const uint32_t* full, uint32_t* mask, std::string* why) {
  *mask = 0;
  if (text.empty()) return *why = "no rights", false;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t comma = text.find(',', pos);
    std::string r = text.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    bool known = false;
    if (r == "Full" && full && *full) {
      *mask |= *full;
      known = true;
    } else if (r.size() > 2 && r.size() <= 10 && r.compare(0, 2, "0x") == 0 &&
               r.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string::npos) {
      *mask |= static_cast<uint32_t>(strtoul(r.c_str() + 2, nullptr, 16));
      known = true;
    } else {
      for (int bit = 0; names && bit < nnames && bit < 32; bit++)
        if (names[bit] && r == names[bit]) {
          *mask |= 1u << bit;
          known = true;
          break;
        }
    }
    if (!known) return *why = "an unknown right", false;
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return true;
}

}  // namespace

extern "C" {

int tbs_sid_acl_utl_parse_text(const char* text, size_t len, const char* const* names, int nnames,
                               const uint32_t* full, tbs_sid_acl_t** out, int* line, char* why,
                               size_t why_size) {
  if (!out || (!text && len)) return 1072;
  *out = nullptr;
  if (line) *line = 0;
  std::vector<tbs_sid_acl_entry_t> entries;
  std::deque<std::string> role_names;  // stable addresses for the entries' names
  std::string reason;
  std::string all(text ? text : "", len);
  size_t pos = 0;
  int number = 0;
  int st = 0;
  while (pos < all.size() && st == 0) {
    size_t nl = all.find('\n', pos);
    std::string l = all.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? all.size() : nl + 1;
    number++;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    size_t first = l.find_first_not_of(" \t");
    if (first == std::string::npos || l[first] == '#') continue;
    l = l.substr(first, l.find_last_not_of(" \t") + 1 - first);
    size_t gap = l.find_first_of(" \t");
    std::string who = l.substr(0, gap);
    std::string rights = gap == std::string::npos ? "" : l.substr(l.find_first_not_of(" \t", gap));
    tbs_sid_acl_entry_t e{};
    std::string role;
    if (entries.size() >= TBS_ACL_ENTRIES_MAX) {
      reason = "too many entries";
      st = 1072;
    } else if (l.find('\0') != std::string::npos) {
      reason = "a NUL byte";
      st = 1072;
    } else if (!tbs__read_principal(who, &e, &role, &reason) ||
               !tbs__read_rights(rights, names, nnames, full, &e.mask, &reason)) {
      st = 1072;
    } else {
      if (e.kind == TBS_PRINCIPAL_ROLE) {
        role_names.push_back(role);
        e.name = const_cast<char*>(role_names.back().c_str());
      }
      entries.push_back(e);
    }
  }
  if (st == 0 && tbs_sid_acl_set_acl(entries.data(), static_cast<uint32_t>(entries.size()), out))
    st = 1072, reason = "entries that do not pack";
  if (st != 0) {
    if (line) *line = number;
    if (why && why_size) snprintf(why, why_size, "%s", reason.c_str());
  }
  return st;
}

int tbs_sid_acl_utl_parse(const char* pname, const char* const* names, int nnames,
                          const uint32_t* full, tbs_sid_acl_t** out, int* line, char* why,
                          size_t why_size) {
  if (!pname || !out) return 1072;
  *out = nullptr;
  std::ifstream in(pname, std::ios::binary);
  if (!in) return 1002;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return 1002;
  std::string t = text.str();
  return tbs_sid_acl_utl_parse_text(t.data(), t.size(), names, nnames, full, out, line, why,
                                    why_size);
}

int tbs_sid_acl_create(tbs_sid_acl_t** out) {
  if (!out) return 1;
  return tbs_sid_acl_set_acl(nullptr, 0, out);
}

int tbs_sid_acl_utl_print_indent(const tbs_sid_acl_t* acl, const char* const* names, int nnames,
                                 const uint32_t* full, int indent) {
  std::string lines;
  if (!tbs__acl_lines(acl, names, nnames, full, &lines)) return 1;
  tbs__print_lines(lines, indent < 0 ? 0 : indent);
  return 0;
}

int tbs_sid_acl_utl_print(const tbs_sid_acl_t* acl, const char* const* names, int nnames,
                          const uint32_t* full) {
  return tbs_sid_acl_utl_print_indent(acl, names, nnames, full, 0);
}

int tbs_sid_acl_utl_output(FILE* out, const tbs_sid_acl_t* acl, const char* const* names,
                           int nnames, const uint32_t* full) {
  std::string lines;
  if (!out || !tbs__acl_lines(acl, names, nnames, full, &lines)) return 1;
  return fputs(lines.c_str(), out) < 0 ? 1 : 0;
}

int tbs_rolemap_acl_utl_print(const tbs_rolemap_acl_t* acl) {
  std::string lines;
  if (!tbs__rolemap_lines(acl, &lines)) return 1;
  tbs__print_lines(lines, 0);
  return 0;
}

int tbs_rolemap_acl_utl_output(FILE* out, const tbs_rolemap_acl_t* acl) {
  std::string lines;
  if (!out || !tbs__rolemap_lines(acl, &lines)) return 1;
  return fputs(lines.c_str(), out) < 0 ? 1 : 0;
}

}  // extern "C"
