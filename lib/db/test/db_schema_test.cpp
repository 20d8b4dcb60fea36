// The schema templates as the kernel loads them, against the table of
// contents of the repository schema: record numbers, names and sizes, set
// numbers with their owners and members; and the message catalog.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tvddl/ddl.h"
#include "dbk_int.h"
#include "db/db_msg.h"
#include "db_testutil.h"

namespace {

struct RecRow {
  int number;
  const char* name;
  int size;
};
struct SetRow {
  int number;
  const char* name;
  const char* owner;
  const char* member;
};

// Schema 80.
const RecRow kRecords80[] = {
    {10000, "area1_rec", 12},         {10001, "area2_rec", 12},
    {10002, "dbinfo_rec", 36},        {10004, "strfree_rec", 16},
    {10005, "str_rec", 128},          {10006, "obj_rec", 120},
    {10007, "wkobj_rec", 8},          {10008, "policy_ace_rec", 16},
    {10009, "policy_acl_rec", 8},     {10010, "principal_rec", 44},
    {10011, "rolemap_rec", 4},        {10012, "rolemap_role_rec", 4},
    {10013, "rolemap_member_rec", 4}, {10014, "eacl_rec", 16},
    {10015, "eacl_entry_rec", 20},    {10016, "wkf_activity_rec", 40},
    {10017, "wkf_baseline_rec", 32},  {10018, "wkf_component_rec", 16},
    {10019, "wkf_timeline_rec", 16},  {10020, "wkf_stream_rec", 32},
    {10021, "wkf_project_rec", 8},    {10022, "wkf_folder_rec", 4},
    {10023, "pvob_rec", 136},         {10024, "vob_rec", 48},
    {10025, "typeoid_rec", 36},       {10026, "lock_rec", 24},
    {10027, "elem_rec", 24},          {10028, "bra_rec", 24},
    {10029, "ver_rec", 32},           {10030, "ckout_rec", 28},
    {10031, "container_rec", 32},     {10032, "event_rec", 56},
    {10033, "nsparent_rec", 16},      {10034, "nsdir_rec", 8},
    {10035, "nsent_rec", 128},        {10036, "slink_rec", 16},
    {10037, "type_rec", 24},          {10038, "supertype_rec", 12},
    {10039, "atype_rec", 32},         {10040, "enum_rec", 24},
    {10041, "bounds_rec", 32},        {10042, "type_atype_rec", 8},
    {10043, "attr_rec", 128},         {10044, "do_rec", 24},
    {10045, "do_name_rec", 40},       {10046, "do_lc_rec", 24},
    {10047, "do_view_lc_rec", 44},    {10048, "cr_rec", 80},
    {10049, "cr_do_rec", 20},         {10050, "label_rec", 20},
    {10051, "hltype_rec", 32},        {10052, "hlink_rec", 48},
    {10053, "arrow_rec", 68},         {10054, "view_rec", 56},
    {10055, "view_db_rec", 8},        {10056, "pool_rec", 32},
    {10057, "trtype_rec", 72},        {10058, "trattach_rec", 12},
    {10059, "rptype_rec", 16},        {10060, "replica_rec", 24},
    {10061, "epoch_rec", 12},         {10062, "export_rec", 20},
    {10063, "oplog_rec", 64},         {10064, "actype_rec", 32},
    {10065, "cg_activity_rec", 96},   {10068, "domain_rec", 24},
    {10069, "user_rec", 40},          {10070, "ident_rec", 24},
    {10072, "state_rec", 8},          {10073, "role_rec", 8},
    {10074, "roleent_rec", 128},      {10075, "procdef_rec", 40},
    {10076, "procdef_lib_rec", 16},   {10077, "procdef_rule_rec", 104},
    {10078, "rule_op_rec", 28},       {10079, "procdef_action_rec", 40},
    {10080, "procvar_rec", 128},      {10081, "checkpoint_rec", 40},
    {10082, "task_rec", 24},          {10083, "task_link_rec", 12},
};

const SetRow kSets80[] = {
    {20000, "system_dbinfo_set", nullptr, "dbinfo_rec"},
    {20001, "policy_acl_ace_set", "policy_acl_rec", "policy_ace_rec"},
    {20002, "rolemap_role_member_set", "rolemap_role_rec", "rolemap_member_rec"},
    {20003, "rolemap_role_set", "rolemap_rec", "rolemap_role_rec"},
    {20004, "component_baseline_set", "wkf_component_rec", "wkf_baseline_rec"},
    {20005, "timeline_baseline_set", "wkf_timeline_rec", "wkf_baseline_rec"},
    {20006, "stream_activity_set", "wkf_stream_rec", "wkf_activity_rec"},
    {20007, "stream_child_set", "wkf_stream_rec", "wkf_stream_rec"},
    {20008, "stream_timeline_set", "wkf_stream_rec", "wkf_timeline_rec"},
    {20009, "project_stream_set", "wkf_project_rec", "wkf_stream_rec"},
    {20010, "project_stream_template_set", "wkf_project_rec", "wkf_stream_rec"},
    {20011, "folder_project_set", "wkf_folder_rec", "wkf_project_rec"},
    {20012, "folder_child_set", "wkf_folder_rec", "wkf_folder_rec"},
    {20013, "folder_project_template_set", "wkf_folder_rec", "wkf_project_rec"},
    {20014, "do_name_set", "do_rec", "do_name_rec"},
    {20015, "cr_stranded_set", nullptr, "cr_rec"},
    {20016, "cr_do_set", "cr_rec", "cr_do_rec"},
    {20017, "cg_activity_user_set", "cg_activity_rec", "cg_activity_user_rec"},
    {20018, "user_ident_set", "user_rec", "ident_rec"},
    {20019, "procdef_lib_set", "procdef_rec", "procdef_lib_rec"},
    {20020, "rule_op_set", "procdef_rule_rec", "rule_op_rec"},
};

// Schema 54: the sizes that differ from schema 80, and the records and sets
// of schema 54 alone.  event_rec has one time word fewer there, but its
// string ids keep their 8-byte alignment, so it stays 56 bytes.
const std::map<std::string, int> kSize54 = {{"event_rec", 56},   {"cr_rec", 72},
                                            {"view_rec", 40},    {"trtype_rec", 56},
                                            {"replica_rec", 20}, {"export_rec", 16}};
const RecRow kOnly54[] = {{10048, "cg_activity_ext_rec", 32},
                          {10049, "cg_activity_user_rec", 12},
                          {10053, "work_rec", 16}};
const std::map<int, int> kSet54 = {{20000, 20000}, {20014, 20001}, {20015, 20002}, {20016, 20003},
                                   {20017, 20004}, {20018, 20005}, {20019, 20006}, {20020, 20007}};

struct Loaded {
  ddl_schema ddl;
  dbk_task_t* task = nullptr;
  std::string dir;
};

// Compiles the text schema for the names and loads the generated template
// through the kernel for the layout it serves.
void load(int version, Loaded* l) {
  std::ifstream f(std::string(TOLVANE_SOURCE) + "/lib/db/schema/vob_db_" + std::to_string(version) +
                  ".ddl");
  std::stringstream text;
  text << f.rdbuf();
  std::string err;
  ASSERT_TRUE(ddl_compile(text.str(), &l->ddl, &err)) << err;
  l->dir = db_test_tmpdir() + "/";
  std::filesystem::copy_file(db_test_template_dir() + "/vob_db_" + std::to_string(version) + ".dbd",
                             l->dir + "vob_db.dbd");
  ASSERT_EQ(0, dbk_task_open(&l->task));
  ASSERT_EQ(0, dbk_set_db_dir(l->dir.c_str(), l->task));
  ASSERT_EQ(0, dbk_open("vob_db", "c", l->task));
}

void unload(Loaded* l) {
  dbk_close(l->task);
  dbk_task_close(&l->task);
  db_test_rmtree(l->dir);
}

int kernel_size(const Loaded& l, int rec) {
  const dbk__rec& r = l.task->recs[rec - 10000];
  return r.length - r.data_off;
}

std::string rec_name(const Loaded& l, int abs) {
  return l.ddl.records[abs].name;
}

}  // namespace

