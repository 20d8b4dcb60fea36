// Dump and reload of a real repository database: the codecs, the round
// trip through a fresh database on both schemas, bad dumps and the
// lifecycle of the dump and load ids.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../db__dump.h"
#include "db/db_api.h"
#include "db/db_api_dump.h"
#include "ks/credutl.h"
#include "db/db_sec_api.h"
#include "dbk/dbk.h"
#include "ks/imsg.h"
#include "os/bytes.h"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

[[maybe_unused]] void spit(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
}

class DbDump : public ::testing::Test {
 protected:
  fs::path home;
  std::vector<std::string> msgs;

  void SetUp() override {
    char tmpl[] = "/tmp/dbdump-XXXXXX";
    home = mkdtemp(tmpl);
    fs::create_directories(home / "lib");
    fs::create_directories(home / "etc");
    for (const char* t : {"vob_db_80.dbd", "vob_db_54.dbd"})
      fs::copy_file(fs::path(TOLVANE_BIN) / ".." / "lib" / t, home / "lib" / t);
    setenv("TOLVANE_HOME", home.c_str(), 1);
    imsg_set_sink([](int, const char* text, void* ctx) { static_cast<DbDump*>(ctx)->msgs.push_back(text); }, this);
  }
  void TearDown() override {
    db_shut_all_dbs();
    imsg_set_sink(nullptr, nullptr);
    fs::remove_all(home);
  }
  std::string all() {
    std::string s;
    for (auto& m : msgs) s += m;
    msgs.clear();
    return s;
  }
  db_handle_t* MakeDb(const std::string& name, int schema) {
    fs::path dir = home / name;
    fs::create_directories(dir);
    EXPECT_EQ(0, db_create_db_schema(0, dir.c_str(), 0, schema)) << all();
    db_handle_t* h = nullptr;
    EXPECT_EQ(0, db_open_db_no_trans(name.c_str(), dir.c_str(), 2, 0, 0, &h)) << all();
    if (h) h->client_fl = h->family_fl = 9;
    return h;
  }
  fs::path DumpDir(const std::string& name) {
    fs::path d = home / name;
    fs::create_directories(d);
    return d;
  }
  // A whole dump; the progress texts in order.
  std::vector<std::string> Dump(db_handle_t* h, const fs::path& dir) {
    std::vector<std::string> texts;
    int32_t id = 0;
    EXPECT_EQ(0, db_dump_open(h, dir.c_str(), 0, &id)) << all();
    int32_t sw = 0, done = 0;
    for (int i = 0; i < 100000 && !done; i++) {
      char buf[256];
      int32_t rc = db_dump_more(h, id, sizeof buf, buf, &sw, &done);
      EXPECT_EQ(0, rc) << all();
      if (rc) break;
      if (*buf) texts.push_back(buf);
      if (sw) {
        EXPECT_EQ(0, db_end_trans(h));
      }
    }
    EXPECT_EQ(1, done);
    EXPECT_EQ(0, db_dump_close(h, &id));
    EXPECT_EQ(0, id);
    EXPECT_EQ(0, db_end_trans(h));
    return texts;
  }
  // A whole load: 0, or 1 with the failing step's messages kept.
  int Load(db_handle_t* h, const fs::path& dir, int schema, std::vector<std::string>* texts = nullptr) {
    int32_t id = 0, dumped = 0;
    if (db_load_open(h, dir.c_str(), schema, &dumped, &id) != 0) return 1;
    int32_t done = 0;
    int rc = 0;
    while (!done) {
      char buf[256];
      if (db_load_more(h, id, sizeof buf, buf, &done) != 0) {
        rc = 1;
        break;
      }
      if (texts && *buf) texts->push_back(buf);
    }
    EXPECT_EQ(0, db_load_close(h, &id));
    // The bulk marks write without syncing; finished or failed, the load
    // leaves the handle's writes forced again.
    uint32_t opts = 0;
    EXPECT_EQ(0, dbk_options_get(&opts, h->task));
    EXPECT_TRUE(opts & DBK_OPT_FORCE_WRITE);
    return rc;
  }

  db_dbid_t Obj(db_handle_t* h, int32_t mtype, const char* name = nullptr, db_dbid_t type = 0) {
    tbs_oid_t oid;
    tbs_oid_create(&oid);
    db_dbid_t d = 0;
    EXPECT_EQ(0, db_obj_create(h, &oid, mtype, name, type, 0, nullptr, &d)) << all();
    return d;
  }
  db_dbid_t Created(db_handle_t* h, db_dbid_t obj, int32_t when, const char* comment) {
    db_event_info_t info{0, 1, when, 0, (char*)"alice", (char*)"dev", (char*)"Alice A", (char*)"host1",
                         (char*)comment, 0, 7};
    db_dbid_t ev = 0;
    EXPECT_EQ(0, db_event_create(h, obj, 0, &info, &ev)) << all();
    return ev;
  }

