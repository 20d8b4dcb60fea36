// SID ACLs and role-map ACLs: pack/unpack round trips, the exact packed
// bytes, refusal of bad entries and of corrupt packed blocks, and the
// effective ACL of a policy under a role map.

#include "ks/credutl.h"
#include "ks/stg.h"
#include "tbs/acl.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

tbs_sid_acl_entry_t sid_entry(uint32_t kind, uint32_t id, uint32_t mask) {
  tbs_sid_acl_entry_t e{};
  e.kind = kind;
  credutl_sid_t s;
  if (kind == TBS_PRINCIPAL_GROUP)
    credutl_gid_to_sid(id, &s);
  else
    credutl_uid_to_sid(id, &s);
  if (kind == TBS_PRINCIPAL_OWNER || kind == TBS_PRINCIPAL_OWNER_GROUP)
    std::memcpy(s.bytes, CREDUTL_SID_NOBODY, CREDUTL_SID_MAX);
  std::memcpy(e.sid, s.bytes, CREDUTL_SID_MAX);
  e.mask = mask;
  return e;
}

tbs_sid_acl_entry_t named_entry(uint32_t kind, const char* name, uint32_t mask) {
  tbs_sid_acl_entry_t e{};
  e.kind = kind;
  e.name = const_cast<char*>(name);
  std::memcpy(e.sid, CREDUTL_SID_DONTCARE, CREDUTL_SID_MAX);
  e.mask = mask;
  return e;
}

std::string describe(const tbs_sid_acl_entry_t* e, uint32_t n) {
  std::string s;
  for (uint32_t i = 0; i < n; ++i) {
    char sid[64] = "";
    credutl_sid_to_str(e[i].sid, sid, sizeof sid);
    s += std::to_string(e[i].kind) + ":" + (e[i].name ? e[i].name : sid) + ":" +
         std::to_string(e[i].mask) + " ";
  }
  return s;
}

std::string describe(const tbs_sid_acl_t* acl) {
  tbs_sid_acl_entry_t* e = nullptr;
  uint32_t n = 0;
  EXPECT_EQ(tbs_sid_acl_get_acl(acl, &e, &n), 0);
  std::string s = describe(e, n);
  tbs_sid_acl_free_acl(e, n);
  return s;
}

TEST(TbsAcl, SidAclRoundTripAndBytes) {
  std::vector<tbs_sid_acl_entry_t> in = {
      sid_entry(TBS_PRINCIPAL_USER, 1000, 0x7), named_entry(TBS_PRINCIPAL_EVERYONE, nullptr, 0x1),
      sid_entry(TBS_PRINCIPAL_OWNER, 0, 0xFF),  named_entry(TBS_PRINCIPAL_ROLE, "builder", 0x30),
      sid_entry(TBS_PRINCIPAL_GROUP, 50, 0x2),
  };
  tbs_sid_acl_t* acl = nullptr;
  ASSERT_EQ(tbs_sid_acl_set_acl(in.data(), static_cast<uint32_t>(in.size()), &acl), 0);
  EXPECT_EQ(describe(acl), "1:S-1-22-1-1000:7 4::1 5:S-1-0-0:255 7:builder:48 2:S-1-22-2-50:2 ");

  tbs_sid_acl_entry_t* out = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(tbs_sid_acl_get_acl(acl, &out, &n), 0);
  ASSERT_EQ(n, 5u);
  EXPECT_EQ(out[0].name, nullptr);
  EXPECT_EQ(std::memcmp(out[3].sid, CREDUTL_SID_DONTCARE, CREDUTL_SID_MAX), 0);
  EXPECT_GE(stg_array_capacity(out), 5u);
  tbs_sid_acl_free_acl(out, n);

  // The packed block is little-endian and fixed-width.
  size_t len = 0;
  const uint8_t* b = static_cast<const uint8_t*>(tbs_sid_acl_bytes(acl, &len));
  const size_t expect_len = 12 + (10 + 17) + 10 + (10 + 13) + (10 + 7) + (10 + 17);
  ASSERT_EQ(len, expect_len);
  const std::vector<uint8_t> head = {'T', 'A', 'C', 'L', static_cast<uint8_t>(expect_len),
                                     0,   0,   0,   5,   0,
                                     0,   0,   1,   0,   0,
                                     0,   7,   0,   0,   0,
                                     17,  0,   17,  1,   2};
  EXPECT_EQ(std::vector<uint8_t>(b, b + head.size()), head);

  tbs_sid_acl_t* copy = nullptr;
  ASSERT_EQ(tbs_sid_acl_from_bytes(b, len, &copy), 0);
  EXPECT_EQ(describe(copy), describe(acl));
  tbs_sid_acl_free(copy);

  tbs_sid_acl_t* empty = nullptr;
  ASSERT_EQ(tbs_sid_acl_set_acl(nullptr, 0, &empty), 0);
  ASSERT_EQ(tbs_sid_acl_get_acl(empty, &out, &n), 0);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(n, 0u);
  tbs_sid_acl_free(empty);
  tbs_sid_acl_free(acl);
}