TEST(DbSchema, Schema80MatchesTheTableOfContents) {
  Loaded l;
  load(80, &l);
  ASSERT_EQ(84u, l.task->recs.size());
  for (const RecRow& r : kRecords80) {
    EXPECT_EQ(r.number, ddl_record_number(l.ddl, r.name)) << r.name;
    EXPECT_EQ(r.size, kernel_size(l, r.number)) << r.name;
  }
  ASSERT_EQ(21u, l.task->sets.size());
  for (const SetRow& s : kSets80) {
    ASSERT_EQ(s.number, ddl_set_number(l.ddl, s.name)) << s.name;
    const dbk__set& ks = l.task->sets[s.number - 20000];
    EXPECT_EQ(1, ks.nmembers) << s.name;
    if (s.owner)
      EXPECT_EQ(s.owner, rec_name(l, ks.owner)) << s.name;
    else
      EXPECT_EQ(-1, l.task->recs[ks.owner].nfields) << s.name << ": owned by the system record";
    EXPECT_EQ(s.member, rec_name(l, l.task->members[ks.first_member].rec)) << s.name;
  }
  // Positions the storage layers never name: the system record and the
  // roles of the older activity and work-table storage.
  EXPECT_EQ(10003, ddl_record_number(l.ddl, "system_rec"));
  EXPECT_EQ(10071, ddl_record_number(l.ddl, "work_rec"));
  // A few field and key numbers the core relies on.
  EXPECT_EQ(5001, ddl_field_number(l.ddl, "str_rec.str_hash"));
  EXPECT_EQ(6024, ddl_field_number(l.ddl, "obj_rec.obj_rolemap_key"));
  EXPECT_EQ(29009, ddl_field_number(l.ddl, "ver_rec.ver_bra_gen_key"));
  EXPECT_EQ(43013, ddl_field_number(l.ddl, "attr_rec.attr_ver_key"));
  EXPECT_EQ(83005, ddl_field_number(l.ddl, "task_link_rec.task_link_elem_key"));
  EXPECT_LE(l.ddl.files.size(), 20u);
  unload(&l);
}

