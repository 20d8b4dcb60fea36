// acl_print.cpp - the text form of SID ACLs and role-map ACLs, printed
// through the message channel or written to a stream.
#include <string>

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

}  // namespace

extern "C" {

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
