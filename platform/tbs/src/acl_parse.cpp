// acl_parse.cpp - the text form of SID ACLs and role-map ACLs read back,
// permission sets by name, and single-entry edits.  What acl_print.cpp
// writes, this reads; platform/tbs/README.md draws the grammar.
#include <ctype.h>
#include <errno.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "ks/imsg.h"
#include "ks/stg.h"
#include "ks/sysutl_user.h"
#include "tbs/acl_parse.h"
#include "tbs/acl_print.h"

namespace {

struct principal_word {
  const char* word;
  uint32_t kind;
  bool named;  // takes ":<name>"
};

// Owner and group of the object carry no name of their own: the printer
// writes the name of their placeholder SID, which is read over.
const principal_word kWords[] = {
    {"User", TBS_PRINCIPAL_USER, true},
    {"Group", TBS_PRINCIPAL_GROUP, true},
    {"Everyone", TBS_PRINCIPAL_EVERYONE, false},
    {"ObjOwner", TBS_PRINCIPAL_OWNER, false},
    {"ObjGroup", TBS_PRINCIPAL_OWNER_GROUP, false},
    {"Role", TBS_PRINCIPAL_ROLE, true},
};

bool blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && blank(s[b])) b++;
  while (e > b && blank(s[e - 1])) e--;
  return s.substr(b, e - b);
}

void tbs__error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void tbs__error(const char* fmt, ...) {
  char buf[TBS_ACL_LINE_MAX + 256];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  imsg_print(IMSG_ERROR, nullptr, -1, "%s\n", buf);
}