TEST(DbSchema, Schema54IsSchema80Less18FromLockRecOn) {
  Loaded l80, l54;
  load(80, &l80);
  load(54, &l54);
  for (const RecRow& r : kRecords80) {
    bool method = (r.number >= 10008 && r.number <= 10025) || r.number >= 10082;
    int n54 = ddl_record_number(l54.ddl, r.name);
    if (method) {
      EXPECT_EQ(-1, n54) << r.name << " is not in schema 54";
      continue;
    }
    int want = r.number >= 10026 ? r.number - 18 : r.number;
    EXPECT_EQ(want, n54) << r.name;
    auto d = kSize54.find(r.name);
    EXPECT_EQ(d == kSize54.end() ? r.size : d->second, kernel_size(l54, want)) << r.name;
  }
  for (const RecRow& r : kOnly54) {
    EXPECT_EQ(r.number, ddl_record_number(l54.ddl, r.name)) << r.name;
    EXPECT_EQ(r.size, kernel_size(l54, r.number)) << r.name;
    // The same roles stand 18 higher in schema 80.
    EXPECT_EQ(r.number + 18, ddl_record_number(l80.ddl, r.name)) << r.name;
  }
  ASSERT_EQ(8u, l54.task->sets.size());
  for (const SetRow& s : kSets80) {
    auto m = kSet54.find(s.number);
    EXPECT_EQ(m == kSet54.end() ? -1 : m->second, ddl_set_number(l54.ddl, s.name)) << s.name;
  }
  // Fields and keys follow the records: 18000 lower.
  EXPECT_EQ(25010, ddl_field_number(l54.ddl, "attr_rec.attr_obj_key"));
  EXPECT_EQ(8000, ddl_field_number(l54.ddl, "lock_rec.lock_dbid"));
  EXPECT_EQ(14012, ddl_field_number(l54.ddl, "event_rec.event_obj_key"));
  EXPECT_EQ(36005, ddl_field_number(l54.ddl, "view_rec.view_path_key"));
  EXPECT_EQ(-1, ddl_field_number(l54.ddl, "obj_rec.obj_rolemap_key"));
  unload(&l80);
  unload(&l54);
}