  // A repository of every kind the version-tree, object and history
  // records carry.  Some objects have creation events, others none.
  void Build(db_handle_t* h) {
    ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
    db_dbid_t rep = Obj(h, VOB_MTYPE_REPLICA, "original");
    ASSERT_EQ(0, db_set_wk_obj(h, DB_WK_THIS_REPLICA, rep)) << all();
    db_dbid_t vob = Obj(h, VOB_MTYPE_VOB, "vob");
    ASSERT_EQ(0, db_set_wk_obj(h, DB_WK_VOB, vob)) << all();
    db_dbid_t etype = Obj(h, VOB_MTYPE_ELEM_TYPE, "text_file");
    db_dbid_t btype = Obj(h, VOB_MTYPE_BRANCH_TYPE, "main");
    db_dbid_t dev = Obj(h, VOB_MTYPE_BRANCH_TYPE, "dev");
    db_dbid_t rel = Obj(h, VOB_MTYPE_LABEL_TYPE, "REL1"), rel2 = Obj(h, VOB_MTYPE_LABEL_TYPE, "REL2");
    Created(h, etype, 1000, "type made");
    // A directory whose version holds 70 entries (two batches).
    db_dbid_t dir = Obj(h, VOB_MTYPE_NSDIR_ELEM, nullptr, etype), dbra = Obj(h, VOB_MTYPE_BRANCH, nullptr, btype);
    Created(h, dir, 1001, "");
    ASSERT_EQ(0, db_elem_sprout_main_branch(h, dir, dbra)) << all();
    db_dbid_t dver = Obj(h, VOB_MTYPE_NSDIR_VERSION);
    db_ctime_t t0{2000, 5};
    ASSERT_EQ(0, db_branch_add_ver(h, dbra, dver, &t0)) << all();
    db_dbid_t elem = Obj(h, VOB_MTYPE_FILE_ELEM, nullptr, etype), bra = Obj(h, VOB_MTYPE_BRANCH, nullptr, btype);
    db_dbid_t ev = Created(h, elem, 1002, "first file");
    ASSERT_EQ(0, db_elem_sprout_main_branch(h, elem, bra)) << all();
    ASSERT_EQ(0, db_elem_set_crde(h, elem, dir)) << all();
    std::vector<db_dbid_t> vers;
    for (int i = 0; i < 3; i++) {
      vers.push_back(Obj(h, VOB_MTYPE_VERSION));
      Created(h, vers.back(), 1003 + i, "checkin");
      db_ctime_t t{3000 + i, 10 * i};
      ASSERT_EQ(0, db_branch_add_ver(h, bra, vers.back(), &t)) << all();
    }
    db_dbid_t cont = 0;
    ASSERT_EQ(0, db_container_create(h, "/pool/s/1/abc", &cont)) << all();
    ASSERT_EQ(0, db_ver_set_container(h, vers[1], cont)) << all();
    ASSERT_EQ(0, db_label_apply(h, rel, vers[2])) << all();
    ASSERT_EQ(0, db_label_apply(h, rel2, vers[2])) << all();
    // A sub-branch and a checked-out version on it.
    db_dbid_t sub = Obj(h, VOB_MTYPE_BRANCH, nullptr, dev), co = Obj(h, VOB_MTYPE_VERSION);
    ASSERT_EQ(0, db_ver_sprout_branch(h, vers[1], sub)) << all();
    tbs_oid_t voi;
    tbs_oid_create(&voi);
    tbs_uuid_t uuid;
    tbs_oid_to_uuid(&voi, &uuid);
    db_dbid_t view = 0, ck = 0;
    int32_t created = 0;
    ASSERT_EQ(0, db_view_create(h, &uuid, "host1", "/views/v1", &view, &created)) << all();
    ASSERT_EQ(0, db_ckout_create(h, co, sub, 1, view, 1, 0, &ck)) << all();
    db_dbid_t link = Obj(h, VOB_MTYPE_SLINK);
    ASSERT_EQ(0, db_slink_set_text(h, link, "../a/b c")) << all();
    for (int i = 0; i < 70; i++) {
      std::string name = "file" + std::to_string(i) + std::string(i == 5 ? 40 : 0, 'x');
      ASSERT_EQ(0, db_nsdir_ver_catalog_obj(h, dver, name.c_str(), i % 2 ? elem : link)) << all();
    }
    fstat_db_t fs;
    memset(&fs, 0, sizeof fs);
    fs.w[0] = 1, fs.w[1] = 0x1a4, fs.w[2] = 3, fs.w[3] = 4;
    credutl_sid_t sid;
    credutl_uid_to_sid(1000, &sid);
    db__load_sid_block(sid.bytes, fs.owner);
    credutl_gid_to_sid(100, &sid);
    db__load_sid_block(sid.bytes, fs.group);
    fs.v64 = 0x123456789ull;
    fs.w6[0] = 50, fs.w6[1] = 6;
    fs.w8[0] = 70, fs.w8[1] = 8, fs.w8[2] = 90, fs.w8[3] = 10;
    ASSERT_EQ(0, db_obj_set_fstat_db(h, vers[0], &fs)) << all();
    ASSERT_EQ(0, db_obj_set_info(h, elem, 0x40)) << all();
    // Types with their information and lists, attribute types of every
    // value kind with a default, an enumeration and bounds, and values.
    ASSERT_EQ(0, db_type_set_info(h, etype, 3, 4, "a text manager")) << all();
    ASSERT_EQ(0, db_type_set_supertypes(h, btype, &dev, 1)) << all();
    auto atype = [&](int32_t kind, const char* name) {
      db_dbid_t a = Obj(h, VOB_MTYPE_ATTR_TYPE, name);
      EXPECT_EQ(0, db_attr_type_set_info(h, a, kind, 0)) << all();
      return a;
    };
    auto bytes = [&](const std::string& b) {
      db_attr_value_t v{};
      EXPECT_EQ(0, db_attr_create_value(h, b.data(), (int32_t)b.size(), &v.av_bytes));
      return v;
    };
    db_dbid_t owner = atype(4, "Owner"), prio = atype(1, "Priority"), blob = atype(5, "Blob");
    db_dbid_t weight = atype(2, "Weight"), when = atype(3, "When"), fl = atype(1, "FeatureLevel");
    ASSERT_EQ(0, db_set_wk_obj(h, DB_WK_FEATURE_LEVEL, fl)) << all();
    ASSERT_EQ(0, db_type_add_attr_type(h, etype, owner)) << all();
    db_attr_value_t v = bytes(std::string("xy", 3));
    ASSERT_EQ(0, db_attr_type_set_default(h, owner, &v)) << all();
    db_attr_value_t members[3] = {{}, {}, {}};
    members[0].av_int = 3, members[1].av_int = -1, members[2].av_int = 2;
    ASSERT_EQ(0, db_attr_type_set_enum(h, prio, members, 3)) << all();
    db_attr_value_t lo{}, hi{};
    lo.av_real = 0.5;
    ASSERT_EQ(0, db_attr_type_set_bounds(h, weight, 2, &lo, 1, &hi)) << all();
    v = bytes(std::string("bob", 4));
    ASSERT_EQ(0, db_obj_set_attr(h, elem, owner, &v)) << all();
    v = bytes(std::string("\0\x01\xff", 3));
    ASSERT_EQ(0, db_obj_set_attr(h, vers[0], blob, &v)) << all();
    v = {};
    v.av_int = -1;
    ASSERT_EQ(0, db_obj_set_attr(h, vers[1], prio, &v)) << all();
    v = {};
    v.av_real = 1.25e200;
    ASSERT_EQ(0, db_obj_set_attr(h, vers[2], weight, &v)) << all();
    v = {};
    v.av_time[0] = 1700000000, v.av_time[1] = 250;
    ASSERT_EQ(0, db_obj_set_attr(h, dir, when, &v)) << all();
    // A hyperlink type and one arrow between two versions.
    db_dbid_t hlt = Obj(h, VOB_MTYPE_HLINK_TYPE, "Merge"), hl = Obj(h, VOB_MTYPE_HLINK, nullptr, hlt);
    ASSERT_EQ(0, db_hlink_type_set_info(h, hlt, 1, "from text", 2, "to text", 3)) << all();
    tbs_oid_t vo, ho, fo, to;
    for (auto [d, o] : {std::pair{vob, &vo}, {hl, &ho}, {vers[0], &fo}, {vers[2], &to}})
      ASSERT_EQ(0, db_obj_get_oid(h, d, o));
    db_dbid_t arrow = 0;
    ASSERT_EQ(0, db_arrow_create(h, hlt, &vo, &ho, &vo, &fo, &vo, &to, &arrow)) << all();
    // A lock on the element with two exempt users, one on a type with none.
    char alice[] = "alice", bob[] = "bob";
    char* users[] = {alice, bob};
    db_lock_info_t li{2, users}, none{0, nullptr};
    ASSERT_EQ(0, db_obj_set_lock(h, elem, &li, 5)) << all();
    ASSERT_EQ(0, db_obj_set_lock(h, btype, &none, 0)) << all();
    // Feature level 8: a schema-80 repository dumps in format 39.
    v = {};
    v.av_int = 8;
    ASSERT_EQ(0, db_obj_set_attr(h, vob, fl, &v)) << all();
    // Operation-log entries: one naming an event and one that no longer
    // exists, with bytes the escape must carry; one with no data at all.
    db_dbid_t refs[2] = {ev, ev + 1000};
    db_oplog_entry_t e{};
    e.oe_replica = rep, e.oe_id = 1, e.oe_op_time = 12345, e.oe_event_count = 2, e.oe_events = refs;
    e.oe_data_len = 4, e.oe_data = (char*)"\0\xfe\xff\x01";
    int32_t order = 0;
    ASSERT_EQ(0, db_oplog_append_entry(h, &e, &order)) << all();
    e.oe_id = 2, e.oe_event_count = 0, e.oe_data_len = 0, e.oe_data = nullptr;
    ASSERT_EQ(0, db_oplog_append_entry(h, &e, &order)) << all();
    // A pool, a trigger type restricted to file elements and attached on
    // both lists, a replica type, and a second replica with epoch and
    // export rows.
    db_dbid_t pool = Obj(h, VOB_MTYPE_POOL, "sdft");
    pool_info_t pi{{1, 2, 0x7fffffff, -1}, (char*)"pool text"};
    ASSERT_EQ(0, db_pool_set_info(h, pool, &pi)) << all();
    db_dbid_t trt = Obj(h, VOB_MTYPE_TRIGGER_TYPE, "check_in");
    char n1[] = "first name", n2[] = "";
    char* names[] = {n1, n2};
    db_trtype_restriction_t rs[] = {{VOB_MTYPE_FILE_ELEM, etype}, {VOB_MTYPE_BRANCH_TYPE, dev}};
    db_trtype_action_t acts[] = {{3, (char*)"exec /bin/true"}, {1, nullptr}};
    db_trtype_info_t ti{};
    ti.ti_flags = 6, ti.ti_scope = 2, ti.ti_ops[0] = 0x80000001u, ti.ti_ops[3] = 4;
    ti.ti_name_count = 2, ti.ti_names = names, ti.ti_restriction_count = 2, ti.ti_restrictions = rs;
    ti.ti_action_count = 2, ti.ti_actions = acts;
    ASSERT_EQ(0, db_trtype_set_info(h, trt, &ti)) << all();
    ASSERT_EQ(0, db_obj_add_trtype(h, elem, trt, 0)) << all();
    ASSERT_EQ(0, db_obj_add_trtype(h, btype, trt, 1)) << all();
    db_dbid_t rpt = Obj(h, VOB_MTYPE_REPLICA_TYPE, "rt");
    uint8_t ent[16];
    os_put_le32(ent, 1), os_put_le32(ent + 4, (uint32_t)etype), os_put_le32(ent + 8, 1), os_put_le32(ent + 12, (uint32_t)rel);
    db_rptype_info_t ri{(int32_t)vob, 2, ent};
    ASSERT_EQ(0, db_rptype_set_info(h, rpt, &ri)) << all();
    db_dbid_t rep2 = Obj(h, VOB_MTYPE_REPLICA, "sibling");
    db_replica_info_t rinfo{(char*)"host2", 0, 1600000000};
    ASSERT_EQ(0, db_replica_set_info(h, rep2, &rinfo)) << all();
    rinfo.host = (char*)"host1", rinfo.value = 7;
    ASSERT_EQ(0, db_replica_set_info(h, rep, &rinfo)) << all();
    for (db_epoch_entry_t ee : {db_epoch_entry_t{rep, 9}, {rep2, 4}})
      ASSERT_EQ(0, db_replica_set_epoch_row_entry(h, rep2, &ee)) << all();
    db_export_entry_t xe[2] = {{rep, 3}, {rep2, 0xffffffffu}};
    ASSERT_EQ(0, db_replica_set_exprt_row(h, rep2, 1500000000, 0, 2, xe)) << all();
    ASSERT_EQ(0, db_replica_set_exprt_row(h, rep2, 1500000100, 0, 1, xe + 1)) << all();
    // Two derived objects: one in a container, built by a record whose body
    // holds the bytes the escape must carry and which has a child record
    // kept in the view; one held by the view.  An operation-log entry
    // names the parent record.
    db_dbid_t do1 = Obj(h, VOB_MTYPE_DO), do2 = Obj(h, VOB_MTYPE_DO);
    tbs_oid_t o1, o2;
    ASSERT_EQ(0, db_obj_get_oid(h, do1, &o1));
    ASSERT_EQ(0, db_obj_get_oid(h, do2, &o2));
    db_dbid_t child = 0, parent = 0;
    ASSERT_EQ(0, db_cr_create(h, view, nullptr, &o2, 1, nullptr, 0, 1, 2, nullptr, 0, &child)) << all();
    uint32_t pairs[4] = {1, 2, 3, 0xffffffffu};
    db_cr_data_t body{7, 5, (void*)"\0\xfe\xff\x01" "A"};
    ASSERT_EQ(0, db_cr_create(h, 0, &body, &o1, 1, &child, 1, 3, 4, pairs, 2, &parent)) << all();
    db_dbid_t dirs[] = {dir};
    const char* n_a[] = {"a.o"};
    const char* n_b[] = {"b.o"};
    ASSERT_EQ(0, db_do_set_info(h, do1, dirs, n_a, 1, 1, cont, pool, parent)) << all();
    ASSERT_EQ(0, db_do_set_info(h, do2, dirs, n_b, 1, 0, view, 0, child)) << all();
    // A domain, a user with an identity in it and an image, and a role map
    // entry naming the user and a nested role.
    db_dbid_t dom = Obj(h, VOB_MTYPE_DOMAIN, "corp");
    char dn[] = "CORP";
    char* dnp = dn;
    ASSERT_EQ(0, db_domain_set_info(h, dom, &dnp)) << all();
    db_dbid_t usr = Obj(h, VOB_MTYPE_USER, "carol");
    user_ident_t uid{dom, (char*)"carol", (char*)"S-1-5-21-9"};
    user_info_t uinfo{(char*)"Carol C", (char*)"carol@example.org", 1, &uid};
    ASSERT_EQ(0, db_user_set_info(h, usr, &uinfo)) << all();
    ASSERT_EQ(0, db_user_set_image(h, usr, 9, "\0\x01img", 5)) << all();
    db_dbid_t role = Obj(h, VOB_MTYPE_ROLE, "builder"), role2 = Obj(h, VOB_MTYPE_ROLE, "tester");
    db_dbid_t who[] = {usr, role2};
    ASSERT_EQ(0, db_role_set_map(h, vob, role, who, 2)) << all();
    e.oe_id = 3, e.oe_cr = parent;
    ASSERT_EQ(0, db_oplog_append_entry(h, &e, &order)) << all();
    ASSERT_EQ(0, db_end_trans(h)) << all();
    // Link counts: none for the first, three in the view for the second.
    ASSERT_EQ(0, db_start_trans(h, 2, 2)) << all();
    ASSERT_EQ(0, db_do_lc_create(h, &o1)) << all();
    ASSERT_EQ(0, db_do_lc_create(h, &o2)) << all();
    for (int k = 0; k < 3; k++) ASSERT_EQ(0, db_do_lc_update(h, &o2, &uuid, 1)) << all();
    ASSERT_EQ(0, db_end_trans(h)) << all();
    // The repository area locked as a whole.
    ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
    ASSERT_EQ(0, db_area_lock(h)) << all();
    ASSERT_EQ(0, db_end_trans(h)) << all();
  }
};