bool valid_name(const std::string& n) {
  if (n.empty() || n.size() > TBS_ACL_NAME_MAX) return false;
  for (char c : n)
    if (blank(c) || c == ',' || c == '\0' || static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

bool same(const tbs_acl_principal_t& a, uint32_t kind, const char* name, const uint8_t* sid) {
  if (a.kind != kind) return false;
  switch (kind) {
    case TBS_PRINCIPAL_EVERYONE:
      return true;
    case TBS_PRINCIPAL_ROLE:
      return a.name && name && strcmp(a.name, name) == 0;
    default:
      return credutl_sid_eq(a.sid, sid) != 0;
  }
}

// The entries of an ACL, owned until released.
struct entries {
  tbs_sid_acl_entry_t* e = nullptr;
  uint32_t n = 0;
  ~entries() { tbs_sid_acl_free_acl(e, n); }
};

int find_index(const entries& all, const tbs_acl_principal_t* id) {
  for (uint32_t i = 0; i < all.n; i++)
    if (same(*id, all.e[i].kind, all.e[i].name, all.e[i].sid)) return static_cast<int>(i);
  return -1;
}

// The ACL rebuilt from entries; *acl replaced only on success.
int repack(const std::vector<tbs_sid_acl_entry_t>& list, tbs_sid_acl_t** acl) {
  tbs_sid_acl_t* made = nullptr;
  if (tbs_sid_acl_set_acl(list.empty() ? nullptr : list.data(), static_cast<uint32_t>(list.size()),
                          &made) != 0)
    return 1;
  tbs_sid_acl_free(*acl);
  *acl = made;
  return 0;
}

tbs_sid_acl_entry_t as_entry(const tbs_acl_principal_t& id, uint32_t mask) {
  tbs_sid_acl_entry_t e{};
  e.kind = id.kind;
  e.name = id.name;
  memcpy(e.sid, id.sid, sizeof e.sid);
  e.mask = mask;
  return e;
}

// Role bindings, owned until released.
struct bindings {
  tbs_rolemap_binding_t* b = nullptr;
  uint32_t n = 0;
  ~bindings() { tbs_rolemap_acl_bindings_free(b, n); }
};

// One role and its members while a role map is read or edited.
struct role_list {
  std::string role;
  std::vector<tbs_acl_principal_t> members;  // names owned
};

void free_roles(std::vector<role_list>& roles) {
  for (auto& r : roles)
    for (auto& m : r.members) tbs_sid_acl_free_id(&m);
  roles.clear();
}

bool copy_id(const tbs_acl_principal_t& in, tbs_acl_principal_t* out) {
  *out = in;
  out->name = nullptr;
  if (in.name && !(out->name = stg_strdup(in.name))) return false;
  return true;
}

int pack_roles(const std::vector<role_list>& roles, tbs_rolemap_acl_t** acl) {
  std::vector<tbs_rolemap_binding_t> out(roles.size());
  for (size_t i = 0; i < roles.size(); i++) {
    out[i].kind = TBS_PRINCIPAL_ROLE;
    out[i].name = const_cast<char*>(roles[i].role.c_str());
    memcpy(out[i].sid, CREDUTL_SID_DONTCARE, sizeof out[i].sid);
    out[i].member_count = static_cast<uint32_t>(roles[i].members.size());
    out[i].members = const_cast<tbs_acl_principal_t*>(roles[i].members.data());
  }
  tbs_rolemap_acl_t* made = nullptr;
  if (tbs_rolemap_acl_set_bindings(out.empty() ? nullptr : out.data(),
                                   static_cast<uint32_t>(out.size()), &made) != 0)
    return 1;
  tbs_rolemap_acl_free(*acl);
  *acl = made;
  return 0;
}

int unpack_roles(const tbs_rolemap_acl_t* acl, std::vector<role_list>* roles) {
  bindings all;
  if (!acl || tbs_rolemap_acl_get_bindings(acl, &all.b, &all.n) != 0) return 1;
  for (uint32_t i = 0; i < all.n; i++) {
    role_list r;
    r.role = all.b[i].name ? all.b[i].name : "";
    roles->push_back(r);
    for (uint32_t j = 0; j < all.b[i].member_count; j++) {
      tbs_acl_principal_t m{};
      if (!copy_id(all.b[i].members[j], &m)) {
        free_roles(*roles);
        return 1;
      }
      roles->back().members.push_back(m);
    }
  }
  return 0;
}

// Reads one line of at most TBS_ACL_LINE_MAX bytes; false at the end.  A
// longer line is read to its end and flagged, never cut into two.
bool read_line(FILE* in, std::string* line, bool* too_long) {
  line->clear();
  *too_long = false;
  int c;
  bool any = false;
  while ((c = fgetc(in)) != EOF) {
    any = true;
    if (c == '\n') break;
    if (line->size() < TBS_ACL_LINE_MAX)
      line->push_back(static_cast<char>(c));
    else
      *too_long = true;
  }
  return any;
}

}  // namespace

extern "C" {

int tbs_sid_acl_utl_id_from_str(const char* text, tbs_acl_principal_t* id) {
  if (!id) return 1;
  memset(id, 0, sizeof *id);
  if (!text) return 1;
  std::string t = text;
  size_t colon = t.find(':');
  std::string word = t.substr(0, colon),
              name = colon == std::string::npos ? "" : t.substr(colon + 1);
  for (const principal_word& w : kWords) {
    if (strcasecmp(word.c_str(), w.word) != 0) continue;
    if (w.named && !valid_name(name)) return 1;
    if (!w.named && colon != std::string::npos && !valid_name(name)) return 1;
    id->kind = w.kind;
    switch (w.kind) {
      case TBS_PRINCIPAL_USER:
      case TBS_PRINCIPAL_GROUP: {
        credutl_sid_t sid{};
        int st = w.kind == TBS_PRINCIPAL_USER ? sysutl_user_to_usid(name.c_str(), 0, &sid)
                                              : sysutl_group_to_gsid(name.c_str(), 0, &sid);
        // A principal the system no longer names prints as its SID text.
        if (st != SYSUTL_USER_OK && credutl_str_to_sid(name.c_str(), &sid) != 0) {
          memset(id, 0, sizeof *id);
          return 1;
        }
        memcpy(id->sid, sid.bytes, sizeof id->sid);
        return 0;
      }
      case TBS_PRINCIPAL_OWNER:
      case TBS_PRINCIPAL_OWNER_GROUP:
        memcpy(id->sid, CREDUTL_SID_NOBODY, sizeof id->sid);
        return 0;
      case TBS_PRINCIPAL_EVERYONE:
        memcpy(id->sid, CREDUTL_SID_DONTCARE, sizeof id->sid);
        id->name = stg_strdup("");
        return id->name ? 0 : 1;
      default:
        memcpy(id->sid, CREDUTL_SID_DONTCARE, sizeof id->sid);
        id->name = stg_strdup(name.c_str());
        return id->name ? 0 : 1;
    }
  }
  return 1;
}

void tbs_sid_acl_free_id(tbs_acl_principal_t* id) {
  if (!id) return;
  stg_free(id->name);
  id->name = nullptr;
}

int tbs_acl_utl_perm_set_from_str(const char* text, const char* const* names, int nnames,
                                  uint32_t full, uint32_t* mask) {
  if (!text || !mask) return 1;
  std::string t = trim(text);
  uint32_t m = 0;
  size_t pos = 0;
  while (!t.empty() && pos <= t.size()) {
    size_t comma = t.find(',', pos);
    std::string w =
        trim(t.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (w.empty()) return 1;
    bool found = false;
    if (strcasecmp(w.c_str(), "Full") == 0 && full) {
      m |= full;
      found = true;
    } else if (w.size() > 2 && w.size() <= 10 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
      char* end = nullptr;
      unsigned long v = strtoul(w.c_str() + 2, &end, 16);
      if (*end || !isxdigit(static_cast<unsigned char>(w[2]))) return 1;
      m |= static_cast<uint32_t>(v);
      found = true;
    } else {
      for (int i = 0; names && i < nnames && i < 32; i++)
        if (names[i] && strcasecmp(w.c_str(), names[i]) == 0) {
          m |= 1u << i;
          found = true;
          break;
        }
    }
    if (!found) return 1;
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  *mask = m;
  return 0;
}

int tbs_acl_utl_perm_set_from_combined_strings(const char* current, const char* removed,
                                               const char* const* names, int nnames, uint32_t full,
                                               uint32_t* mask) {
  uint32_t have = 0, gone = 0;
  if (!mask || tbs_acl_utl_perm_set_from_str(current ? current : "", names, nnames, full, &have) ||
      tbs_acl_utl_perm_set_from_str(removed ? removed : "", names, nnames, full, &gone))
    return 1;
  *mask = have & ~gone;
  return 0;
}

int tbs_acl_utl_perm_set_to_str(uint32_t mask, const char* const* names, int nnames, uint32_t full,
                                char* buf, size_t size) {
  if (!buf || size == 0) return 1;
  std::string s;
  if (full && mask == full) {
    s = "Full";
  } else {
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
  }
  if (s.size() >= size) {
    buf[0] = '\0';
    return 1;
  }
  memcpy(buf, s.c_str(), s.size() + 1);
  return 0;
}

int tbs_sid_acl_utl_parse_str(const char* line, int line_no, const char* const* names, int nnames,
                              uint32_t full, tbs_sid_acl_t** acl) {
  if (!line || !acl) return 1;
  size_t len = strnlen(line, TBS_ACL_LINE_MAX + 1);
  if (len > TBS_ACL_LINE_MAX) {
    tbs__error("Line %d: longer than %d bytes.", line_no, TBS_ACL_LINE_MAX);
    return 1;
  }
  std::string t = trim(std::string(line, len));
  if (t.empty()) return 0;
  size_t sp = 0;
  while (sp < t.size() && !blank(t[sp])) sp++;
  std::string who = t.substr(0, sp), rights = trim(t.substr(sp));
  if (rights.empty()) {
    tbs__error("Line %d: no rights for \"%s\".", line_no, who.c_str());
    return 1;
  }
  for (char c : rights)
    if (blank(c)) {
      tbs__error("Line %d: unexpected text after the rights: \"%s\".", line_no, rights.c_str());
      return 1;
    }
  tbs_acl_principal_t id{};
  if (tbs_sid_acl_utl_id_from_str(who.c_str(), &id) != 0) {
    tbs__error("Line %d: not a principal: \"%s\".", line_no, who.c_str());
    return 1;
  }
  uint32_t mask = 0;
  int st = 0;
  if (tbs_acl_utl_perm_set_from_str(rights.c_str(), names, nnames, full, &mask) != 0) {
    tbs__error("Line %d: not a permission set: \"%s\".", line_no, rights.c_str());
    st = 1;
  } else if (!*acl && tbs_sid_acl_create(acl) != 0) {
    st = 1;
  } else {
    uint32_t had = 0;
    int found = tbs_sid_acl_find_entry(*acl, &id, &had);
    if (found == 0) {
      tbs__error("Line %d: principal \"%s\" given twice.", line_no, who.c_str());
      st = 1;
    } else if (found != 1 || tbs_sid_acl_set_entry(acl, &id, mask) != 0) {
      tbs__error("Line %d: cannot add the entry of \"%s\".", line_no, who.c_str());
      st = 1;
    }
  }
  tbs_sid_acl_free_id(&id);
  return st;
}

int tbs_sid_acl_find_entry(const tbs_sid_acl_t* acl, const tbs_acl_principal_t* id,
                           uint32_t* mask) {
  entries all;
  if (!acl || !id || tbs_sid_acl_get_acl(acl, &all.e, &all.n) != 0) return 2;
  int i = find_index(all, id);
  if (i < 0) return 1;
  if (mask) *mask = all.e[i].mask;
  return 0;
}

int tbs_sid_acl_set_entry(tbs_sid_acl_t** acl, const tbs_acl_principal_t* id, uint32_t mask) {
  entries all;
  if (!acl || !id) return 1;
  if (*acl && tbs_sid_acl_get_acl(*acl, &all.e, &all.n) != 0) return 1;
  std::vector<tbs_sid_acl_entry_t> list(all.e, all.e + all.n);
  int i = find_index(all, id);
  if (i >= 0)
    list[static_cast<size_t>(i)].mask = mask;
  else
    list.push_back(as_entry(*id, mask));
  return repack(list, acl);
}

int tbs_sid_acl_remove_entry(tbs_sid_acl_t** acl, const tbs_acl_principal_t* id) {
  entries all;
  if (!acl || !*acl || !id || tbs_sid_acl_get_acl(*acl, &all.e, &all.n) != 0) return 2;
  int i = find_index(all, id);
  if (i < 0) return 1;
  std::vector<tbs_sid_acl_entry_t> list(all.e, all.e + all.n);
  list.erase(list.begin() + i);
  return repack(list, acl);
}

int tbs_rolemap_acl_create(tbs_rolemap_acl_t** out) {
  if (!out) return 1;
  *out = nullptr;
  return tbs_rolemap_acl_set_bindings(nullptr, 0, out);
}

int tbs_rolemap_acl_utl_parse_stream(FILE* in, const char* name, tbs_rolemap_acl_t** out) {
  if (!in || !out) return 1;
  *out = nullptr;
  const char* shown = name ? name : "";
  std::vector<role_list> roles;
  std::string raw;
  bool too_long = false;
  int line_no = 0, st = 0;
  while (st == 0 && read_line(in, &raw, &too_long)) {
    line_no++;
    if (too_long) {
      tbs__error("%s, line %d: longer than %d bytes.", shown, line_no, TBS_ACL_LINE_MAX);
      st = 1;
      break;
    }
    if (raw.find('\0') != std::string::npos) {
      tbs__error("%s, line %d: holds a NUL byte.", shown, line_no);
      st = 1;
      break;
    }
    std::string t = trim(raw);
    if (t.empty() || t[0] == '#') continue;
    size_t sp = 0;
    while (sp < t.size() && !blank(t[sp])) sp++;
    std::string head = t.substr(0, sp), rest = trim(t.substr(sp));
    tbs_acl_principal_t role{};
    if (tbs_sid_acl_utl_id_from_str(head.c_str(), &role) != 0 || role.kind != TBS_PRINCIPAL_ROLE) {
      tbs__error("%s, line %d: not a role: \"%s\".", shown, line_no, head.c_str());
      tbs_sid_acl_free_id(&role);
      st = 1;
      break;
    }
    role_list r;
    r.role = role.name;
    tbs_sid_acl_free_id(&role);
    for (const auto& have : roles)
      if (have.role == r.role) {
        tbs__error("%s, line %d: role \"%s\" given twice.", shown, line_no, r.role.c_str());
        st = 1;
      }
    if (st) break;
    size_t pos = 0;
    while (st == 0 && !rest.empty()) {
      size_t comma = rest.find(',', pos);
      std::string m = trim(rest.substr(pos, comma == std::string::npos ? comma : comma - pos));
      tbs_acl_principal_t id{};
      if (m.empty() || tbs_sid_acl_utl_id_from_str(m.c_str(), &id) != 0) {
        tbs__error("%s, line %d: not a principal: \"%s\".", shown, line_no, m.c_str());
        st = 1;
      } else {
        bool dup = false;
        for (const auto& have : r.members) dup = dup || same(have, id.kind, id.name, id.sid);
        if (dup) {
          tbs__error("%s, line %d: member \"%s\" given twice.", shown, line_no, m.c_str());
          tbs_sid_acl_free_id(&id);
          st = 1;
        } else {
          r.members.push_back(id);
        }
      }
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
    roles.push_back(std::move(r));
  }
  if (st == 0 && ferror(in)) {
    tbs__error("%s: read error.", shown);
    st = 1;
  }
  if (st == 0 && pack_roles(roles, out) != 0) st = 1;
  free_roles(roles);
  return st;
}

int tbs_rolemap_acl_utl_parse(const char* path, tbs_rolemap_acl_t** out) {
  if (!path || !out) return 1;
  FILE* in = fopen(path, "r");
  if (!in) {
    tbs__error("Unable to open \"%s\": %s.", path, strerror(errno));
    return 1;
  }
  int st = tbs_rolemap_acl_utl_parse_stream(in, path, out);
  fclose(in);
  return st;
}

int tbs_acl_id_in_role(const tbs_rolemap_acl_t* acl, const char* role,
                       const tbs_acl_principal_t* id) {
  bindings all;
  if (!acl || !role || !id || tbs_rolemap_acl_get_bindings(acl, &all.b, &all.n) != 0) return 0;
  for (uint32_t i = 0; i < all.n; i++) {
    if (!all.b[i].name || strcmp(all.b[i].name, role) != 0) continue;
    for (uint32_t j = 0; j < all.b[i].member_count; j++) {
      const tbs_acl_principal_t& m = all.b[i].members[j];
      if (same(*id, m.kind, m.name, m.sid)) return 1;
    }
  }
  return 0;
}

int tbs_rolemap_acl_add_role_binding(tbs_rolemap_acl_t** acl, const char* role,
                                     const tbs_acl_principal_t* id) {
  if (!acl || !role || !valid_name(role) || !id) return 1;
  std::vector<role_list> roles;
  if (*acl && unpack_roles(*acl, &roles) != 0) return 1;
  role_list* at = nullptr;
  for (auto& r : roles)
    if (r.role == role) at = &r;
  if (!at) {
    roles.push_back(role_list{role, {}});
    at = &roles.back();
  }
  int st = 0;
  bool have = false;
  for (const auto& m : at->members) have = have || same(m, id->kind, id->name, id->sid);
  if (!have) {
    tbs_acl_principal_t m{};
    if (!copy_id(*id, &m))
      st = 1;
    else
      at->members.push_back(m);
  }
  if (st == 0) st = pack_roles(roles, acl);
  free_roles(roles);
  return st;
}

int tbs_rolemap_acl_remove_role_binding(tbs_rolemap_acl_t** acl, const char* role,
                                        const tbs_acl_principal_t* id) {
  if (!acl || !*acl || !role || !id) return 2;
  std::vector<role_list> roles;
  if (unpack_roles(*acl, &roles) != 0) return 2;
  int st = 1;
  for (auto& r : roles) {
    if (r.role != role) continue;
    for (size_t j = 0; j < r.members.size(); j++)
      if (same(r.members[j], id->kind, id->name, id->sid)) {
        tbs_sid_acl_free_id(&r.members[j]);
        r.members.erase(r.members.begin() + static_cast<long>(j));
        st = 0;
        break;
      }
  }
  if (st == 0) st = pack_roles(roles, acl);
  free_roles(roles);
  return st;
}

}  // extern "C"