// Schema 53 is schema 54 with 4-byte string ids: the same records, fields,
// keys and sets under the same numbers; each 8-byte string id or
// strings-file offset is a 4-byte unsigned word, database addresses of
// records stay 8 bytes, and only the two inline text areas the storage
// layers draw smaller shrink.  The sizes are those of the table of contents
// where it gives them.
TEST(DbSchema, Schema53IsSchema54WithNarrowStringIds) {
  Loaded l54, l53;
  load(54, &l54);
  load(53, &l53);
  const std::map<std::string, int> size53 = {
      {"lock_rec", 12},    {"event_rec", 40},  {"type_rec", 16},   {"atype_rec", 20},
      {"enum_rec", 12},    {"bounds_rec", 20}, {"attr_rec", 88},   {"do_name_rec", 28},
      {"cr_rec", 56},      {"hltype_rec", 24}, {"view_rec", 20},   {"pool_rec", 24},
      {"procdef_rec", 36}, {"str_rec", 88},    {"strfree_rec", 8}, {"obj_rec", 104}};
  const std::map<std::string, int> inline53 = {{"str_head", 65}, {"attr_inline", 49}};
  const char* const db_addresses[] = {"cg_activity_ext_addr", "rule_procdef", "action_procdef"};
  ASSERT_EQ(l54.ddl.records.size(), l53.ddl.records.size());
  ASSERT_EQ(l54.task->recs.size(), l53.task->recs.size());
  for (size_t r = 0; r < l54.ddl.records.size(); r++) {
    const ddl_record &a = l54.ddl.records[r], &b = l53.ddl.records[r];
    SCOPED_TRACE(a.name);
    ASSERT_EQ(a.name, b.name);
    ASSERT_EQ(a.fields.size(), b.fields.size());
    ASSERT_EQ(a.nordinary, b.nordinary);
    bool narrowed = false;
    for (size_t k = 0; k < a.fields.size(); k++) {
      const ddl_field &fa = l54.ddl.fields[a.fields[k]], &fb = l53.ddl.fields[b.fields[k]];
      ASSERT_EQ(fa.name, fb.name);
      std::string full = a.name + "." + fa.name;
      EXPECT_EQ(ddl_field_number(l54.ddl, full), ddl_field_number(l53.ddl, full)) << fa.name;
      EXPECT_EQ(fa.key, fb.key) << fa.name;
      EXPECT_EQ(fa.optional, fb.optional) << fa.name;
      ASSERT_EQ(fa.comps.size(), fb.comps.size()) << fa.name;
      for (size_t c = 0; c < fa.comps.size(); c++) EXPECT_EQ(fa.comps[c], fb.comps[c]) << fa.name;
      bool db_address = false;
      for (const char* n : db_addresses) db_address |= fa.name == n;
      auto in = inline53.find(fa.name);
      if (fa.type == 'd' && !db_address) {
        EXPECT_EQ('l', fb.type) << fa.name;
        EXPECT_EQ(4, fb.len) << fa.name;
        narrowed = true;
      } else if (in != inline53.end()) {
        EXPECT_EQ(in->second, fb.len) << fa.name;
      } else if (fa.comps.empty()) {  // a compound key's width follows its components
        EXPECT_EQ(fa.type, fb.type) << fa.name;
        EXPECT_EQ(fa.len, fb.len) << fa.name;
      }
    }
    // A record without a string id is laid out exactly as in schema 54.
    if (!narrowed && !a.system) {
      EXPECT_EQ(a.image_len, b.image_len);
      for (size_t k = 0; k < a.fields.size(); k++)
        EXPECT_EQ(l54.ddl.fields[a.fields[k]].image_off, l53.ddl.fields[b.fields[k]].image_off);
    }
    int number = 10000 + (int)r;
    auto d = size53.find(a.name);
    if (d != size53.end()) {
      EXPECT_EQ(d->second, b.image_len);
    }
    if (!b.system) {
      EXPECT_EQ(b.image_len, kernel_size(l53, number));
    }
  }
  ASSERT_EQ(l54.ddl.sets.size(), l53.ddl.sets.size());
  for (size_t i = 0; i < l54.ddl.sets.size(); i++) {
    const ddl_set &a = l54.ddl.sets[i], &b = l53.ddl.sets[i];
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.owner, b.owner) << a.name;
    ASSERT_EQ(a.members.size(), b.members.size()) << a.name;
    EXPECT_EQ(a.members[0].rec, b.members[0].rec) << a.name;
  }
  unload(&l54);
  unload(&l53);
}

TEST(DbCatalog, HoldsTheLibraryTexts) {
  const imsg_catalog_t* c = _db_db_msg_table_adr();
  ASSERT_EQ(c, _db_db_msg_table_adr());
  EXPECT_STREQ("db_lib", c->library);
  EXPECT_STREQ("libdb", c->catalog);
  EXPECT_EQ(52, c->facility);
  ASSERT_EQ(116, c->count);
  EXPECT_STREQ("Internal error in \"%s\" line %d\n", c->texts[24]);
  EXPECT_STREQ(
      "Database identifier %ld requested by client \"%s\" not found in VOB \"%s\" in file \"%s\" "
      "line %d.\n",
      c->texts[103]);
  EXPECT_STREQ("Invalid \"-deadman [ 0 | interval in secs]\"  argument: \"%s\"\n", c->texts[63]);
  EXPECT_EQ(2, c->numbers[0]);
  EXPECT_EQ(184, c->numbers[115]);
  for (int i = 1; i < c->count; i++) EXPECT_LT(c->numbers[i - 1], c->numbers[i]) << i;
}
