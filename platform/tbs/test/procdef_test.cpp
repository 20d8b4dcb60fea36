// Process definitions through XDR: a full definition survives a round trip
// byte for byte, the free operation releases everything decoding made, and
// damaged encodings fail cleanly.

#include "ks/stg.h"
#include "ks/xdrstg.h"
#include "tbs/procdef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

tbs_oid_t oid(uint8_t tag) {
  tbs_oid_t o{};
  o.bytes[0] = tag;
  o.bytes[15] = static_cast<uint8_t>(~tag);
  return o;
}

std::vector<uint8_t> encode(vob_procdef_rec_t* d) {
  xdrstg_t* x = xdrstg_create(8192);
  EXPECT_EQ(xdr_vob_procdef_rec_t(x, d), 1);
  size_t len = 0;
  const uint8_t* b = static_cast<const uint8_t*>(xdrstg_getbuf(x, &len));
  std::vector<uint8_t> out(b, b + len);
  xdrstg_destroy(x);
  return out;
}

void release(vob_procdef_rec_t* d) {
  xdrstg_t* f = xdrstg_create_free();
  EXPECT_EQ(xdr_vob_procdef_rec_t(f, d), 1);
  xdrstg_destroy(f);
}

struct Fixture {
  vob_procdef_state_t states[2] = {{1, oid(10), {}}, {2, oid(11), {7}}};
  vob_procdef_lib_t libs[1] = {{3, const_cast<char*>("checks.pl")}};
  vob_procdef_trigger_t triggers[2] = {{1, 0, 0xF0}, {0x40000001, 1, 5}};
  vob_procdef_term_t terms[6] = {
      {0, 1, 2, nullptr, nullptr, const_cast<char*>("attr text")},
      {2, 0, 0, const_cast<char*>("var"), nullptr, nullptr},
      {4, 0, 0, const_cast<char*>("v2"), const_cast<char*>(""), nullptr},
      {1, 0, 0, nullptr, nullptr, nullptr},
      {5, 3, 0x10, nullptr, nullptr, nullptr},
      {3, 28, 0, nullptr, nullptr, nullptr},
  };
  tbs_oid_t targets[1] = {oid(20)};
  tbs_oid_t principals[2] = {oid(30), oid(31)};
  vob_procdef_action_t actions[1] = {{{4, 5}, 9, 1, 2, principals}};
  vob_procdef_rule_desc_t rules[2] = {
      {7, 2, triggers, 6, terms, 2, 1, targets, 1, 2, principals, 1, actions},
      {8, 0, nullptr, 0, nullptr, 1, 0, nullptr, 0, 0, nullptr, 0, nullptr},
  };
  vob_procdef_rec_t def = {42, 2, states, 1, libs, 2, rules};
};

TEST(TbsProcdef, RoundTripIsByteExactAndFreesCleanly) {
  Fixture f;
  std::vector<uint8_t> bytes = encode(&f.def);
  // The first words: definition word, state count, first state's kind.
  const std::vector<uint8_t> head = {0, 0, 0, 42, 0, 0, 0, 2, 0, 0, 0, 1, 10};
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + head.size()), head);

  vob_procdef_rec_t back{};
  xdrstg_t* d = xdrstg_create_decode_buf(bytes.data(), bytes.size());
  ASSERT_EQ(xdr_vob_procdef_rec_t(d, &back), 1);
  EXPECT_EQ(xdrstg_remaining(d), 0u);
  xdrstg_destroy(d);
  EXPECT_EQ(back.word, 42u);
  ASSERT_EQ(back.rule_count, 2u);
  EXPECT_STREQ(back.libs[0].name, "checks.pl");
  EXPECT_EQ(back.states[1].reserved[0], 7);
  const vob_procdef_rule_desc_t& r = back.rules[0];
  EXPECT_STREQ(r.terms[0].c_text, "attr text");
  EXPECT_STREQ(r.terms[2].b_text, "");
  EXPECT_EQ(r.terms[5].a, 28u);
  ASSERT_EQ(r.action_count, 1u);
  EXPECT_EQ(r.actions[0].word, 9u);
  EXPECT_TRUE(tbs_oid_eq(&r.actions[0].principals[1], &f.principals[1]));
  EXPECT_EQ(back.rules[1].triggers, nullptr);
  EXPECT_EQ(encode(&back), bytes);
  release(&back);  // the sanitizer reports anything left
  EXPECT_EQ(back.rules, nullptr);
  EXPECT_EQ(back.rule_count, 0u);
}

TEST(TbsProcdef, RulesAndActionsAloneAndEmptiedLists) {
  Fixture f;
  // The stored header carries emptied library and rule lists.
  vob_procdef_rec_t header = f.def;
  header.lib_count = header.rule_count = 0;
  header.libs = nullptr;
  header.rules = nullptr;
  std::vector<uint8_t> hb = encode(&header);
  EXPECT_EQ(hb.size(), 4u + 4 + 2 * 36 + 4 + 4);

  xdrstg_t* x = xdrstg_create(1024);
  ASSERT_EQ(xdr_vob_procdef_action_t(x, &f.actions[0]), 1);
  size_t len;
  const void* b = xdrstg_getbuf(x, &len);
  EXPECT_EQ(len, 5 * 4 + 2 * 16u);
  vob_procdef_action_t a{};
  xdrstg_t* d = xdrstg_create_decode_buf(b, len);
  ASSERT_EQ(xdr_vob_procdef_action_t(d, &a), 1);
  EXPECT_EQ(a.reserved[1], 5u);
  EXPECT_EQ(a.principal_count, 2u);
  xdrstg_t* fr = xdrstg_create_free();
  EXPECT_EQ(xdr_vob_procdef_action_t(fr, &a), 1);
  EXPECT_EQ(a.principals, nullptr);
  xdrstg_destroy(fr);
  xdrstg_destroy(d);
  xdrstg_destroy(x);

  // A count without its array cannot be encoded.
  vob_procdef_rule_desc_t broken = f.rules[1];
  broken.target_count = 3;
  x = xdrstg_create(64);
  EXPECT_EQ(xdr_vob_procdef_rule_desc_t(x, &broken), 0);
  xdrstg_destroy(x);
}

TEST(TbsProcdef, DamagedEncodingsFailWithoutLeaks) {
  Fixture f;
  std::vector<uint8_t> bytes = encode(&f.def);
  for (size_t cut = 0; cut < bytes.size(); cut += 4) {
    vob_procdef_rec_t back{};
    xdrstg_t* d = xdrstg_create_decode_buf(bytes.data(), cut);
    EXPECT_EQ(xdr_vob_procdef_rec_t(d, &back), 0) << cut;
    xdrstg_destroy(d);
    release(&back);
  }
  // A count far beyond the bytes is refused before anything is allocated.
  std::vector<uint8_t> huge = {0, 0, 0, 1, 0, 0, 0xFF, 0xFF};
  vob_procdef_rec_t back{};
  xdrstg_t* d = xdrstg_create_decode_buf(huge.data(), huge.size());
  EXPECT_EQ(xdr_vob_procdef_rec_t(d, &back), 0);
  EXPECT_EQ(back.states, nullptr);
  xdrstg_destroy(d);
  release(&back);
}

}  // namespace