// Object record field 1 and the checkout's dumped identifier are the
// source database's own numbers, and the reload bumps the generation
// number: those differ between two dumps of equal repositories.
// Object locks are listed in the order of the database's own numbers.
std::string normalize(const std::string& pass) {
  std::string s = std::regex_replace(pass, std::regex(R"(\[ 4 [0-9a-f]+ )"), "[ 4 _ ");
  s = std::regex_replace(s, std::regex(R"(\[ 8 [0-9a-f]+ )"), "[ 8 _ ");
  s = std::regex_replace(s, std::regex(R"(\[ f [0-9a-f]+ )"), "[ f _ ");
  // Configuration records are created before the events on reload, which
  // moves the database numbers of the events and of the records on.
  s = std::regex_replace(s, std::regex(R"(\[ (13|50|3) [0-9a-f]+ )"), "[ $1 _ ");
  s = std::regex_replace(s, std::regex(R"(( 2 )[0-9a-f]{8}( 0 \]))"), "$1_$2");
  std::istringstream in(s);
  std::vector<std::string> locks;
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("[ 2b ", 0) == 0) locks.push_back(line);
    else out += line + "\n";
  }
  std::sort(locks.begin(), locks.end());
  for (auto& l : locks) out += l + "\n";
  return out;
}

// A listing of every object through the entry points: identifier, kind,
// name, flags, type and the kind's own answers.
std::string listing(db_handle_t* h) {
  std::map<std::string, std::string> rows;
  for (int32_t m = 1; m <= VOB_MTYPE_MAX; m++) {
    if (!db__dump_listable(h->schema_version, m) || m == VOB_MTYPE_DO_VERSION) continue;
    int32_t cursor = 0;
    do {
      db_dbid_t objs[64];
      int32_t n = 0;
      EXPECT_EQ(0, db_next_objs(h, m, &cursor, 64, objs, &n));
      for (int32_t i = 0; i < n; i++) {
        auto oid_of = [&](db_dbid_t d) {
          tbs_oid_t o = TBS_OID_NULL;
          if (d) {
            EXPECT_EQ(0, db_obj_get_oid(h, d, &o));
          }
          char t[64];
          db__dump_oid_text(&o, t, sizeof t);
          return std::string(t);
        };
        std::ostringstream row;
        char name[256] = "";
        db_obj_get_name(h, objs[i], sizeof name, name);
        uint32_t flags = 0;
        int32_t mt = 0;
        db_dbid_t type = 0;
        EXPECT_EQ(0, db_obj_get_info(h, objs[i], &flags, &mt, &type, nullptr));
        row << mt << " " << name << " " << flags << " " << oid_of(type);
        if (m == VOB_MTYPE_VERSION || m == VOB_MTYPE_NSDIR_VERSION) {
          int32_t num = 0;
          db_dbid_t bra = 0, ck = 0;
          db_ver_get_ver_num(h, objs[i], &num);
          db_ver_get_branch(h, objs[i], &bra);
          row << " v" << num << " on " << oid_of(bra) << " ck " << (db_ver_get_ckout(h, objs[i], &ck) == 0);
          fstat_db_t fs;
          if (db_obj_get_fstat_db(h, objs[i], &fs) == 0) {
            uid_t uid = 0;
            row << " size " << fs.v64 << " w8 " << fs.w8[2] << " owner " << credutl_sid_to_uid(fs.owner + 2, &uid) << uid;
          }
        }
        if (m == VOB_MTYPE_BRANCH) {
          int32_t next = 0;
          db_branch_get_next_ver_num(h, objs[i], &next);
          row << " next " << next;
        }
        {
          int32_t cur = 0;
          do {
            db_dbid_t at[8];
            db_attr_value_t vals[8];
            int32_t na = 0;
            EXPECT_EQ(0, db_obj_next_attrs(h, objs[i], &cur, 8, at, vals, &na));
            for (int32_t k = 0; k < na; k++) {
              row << " attr " << oid_of(at[k]) << "=" << vals[k].av_int << "/" << vals[k].av_real << "/"
                  << vals[k].av_time[0] << "." << vals[k].av_time[1];
              if (vals[k].av_bytes) {
                int32_t size = 0, got = 0;
                char b[64] = {};
                db_attr_get_value_size(h, vals[k].av_bytes, &size);
                db_attr_next_bytes(h, vals[k].av_bytes, 0, sizeof b, b, &got);
                row << "/" << size << ":" << std::string(b, (size_t)got);
                db_attr_free_value(h, vals[k].av_bytes);
              }
            }
          } while (cur);
          int32_t ta = 0, tb = 0;
          char tt[64] = "";
          if (db_type_get_info(h, objs[i], &ta, &tb, sizeof tt, tt) == 0 && (ta || tb || *tt))
            row << " type " << ta << " " << tb << " " << tt;
        }
        if (m == VOB_MTYPE_SLINK) {
          char text[256] = "";
          db_slink_get_text(h, objs[i], sizeof text, text);
          row << " -> " << text;
        }
        if (m == VOB_MTYPE_DO) {
          db_dbid_t* dd = nullptr;
          char** nn = nullptr;
          int32_t cnt = 0, in_c = 0;
          db_dbid_t holder = 0, pool = 0, cr = 0;
          EXPECT_EQ(0, db_do_get_info(h, objs[i], &dd, &nn, &cnt, &in_c, &holder, &pool, &cr));
          row << " do " << in_c << " " << (holder != 0) << " " << oid_of(pool);
          for (int32_t k = 0; k < cnt; k++) row << " " << oid_of(dd[k]) << ":" << nn[k];
          db_do_free_info(h, dd, nn, cnt);
          while (cr) {
            db_dbid_t cv = 0, *subs = nullptr;
            db_cr_data_t* data = nullptr;
            tbs_oid_t* oids = nullptr;
            uint32_t *pp = nullptr, s1 = 0, s2 = 0;
            int32_t no = 0, ns = 0, np = 0;
            EXPECT_EQ(0, db_cr_get(h, cr, &cv, &data, &oids, &no, &subs, &ns, &s1, &s2, &pp, &np));
            row << " cr " << (cv != 0) << " " << s1 << " " << s2 << " " << no << " " << ns;
            if (data) row << " data " << data->kind << ":" << std::string((const char*)data->data, data->length);
            for (int32_t k = 0; k < 2 * np; k++) row << " " << pp[k];
            cr = ns ? subs[0] : 0;
            db_cr_free(h, data, oids, no, subs, ns, pp, np);
          }
        }
        if (m == VOB_MTYPE_USER) {
          user_info_t ui{};
          EXPECT_EQ(0, db_user_get_info(h, objs[i], &ui));
          row << " user " << (ui.full_name ? ui.full_name : "-") << " " << (ui.email ? ui.email : "-");
          for (int32_t k = 0; k < ui.ident_count; k++)
            row << " " << oid_of(ui.idents[k].domain) << ":" << ui.idents[k].login << ":" << ui.idents[k].identity;
          db_user_free_info(h, &ui);
          int32_t word = 0;
          char* img = nullptr;
          uint32_t len = 0;
          EXPECT_EQ(0, db_user_get_image(h, objs[i], &word, &img, &len));
          row << " image " << word << ":" << std::string(img ? img : "", len);
          db_user_free_image(h, img);
        }
        if (m == VOB_MTYPE_DOMAIN) {
          char* dn = nullptr;
          EXPECT_EQ(0, db_domain_get_info(h, objs[i], &dn));
          row << " domain " << (dn ? dn : "-");
          db_domain_free_info(h, &dn);
        }
        if (m == VOB_MTYPE_VOB) {
          int32_t rc = 0;
          do {
            db_dbid_t as[8], rs[8];
            int32_t nr = 0;
            EXPECT_EQ(0, db_role_next_map_entries(h, objs[i], &rc, 8, as, rs, &nr));
            for (int32_t k = 0; k < nr; k++) {
              db_dbid_t* mem = nullptr;
              int32_t mc = 0;
              EXPECT_EQ(0, db_role_get_map(h, as[k], rs[k], &mem, &mc));
              row << " rolemap " << oid_of(rs[k]);
              for (int32_t q = 0; q < mc; q++) {
                int32_t mm = 0;
                EXPECT_EQ(0, db_obj_get_mtype(h, mem[q], &mm));
                row << " " << (mm == VOB_MTYPE_ROLE ? "role:" : "user:") << oid_of(mem[q]);
              }
              db_role_free_map(h, mem, mc);
            }
          } while (rc);
        }
        if (m == VOB_MTYPE_POOL) {
          pool_info_t pi{};
          EXPECT_EQ(0, db_pool_get_info(h, objs[i], &pi));
          row << " pool " << pi.words[0] << " " << pi.words[1] << " " << pi.words[2] << " " << pi.words[3] << " "
              << (pi.text ? pi.text : "-");
          db_pool_free_info(h, &pi);
        }
        if (m == VOB_MTYPE_TRIGGER_TYPE) {
          db_trtype_info_t ti{};
          EXPECT_EQ(0, db_trtype_get_info(h, objs[i], &ti));
          row << " trigger " << ti.ti_all << " " << ti.ti_flags << " " << ti.ti_scope << " ops";
          for (uint32_t op : ti.ti_ops) row << " " << op;
          for (int32_t k = 0; k < ti.ti_name_count; k++) row << " name:" << ti.ti_names[k];
          for (int32_t k = 0; k < ti.ti_restriction_count; k++)
            row << " on:" << ti.ti_restrictions[k].mtype << ":" << oid_of(ti.ti_restrictions[k].dbid);
          for (int32_t k = 0; k < ti.ti_action_count; k++)
            row << " do:" << ti.ti_actions[k].kind << ":" << (ti.ti_actions[k].text ? ti.ti_actions[k].text : "-");
          db_trtype_free_info(h, &ti);
          for (int32_t list = 0; list < 2; list++) {
            int32_t tc = 0;
            do {
              db_dbid_t on[8];
              int32_t nn = 0;
              EXPECT_EQ(0, db_trtype_next_objs(h, objs[i], list, &tc, 8, on, &nn));
              for (int32_t k = 0; k < nn; k++) row << " list" << list << ":" << oid_of(on[k]);
            } while (tc);
          }
        }
        if (m == VOB_MTYPE_REPLICA_TYPE) {
          db_rptype_info_t ri{};
          EXPECT_EQ(0, db_rptype_get_info(h, objs[i], &ri));
          row << " rptype " << oid_of((db_dbid_t)ri.value);
          for (int32_t k = 0; k < ri.count; k++)
            row << " " << os_le32(ri.entries + 8 * k) << ":" << oid_of((db_dbid_t)os_le32(ri.entries + 8 * k + 4));
          db_rptype_free_info(h, &ri);
        }
        if (m == VOB_MTYPE_REPLICA) {
          db_replica_info_t ri{};
          EXPECT_EQ(0, db_replica_get_info(h, objs[i], &ri));
          row << " replica " << (ri.host ? ri.host : "-") << " " << ri.value << " epochs";
          db_replica_free_info(h, &ri);
          db_epoch_entry_t* er = nullptr;
          uint32_t en = 0;
          EXPECT_EQ(0, db_replica_get_epoch_row(h, objs[i], &er, &en));
          for (uint32_t k = 0; k < en; k++) row << " " << oid_of(er[k].col) << "=" << er[k].value;
          db_replica_free_epoch_row(h, er, en);
          int32_t xc = 0;
          do {
            int64_t times[8];
            int32_t nt = 0;
            EXPECT_EQ(0, db_replica_next_exprt_times(h, objs[i], &xc, 8, times, &nt));
            for (int32_t k = 0; k < nt; k++) {
              db_export_entry_t* xr = nullptr;
              uint32_t xn = 0;
              EXPECT_EQ(0, db_replica_get_exprt_row(h, objs[i], (uint32_t)times[k], 0, &xr, &xn));
              row << " export " << times[k];
              for (uint32_t q = 0; q < xn; q++) row << " " << oid_of(xr[q].col) << "=" << xr[q].value;
              db_replica_free_export_row(h, xr, xn);
            }
          } while (xc);
        }
        db_lock_info_t li{0, nullptr};
        uint32_t word = 0;
        if (db_obj_get_lock_info(h, objs[i], &li, &word) == 0) {
          row << " lock " << word;
          for (int32_t k = 0; k < li.count; k++) row << " " << li.users[k];
          db_free_lock_info(h, &li);
        }
        rows[oid_of(objs[i])] = row.str();
      }
    } while (cursor);
  }
  std::string out;
  for (auto& [k, v] : rows) out += k + " " + v + "\n";
  int32_t area_locked = 0;
  EXPECT_EQ(0, db_area_get_lock(h, 1, &area_locked));
  out += "area 1 locked " + std::to_string(area_locked) + "\n";
  int32_t ac = 0;
  do {
    db_dbid_t arrows[8];
    int32_t na = 0;
    EXPECT_EQ(0, db_hlink_type_next_arrows(h, 0, &ac, 8, arrows, &na));
    for (int32_t i = 0; i < na; i++) {
      db_dbid_t type = 0;
      tbs_oid_t id[6];
      EXPECT_EQ(0, db_arrow_get(h, arrows[i], &type, &id[0], &id[1], &id[2], &id[3], &id[4], &id[5]));
      out += "arrow";
      for (auto& o : id) {
        char t[64];
        db__dump_oid_text(&o, t, sizeof t);
        out += " " + std::string(t);
      }
      int32_t a = 0, b = 0, c = 0;
      char t1[64] = "", t2[64] = "";
      EXPECT_EQ(0, db_hlink_type_get_info(h, type, &a, sizeof t1, t1, &b, sizeof t2, t2, &c)) << type;
      out += " " + std::to_string(a) + t1 + std::to_string(b) + t2 + std::to_string(c) + "\n";
    }
  } while (ac);
  db_oplog_entry_t e[8];
  int32_t n = 0;
  EXPECT_EQ(0, db_oplog_next_entries(h, 0, 0, 8, e, &n));
  for (int32_t i = 0; i < n; i++) {
    out += "oplog " + std::to_string(e[i].oe_id) + " " + std::to_string(e[i].oe_op_time) + " " +
           std::to_string(e[i].oe_time) + " " + std::string(e[i].oe_data ? e[i].oe_data : "", e[i].oe_data_len) + " [";
    for (int32_t k = 0; k < e[i].oe_event_count; k++) {
      // A reference to an event that no longer exists reads as none.
      db_dbid_t obj = 0, elem = 0;
      bool there = e[i].oe_events[k] && db_event_get_obj(h, e[i].oe_events[k], &obj, &elem) == 0;
      out += " " + std::to_string(there) + ":" + std::to_string(obj != 0);
    }
    out += " ]\n";
  }
  db_oplog_free_entries(h, e, n);
  EXPECT_EQ(0, db_end_trans(h));
  return out;
}