TEST(TbsAcl, BadEntriesAreNotPacked) {
  tbs_sid_acl_entry_t bad_sid = sid_entry(TBS_PRINCIPAL_USER, 1, 1);
  bad_sid.sid[0] = 40;
  std::string long_name(TBS_ACL_NAME_MAX + 1, 'r');
  tbs_sid_acl_entry_t cases[] = {
      sid_entry(3, 1, 1),                           // kind 3 does not exist
      sid_entry(8, 1, 1),                           // beyond the kinds
      bad_sid,                                      // SID longer than 34 bytes
      named_entry(TBS_PRINCIPAL_ROLE, nullptr, 1),  // role without a name
      named_entry(TBS_PRINCIPAL_ROLE, long_name.c_str(), 1),
  };
  for (const auto& c : cases) {
    tbs_sid_acl_t* acl = reinterpret_cast<tbs_sid_acl_t*>(1);
    EXPECT_NE(tbs_sid_acl_set_acl(&c, 1, &acl), 0) << c.kind;
    EXPECT_EQ(acl, nullptr);
  }
}

TEST(TbsAcl, CorruptPackedAclIsRefused) {
  std::vector<tbs_sid_acl_entry_t> in = {sid_entry(TBS_PRINCIPAL_USER, 7, 1),
                                         named_entry(TBS_PRINCIPAL_ROLE, "dev", 2)};
  tbs_sid_acl_t* acl = nullptr;
  ASSERT_EQ(tbs_sid_acl_set_acl(in.data(), 2, &acl), 0);
  size_t len = 0;
  const uint8_t* b = static_cast<const uint8_t*>(tbs_sid_acl_bytes(acl, &len));
  const std::vector<uint8_t> good(b, b + len);
  struct Damage {
    const char* what;
    size_t at;
    uint8_t value;
  } damage[] = {
      {"magic", 0, 'X'},
      {"size beyond the block", 4, static_cast<uint8_t>(len + 1)},
      {"size below the header", 4, 3},
      {"more entries than bytes", 8, 3},
      {"unknown kind", 12, 3},
      {"SID length beyond the block", 20, 0xFF},
      {"SID length disagrees with its first byte", 22, 16},
      {"role name length beyond the block", 12 + 27 + 8, 0x7F},
  };
  for (const Damage& d : damage) {
    std::vector<uint8_t> bytes = good;
    bytes[d.at] = d.value;
    tbs_sid_acl_t* copy = nullptr;
    EXPECT_NE(tbs_sid_acl_from_bytes(bytes.data(), bytes.size(), &copy), 0) << d.what;
    EXPECT_EQ(copy, nullptr);
  }
  // Truncated at every length.
  for (size_t cut = 0; cut < len; ++cut) {
    tbs_sid_acl_t* copy = nullptr;
    EXPECT_NE(tbs_sid_acl_from_bytes(good.data(), cut, &copy), 0) << cut;
  }
  // Trailing bytes are not part of the block either.
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  tbs_sid_acl_t* copy = nullptr;
  EXPECT_NE(tbs_sid_acl_from_bytes(longer.data(), longer.size(), &copy), 0);
  tbs_sid_acl_free(acl);
}

struct Bindings {
  std::vector<std::vector<tbs_acl_principal_t>> members;
  std::vector<tbs_rolemap_binding_t> list;
  void add(const char* role, std::vector<tbs_sid_acl_entry_t> who) {
    std::vector<tbs_acl_principal_t> m;
    for (const auto& e : who) {
      tbs_acl_principal_t p{};
      p.kind = e.kind;
      p.name = e.name;
      std::memcpy(p.sid, e.sid, CREDUTL_SID_MAX);
      m.push_back(p);
    }
    members.push_back(m);
    tbs_rolemap_binding_t b{};
    b.kind = TBS_PRINCIPAL_ROLE;
    b.name = const_cast<char*>(role);
    std::memcpy(b.sid, CREDUTL_SID_DONTCARE, CREDUTL_SID_MAX);
    list.push_back(b);
  }
  tbs_rolemap_acl_t* pack() {
    for (size_t i = 0; i < list.size(); ++i) {
      list[i].member_count = static_cast<uint32_t>(members[i].size());
      list[i].members = members[i].empty() ? nullptr : members[i].data();
    }
    tbs_rolemap_acl_t* acl = nullptr;
    EXPECT_EQ(tbs_rolemap_acl_set_bindings(list.data(), static_cast<uint32_t>(list.size()), &acl),
              0);
    return acl;
  }
};

