// acl.cpp - packing and unpacking of SID ACLs and role-map ACLs, and the
// effective ACL of a policy under a role map.  Layouts: tbs/acl.h.

#include "tbs/acl.h"

#include "ks/stg.h"
#include "os/bytes.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

struct tbs_sid_acl {
  uint8_t bytes[12];  // header; the block is as long as its size word says
};
struct tbs_rolemap_acl {
  uint8_t bytes[12];
};

namespace {

constexpr uint32_t kAclMagic = 0x4C434154;      // "TACL"
constexpr uint32_t kRolemapMagic = 0x414D5254;  // "TRMA"

bool tbs__sid_kind(uint32_t k) {
  return k == TBS_PRINCIPAL_USER || k == TBS_PRINCIPAL_GROUP || k == TBS_PRINCIPAL_OWNER ||
         k == TBS_PRINCIPAL_OWNER_GROUP;
}
bool tbs__kind_ok(uint32_t k) {
  return tbs__sid_kind(k) || k == TBS_PRINCIPAL_EVERYONE || k == TBS_PRINCIPAL_ROLE;
}

// A principal in plain form, as packed.
struct principal {
  uint32_t kind = 0;
  std::string value;  // SID bytes (counted) or name
  bool operator==(const principal& o) const { return kind == o.kind && value == o.value; }
};

// ---- writing -------------------------------------------------------------

struct writer {
  std::vector<uint8_t> out;
  void u16(uint32_t v) {
    out.resize(out.size() + 2);
    os_put_le16(out.data() + out.size() - 2, static_cast<uint16_t>(v));
  }
  void u32(uint32_t v) {
    out.resize(out.size() + 4);
    os_put_le32(out.data() + out.size() - 4, v);
  }
  void raw(const std::string& s) { out.insert(out.end(), s.begin(), s.end()); }
  void put32_at(size_t at, uint32_t v) { os_put_le32(out.data() + at, v); }
};

// The packed value of a principal from its unpacked fields; false when bad.
bool tbs__value_of(uint32_t kind, const char* name, const uint8_t* sid, principal& p) {
  if (!tbs__kind_ok(kind)) return false;
  p.kind = kind;
  if (tbs__sid_kind(kind)) {
    if (!credutl_sid_valid(sid, CREDUTL_SID_MAX)) return false;
    p.value.assign(reinterpret_cast<const char*>(sid), sid[0]);
    return true;
  }
  if (kind == TBS_PRINCIPAL_EVERYONE) {
    p.value.assign(name ? name : "");
  } else {
    if (!name || !*name) return false;
    p.value.assign(name);
  }
  return p.value.size() <= TBS_ACL_NAME_MAX;
}

template <class T>
T* tbs__finish(writer& w, uint32_t magic, uint32_t count) {
  w.put32_at(0, magic);
  w.put32_at(4, static_cast<uint32_t>(w.out.size()));
  w.put32_at(8, count);
  T* blk = static_cast<T*>(stg_malloc(w.out.size()));
  if (blk) std::memcpy(blk, w.out.data(), w.out.size());
  return blk;
}

tbs_sid_acl_t* tbs__pack_acl(const std::vector<std::pair<principal, uint32_t>>& entries) {
  try {
    writer w;
    w.out.resize(12);
    for (const auto& e : entries) {
      w.u32(e.first.kind);
      w.u32(e.second);
      w.u16(static_cast<uint32_t>(e.first.value.size()));
      w.raw(e.first.value);
    }
    return tbs__finish<tbs_sid_acl_t>(w, kAclMagic, static_cast<uint32_t>(entries.size()));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// ---- reading -------------------------------------------------------------

struct reader {
  const uint8_t* p;
  size_t left;
  bool u16(uint32_t& v) {
    if (left < 2) return false;
    v = os_le16(p);
    p += 2;
    left -= 2;
    return true;
  }
  bool u32(uint32_t& v) {
    if (left < 4) return false;
    v = os_le32(p);
    p += 4;
    left -= 4;
    return true;
  }
  bool raw(size_t n, std::string& s) {
    if (left < n) return false;
    s.assign(reinterpret_cast<const char*>(p), n);
    p += n;
    left -= n;
    return true;
  }
};

// Checks the header of a packed block; leaves r after it.
bool tbs__header(const void* blk, size_t avail, uint32_t magic, reader& r, uint32_t& count) {
  if (!blk || avail < 12) return false;
  r = {static_cast<const uint8_t*>(blk), 12};
  uint32_t m, size;
  r.u32(m);
  r.u32(size);
  r.u32(count);
  if (m != magic || size < 12 || size > avail) return false;
  r.left = size - 12;
  return count <= TBS_ACL_ENTRIES_MAX;
}

bool tbs__read_principal(reader& r, uint32_t kind, principal& p) {
  uint32_t len;
  if (!tbs__kind_ok(kind) || !r.u16(len) || !r.raw(len, p.value)) return false;
  p.kind = kind;
  if (tbs__sid_kind(kind)) {
    return len > 0 && len <= CREDUTL_SID_MAX && static_cast<uint8_t>(p.value[0]) == len &&
           credutl_sid_valid(reinterpret_cast<const uint8_t*>(p.value.data()), len);
  }
  if (len > TBS_ACL_NAME_MAX || p.value.find('\0') != std::string::npos) return false;
  return kind == TBS_PRINCIPAL_EVERYONE || len > 0;
}

bool tbs__read_acl(const tbs_sid_acl_t* acl, size_t avail,
                   std::vector<std::pair<principal, uint32_t>>& out) {
  reader r{};
  uint32_t count;
  if (!tbs__header(acl, avail, kAclMagic, r, count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t kind, mask;
    principal p;
    if (!r.u32(kind) || !r.u32(mask) || !tbs__read_principal(r, kind, p)) return false;
    out.emplace_back(std::move(p), mask);
  }
  return r.left == 0;
}

struct binding {
  std::string role;
  std::vector<principal> members;
};

bool tbs__read_rolemap(const tbs_rolemap_acl_t* acl, size_t avail, std::vector<binding>& out) {
  reader r{};
  uint32_t count;
  if (!tbs__header(acl, avail, kRolemapMagic, r, count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    binding b;
    uint32_t len, n;
    if (!r.u16(len) || len == 0 || len > TBS_ACL_NAME_MAX || !r.raw(len, b.role) ||
        b.role.find('\0') != std::string::npos || !r.u32(n) || n > TBS_ACL_ENTRIES_MAX)
      return false;
    for (uint32_t j = 0; j < n; ++j) {
      uint32_t kind;
      principal p;
      if (!r.u32(kind) || !tbs__read_principal(r, kind, p)) return false;
      b.members.push_back(std::move(p));
    }
    out.push_back(std::move(b));
  }
  return r.left == 0;
}

size_t tbs__size(const void* blk) {
  const uint8_t* b = static_cast<const uint8_t*>(blk);
  return os_le32(b + 4);
}

// Fills an unpacked principal (kind, name copy or SID); false on exhaustion.
bool tbs__fill(const principal& p, uint32_t& kind, char*& name, uint8_t* sid) {
  kind = p.kind;
  if (tbs__sid_kind(p.kind)) {
    std::memset(sid, 0, CREDUTL_SID_MAX);
    std::memcpy(sid, p.value.data(), p.value.size());
    name = nullptr;
    return true;
  }
  std::memcpy(sid, CREDUTL_SID_DONTCARE, CREDUTL_SID_MAX);
  name = stg_strdup(p.value.c_str());
  return name != nullptr;
}

}  // namespace

extern "C" {

int tbs_sid_acl_get_acl(const tbs_sid_acl_t* acl, tbs_sid_acl_entry_t** entries, uint32_t* count) {
  if (!entries || !count) return 1;
  *entries = nullptr;
  *count = 0;
  std::vector<std::pair<principal, uint32_t>> in;
  try {
    if (!acl || !tbs__read_acl(acl, tbs__size(acl), in)) return 1;
  } catch (const std::bad_alloc&) {
    return 1;
  }
  if (in.empty()) return 0;
  auto* e = static_cast<tbs_sid_acl_entry_t*>(
      stg_array_create(nullptr, in.size(), sizeof(tbs_sid_acl_entry_t)));
  if (!e) return 1;
  for (size_t i = 0; i < in.size(); ++i) {
    if (!tbs__fill(in[i].first, e[i].kind, e[i].name, e[i].sid)) {
      tbs_sid_acl_free_acl(e, static_cast<uint32_t>(i));
      return 1;
    }
    e[i].reserved = 0;
    e[i].mask = in[i].second;
  }
  *entries = e;
  *count = static_cast<uint32_t>(in.size());
  return 0;
}

int tbs_sid_acl_set_acl(const tbs_sid_acl_entry_t* entries, uint32_t count, tbs_sid_acl_t** acl) {
  if (!acl) return 1;
  *acl = nullptr;
  if ((!entries && count) || count > TBS_ACL_ENTRIES_MAX) return 1;
  try {
    std::vector<std::pair<principal, uint32_t>> in;
    for (uint32_t i = 0; i < count; ++i) {
      principal p;
      if (!tbs__value_of(entries[i].kind, entries[i].name, entries[i].sid, p)) return 1;
      in.emplace_back(std::move(p), entries[i].mask);
    }
    *acl = tbs__pack_acl(in);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return *acl ? 0 : 1;
}

void tbs_sid_acl_free_acl(tbs_sid_acl_entry_t* entries, uint32_t count) {
  if (!entries) return;
  for (uint32_t i = 0; i < count; ++i) stg_free(entries[i].name);
  stg_array_free(entries);
}

void tbs_sid_acl_free(tbs_sid_acl_t* acl) {
  stg_free(acl);
}

const void* tbs_sid_acl_bytes(const tbs_sid_acl_t* acl, size_t* len) {
  if (len) *len = acl ? tbs__size(acl) : 0;
  return acl;
}

int tbs_sid_acl_from_bytes(const void* bytes, size_t len, tbs_sid_acl_t** acl) {
  if (!acl) return 1;
  *acl = nullptr;
  std::vector<std::pair<principal, uint32_t>> check;
  try {
    if (!bytes || !tbs__read_acl(static_cast<const tbs_sid_acl_t*>(bytes), len, check) ||
        tbs__size(bytes) != len)
      return 1;
  } catch (const std::bad_alloc&) {
    return 1;
  }
  *acl = static_cast<tbs_sid_acl_t*>(stg_malloc(len));
  if (!*acl) return 1;
  std::memcpy(*acl, bytes, len);
  return 0;
}

int tbs_rolemap_acl_get_bindings(const tbs_rolemap_acl_t* acl, tbs_rolemap_binding_t** bindings,
                                 uint32_t* count) {
  if (!bindings || !count) return 1;
  *bindings = nullptr;
  *count = 0;
  std::vector<binding> in;
  try {
    if (!acl || !tbs__read_rolemap(acl, tbs__size(acl), in)) return 1;
  } catch (const std::bad_alloc&) {
    return 1;
  }
  if (in.empty()) return 0;
  auto* b = static_cast<tbs_rolemap_binding_t*>(
      stg_array_create(nullptr, in.size(), sizeof(tbs_rolemap_binding_t)));
  if (!b) return 1;
  uint32_t done = 0;
  bool ok = true;
  for (; done < in.size() && ok; ++done) {
    tbs_rolemap_binding_t& d = b[done];
    d.kind = TBS_PRINCIPAL_ROLE;
    std::memcpy(d.sid, CREDUTL_SID_DONTCARE, CREDUTL_SID_MAX);
    d.name = stg_strdup(in[done].role.c_str());
    ok = d.name != nullptr;
    const auto& members = in[done].members;
    if (ok && !members.empty()) {
      d.members = static_cast<tbs_acl_principal_t*>(
          stg_array_create(nullptr, members.size(), sizeof(tbs_acl_principal_t)));
      ok = d.members != nullptr;
      for (size_t j = 0; ok && j < members.size(); ++j) {
        ok = tbs__fill(members[j], d.members[j].kind, d.members[j].name, d.members[j].sid);
        if (ok) d.member_count = static_cast<uint32_t>(j + 1);
      }
    }
  }
  if (!ok) {
    tbs_rolemap_acl_bindings_free(b, done);
    return 1;
  }
  *bindings = b;
  *count = static_cast<uint32_t>(in.size());
  return 0;
}

int tbs_rolemap_acl_set_bindings(const tbs_rolemap_binding_t* bindings, uint32_t count,
                                 tbs_rolemap_acl_t** acl) {
  if (!acl) return 1;
  *acl = nullptr;
  if ((!bindings && count) || count > TBS_ACL_ENTRIES_MAX) return 1;
  try {
    writer w;
    w.out.resize(12);
    for (uint32_t i = 0; i < count; ++i) {
      const tbs_rolemap_binding_t& b = bindings[i];
      principal role;
      if (b.kind != TBS_PRINCIPAL_ROLE || !tbs__value_of(TBS_PRINCIPAL_ROLE, b.name, b.sid, role))
        return 1;
      if ((!b.members && b.member_count) || b.member_count > TBS_ACL_ENTRIES_MAX) return 1;
      w.u16(static_cast<uint32_t>(role.value.size()));
      w.raw(role.value);
      w.u32(b.member_count);
      for (uint32_t j = 0; j < b.member_count; ++j) {
        principal m;
        const tbs_acl_principal_t& src = b.members[j];
        if (!tbs__value_of(src.kind, src.name, src.sid, m)) return 1;
        w.u32(m.kind);
        w.u16(static_cast<uint32_t>(m.value.size()));
        w.raw(m.value);
      }
    }
    *acl = tbs__finish<tbs_rolemap_acl_t>(w, kRolemapMagic, count);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return *acl ? 0 : 1;
}

void tbs_rolemap_acl_bindings_free(tbs_rolemap_binding_t* bindings, uint32_t count) {
  if (!bindings) return;
  for (uint32_t i = 0; i < count; ++i) {
    stg_free(bindings[i].name);
    if (bindings[i].members) {
      for (uint32_t j = 0; j < bindings[i].member_count; ++j) stg_free(bindings[i].members[j].name);
      stg_array_free(bindings[i].members);
    }
  }
  stg_array_free(bindings);
}

void tbs_rolemap_acl_free(tbs_rolemap_acl_t* acl) {
  stg_free(acl);
}

const void* tbs_rolemap_acl_bytes(const tbs_rolemap_acl_t* acl, size_t* len) {
  if (len) *len = acl ? tbs__size(acl) : 0;
  return acl;
}

int tbs_rolemap_acl_from_bytes(const void* bytes, size_t len, tbs_rolemap_acl_t** acl) {
  if (!acl) return 1;
  *acl = nullptr;
  std::vector<binding> check;
  try {
    if (!bytes || !tbs__read_rolemap(static_cast<const tbs_rolemap_acl_t*>(bytes), len, check) ||
        tbs__size(bytes) != len)
      return 1;
  } catch (const std::bad_alloc&) {
    return 1;
  }
  *acl = static_cast<tbs_rolemap_acl_t*>(stg_malloc(len));
  if (!*acl) return 1;
  std::memcpy(*acl, bytes, len);
  return 0;
}

int tbs_rolemap_acl_generate_effective_acl(const tbs_sid_acl_t* policy,
                                           const tbs_rolemap_acl_t* rolemap, tbs_sid_acl_t** out) {
  if (!out) return 1;
  *out = nullptr;
  try {
    std::vector<std::pair<principal, uint32_t>> pol;
    std::vector<binding> roles;
    if (!policy || !tbs__read_acl(policy, tbs__size(policy), pol)) return 1;
    if (rolemap && !tbs__read_rolemap(rolemap, tbs__size(rolemap), roles)) return 1;
    std::vector<std::pair<principal, uint32_t>> eff;
    auto add = [&eff](const principal& p, uint32_t mask) {
      for (auto& e : eff) {
        if (e.first == p) {
          e.second |= mask;
          return;
        }
      }
      eff.emplace_back(p, mask);
    };
    for (const auto& entry : pol) {
      if (entry.first.kind != TBS_PRINCIPAL_ROLE) {
        add(entry.first, entry.second);
        continue;
      }
      for (const binding& b : roles) {
        if (b.role != entry.first.value) continue;
        for (const principal& m : b.members)
          if (m.kind != TBS_PRINCIPAL_ROLE) add(m, entry.second);
      }
    }
    *out = tbs__pack_acl(eff);
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return *out ? 0 : 1;
}

int tbs_acl_add_and_check_perms(uint32_t requested, uint32_t entry_mask, uint32_t* accumulated) {
  if (!accumulated) return 0;
  *accumulated |= entry_mask;
  return (*accumulated & requested) == requested;
}

}  // extern "C"