TEST(DbDumpCodec, ByteBlocksIdentifiersAndTheStringFile) {
  // 0x00, 0xFE and 0xFF are the bytes the escape must carry.
  const std::string bytes("\x00\xfe\xff\x01\x41", 5);
  std::string esc = db__dump_escape(bytes.data(), bytes.size());
  EXPECT_EQ(std::string("\xff\x01\x01\x01\x02\xfe\xbe"), esc);
  std::string back;
  ASSERT_TRUE(db__load_unescape(esc.c_str(), &back));
  EXPECT_EQ(bytes, back);
  EXPECT_FALSE(db__load_unescape("\x01\x03", &back));

  tbs_oid_t oid, got;
  tbs_oid_create(&oid);
  for (const tbs_oid_t& o : {oid, TBS_OID_NULL}) {
    char text[64];
    db__dump_oid_text(&o, text, sizeof text);
    ASSERT_TRUE(db__load_parse_oid(text, &got)) << text;
    EXPECT_TRUE(tbs_oid_eq(&o, &got));
  }
  for (const char* bad : {"", "1.2.3", "1.2.3.0011223344556677aa", "123456789.0.0.0000000000000000", "g.0.0.00"})
    EXPECT_FALSE(db__load_parse_oid(bad, &got)) << bad;

  char tmpl[] = "/tmp/strfile-XXXXXX";
  fs::path dir = mkdtemp(tmpl);
  strfile_t* sf = nullptr;
  ASSERT_EQ(1, strfile_start_dump((dir / "s").c_str(), &sf));
  std::string big(40000, 'q');
  EXPECT_EQ(1u, strfile_write(sf, "abc"));
  EXPECT_EQ(5u, strfile_write(sf, big.c_str()));
  strfile_close_and_free(&sf);
  EXPECT_EQ(nullptr, sf);
  ASSERT_EQ(1, strfile_start_load((dir / "s").c_str(), &sf));
  char small[4];
  EXPECT_EQ(1, strfile_read(sf, 1, sizeof small, small));
  EXPECT_STREQ("abc", small);
  EXPECT_EQ(0, strfile_read(sf, 5, sizeof small, small));   // cut
  EXPECT_STREQ("qqq", small);
  EXPECT_EQ(-1, strfile_read(sf, 1u << 30, sizeof small, small));
  strfile_close_and_free(&sf);
  fs::remove_all(dir);
}