TEST(TbsAcl, RolemapRoundTripAndCorruption) {
  Bindings bs;
  bs.add("builder",
         {sid_entry(TBS_PRINCIPAL_USER, 1000, 0), sid_entry(TBS_PRINCIPAL_GROUP, 20, 0)});
  bs.add("auditor", {});
  bs.add("reader", {named_entry(TBS_PRINCIPAL_EVERYONE, nullptr, 0)});
  tbs_rolemap_acl_t* acl = bs.pack();
  ASSERT_NE(acl, nullptr);
  tbs_rolemap_binding_t* out = nullptr;
  uint32_t n = 0;
  ASSERT_EQ(tbs_rolemap_acl_get_bindings(acl, &out, &n), 0);
  ASSERT_EQ(n, 3u);
  EXPECT_STREQ(out[0].name, "builder");
  EXPECT_EQ(out[0].kind, static_cast<uint32_t>(TBS_PRINCIPAL_ROLE));
  ASSERT_EQ(out[0].member_count, 2u);
  char sid[64];
  credutl_sid_to_str(out[0].members[1].sid, sid, sizeof sid);
  EXPECT_STREQ(sid, "S-1-22-2-20");
  EXPECT_EQ(out[1].member_count, 0u);
  EXPECT_EQ(out[1].members, nullptr);
  ASSERT_EQ(out[2].member_count, 1u);
  EXPECT_STREQ(out[2].members[0].name, "");
  EXPECT_EQ(stg_array_capacity(out[0].members), 2u);
  tbs_rolemap_acl_bindings_free(out, n);

  size_t len = 0;
  const uint8_t* b = static_cast<const uint8_t*>(tbs_rolemap_acl_bytes(acl, &len));
  std::vector<uint8_t> good(b, b + len);
  for (size_t cut = 0; cut < len; ++cut) {
    tbs_rolemap_acl_t* copy = nullptr;
    EXPECT_NE(tbs_rolemap_acl_from_bytes(good.data(), cut, &copy), 0) << cut;
  }
  std::vector<uint8_t> bad = good;
  bad[12] = 0;  // empty role name
  bad[13] = 0;
  tbs_rolemap_acl_t* copy = nullptr;
  EXPECT_NE(tbs_rolemap_acl_from_bytes(bad.data(), bad.size(), &copy), 0);
  bad = good;
  bad[12 + 2 + 7] = 0xFF;  // member count beyond the block
  EXPECT_NE(tbs_rolemap_acl_from_bytes(bad.data(), bad.size(), &copy), 0);
  ASSERT_EQ(tbs_rolemap_acl_from_bytes(good.data(), good.size(), &copy), 0);
  tbs_rolemap_acl_free(copy);
  tbs_rolemap_acl_free(acl);

  tbs_rolemap_binding_t not_role{};
  not_role.kind = TBS_PRINCIPAL_USER;
  not_role.name = const_cast<char*>("x");
  EXPECT_NE(tbs_rolemap_acl_set_bindings(&not_role, 1, &acl), 0);
}

TEST(TbsAcl, EffectiveAclReplacesRolesByMembers) {
  std::vector<tbs_sid_acl_entry_t> policy = {
      named_entry(TBS_PRINCIPAL_ROLE, "builder", 0x6),
      named_entry(TBS_PRINCIPAL_EVERYONE, nullptr, 0x1),
      named_entry(TBS_PRINCIPAL_ROLE, "nobody-bound", 0x8),  // no binding: drops out
      named_entry(TBS_PRINCIPAL_ROLE, "admin", 0x10),
      sid_entry(TBS_PRINCIPAL_OWNER, 0, 0x20),
  };
  tbs_sid_acl_t* pol = nullptr;
  ASSERT_EQ(tbs_sid_acl_set_acl(policy.data(), static_cast<uint32_t>(policy.size()), &pol), 0);
  Bindings bs;
  bs.add("builder", {sid_entry(TBS_PRINCIPAL_USER, 1000, 0), sid_entry(TBS_PRINCIPAL_GROUP, 20, 0),
                     named_entry(TBS_PRINCIPAL_ROLE, "admin", 0)});  // a role as member drops out
  bs.add("admin", {sid_entry(TBS_PRINCIPAL_USER, 1000, 0)});         // user 1000 again: masks merge
  tbs_rolemap_acl_t* rm = bs.pack();
  tbs_sid_acl_t* eff = nullptr;
  ASSERT_EQ(tbs_rolemap_acl_generate_effective_acl(pol, rm, &eff), 0);
  EXPECT_EQ(describe(eff), "1:S-1-22-1-1000:22 2:S-1-22-2-20:6 4::1 5:S-1-0-0:32 ");
  tbs_sid_acl_free(eff);
  // Without a role map only the principals that are not roles stay.
  ASSERT_EQ(tbs_rolemap_acl_generate_effective_acl(pol, nullptr, &eff), 0);
  EXPECT_EQ(describe(eff), "4::1 5:S-1-0-0:32 ");
  tbs_sid_acl_free(eff);
  EXPECT_NE(tbs_rolemap_acl_generate_effective_acl(nullptr, rm, &eff), 0);
  tbs_rolemap_acl_free(rm);
  tbs_sid_acl_free(pol);
}

TEST(TbsAcl, AddAndCheckPerms) {
  uint32_t acc = 0;
  EXPECT_FALSE(tbs_acl_add_and_check_perms(0x6, 0x2, &acc));
  EXPECT_TRUE(tbs_acl_add_and_check_perms(0x6, 0x4, &acc));  // granted across two entries
  EXPECT_EQ(acc, 0x6u);
  uint32_t query = 0;
  tbs_acl_add_and_check_perms(0, 0x9, &query);  // query mode: rights accumulate
  EXPECT_EQ(query, 0x9u);
}

}  // namespace