class DbDumpRoundTrip : public DbDump, public ::testing::WithParamInterface<int> {};

TEST_P(DbDumpRoundTrip, DumpLoadDumpGivesTheSameFiles) {
  const int schema = GetParam();
  db_handle_t* a = MakeDb("a", schema);
  ASSERT_TRUE(a);
  ASSERT_NO_FATAL_FAILURE(Build(a));
  fs::path d1 = DumpDir("d1"), d2 = DumpDir("d2");
  std::vector<std::string> texts = Dump(a, d1);
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "6 events dumped.")) << ::testing::PrintToString(texts);
  // Feature level 8 gives format 39 on schema 80 (current events and a
  // pass 3); schema 54 stays with format 35.
  EXPECT_EQ(schema == 80, fs::exists(d1 / "pass3_dump_file"));
  std::string p1 = slurp(d1 / "pass1_dump_file");
  EXPECT_EQ(0u, p1.find(schema == 54 ? "[ 1 23 36 ]\n" : "[ 1 27 50 ]\n")) << p1.substr(0, 40);
  EXPECT_NE(std::string::npos, p1.find(schema == 54 ? "\n[ 3 " : "\n[ 50 "));

  // The dump directory tells its schema.
  int32_t version = 0, cur = 0;
  EXPECT_EQ(0, db_get_schema_version(0, d1.c_str(), &version, &cur)) << all();
  EXPECT_EQ(schema, version);
  spit(home / "notdump", "");
  fs::create_directories(home / "nd");
  spit(home / "nd" / "pass1_dump_file", "[ 2 ]\n");
  EXPECT_EQ(1, db_get_schema_version(0, (home / "nd").c_str(), &version, &cur));
  EXPECT_EQ(0, version);

  all();
  db_handle_t* b = MakeDb("b", schema);
  ASSERT_TRUE(b);
  std::vector<std::string> ltexts;
  ASSERT_EQ(0, Load(b, d1, schema, &ltexts)) << all() << slurp(d1 / "pass1_dump_file");
  EXPECT_NE(ltexts.end(), std::find(ltexts.begin(), ltexts.end(), "6 events loaded.")) << ::testing::PrintToString(ltexts);
  EXPECT_EQ(0, b->trans_kind);
  Dump(b, d2);
  for (const char* f : {"pass1_dump_file", "pass2_dump_file", "pass3_dump_file"})
    EXPECT_EQ(normalize(slurp(d1 / f)), normalize(slurp(d2 / f))) << f;
  const std::string strings = slurp(d1 / "string_dump_file");
  EXPECT_EQ(strings, slurp(d2 / "string_dump_file"));
  EXPECT_EQ(std::string("\0\0", 2), strings.substr(0, 2));   // the empty text at index 1
  for (const char* text : {"S-1-22-1-1000", "S-1-22-2-100", "/pool/s/1/abc", "../a/b c", "first file"})
    EXPECT_NE(std::string::npos, strings.find(text)) << text;
  const std::string la = listing(a);
  EXPECT_EQ(la, listing(b));
  EXPECT_NE(std::string::npos, la.find(" [ 1:1 0:0 ]")) << la;   // the lost event became 0
  using namespace std::string_literals;
  for (const std::string& text : {"/4:bob"s, "/3:\0\x01\xff"s, "=-1/"s, "/1.25e+200/"s, "/0/1700000000.250"s, "=8/"s,
                                  " type 3 4 a text manager"s, "1from text2to text3\n"s,
                                  " lock 5 alice bob\n"s, " lock 0\n"s, "area 1 locked 1\n"s,
                                  " pool 1 2 2147483647 -1 pool text"s, " trigger 0 6 2 ops 2147483649 0 0 4"s,
                                  " name:first name name: on:"s, " do:3:exec /bin/true do:1:"s, " list0:"s, " list1:"s,
                                  " rptype "s, " replica host2 1600000000 epochs"s, "=9 "s, "=4 export 1500000000 "s,
                                  "=4294967295 export 1500000100 "s, " replica host1 7 "s, ":a.o cr 0 3 4 1 1 data 7:\0\xfe\xff\x01" "A 1 2 3 4294967295 cr 1 1 2 1 0\n"s,
                                  " do 0 1 "s, ":b.o cr 1 1 2 1 0\n"s, " domain CORP\n"s,
                                  " user Carol C carol@example.org "s, ":carol:S-1-5-21-9 image 9:\0\x01img\n"s,
                                  " rolemap "s, " role:"s, " user:"s})
    EXPECT_NE(std::string::npos, la.find(text)) << text;
  EXPECT_NE(std::string::npos, slurp(d1 / "pass2_dump_file").find("[ 31 "));
  for (const char* rec : {"\n[ 12 ", "\n[ 1b ", "\n[ 2c "})
    EXPECT_NE(std::string::npos, slurp(d1 / "pass2_dump_file").find(rec)) << rec;
  // The generation number moves on by one.
  int32_t ga = 0, gb = 0;
  EXPECT_EQ(0, db_get_db_gen_num(a, &ga));
  EXPECT_EQ(0, db_get_db_gen_num(b, &gb));
  EXPECT_EQ(ga + 1, gb);
  db_end_trans(a), db_end_trans(b);
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbDumpRoundTrip, ::testing::Values(54, 80));

// A schema-54 repository reloads into schema 80 through the pre-passes,
// and every object answers as before.
TEST_F(DbDump, Schema54DumpLoadsIntoSchema80) {
  db_handle_t* a = MakeDb("a54", 54);
  ASSERT_TRUE(a);
  ASSERT_NO_FATAL_FAILURE(Build(a));
  fs::path d = DumpDir("d54");
  Dump(a, d);
  db_handle_t* b = MakeDb("b80", 80);
  ASSERT_TRUE(b);
  all();
  ASSERT_EQ(0, Load(b, d, 80)) << all();
  EXPECT_NE(std::string::npos, all().find("VOB is not a project VOB."));
  EXPECT_EQ(listing(a), listing(b));
}

const char* const kRep = "1.2.3.0405060708090a0b";
const char* const kElem = "11.12.13.1415161718191a1b";

// A small hand-made dump: the local replica, an element with file-system
// data, and the end records.
std::string pass1(const std::string& fmt, const std::string& fstat) {
  return "[ 1 " + fmt + " 36 ]\r\n[ f 4 1 2 3 ]\n[ 4 1 " + kRep + " 18 0 0 ]\n[ e 15 " + kRep + " ]\n[ 4 2 " + kElem +
         " 5 0 0 ]\n" + fstat + "[ 2 ]\n  \n";
}

struct BadDump {
  const char* what;
  std::string p1, p2;
  int schema;
  const char* message;
};

TEST_F(DbDump, BadDumpsEndTheCallAndLeaveNothingOpen) {
  const std::string ok1 = pass1("23", ""), ok2 = "[ 32 " + std::string(kElem) + " " + kRep + " ]\n[ 2 ]\n";
  std::string long_token(200, '1');
  const std::string nul = "0.0.0.0000000000000000";
  const BadDump cases[] = {
      {"truncated pass 1", ok1.substr(0, ok1.find("[ 2 ]")), ok2, 54, "Unexpected end-of-file in \"pass1_dump_file\""},
      {"truncated pass 2", ok1, "[ 32 " + std::string(kElem), 54, "Cannot read/decode dump record #1 in \"pass2_dump_file\""},
      {"garbage line", ok1.substr(0, ok1.find("[ 4 2")) + "[ 4 zz ]\n[ 2 ]\n", ok2, 54,
       "Cannot read/decode dump record #5 in \"pass1_dump_file\""},
      {"huge count", "[ 1 23 36 ]\n[ f 4 ffffffff ]\n[ 2 ]\n", ok2, 54, "Cannot read/decode dump record #2"},
      {"garbage at end", ok1 + "[ 2 ]\n", ok2, 54, "Garbage at end of \"pass1_dump_file\" starting at dump record #7"},
      {"pass-2 kind in pass 1", "[ 1 23 36 ]\n[ 32 " + std::string(kRep) + " " + kRep + " ]\n", ok2, 54,
       "Dump record #2 in \"pass1_dump_file\" is of an unexpected kind (50)"},
      {"unknown kind", ok1, "[ 99 ]\n", 54, "Dump record #1 in \"pass2_dump_file\" is of an unexpected kind (153)"},
      {"unknown format", "[ 1 30 36 ]\n[ 2 ]\n", ok2, 54, "Unexpected dump file format (48)"},
      {"newer format, older schema", "[ 1 26 50 ]\n[ 2 ]\n", ok2, 54, "Invalid schema 54 specified for dump file format 38."},
      {"text index beyond the string file", "[ 1 23 36 ]\n[ 4 1 " + std::string(kRep) + " 18 ffff 0 ]\n", ok2, 54,
       "Cannot read/decode dump record #2"},
      {"overlong identifier", "[ 1 23 36 ]\n[ e 15 " + long_token + " ]\n", ok2, 54, "Cannot read/decode dump record #2"},
      {"word wider than 32 bits", "[ 1 23 36 ]\n[ f 123456789 0 ]\n", ok2, 54, "Cannot read/decode dump record #2"},
      {"empty pass 1", "", ok2, 54, "Cannot read/decode dump record #0 in \"pass1_dump_file\""},
      {"huge trigger-type list", ok1, "[ 4e " + nul + " 0 0 0 0 0 0 0 0 0 0 0 ffffffff 0 0 ]\n", 54,
       "Cannot read/decode dump record #1 in \"pass2_dump_file\""},
      {"configuration record check value", "[ 1 23 36 ]\n[ 13 1 1 0 0 0 0 0 7 0 0 5 " + nul + " ]\n", ok2, 54,
       "Cannot read/decode dump record #2 in \"pass1_dump_file\""},
      {"replica-type entry kind", ok1, "[ 2f " + nul + " " + nul + " 1 2 " + nul + " ]\n", 54,
       "Cannot read/decode dump record #1 in \"pass2_dump_file\""},
      {"link count of no derived object", ok1, "[ 1b " + nul + " " + nul + " 1 ]\n", 54,
       "Cannot read/decode dump record #1 in \"pass2_dump_file\""},
      {"link count beyond any view's links", ok1, "[ 1b " + std::string(kRep) + " " + nul + " 7fffffff ]\n", 54,
       "Cannot read/decode dump record #1 in \"pass2_dump_file\""},
  };
  int n = 0;
  for (const BadDump& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path d = DumpDir("bad" + std::to_string(n));
    spit(d / "pass1_dump_file", c.p1);
    spit(d / "pass2_dump_file", c.p2);
    spit(d / "string_dump_file", std::string("\0", 1));
    std::string name = "t" + std::to_string(n++);
    db_handle_t* h = MakeDb(name, c.schema);
    ASSERT_TRUE(h);
    all();
    EXPECT_EQ(1, Load(h, d, c.schema));
    std::string m = all();
    EXPECT_NE(std::string::npos, m.find(c.message)) << m;
    EXPECT_EQ(0, h->trans_kind);
    // The open bulk write was abandoned: nothing of the dump stays (link
    // counts come after the area-1 work, which the move to area 2 commits).
    db_dbid_t rep = 0;
    if (std::string(c.what).rfind("link count", 0) != 0) {
      EXPECT_EQ(DB_ST_NOTHING, db_get_wk_obj(h, DB_WK_THIS_REPLICA, &rep));
    }
    db_end_trans(h);
    EXPECT_EQ(0, db_close_db(h));
    EXPECT_GT(fs::remove_all(home / name), 0u);
  }
}

// A project repository's format-35 dump: its older activities become the
// method objects their types' well-known indexes name, checkpoints become
// baselines, with the object types held in the database or in memory.  (The
// type is an element type here: activity types have no storage yet.)
TEST_F(DbDump, OlderProjectDumpConvertsMethodObjects) {
  const std::string vob = "21.0.0.0000000000000001", atype = "22.0.0.0000000000000001",
                    act = "23.0.0.0000000000000001", ckp = "24.0.0.0000000000000001";
  fs::path d = DumpDir("pvob");
  spit(d / "pass1_dump_file", "[ 1 23 36 ]\n[ 4 1 " + std::string(kRep) + " 18 0 0 ]\n[ e 15 " + kRep + " ]\n[ 4 2 " +
                                  vob + " 1 0 20000 ]\n[ 4 3 " + atype + " d 0 0 ]\n[ 4 4 " + act +
                                  " 1c 0 0 ]\n[ 4 5 " + ckp + " 21 0 0 ]\n[ e 39 " + atype + " ]\n[ e 1 " + vob +
                                  " ]\n[ 2 ]\n");
  spit(d / "pass2_dump_file", "[ 1a " + act + " " + atype + " ]\n[ 2 ]\n");
  spit(d / "string_dump_file", std::string("\0", 1));
  for (int in_memory : {0, 1}) {
    SCOPED_TRACE(in_memory);
    if (in_memory) setenv("TVANE_LOADER_OBJ_TYPE_IN_MEMORY", "1", 1);
    else unsetenv("TVANE_LOADER_OBJ_TYPE_IN_MEMORY");
    db_handle_t* h = MakeDb("pvob" + std::to_string(in_memory), 80);
    ASSERT_TRUE(h);
    all();
    std::vector<std::string> texts;
    ASSERT_EQ(0, Load(h, d, 80, &texts)) << all();
    EXPECT_NE(std::string::npos, all().find("VOB is a project VOB."));
    EXPECT_EQ("Object type pre-pass done.", texts.at(0));
    for (auto [text, mtype] : {std::pair{act, VOB_MTYPE_WKF_STREAM}, {ckp, VOB_MTYPE_WKF_BASELINE}}) {
      tbs_oid_t oid;
      ASSERT_TRUE(db__load_parse_oid(text.c_str(), &oid));
      db_dbid_t obj = 0, type = 0, at = 0;
      ASSERT_EQ(0, db_obj_oid_to_dbid(h, &oid, &obj)) << all();
      int32_t m = 0;
      uint32_t flags = 0;
      EXPECT_EQ(0, db_obj_get_info(h, obj, &flags, &m, &type, nullptr));
      EXPECT_EQ(mtype, m);
      if (mtype == VOB_MTYPE_WKF_STREAM) {
        EXPECT_EQ(0, db_get_wk_obj(h, 57, &at));
        EXPECT_EQ(at, type);
      }
    }
    db_end_trans(h);
  }
  unsetenv("TVANE_LOADER_OBJ_TYPE_IN_MEMORY");
}

TEST_F(DbDump, FormatThirtyFourCarriesUserAndGroupNumbers) {
  fs::path d = DumpDir("old");
  spit(d / "pass1_dump_file", pass1("22", "[ 5 " + std::string(kElem) + " 1 1a4 3 3e8 64 10 0 0 0 0 0 7 8 9 a b c ]\n"));
  spit(d / "pass2_dump_file", "[ 32 " + std::string(kElem) + " " + kRep + " ]\n[ 2 ]\n");
  spit(d / "string_dump_file", std::string("\0", 1));
  db_handle_t* h = MakeDb("old34", 54);
  ASSERT_TRUE(h);
  std::vector<std::string> texts;
  ASSERT_EQ(0, Load(h, d, 54, &texts)) << all();
  EXPECT_EQ("0 events loaded.", texts.at(0));
  tbs_oid_t oid;
  ASSERT_TRUE(db__load_parse_oid(kElem, &oid));
  db_dbid_t elem = 0, rep = 0, master = 0;
  ASSERT_EQ(0, db_obj_oid_to_dbid(h, &oid, &elem));
  ASSERT_EQ(0, db_get_wk_obj(h, DB_WK_THIS_REPLICA, &rep));
  EXPECT_EQ(0, db_obj_get_master(h, elem, &master));
  EXPECT_EQ(rep, master);
  fstat_db_t fs;
  ASSERT_EQ(0, db_obj_get_fstat_db(h, elem, &fs)) << all();
  uid_t uid = 0;
  gid_t gid = 0;
  EXPECT_EQ(0, credutl_sid_to_uid(fs.owner + 2, &uid));
  EXPECT_EQ(0, credutl_sid_to_gid(fs.group + 2, &gid));
  EXPECT_EQ(1000u, uid);
  EXPECT_EQ(100u, gid);
  EXPECT_EQ(16u, fs.v64);
  EXPECT_EQ(0, fs.w[3]);
  EXPECT_EQ(9, fs.w8[0]);
  EXPECT_EQ(0xa, fs.w8[1]);
  EXPECT_EQ(fs.w8[0], fs.w6[0]);   // the first stamp copies the third
  EXPECT_EQ(fs.w8[1], fs.w6[1]);
  int32_t gen = 0;
  EXPECT_EQ(0, db_get_db_gen_num(h, &gen));
  EXPECT_EQ(5, gen);
  db_end_trans(h);
}

// The format holds 32-bit times: a later one ends the dump with a report,
// and the dump still closes.
TEST_F(DbDump, TimeAfter2038EndsTheDumpInAnOrderlyWay) {
  db_handle_t* h = MakeDb("late", 80);
  ASSERT_TRUE(h);
  ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
  db_dbid_t rep = Obj(h, VOB_MTYPE_REPLICA, "r");
  db_oplog_entry_t e{};
  e.oe_replica = rep, e.oe_id = 1, e.oe_time = 0x90000000;   // in 2046
  int32_t order = 0;
  ASSERT_EQ(0, db_dl_utl_oplog_append_entry(h, &e, &order)) << all();
  ASSERT_EQ(0, db_end_trans(h));
  fs::path d = DumpDir("late_dump");
  int32_t id = 0, sw = 0, done = 0;
  ASSERT_EQ(0, db_dump_open(h, d.c_str(), 0, &id)) << all();
  char buf[128];
  int32_t rc = 0;
  for (int i = 0; i < 20 && !done && rc == 0; i++) rc = db_dump_more(h, id, sizeof buf, buf, &sw, &done);
  EXPECT_EQ(1, rc);
  const std::string m = all();
  EXPECT_NE(std::string::npos, m.find("outside the range a dump record can hold")) << m;
  EXPECT_EQ(0, db_dump_close(h, &id));
  db_end_trans(h);
}

TEST_F(DbDump, IdsComeFromTheCursorCounterAndCloseOnce) {
  db_handle_t* h = MakeDb("ids", 80);
  ASSERT_TRUE(h);
  fs::path d = DumpDir("dd");
  int32_t dump = 0, load = 0, dumped = 0;
  ASSERT_EQ(0, db_dump_open(h, d.c_str(), 0, &dump)) << all();
  char buf[64];
  int32_t done = 0, sw = 0;
  // A load id is not a dump id, and an unknown id is the caller's fault.
  all();
  EXPECT_EQ(1, db_load_more(h, dump, sizeof buf, buf, &done));
  EXPECT_NE(std::string::npos, all().find("Internal error"));
  EXPECT_EQ(1, db_dump_more(h, dump + 1000, sizeof buf, buf, &sw, &done));
  int32_t bogus = dump + 1000, zero = 0;
  EXPECT_EQ(1, db_dump_close(h, &bogus));
  EXPECT_EQ(1, db_load_close(h, &zero));
  int32_t copy = dump;
  EXPECT_EQ(0, db_dump_close(h, &dump));
  EXPECT_EQ(0, dump);
  EXPECT_EQ(1, db_dump_close(h, &copy));
  db_end_trans(h);
  // A load left open is freed with the handle.
  db_handle_t* t = MakeDb("ids2", 80);
  ASSERT_TRUE(t);
  ASSERT_EQ(0, db_dump_open(h, d.c_str(), 0, &dump));
  while (!done) {
    ASSERT_EQ(0, db_dump_more(h, dump, sizeof buf, buf, &sw, &done)) << all();
    if (sw) db_end_trans(h);
  }
  ASSERT_EQ(0, db_dump_close(h, &dump));
  db_end_trans(h);
  ASSERT_EQ(0, db_load_open(t, d.c_str(), 80, &dumped, &load)) << all();
  EXPECT_EQ(80, dumped);
  EXPECT_GT(load, copy);
  ASSERT_EQ(0, db_load_more(t, load, 1, buf, &done));
  EXPECT_EQ(0, buf[0]);
  // The step holds the bulk write open: the caller abandons it, and the
  // close frees the load context with the handle's other call objects.
  EXPECT_EQ(2, t->trans_kind);
  EXPECT_EQ(0, db_abort_trans(t));
  EXPECT_EQ(0, db_close_db(t)) << all();
}

}  // namespace
