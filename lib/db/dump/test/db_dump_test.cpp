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
#include "db/db_api_legacy.h"
#include "db/db_api_proc.h"
#include "ks/credutl.h"
#include "db/db_sec_api.h"
#include "dbk/dbk.h"
#include "ks/imsg.h"
#include "ks/pfm.h"
#include "os/bytes.h"
#include "tbs/acl.h"
#include "testing/support.h"

namespace fs = std::filesystem;

namespace {

using tv_testing::read_file;

[[maybe_unused]] void spit(const fs::path& p, const std::string& text) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f << text;
}

class DbDump : public ::testing::Test {
 protected:
  tv_testing::TempHome home_;
  fs::path home = home_.path();
  std::vector<std::string> msgs;
  int32_t feature_level = 8;    // of the repository Build makes
  bool typed_method = false;    // method objects get their kinds' well-known types
  bool stream_folders = false;  // the stream's older references are its legacy folder objects

  void SetUp() override {
    home_.install_templates();
    imsg_set_sink(
        [](int, const char* text, void* ctx) { static_cast<DbDump*>(ctx)->msgs.push_back(text); },
        this);
  }
  void TearDown() override {
    db_shut_all_dbs();
    imsg_set_sink(nullptr, nullptr);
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
  int Load(db_handle_t* h, const fs::path& dir, int schema,
           std::vector<std::string>* texts = nullptr) {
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
    db_event_info_t info{0,
                         1,
                         when,
                         0,
                         (char*)"alice",
                         (char*)"dev",
                         (char*)"Alice A",
                         (char*)"host1",
                         (char*)comment,
                         0,
                         7};
    db_dbid_t ev = 0;
    EXPECT_EQ(0, db_event_create(h, obj, 0, &info, &ev)) << all();
    return ev;
  }

  // A policy with a list for every object kind (one read returns them
  // all only with the cursor left open), a role map implementing it, and an
  // element associated with the role map.
  void BuildSecurity(db_handle_t* h, db_dbid_t elem) {
    db_dbid_t pol = Obj(h, VOB_MTYPE_POLICY, "pol"), rm = Obj(h, VOB_MTYPE_ROLEMAP, "rm");
    credutl_sid_t user, group;
    credutl_uid_to_sid(1000, &user);
    credutl_gid_to_sid(100, &group);
    std::vector<db_policy_entry_t> lists;
    for (int k = 0; k < DB_EACL_KINDS; k++) {
      tbs_sid_acl_entry_t es[3] = {};
      es[0].kind = TBS_PRINCIPAL_USER, es[0].mask = 0x100u + (uint32_t)k;
      memcpy(es[0].sid, user.bytes, CREDUTL_SID_MAX);
      es[1].kind = TBS_PRINCIPAL_ROLE, es[1].name = (char*)"builder", es[1].mask = 3;
      memcpy(es[1].sid, CREDUTL_SID_DONTCARE, CREDUTL_SID_MAX);
      es[2].kind = TBS_PRINCIPAL_EVERYONE, es[2].name = (char*)"", es[2].mask = 1;
      memcpy(es[2].sid, CREDUTL_SID_DONTCARE, CREDUTL_SID_MAX);
      lists.push_back({k, nullptr});
      ASSERT_EQ(0, tbs_sid_acl_set_acl(es, (uint32_t)(k % 3 + 1), &lists.back().acl));
    }
    db_policy_data_t pd{lists.data(), (int32_t)lists.size()};
    int32_t ok = 0;
    db_dbid_t failed = 0;
    ASSERT_EQ(0, db_policy_set_info(h, pol, &pd, &ok, &failed)) << all();
    for (auto& l : lists) tbs_sid_acl_free(l.acl);
    tbs_acl_principal_t members[2] = {};
    members[0].kind = TBS_PRINCIPAL_GROUP;
    memcpy(members[0].sid, group.bytes, CREDUTL_SID_MAX);
    members[1].kind = TBS_PRINCIPAL_OWNER;
    memcpy(members[1].sid, user.bytes, CREDUTL_SID_MAX);
    tbs_rolemap_binding_t b{};
    b.kind = TBS_PRINCIPAL_ROLE, b.name = (char*)"builder", b.member_count = 2, b.members = members;
    memcpy(b.sid, CREDUTL_SID_DONTCARE, CREDUTL_SID_MAX);
    db_rolemap_data_t rd{pol, nullptr};
    ASSERT_EQ(0, tbs_rolemap_acl_set_bindings(&b, 1, &rd.acl));
    ASSERT_EQ(0, db_rolemap_set_info(h, rm, &rd, &ok)) << all();
    tbs_rolemap_acl_free(rd.acl);
    ASSERT_EQ(0, db_obj_assoc_rolemap(h, elem, rm)) << all();
    // Repository settings.
    ASSERT_EQ(0, db_vob_set_acl_enforcement(h, 2)) << all();
    ASSERT_EQ(0, db_vob_set_min_client_fl(h, 6)) << all();
    vob_owner_info_t owner;
    memset(&owner, 0, sizeof owner);
    memcpy(owner.owner, user.bytes, CREDUTL_SID_MAX);
    memcpy(owner.group, group.bytes, CREDUTL_SID_MAX);
    credutl_gid_to_sid(200, &group);
    memcpy(owner.groups[0], group.bytes, CREDUTL_SID_MAX);
    owner.ngroups = 1;
    ASSERT_EQ(0, db_vob_set_vob_owner(h, &owner)) << all();
    vob_evil_twin_info_t twin{2, 0};
    ASSERT_EQ(0, db_vob_evil_twin_set_info(h, &twin)) << all();
  }

  // A process definition tied to a version, with a state, libraries and two
  // rules (every term type, targets, principals, actions with kept words);
  // an empty one with a reference count of its own; process variables.
  void BuildProcess(db_handle_t* h, db_dbid_t ver, db_dbid_t elem, db_dbid_t user, db_dbid_t role) {
    tbs_oid_t eo, uo, ro;
    ASSERT_EQ(0, db_obj_get_oid(h, elem, &eo));
    ASSERT_EQ(0, db_obj_get_oid(h, user, &uo));
    ASSERT_EQ(0, db_obj_get_oid(h, role, &ro));
    db_dbid_t stype = Obj(h, VOB_MTYPE_STATE_TYPE, "states"),
              state_obj = Obj(h, VOB_MTYPE_STATE, "open", stype);
    tbs_oid_t so;
    ASSERT_EQ(0, db_obj_get_oid(h, state_obj, &so));
    vob_procdef_state_t state{4, so, {}};
    state.reserved[3] = 7;
    vob_procdef_lib_t libs[] = {{2, (char*)"libA"}, {3, (char*)"libB"}};
    vob_procdef_trigger_t trig[] = {{7, 0, 2}, {8, 1, 0xffffffffu}};
    vob_procdef_term_t terms[] = {
        {0, 1, 2, nullptr, nullptr, (char*)"attr"}, {1, 3, 0, nullptr, nullptr, nullptr},
        {2, 0, 0, (char*)"var", nullptr, nullptr},  {3, 4, 0, nullptr, nullptr, nullptr},
        {4, 0, 0, (char*)"v", (char*)"", nullptr},  {5, 5, 6, nullptr, nullptr, nullptr}};
    tbs_oid_t who[] = {uo, ro};
    vob_procdef_action_t acts[] = {{{1, 2}, 9, 1, 1, who}, {{0, 0}, 10, 0, 0, nullptr}};
    vob_procdef_rule_desc_t rules[2] = {};
    rules[0].word = 5, rules[0].trigger_count = 2, rules[0].triggers = trig,
    rules[0].term_count = 6;
    rules[0].terms = terms, rules[0].target_kind = 2, rules[0].target_count = 1,
    rules[0].targets = &eo;
    rules[0].principal_kind = 1, rules[0].principal_count = 2, rules[0].principals = who;
    rules[0].action_count = 2, rules[0].actions = acts;
    rules[1].word = 6, rules[1].trigger_count = 1, rules[1].triggers = trig,
    rules[1].target_kind = 1;
    vob_procdef_rec_t def{11, 1, &state, 2, libs, 2, rules}, empty{};
    tbs_uuid_t tied, loose;
    tbs_uuid_create(&tied);
    tbs_uuid_create(&loose);
    ASSERT_EQ(0, db_process_set_procdef(h, &tied, ver, &def)) << all();
    ASSERT_EQ(0, db_process_set_procdef(h, &loose, 0, &empty)) << all();
    ASSERT_EQ(0, db_process_set_procdef_ref_cnt(h, &loose, 3)) << all();
    ASSERT_EQ(0, db_process_set_var(h, elem, "phase", 2, 5, "alpha")) << all();
    ASSERT_EQ(0, db_process_set_var(h, elem, "blank", 1, 0, "x")) << all();
  }

  // The change method's objects (schema 80): a folder tree, a project, a
  // stream with its three older references, a component and a timeline
  // sharing a baseline, an activity with tasks and a change set naming an
  // arrow, a lost arrow and a version, and the view's associations.
  void BuildMethod(db_handle_t* h, db_dbid_t view, db_dbid_t usr, db_dbid_t arrow,
                   const std::vector<db_dbid_t>& vers) {
    // With typed_method each object has its kind's well-known type, as a
    // repository made by the method has: the older layout names the kind
    // only through that type.
    auto ty = [&](int32_t index) -> db_dbid_t {
      if (!typed_method) return 0;
      db_dbid_t t = 0;
      if (db_get_wk_obj(h, index, &t) == 0 && t) return t;
      t = Obj(h, VOB_MTYPE_ACTIVITY_TYPE, ("method" + std::to_string(index)).c_str());
      EXPECT_EQ(0, db_set_wk_obj(h, index, t)) << all();
      return t;
    };
    db_dbid_t root = Obj(h, VOB_MTYPE_WKF_FOLDER, "RootFolder", ty(55)),
              f = Obj(h, VOB_MTYPE_WKF_FOLDER, "sub", ty(55));
    ASSERT_EQ(0, db_wkf_folder_set_info(h, f, &root)) << all();
    db_dbid_t p = Obj(h, VOB_MTYPE_WKF_PROJECT, "proj", ty(56)),
              s = Obj(h, VOB_MTYPE_WKF_STREAM, "int", ty(57));
    wkf_project_info_t pi{f, 0, 0};
    ASSERT_EQ(0, db_wkf_project_set_info(h, p, &pi)) << all();
    wkf_stream_info_t si{(char*)"integration", p, 0, 0};
    ASSERT_EQ(0, db_wkf_stream_set_info(h, s, &si)) << all();
    if (!stream_folders) {
      ASSERT_EQ(0, db_wkf_stream_set_legacy_info(h, s, vers[0], 0, usr)) << all();
    }
    db_dbid_t c = Obj(h, VOB_MTYPE_WKF_COMPONENT, "comp", ty(61)),
              empty = Obj(h, VOB_MTYPE_WKF_COMPONENT, "none", ty(61));
    (void)empty;
    db_dbid_t tl = Obj(h, VOB_MTYPE_WKF_TIMELINE, nullptr, ty(62)),
              bl = Obj(h, VOB_MTYPE_WKF_BASELINE, "bl1");
    ASSERT_EQ(0, db_wkf_timeline_set_info(h, tl, &s)) << all();
    wkf_baseline_info_t bi{tl, 0, (char*)"first", (char*)"second"};
    ASSERT_EQ(0, db_wkf_baseline_set_info(h, bl, &bi)) << all();
    wkf_baseline_cset_entry_t items[2] = {{vers[0], 7}, {vers[2], 0xffffffffu}};
    ASSERT_EQ(0, db_wkf_baseline_set_changeset(h, bl, 2, items)) << all();
    wkf_component_baseline_entry_t cb{1234, bl, 0};
    ASSERT_EQ(0, db_wkf_component_set_baseline(h, c, 1, &cb)) << all();
    wkf_cset_entry_t tle[2] = {{(uint64_t)-1, 3, bl}, {5, 1, arrow}};
    ASSERT_EQ(0, db_wkf_timeline_set_baseline(h, tl, 2, tle)) << all();
    db_dbid_t act = Obj(h, VOB_MTYPE_WKF_ACTIVITY, "fix", ty(34));
    wkf_cset_entry_t ce[3] = {{10, 3, vers[1]}, {11, 2, 0}, {12, 2, arrow}};
    ASSERT_EQ(0, db_wkf_activity_set_changeset(h, act, 3, ce)) << all();
    wkf_activity_info_t ai{(char*)"fix the build", s, 3, 0};
    ASSERT_EQ(0, db_wkf_activity_set_info(h, act, &ai)) << all();
    task_info_t tasks[2] = {{0, 1, (char*)"CR-1"}, {0, 2, (char*)"CR-2"}};
    ASSERT_EQ(0, db_obj_tasks_associate(h, act, 0, 2, tasks)) << all();
    ASSERT_EQ(0, db_wkf_view_set_stream(h, view, s)) << all();
    ASSERT_EQ(0, db_wkf_view_set_activity(h, view, act)) << all();
    if (stream_folders) {
      // The folders the older layout names as parents, as the method makes
      // them, made after the objects that name them; a child stream names
      // the stream folder.
      db_dbid_t fa = Obj(h, VOB_MTYPE_WKF_LEGACY_OBJ, nullptr, ty(63)),
                fs = Obj(h, VOB_MTYPE_WKF_LEGACY_OBJ, nullptr, ty(63));
      db_dbid_t ft = Obj(h, VOB_MTYPE_WKF_LEGACY_OBJ, nullptr, ty(63));
      ASSERT_EQ(0, db_wkf_stream_set_legacy_info(h, s, fa, fs, ft)) << all();
      db_dbid_t child = Obj(h, VOB_MTYPE_WKF_STREAM, "dev", ty(57));
      wkf_stream_info_t ci{(char*)"child", s, 0, 0};
      ASSERT_EQ(0, db_wkf_stream_set_info(h, child, &ci)) << all();
    }
  }
  // The older activity model (schema 54): a parent and a child activity
  // with users, times, a timeline and work, and a checkpoint.
  void BuildOlderActivities(db_handle_t* h, db_dbid_t view, db_dbid_t usr,
                            const std::vector<db_dbid_t>& vers) {
    db_dbid_t top = Obj(h, VOB_MTYPE_CG_ACTIVITY, "top"), a = Obj(h, VOB_MTYPE_CG_ACTIVITY, "fix");
    activity_info_t ai{};
    ai.name = (char*)"fix the build";
    ai.parent = top;
    for (int i = 0; i < 16; i++) ai.uuid[i] = (uint8_t)(i + 1);
    ai.word1 = 2, ai.long1 = 3, ai.long2 = 0x7ffffffc, ai.word2 = 5, ai.long3 = 6, ai.long4 = 7,
    ai.word3 = 8;
    ai.user_count = 1, ai.users = &usr;
    ai.text2 = (char*)"second", ai.text3 = (char*)"third", ai.flags = 0x10;
    ASSERT_EQ(0, db_activity_set_info(h, a, 0x3F70FD, &ai)) << all();
    ASSERT_EQ(0, db_activity_set_dtsm(h, a, 100, 0)) << all();
    ASSERT_EQ(0, db_activity_cset_set_count(h, a, 4)) << all();
    wkf_cset_entry_t tle[2] = {{1, 3, vers[0]}, {2, 3, top}};
    ASSERT_EQ(0, db_activity_set_timeline(h, a, 2, tle)) << all();
    db_dbid_t entry = 0;
    ASSERT_EQ(0, db_work_create_entry(h, a, usr, view, &entry)) << all();
    db_dbid_t cp = Obj(h, VOB_MTYPE_CHECKPOINT, "cp");
    checkpoint_info_t ci{a, (char*)"cp text", 0, (char*)"cp text 2"};
    ASSERT_EQ(0, db_checkpoint_set_info(h, cp, &ci)) << all();
    // The list's last object is deleted: it reloads as 0.
    db_dbid_t gone = Obj(h, VOB_MTYPE_LABEL_TYPE, "gone");
    wkf_baseline_cset_entry_t items[3] = {{vers[2], 3}, {top, 9}, {gone, 4}};
    ASSERT_EQ(0, db_checkpoint_set_cset_list(h, cp, 3, items)) << all();
    ASSERT_EQ(0, db_obj_delete(h, gone)) << all();
  }

  // A repository of every kind the version-tree, object and history
  // records carry.  Some objects have creation events, others none.
  // Older activities and checkpoints are left out of a repository that is
  // to be reloaded into schema 80 as no project repository: they have no
  // form there.
  void Build(db_handle_t* h, bool older = true) {
    ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
    db_dbid_t rep = Obj(h, VOB_MTYPE_REPLICA, "original");
    ASSERT_EQ(0, db_set_wk_obj(h, DB_WK_THIS_REPLICA, rep)) << all();
    db_dbid_t vob = Obj(h, VOB_MTYPE_VOB, "vob");
    ASSERT_EQ(0, db_set_wk_obj(h, DB_WK_VOB, vob)) << all();
    db_dbid_t etype = Obj(h, VOB_MTYPE_ELEM_TYPE, "text_file");
    db_dbid_t btype = Obj(h, VOB_MTYPE_BRANCH_TYPE, "main");
    db_dbid_t dev = Obj(h, VOB_MTYPE_BRANCH_TYPE, "dev");
    db_dbid_t rel = Obj(h, VOB_MTYPE_LABEL_TYPE, "REL1"),
              rel2 = Obj(h, VOB_MTYPE_LABEL_TYPE, "REL2");
    Created(h, etype, 1000, "type made");
    // A directory whose version holds 70 entries (two batches).
    db_dbid_t dir = Obj(h, VOB_MTYPE_NSDIR_ELEM, nullptr, etype),
              dbra = Obj(h, VOB_MTYPE_BRANCH, nullptr, btype);
    Created(h, dir, 1001, "");
    ASSERT_EQ(0, db_elem_sprout_main_branch(h, dir, dbra)) << all();
    db_dbid_t dver = Obj(h, VOB_MTYPE_NSDIR_VERSION);
    db_ctime_t t0{2000, 5};
    ASSERT_EQ(0, db_branch_add_ver(h, dbra, dver, &t0)) << all();
    db_dbid_t elem = Obj(h, VOB_MTYPE_FILE_ELEM, nullptr, etype),
              bra = Obj(h, VOB_MTYPE_BRANCH, nullptr, btype);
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
    db_dbid_t hlt = Obj(h, VOB_MTYPE_HLINK_TYPE, "Merge"),
              hl = Obj(h, VOB_MTYPE_HLINK, nullptr, hlt);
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
    v.av_int = feature_level;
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
    // The operation-log ids handed out so far and the spare sequence.
    const int32_t seqs[] = {2, 4}, states[] = {5, 9};
    ASSERT_EQ(0, db_dl_utl_set_seq_state(h, seqs, states, 2)) << all();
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
    os_put_le32(ent, 1), os_put_le32(ent + 4, (uint32_t)etype), os_put_le32(ent + 8, 1),
        os_put_le32(ent + 12, (uint32_t)rel);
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
    ASSERT_EQ(0, db_cr_create(h, view, nullptr, &o2, 1, nullptr, 0, 1, 2, nullptr, 0, &child))
        << all();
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
    if (h->schema_version == 80) BuildSecurity(h, elem);
    BuildProcess(h, vers[0], elem, usr, role);
    // The method's stream type (well-known) and a type of the users' own.
    db_dbid_t stream_type = Obj(h, VOB_MTYPE_ACTIVITY_TYPE, "stream"),
              defect = Obj(h, VOB_MTYPE_ACTIVITY_TYPE, "defect");
    ASSERT_EQ(0, db_set_wk_obj(h, 57, stream_type)) << all();
    actype_info_t ai{5, (char*)"streams", 6, vob, (char*)""};
    ASSERT_EQ(0, db_actype_set_info(h, stream_type, &ai)) << all();
    ai = {0, nullptr, 0xffffffffu, 0, (char*)"defects"};
    ASSERT_EQ(0, db_actype_set_info(h, defect, &ai)) << all();
    e.oe_id = 3, e.oe_cr = parent;
    ASSERT_EQ(0, db_oplog_append_entry(h, &e, &order)) << all();
    // A derived-object version of the element, in the container, whose
    // element names the pool; without a creation event, it is written with
    // the objects no event brought out.
    db_dbid_t dover = Obj(h, VOB_MTYPE_DO_VERSION);
    db_ctime_t t9{3900, 1};
    ASSERT_EQ(0, db_branch_add_ver(h, bra, dover, &t9)) << all();
    ASSERT_EQ(0, db_ver_set_container(h, dover, cont)) << all();
    db_dbid_t einfo[2] = {0, pool};
    ASSERT_EQ(0, db_elem_set_info(h, elem, einfo, 2)) << all();
    tbs_oid_t o3;
    ASSERT_EQ(0, db_obj_get_oid(h, dover, &o3));
    db_dbid_t cr3 = 0;
    ASSERT_EQ(0, db_cr_create(h, view, nullptr, &o3, 1, nullptr, 0, 5, 6, nullptr, 0, &cr3))
        << all();
    const char* n_c[] = {"c.o"};
    ASSERT_EQ(0, db_do_set_info(h, dover, dirs, n_c, 1, 1, cont, pool, cr3)) << all();
    if (h->schema_version == 80)
      BuildMethod(h, view, usr, arrow, vers);
    else if (older)
      BuildOlderActivities(h, view, usr, vers);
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
    if (line.rfind("[ 2b ", 0) == 0)
      locks.push_back(line);
    else
      out += line + "\n";
  }
  std::sort(locks.begin(), locks.end());
  for (auto& l : locks) out += l + "\n";
  return out;
}

void put_identity(std::ostream& row, uint32_t kind, const char* name, const uint8_t* sid) {
  char text[64] = "";
  if (kind == TBS_PRINCIPAL_EVERYONE || kind == TBS_PRINCIPAL_ROLE)
    row << " " << kind << ":" << (name ? name : "-");
  else
    row << " " << kind << ":" << (credutl_sid_to_str(sid, text, sizeof text) == 0 ? text : "?");
}

// The security answers of one object: a policy's lists, a role map's policy
// and bindings, and the role map an object is associated with.
template <class OidOf>
void SecurityRow(db_handle_t* h, int32_t m, db_dbid_t obj, std::ostream& row, OidOf oid_of) {
  db_dbid_t rm = 0;
  EXPECT_EQ(0, db_obj_get_rolemap(h, obj, &rm));
  if (rm) row << " governed by " << oid_of(rm);
  int32_t cur = 0;
  if (m == VOB_MTYPE_POLICY) {
    do {
      db_policy_data_t pd{};
      ASSERT_EQ(0, db_policy_get_info(h, obj, &cur, &pd, 7));
      for (int32_t k = 0; k < pd.count; k++) {
        tbs_sid_acl_entry_t* es = nullptr;
        uint32_t n = 0;
        ASSERT_EQ(0, tbs_sid_acl_get_acl(pd.entries[k].acl, &es, &n));
        row << " list " << pd.entries[k].kind;
        for (uint32_t q = 0; q < n; q++) {
          put_identity(row, es[q].kind, es[q].name, es[q].sid);
          row << "=" << es[q].mask;
        }
        tbs_sid_acl_free_acl(es, n);
      }
      db_policy_free_data(h, &pd);
    } while (cur);
  }
  if (m == VOB_MTYPE_ROLEMAP) {
    db_rolemap_data_t rd{};
    ASSERT_EQ(0, db_rolemap_get_info(h, obj, &cur, &rd, -1));
    row << " implements " << oid_of(rd.policy);
    tbs_rolemap_binding_t* bs = nullptr;
    uint32_t n = 0;
    ASSERT_EQ(0, tbs_rolemap_acl_get_bindings(rd.acl, &bs, &n));
    for (uint32_t q = 0; q < n; q++) {
      row << " binds " << bs[q].name;
      for (uint32_t k = 0; k < bs[q].member_count; k++)
        put_identity(row, bs[q].members[k].kind, bs[q].members[k].name, bs[q].members[k].sid);
    }
    tbs_rolemap_acl_bindings_free(bs, n);
    db_rolemap_free_data(h, &rd);
  }
}

// A listing of every object through the entry points: identifier, kind,
// name, flags, type and the kind's own answers.  Without full, what the
// dump formats below 38 do not carry is left out: security, repository
// settings and tasks.
std::string listing(db_handle_t* h, bool full = true) {
  std::map<std::string, std::string> rows;
  for (int32_t m = 1; m <= VOB_MTYPE_MAX; m++) {
    if (!db__dump_listable(h->schema_version, m) || m == VOB_MTYPE_DO_VERSION) continue;
    int32_t cursor = 0;
    do {
      db_dbid_t objs[64];
      int32_t n = 0;
      EXPECT_EQ(0, db_next_objs(h, m, &cursor, 64, objs, &n));
      for (int32_t i = 0; i < n; i++) {
        // The method record, once a process definition made it, lists its
        // unset slots as object 0.
        if (!objs[i]) continue;
        auto oid_of = [&](db_dbid_t d) {
          // A reference to a deleted object (a checkpoint's list keeps
          // one) reads as none, as it reloads.
          tbs_oid_t o = TBS_OID_NULL;
          if (d) {
            int32_t st = db_obj_get_oid(h, d, &o);
            EXPECT_TRUE(st == 0 || st == DB_ST_NOT_FOUND) << st;
            if (st != 0) o = TBS_OID_NULL;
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
          row << " v" << num << " on " << oid_of(bra) << " ck "
              << (db_ver_get_ckout(h, objs[i], &ck) == 0);
          fstat_db_t fs;
          if (db_obj_get_fstat_db(h, objs[i], &fs) == 0) {
            uid_t uid = 0;
            row << " size " << fs.v64 << " w8 " << fs.w8[2] << " owner "
                << credutl_sid_to_uid(fs.owner + 2, &uid) << uid;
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
              row << " attr " << oid_of(at[k]) << "=" << vals[k].av_int << "/" << vals[k].av_real
                  << "/" << vals[k].av_time[0] << "." << vals[k].av_time[1];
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
            if (data)
              row << " data " << data->kind << ":"
                  << std::string((const char*)data->data, data->length);
            for (int32_t k = 0; k < 2 * np; k++) row << " " << pp[k];
            cr = ns ? subs[0] : 0;
            db_cr_free(h, data, oids, no, subs, ns, pp, np);
          }
        }
        if (m == VOB_MTYPE_USER) {
          user_info_t ui{};
          EXPECT_EQ(0, db_user_get_info(h, objs[i], &ui));
          row << " user " << (ui.full_name ? ui.full_name : "-") << " "
              << (ui.email ? ui.email : "-");
          for (int32_t k = 0; k < ui.ident_count; k++)
            row << " " << oid_of(ui.idents[k].domain) << ":" << ui.idents[k].login << ":"
                << ui.idents[k].identity;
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
          row << " pool " << pi.words[0] << " " << pi.words[1] << " " << pi.words[2] << " "
              << pi.words[3] << " " << (pi.text ? pi.text : "-");
          db_pool_free_info(h, &pi);
        }
        if (m == VOB_MTYPE_TRIGGER_TYPE) {
          db_trtype_info_t ti{};
          EXPECT_EQ(0, db_trtype_get_info(h, objs[i], &ti));
          row << " trigger " << ti.ti_all << " " << ti.ti_flags << " " << ti.ti_scope << " ops";
          for (uint32_t op : ti.ti_ops) row << " " << op;
          for (int32_t k = 0; k < ti.ti_name_count; k++) row << " name:" << ti.ti_names[k];
          for (int32_t k = 0; k < ti.ti_restriction_count; k++)
            row << " on:" << ti.ti_restrictions[k].mtype << ":"
                << oid_of(ti.ti_restrictions[k].dbid);
          for (int32_t k = 0; k < ti.ti_action_count; k++)
            row << " do:" << ti.ti_actions[k].kind << ":"
                << (ti.ti_actions[k].text ? ti.ti_actions[k].text : "-");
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
            row << " " << os_le32(ri.entries + 8 * k) << ":"
                << oid_of((db_dbid_t)os_le32(ri.entries + 8 * k + 4));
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
              for (uint32_t q = 0; q < xn; q++)
                row << " " << oid_of(xr[q].col) << "=" << xr[q].value;
              db_replica_free_export_row(h, xr, xn);
            }
          } while (xc);
        }
        if (h->schema_version == 80 && full) SecurityRow(h, m, objs[i], row, oid_of);
        {
          int32_t vc = 0;
          for (;;) {
            char *vn = nullptr, *vv = nullptr;
            uint32_t vk = 0, vcode = 0;
            EXPECT_EQ(0, db_process_next_vars(h, objs[i], &vc, &vn, &vk, &vcode, &vv));
            if (!vc) break;
            row << " var " << vn << "=" << vk << ":" << vcode << ":" << (vv ? vv : "-");
            db_process_free_next_vars(h, vn, vv);
          }
        }
        if (m == VOB_MTYPE_ACTIVITY_TYPE) {
          actype_info_t ai{};
          EXPECT_EQ(0, db_actype_get_info(h, objs[i], &ai));
          row << " actype " << ai.word_a << ":" << (ai.text_a ? ai.text_a : "-") << ":" << ai.word_b
              << ":" << oid_of(ai.obj) << ":" << (ai.text_b ? ai.text_b : "-");
          db_actype_free_info(h, &ai);
        }
        auto timed = [&](int32_t n, const wkf_cset_entry_t* e) {
          for (int32_t k = 0; k < n; k++) {
            row << " t" << (int64_t)e[k].number << ":" << e[k].kind << ":";
            if (e[k].kind == 3)
              row << oid_of(e[k].obj);
            else
              row << (e[k].obj != 0);
          }
        };
        auto items = [&](int32_t n, const wkf_baseline_cset_entry_t* e) {
          for (int32_t k = 0; k < n; k++) row << " i" << oid_of(e[k].obj) << ":" << e[k].number;
        };
        if (m == VOB_MTYPE_WKF_FOLDER) {
          db_dbid_t parent = 0;
          EXPECT_EQ(0, db_wkf_folder_get_info(h, objs[i], &parent));
          row << " folder in " << oid_of(parent);
        }
        if (m == VOB_MTYPE_WKF_PROJECT) {
          wkf_project_info_t pi{};
          EXPECT_EQ(0, db_wkf_project_get_info(h, objs[i], &pi));
          row << " project in " << oid_of(pi.folder) << " " << pi.is_template;
        }
        if (m == VOB_MTYPE_WKF_STREAM) {
          wkf_stream_info_t si{};
          EXPECT_EQ(0, db_wkf_stream_get_info(h, objs[i], &si));
          db_dbid_t a = 0, b = 0, c = 0;
          EXPECT_EQ(0, db_wkf_stream_get_legacy_info(h, objs[i], &a, &b, &c));
          row << " stream " << (si.text ? si.text : "-") << " in " << oid_of(si.parent) << " "
              << si.parent_kind << " legacy " << oid_of(a) << " " << oid_of(b) << " " << oid_of(c);
          db_wkf_stream_free_info(h, &si);
        }
        if (m == VOB_MTYPE_WKF_COMPONENT) {
          int32_t n = 0;
          wkf_component_baseline_entry_t* e = nullptr;
          EXPECT_EQ(0, db_wkf_component_get_baseline(h, objs[i], &n, &e));
          row << " component";
          for (int32_t k = 0; k < n; k++) row << " " << e[k].time << ":" << oid_of(e[k].baseline);
          db_wkf_component_free_baseline(h, n, e);
        }
        if (m == VOB_MTYPE_WKF_ACTIVITY) {
          wkf_activity_info_t ai{};
          EXPECT_EQ(0, db_wkf_activity_get_info(h, objs[i], &ai));
          row << " activity " << (ai.text ? ai.text : "-") << " on " << oid_of(ai.stream) << " "
              << ai.cset_count;
          db_wkf_activity_free_info(h, &ai);
          int32_t n = 0;
          wkf_cset_entry_t* e = nullptr;
          EXPECT_EQ(0, db_wkf_activity_get_changeset(h, objs[i], &n, &e));
          timed(n, e);
          db_wkf_activity_free_changeset(h, n, e);
        }
        if (m == VOB_MTYPE_WKF_TIMELINE) {
          db_dbid_t s = 0;
          EXPECT_EQ(0, db_wkf_timeline_get_info(h, objs[i], &s));
          row << " timeline of " << oid_of(s);
          int32_t n = 0;
          wkf_cset_entry_t* e = nullptr;
          EXPECT_EQ(0, db_wkf_timeline_get_baseline(h, objs[i], &n, &e));
          timed(n, e);
          db_wkf_timeline_free_baseline(h, n, e);
        }
        if (m == VOB_MTYPE_WKF_BASELINE) {
          wkf_baseline_info_t bi{};
          EXPECT_EQ(0, db_wkf_baseline_get_info(h, objs[i], &bi));
          row << " baseline of " << oid_of(bi.owner) << " " << bi.owner_kind << " "
              << (bi.text_a ? bi.text_a : "-") << " " << (bi.text_b ? bi.text_b : "-");
          db_wkf_baseline_free_info(h, &bi);
          int32_t n = 0;
          wkf_baseline_cset_entry_t* e = nullptr;
          EXPECT_EQ(0, db_wkf_baseline_get_changeset(h, objs[i], &n, &e));
          items(n, e);
          db_wkf_baseline_free_changeset(h, n, e);
        }
        if (m == VOB_MTYPE_CG_ACTIVITY) {
          activity_info_t ai{};
          uint64_t dtsm = 0;
          uint32_t count = 0;
          EXPECT_EQ(0, db_activity_get_info(h, objs[i], 0xFF70FD, &ai, &dtsm, &count));
          row << " older " << (ai.name ? ai.name : "-") << " in " << oid_of(ai.parent) << " "
              << (int)ai.uuid[15] << " " << ai.word1 << " " << ai.long1 << " " << ai.long2 << " "
              << ai.word2 << " " << ai.long3 << " " << ai.long4 << " " << ai.word3 << " "
              << (ai.text2 ? ai.text2 : "-") << " " << (ai.text3 ? ai.text3 : "-") << " "
              << ai.flags << " " << dtsm << " " << count;
          for (uint32_t k = 0; k < ai.user_count; k++) row << " u" << oid_of(ai.users[k]);
          db_activity_free_info(h, &ai);
          uint32_t n = 0;
          wkf_cset_entry_t* e = nullptr;
          EXPECT_EQ(0, db_activity_get_timeline(h, objs[i], &n, &e));
          timed((int32_t)n, e);
          db_activity_free_timeline(h, n, e);
        }
        if (m == VOB_MTYPE_CHECKPOINT) {
          checkpoint_info_t ci{};
          EXPECT_EQ(0, db_checkpoint_get_info(h, objs[i], &ci));
          row << " checkpoint of " << oid_of(ci.owner) << " " << (ci.text_a ? ci.text_a : "-")
              << " " << (ci.text_b ? ci.text_b : "-");
          db_checkpoint_free_info(h, &ci);
          uint32_t n = 0;
          wkf_baseline_cset_entry_t* e = nullptr;
          EXPECT_EQ(0, db_checkpoint_get_cset_list(h, objs[i], &n, &e));
          items((int32_t)n, e);
          db_checkpoint_free_cset_list(h, n, e);
        }
        if (h->schema_version == 80 && full) {
          int32_t tc = 0;
          do {
            task_info_t tasks[8];
            int32_t nt = 0;
            EXPECT_EQ(0, db_obj_get_tasks(h, objs[i], 0, &tc, 8, tasks, &nt));
            for (int32_t k = 0; k < nt; k++)
              row << " task " << tasks[k].kind << ":" << tasks[k].name;
            db_obj_free_tasks(h, nt, tasks);
          } while (tc);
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
  {
    // Process definitions, in key order.
    std::map<std::string, std::string> defs;
    int32_t pc = 0;
    do {
      tbs_uuid_t keys[8];
      int32_t owners[8], np = 0;
      EXPECT_EQ(0, db_process_next_procdef(h, &pc, 8, keys, owners, &np));
      for (int32_t i = 0; i < np; i++) {
        std::ostringstream d;
        db_dbid_t owner = 0;
        vob_procdef_rec_t* def = nullptr;
        int32_t refs = 0;
        EXPECT_EQ(0, db_process_get_procdef(h, &keys[i], &owner, &def));
        EXPECT_EQ(0, db_process_get_procdef_ref_cnt(h, &keys[i], &refs));
        d << " owned " << (owner != 0) << " refs " << refs << " word " << def->word;
        for (uint32_t k = 0; k < def->state_count; k++)
          d << " state " << def->states[k].kind << ":" << (int)def->states[k].reserved[3];
        for (uint32_t k = 0; k < def->lib_count; k++)
          d << " lib " << def->libs[k].kind << ":" << def->libs[k].name;
        for (uint32_t k = 0; k < def->rule_count; k++) {
          const vob_procdef_rule_desc_t& r = def->rules[k];
          d << " rule " << r.word << " " << r.trigger_count << " " << r.term_count << " "
            << r.target_kind << ":" << r.target_count << " " << r.principal_kind << ":"
            << r.principal_count;
          for (uint32_t t = 0; t < r.term_count; t++)
            d << " term " << r.terms[t].type << ":" << r.terms[t].a << ":" << r.terms[t].b << ":"
              << (r.terms[t].a_text ? r.terms[t].a_text : "-") << ":"
              << (r.terms[t].b_text ? r.terms[t].b_text : "-") << ":"
              << (r.terms[t].c_text ? r.terms[t].c_text : "-");
          for (uint32_t a = 0; a < r.action_count; a++)
            d << " action " << r.actions[a].reserved[0] << ":" << r.actions[a].reserved[1] << ":"
              << r.actions[a].word << ":" << r.actions[a].principal_kind << ":"
              << r.actions[a].principal_count;
        }
        db_process_free_procdef(h, def);
        char t[64];
        db__dump_oid_text(&keys[i], t, sizeof t);
        defs[t] = d.str();
      }
    } while (pc);
    for (auto& [k, v] : defs) out += "procdef " + k + v + "\n";
  }
  if (h->schema_version == 80 && full) {
    int32_t enf = 0, minfl = 0;
    vob_owner_info_t owner;
    memset(&owner, 0, sizeof owner);
    vob_evil_twin_info_t twin{};
    EXPECT_EQ(0, db_vob_get_acl_enforcement(h, &enf));
    EXPECT_EQ(0, db_vob_get_min_client_fl(h, &minfl));
    EXPECT_EQ(0, db_vob_get_vob_owner(h, &owner));
    EXPECT_EQ(0, db_vob_evil_twin_get_info(h, &twin));
    std::ostringstream v;
    v << "vob " << enf << " " << minfl << " twin " << twin.mode << ":" << twin.flag << " owner";
    put_identity(v, 1, nullptr, owner.owner);
    put_identity(v, 2, nullptr, owner.group);
    for (int32_t k = 0; k < owner.ngroups; k++) put_identity(v, 2, nullptr, owner.groups[k]);
    pvob_info_t pi{};
    if (db_vob_get_wkf_pvob_info(h, &pi) == 0) {
      v << " pvob " << (pi.root_activity != 0) << " " << pi.component_folder;
      for (auto& u : pi.kind_uuids) {
        char t[64];
        db__dump_oid_text(&u, t, sizeof t);
        v << " " << t;
      }
    }
    out += v.str() + "\n";
  }
  for (int32_t index : {1, 21, 55, 56, 57, 58, 61, 62, 63, 70}) {
    db_dbid_t wk = 0;
    if (db_get_wk_obj(h, index, &wk) == 0) {
      tbs_oid_t o;
      EXPECT_EQ(0, db_obj_get_oid(h, wk, &o));
      char t[64];
      db__dump_oid_text(&o, t, sizeof t);
      out += "wk " + std::to_string(index) + " " + t + "\n";
    }
  }
  // Views with their associations (schema 80) or work entries (54).
  int32_t vc = 0;
  do {
    db_dbid_t views[8];
    int32_t nv = 0;
    EXPECT_EQ(0, db_next_views(h, nullptr, nullptr, &vc, 8, views, &nv));
    for (int32_t i = 0; i < nv; i++) {
      tbs_uuid_t u;
      char host[64] = "", path[64] = "", t[64];
      EXPECT_EQ(0, db_view_get(h, views[i], &u, sizeof host, host, sizeof path, path));
      db__dump_oid_text(&u, t, sizeof t);
      out += "view " + std::string(t) + " " + host + " " + path;
      auto oid_text = [&](db_dbid_t d) {
        tbs_oid_t o = TBS_OID_NULL;
        if (d) {
          EXPECT_EQ(0, db_obj_get_oid(h, d, &o));
        }
        db__dump_oid_text(&o, t, sizeof t);
        return std::string(t);
      };
      if (h->schema_version == 80) {
        db_dbid_t s = 0, a = 0;
        EXPECT_EQ(0, db_wkf_view_get_stream(h, views[i], &s));
        EXPECT_EQ(0, db_wkf_view_get_activity(h, views[i], &a));
        if (s || a) out += " stream " + oid_text(s) + " activity " + oid_text(a);
      } else {
        int32_t wc = 0;
        do {
          db_dbid_t ents[8];
          int32_t ne = 0;
          EXPECT_EQ(0, db_work_next_entries(h, 0, 0, views[i], &wc, 8, ents, &ne));
          for (int32_t k = 0; k < ne; k++) {
            db_dbid_t task = 0, user = 0, view = 0;
            EXPECT_EQ(0, db_work_get_entry(h, ents[k], &task, &user, &view));
            out += " work " + oid_text(task) + " " + oid_text(user);
          }
        } while (wc);
      }
      out += "\n";
    }
  } while (vc);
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
      EXPECT_EQ(0,
                db_arrow_get(h, arrows[i], &type, &id[0], &id[1], &id[2], &id[3], &id[4], &id[5]));
      out += "arrow";
      for (auto& o : id) {
        char t[64];
        db__dump_oid_text(&o, t, sizeof t);
        out += " " + std::string(t);
      }
      int32_t a = 0, b = 0, c = 0;
      char t1[64] = "", t2[64] = "";
      EXPECT_EQ(0, db_hlink_type_get_info(h, type, &a, sizeof t1, t1, &b, sizeof t2, t2, &c))
          << type;
      out += " " + std::to_string(a) + t1 + std::to_string(b) + t2 + std::to_string(c) + "\n";
    }
  } while (ac);
  db_oplog_entry_t e[8];
  int32_t n = 0;
  EXPECT_EQ(0, db_oplog_next_entries(h, 0, 0, 8, e, &n));
  for (int32_t i = 0; i < n; i++) {
    out += "oplog " + std::to_string(e[i].oe_id) + " " + std::to_string(e[i].oe_op_time) + " " +
           std::to_string(e[i].oe_time) + " " +
           std::string(e[i].oe_data ? e[i].oe_data : "", e[i].oe_data_len) + " [";
    for (int32_t k = 0; k < e[i].oe_event_count; k++) {
      // A reference to an event that no longer exists reads as none.
      db_dbid_t obj = 0, elem = 0;
      bool there = e[i].oe_events[k] && db_event_get_obj(h, e[i].oe_events[k], &obj, &elem) == 0;
      out += " " + std::to_string(there) + ":" + std::to_string(obj != 0);
    }
    out += " ]\n";
  }
  db_oplog_free_entries(h, e, n);
  int32_t seqs[16], states[16];
  EXPECT_EQ(0, db_dl_utl_get_seq_state(h, 16, seqs, states, &n));
  for (int32_t i = 0; i < n && i < 16; i++)
    out += "seq " + std::to_string(seqs[i]) + "=" + std::to_string(states[i]) + "\n";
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
  for (const char* bad :
       {"", "1.2.3", "1.2.3.0011223344556677aa", "123456789.0.0.0000000000000000", "g.0.0.00"})
    EXPECT_FALSE(db__load_parse_oid(bad, &got)) << bad;

  tv_testing::TempDir tmp("strfile");
  fs::path dir = tmp.path();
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
  EXPECT_EQ(0, strfile_read(sf, 5, sizeof small, small));  // cut
  EXPECT_STREQ("qqq", small);
  EXPECT_EQ(-1, strfile_read(sf, 1u << 30, sizeof small, small));
  strfile_close_and_free(&sf);
}

// A text read right where the last whole read ended is read without a
// seek: texts in their order, again out of it, after a cut read (which
// leaves the stream inside a text) and after a write on the dump's side.
TEST(DbDumpCodec, TextsReadInOrderAndOutOfItFromTheStringFile) {
  tv_testing::TempDir tmp("strfile_order");
  const std::string path = (tmp.path() / "s").string();
  strfile_t* sf = nullptr;
  ASSERT_EQ(1, strfile_start_dump(path.c_str(), &sf));
  const char* texts[] = {"abc", "de", "fgh", "ij", "", "klmno"};
  std::vector<uint64_t> at;
  for (const char* t : texts) at.push_back(strfile_write(sf, t));
  // The dump's side reads a text and writes the next one where it ended.
  char buf[16];
  ASSERT_EQ(1, strfile_read(sf, at[5], sizeof buf, buf));
  EXPECT_STREQ("klmno", buf);
  const uint64_t after = strfile_write(sf, "pq");
  ASSERT_EQ(1, strfile_read(sf, after, sizeof buf, buf));
  EXPECT_STREQ("pq", buf);
  strfile_close_and_free(&sf);

  ASSERT_EQ(1, strfile_start_load(path.c_str(), &sf));
  const int order[] = {0, 1, 2, 3, 4, 5, 1, 2, 0, 5, 4, 3};
  for (int k : order) {
    SCOPED_TRACE(k);
    ASSERT_EQ(1, strfile_read(sf, at[k], sizeof buf, buf));
    EXPECT_STREQ(texts[k], buf);
  }
  // Cut after "fg": the stream stops before the "h", the next text is
  // still read whole.
  char small[3];
  EXPECT_EQ(0, strfile_read(sf, at[2], sizeof small, small));
  EXPECT_STREQ("fg", small);
  ASSERT_EQ(1, strfile_read(sf, at[3], sizeof buf, buf));
  EXPECT_STREQ("ij", buf);
  // A text just fitting ends at its NUL: the next follows.
  EXPECT_EQ(1, strfile_read(sf, at[1], sizeof small, small));
  EXPECT_STREQ("de", small);
  ASSERT_EQ(1, strfile_read(sf, at[2], sizeof buf, buf));
  EXPECT_STREQ("fgh", buf);
  strfile_close_and_free(&sf);
}

// The identifier's text is the printf form the format is defined by, for
// every width of its words (these digits are formatted by hand).
TEST(DbDumpCodec, IdentifierTextIsItsPrintfForm) {
  for (uint32_t w0 = 0, k = 0; k <= 9; k++, w0 = w0 * 16 + k) {
    for (uint16_t s : {(uint16_t)0, (uint16_t)0xa, (uint16_t)0x1f0, (uint16_t)0xffff}) {
      tbs_oid_t o;
      memcpy(o.bytes, &w0, 4);
      memcpy(o.bytes + 4, &s, 2);
      const uint16_t s2 = (uint16_t)(s ^ 0x0f0f);
      memcpy(o.bytes + 6, &s2, 2);
      for (int i = 8; i < 16; i++) o.bytes[i] = (uint8_t)(w0 * 37 + (uint32_t)i * 29 + s);
      char want[64], got[64];
      snprintf(want, sizeof want, "%x.%x.%x.%02x%02x%02x%02x%02x%02x%02x%02x", w0, s, s2,
               o.bytes[8], o.bytes[9], o.bytes[10], o.bytes[11], o.bytes[12], o.bytes[13],
               o.bytes[14], o.bytes[15]);
      db__dump_oid_text(&o, got, sizeof got);
      EXPECT_STREQ(want, got);
      // A short buffer takes what fits, ended.
      char cut[6];
      db__dump_oid_text(&o, cut, sizeof cut);
      EXPECT_EQ(std::string(want).substr(0, 5), cut);
    }
  }
}

// The set of objects written: bits for identifiers below its bound, a hash
// set above it; each identifier is found only once inserted, whichever side
// and word boundary it falls on, and growing keeps the earlier ones.
TEST(DbDumpCodec, WrittenObjectSetKeepsEachIdentifierOnEitherSide) {
  const db_dbid_t bound = db__dbid_set::kBitsBelow;
  const db_dbid_t ids[] = {1, 63, 64, 65, 4096, 200000, bound - 1, bound, bound + 64, 0x20000005u};
  db__dbid_set set;
  for (db_dbid_t d : ids) {
    SCOPED_TRACE(d);
    EXPECT_EQ(0u, set.count(d));
    set.insert(d);
    EXPECT_EQ(1u, set.count(d));
    for (db_dbid_t n : {d - 1, d + 1}) {
      if (std::find(std::begin(ids), std::end(ids), n) == std::end(ids)) {
        EXPECT_EQ(0u, set.count(n));
      }
    }
  }
  for (db_dbid_t d : ids) EXPECT_EQ(1u, set.count(d)) << d;
  EXPECT_EQ(0u, set.count(0));
}

// Runs read on a stream holding text, and on one holding text followed
// by many blanks and a "]", so that a token lies either at the end of what
// the stream's buffer holds (read a character at a time) or well inside it
// (read in place; a byte is read first, which fills the buffer).  check
// gets the stream, the text, the status raised and the character expected
// after the token when the text has none.
template <class Read, class Check>
void ReadBothWays(const std::string& text, Read read, Check check) {
  for (const std::string& tail : {std::string(), std::string(64, ' ') + "]"}) {
    const std::string all = "[" + text + tail;
    FILE* f = fmemopen((void*)all.data(), all.size(), "r");
    ASSERT_TRUE(f);
    ASSERT_EQ('[', getc(f));
    db__load_state_t st;
    st.cur = f;
    const int raised = pfm_cleanup_run([&] { read(&st); });
    check(f, all, raised, tail.empty() ? EOF : ' ');
    fclose(f);
  }
}

// Reading an identifier from a dump file accepts exactly the tokens the
// text parser does, and leaves the character after the token unread; each
// is read after a primer (one of 31 and one of the longest, 35 bytes), so
// that the texts beginning as it does are compared with it first.
TEST(DbDumpCodec, IdentifierReadFromAFileAgreesWithTheParser) {
  for (const std::string good :
       {"1a2b3c4d.e5.F6.00112233445566ff", "1a2b3c4d.e5f6.a7b8.00112233445566ff"}) {
    const std::vector<std::string> tokens = {good,
                                             "0.0.0.0000000000000000",
                                             "ffffffff.ffff.ffff.ffffffffffffffff",
                                             "",
                                             "1.2.3",
                                             "1.2.3.0011223344556677aa",
                                             "123456789.0.0.0000000000000000",
                                             "g.0.0.00",
                                             "1.2.3.001122334455667",
                                             "1.2.3.0011223344556677x",
                                             "1..2.0011223344556677",
                                             "1.12345.2.0011223344556677",
                                             "1.2.3.",
                                             "1.2.3.0011223344556677.",
                                             good + good,
                                             good + ".",
                                             good.substr(0, good.size() - 1)};
    // Each byte after the primer's first eight in turn replaced by a
    // character next to a digit or letter range, one that is one with its
    // case bit set, one with its high bit set, or an upper-case digit.
    std::vector<std::string> all = tokens;
    for (size_t i = 8; i < good.size(); i++)
      for (char c : {'/', ':', '@', 'G', '`', 'g', '\x10', '\x19', '\xb0', '\xe1', '.', 'A', 'f'}) {
        std::string t = good;
        t[i] = c;
        all.push_back(t);
      }
    tbs_oid_t good_oid;
    ASSERT_TRUE(db__load_parse_oid(good.c_str(), &good_oid));
    for (const std::string& tok : all) {
      for (const char* after : {" 5 ]", "]", "\n", ""}) {
        tbs_oid_t want = TBS_OID_NULL, got = TBS_OID_NULL, first = TBS_OID_NULL;
        const int ok = db__load_parse_oid(tok.c_str(), &want);
        ReadBothWays(
            "  " + good + " " + tok + after,
            [&](db__load_state_t* st) {
              db__load_read_oid(st, &first, 1);
              db__load_read_oid(st, &got, 1);
            },
            [&](FILE* f, const std::string& text, int raised, int at_end) {
              EXPECT_EQ(ok ? 0 : DB_ABORT_CODE, raised) << "[" << text << "]";
              EXPECT_TRUE(tbs_oid_eq(&good_oid, &first)) << text;
              if (ok && !raised) {
                EXPECT_TRUE(tbs_oid_eq(&want, &got)) << text;
                EXPECT_EQ(*after ? *after : at_end, getc(f)) << text;
              }
            });
      }
    }
  }
}

// A number takes at most its field's digits after any blanks; the
// character after it stays unread, and no digit at all is a decode error.
TEST(DbDumpCodec, NumberReadFromAFileTakesItsFieldsDigits) {
  struct Case {
    const char* text;
    int digits;
    bool ok;
    uint64_t value;
    int next;  // the character after the number, 0: the end of the text
  };
  const Case cases[] = {
      {" 0 ]", 8, true, 0, ' '},
      {"\n\t ffffffff]", 8, true, 0xffffffffu, ']'},
      {"100000000 ", 8, false, 0, 0},
      {"00000000f ", 8, false, 0, 0},
      {"123456789abcdef0\n", 16, true, 0x123456789abcdef0ull, '\n'},
      {"123456789abcdef01", 16, false, 0, 0},
      {"Ab.", 8, true, 0xab, '.'},
      {"7", 8, true, 7, 0},
      {"  ]", 8, false, 0, 0},
      {"", 8, false, 0, 0},
      {"g1", 8, false, 0, 0},
  };
  for (const Case& c : cases) {
    uint64_t got = ~0ull;
    ReadBothWays(
        c.text, [&](db__load_state_t* st) { got = db__load_read_hex(st, c.digits, 1); },
        [&](FILE* f, const std::string& text, int raised, int at_end) {
          EXPECT_EQ(c.ok ? 0 : DB_ABORT_CODE, raised) << "[" << text << "]";
          if (c.ok && !raised) {
            EXPECT_EQ(c.value, got) << text;
            EXPECT_EQ(c.next ? c.next : at_end, getc(f)) << text;
          }
        });
  }
}

class DbDumpRoundTrip : public DbDump, public ::testing::WithParamInterface<int> {};

TEST_P(DbDumpRoundTrip, DumpLoadDumpGivesTheSameFiles) {
  const int schema = GetParam();
  db_handle_t* a = MakeDb("a", schema);
  ASSERT_TRUE(a);
  ASSERT_NO_FATAL_FAILURE(Build(a));
  fs::path d1 = DumpDir("d1"), d2 = DumpDir("d2");
  std::vector<std::string> texts = Dump(a, d1);
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "6 events dumped."))
      << ::testing::PrintToString(texts);
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "2 Process definitions dumped."))
      << ::testing::PrintToString(texts);
  const char* views_text =
      schema == 80 ? "1 WKF view associations dumped." : "1 work table entries dumped.";
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), views_text))
      << ::testing::PrintToString(texts);
  // Feature level 8 gives format 39 on schema 80 (current events and a
  // pass 3); schema 54 stays with format 35.
  EXPECT_EQ(schema == 80, fs::exists(d1 / "pass3_dump_file"));
  std::string p1 = read_file(d1 / "pass1_dump_file");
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
  ASSERT_EQ(0, Load(b, d1, schema, &ltexts)) << all() << read_file(d1 / "pass1_dump_file");
  EXPECT_NE(ltexts.end(), std::find(ltexts.begin(), ltexts.end(), "6 events loaded."))
      << ::testing::PrintToString(ltexts);
  EXPECT_EQ(0, b->trans_kind);
  Dump(b, d2);
  for (const char* f : {"pass1_dump_file", "pass2_dump_file", "pass3_dump_file"})
    EXPECT_EQ(normalize(read_file(d1 / f)), normalize(read_file(d2 / f))) << f;
  const std::string strings = read_file(d1 / "string_dump_file");
  EXPECT_EQ(strings, read_file(d2 / "string_dump_file"));
  EXPECT_EQ(std::string("\0\0", 2), strings.substr(0, 2));  // the empty text at index 1
  for (const char* text :
       {"S-1-22-1-1000", "S-1-22-2-100", "/pool/s/1/abc", "../a/b c", "first file"})
    EXPECT_NE(std::string::npos, strings.find(text)) << text;
  const std::string la = listing(a);
  EXPECT_EQ(la, listing(b));
  EXPECT_NE(std::string::npos, la.find(" [ 1:1 0:0 ]")) << la;  // the lost event became 0
  using namespace std::string_literals;
  for (const std::string& text :
       {"/4:bob"s,
        "/3:\0\x01\xff"s,
        "=-1/"s,
        "/1.25e+200/"s,
        "/0/1700000000.250"s,
        "=8/"s,
        " type 3 4 a text manager"s,
        "1from text2to text3\n"s,
        " lock 5 alice bob\n"s,
        " lock 0\n"s,
        "area 1 locked 1\n"s,
        " pool 1 2 2147483647 -1 pool text"s,
        " trigger 0 6 2 ops 2147483649 0 0 4"s,
        " name:first name name: on:"s,
        " do:3:exec /bin/true do:1:"s,
        " list0:"s,
        " list1:"s,
        " rptype "s,
        " replica host2 1600000000 epochs"s,
        "=9 "s,
        "=4 export 1500000000 "s,
        "=4294967295 export 1500000100 "s,
        " replica host1 7 "s,
        ":a.o cr 0 3 4 1 1 data 7:\0\xfe\xff\x01"
        "A 1 2 3 4294967295 cr 1 1 2 1 0\n"s,
        " do 0 1 "s,
        ":b.o cr 1 1 2 1 0\n"s,
        " domain CORP\n"s,
        " user Carol C carol@example.org "s,
        ":carol:S-1-5-21-9 image 9:\0\x01img\n"s,
        " rolemap "s,
        " role:"s,
        " user:"s,
        " actype 5:streams:6:"s,
        " actype 0::4294967295:0.0.0.0000000000000000:defects\n"s,
        "\nwk 57 "s,
        " var blank=1:0:x"s,
        " var phase=2:5:alpha"s,
        " owned 0 refs 3 word 0\n"s,
        " owned 1 refs 1 word 11 state 4:7 lib 2:libA lib 3:libB rule 5 2 6 2:1 1:2 "
        "term 0:1:2:-:-:attr term 1:3:0:-:-:- term 2:0:0:var:-:- term 3:4:0:-:-:- "
        "term 4:0:0:v::- term 5:5:6:-:-:- action 1:2:9:1:1 action 0:0:10:0:0 "
        "rule 6 1 0 1:0 0:0\n"s})
    EXPECT_NE(std::string::npos, la.find(text)) << text;
  if (schema == 80) {
    // Every list of the policy (more than one read's worth), the role map's
    // bindings and the element's association come back.
    for (const char* text :
         {" list 0 1:S-1-22-1-1000=256 list 1 1:S-1-22-1-1000=257 7:builder=3 list 2 ",
          " 4:=1 list 3 ", " list 44 1:S-1-22-1-1000=300 7:builder=3 4:=1\n",
          " binds builder 2:S-1-22-2-100 5:S-1-22-1-1000", " implements ", " governed by "})
      EXPECT_NE(std::string::npos, la.find(text)) << text << "\n" << la;
    EXPECT_NE(std::string::npos, p1.find("\n[ 41 "));
    // The stream type's well-known record follows its type record.
    EXPECT_NE(std::string::npos, p1.find(" ]\n[ e 39 ")) << p1;
    EXPECT_NE(std::string::npos, read_file(d1 / "pass2_dump_file").find("\n[ 42 "));
    EXPECT_EQ(0u, read_file(d1 / "pass3_dump_file").find("[ 45 "));
    EXPECT_NE(
        std::string::npos,
        la.find("vob 2 6 twin 2:0 owner 1:S-1-22-1-1000 2:S-1-22-2-100 2:S-1-22-2-200 pvob 0 0 "));
    EXPECT_NE(std::string::npos, read_file(d1 / "pass2_dump_file").find("\n[ 4c "));
    // The same dump read as format 38 (no pass 3): the target keeps its own
    // enforcement, and takes the rest.
    fs::path d3 = DumpDir("d3");
    for (const char* f : {"pass1_dump_file", "pass2_dump_file", "string_dump_file"})
      fs::copy_file(d1 / f, d3 / f);
    spit(d3 / "pass1_dump_file", "[ 1 26 50 ]" + p1.substr(p1.find('\n')));
    db_handle_t* c = MakeDb("c", 80);
    ASSERT_TRUE(c);
    ASSERT_EQ(0, Load(c, d3, 80)) << all();
    EXPECT_NE(std::string::npos, listing(c).find("vob 1 6 twin 2:0 owner 1:S-1-22-1-1000 "));
    db_end_trans(c);
  }
  // The method's objects (80) or the older activities (54), their lists in
  // order, the view's associations or work entry.
  const std::vector<std::string> method =
      schema == 80 ? std::vector<std::string>{" folder in 0.0.0.0000000000000000",
                                              " project in ",
                                              " stream integration in ",
                                              " component 1234:",
                                              " activity fix the build on ",
                                              " 3 t10:3:",
                                              " t11:2:0 t12:2:1 task 1:CR-1 task 2:CR-2",
                                              " timeline of ",
                                              " t-1:3:",
                                              " t5:1:1",
                                              " first second i",
                                              ":7 i",
                                              ":4294967295",
                                              " stream ",
                                              " activity "}
                   : std::vector<std::string>{" older fix the build in ",
                                              " 2 3 2147483644 5 6 7 8 second third 16 100 4 u",
                                              " t1:3:",
                                              " checkpoint of ",
                                              " cp text cp text 2 i",
                                              ":3 i",
                                              ":9 i0.0.0.0000000000000000:4\n",
                                              " work "};
  for (const std::string& text : method)
    EXPECT_NE(std::string::npos, la.find(text)) << text << "\n" << la;
  EXPECT_NE(std::string::npos, read_file(d1 / "pass2_dump_file").find("[ 31 "));
  for (const char* rec : {"\n[ 12 ", "\n[ 1b ", "\n[ 2c "})
    EXPECT_NE(std::string::npos, read_file(d1 / "pass2_dump_file").find(rec)) << rec;
  // The method's records in pass 2 and the views' in pass 1: the method
  // kinds, tasks and view associations on schema 80, the older activities,
  // checkpoints and work entries on 54.
  const std::string p2 = read_file(d1 / "pass2_dump_file");
  for (const char* rec :
       {"\n[ 43 ", "\n[ 4b ", "\n[ 4a ", "\n[ 46 ", "\n[ 47 ", "\n[ 49 ", "\n[ 48 ", "\n[ 4f "})
    EXPECT_EQ(schema == 80, p2.find(rec) != std::string::npos) << rec;
  for (const char* rec : {"\n[ 36 ", "\n[ 3d "})
    EXPECT_EQ(schema == 54, p2.find(rec) != std::string::npos) << rec;
  EXPECT_EQ(schema == 80, p1.find("\n[ 4d ") != std::string::npos);
  EXPECT_EQ(schema == 54, p1.find("\n[ 38 ") != std::string::npos);
  // Two derived objects and the derived-object version.
  const std::regex do_rec(R"((^|\n)\[ 12 )");
  EXPECT_EQ(
      3, std::distance(std::sregex_iterator(p2.begin(), p2.end(), do_rec), std::sregex_iterator()));
  // The generation number moves on by one.
  int32_t ga = 0, gb = 0;
  EXPECT_EQ(0, db_get_db_gen_num(a, &ga));
  EXPECT_EQ(0, db_get_db_gen_num(b, &gb));
  EXPECT_EQ(ga + 1, gb);
  db_end_trans(a), db_end_trans(b);
}

INSTANTIATE_TEST_SUITE_P(Schemas, DbDumpRoundTrip, ::testing::Values(54, 80));

// Objects that no creation event brings out are listed and written a
// window at a time: more of them than one window holds come out once each,
// in identifier order, with the label and the process variable of the last
// ones.
TEST_F(DbDump, ObjectsWithoutEventsComeOutOnceInIdentifierOrder) {
  db_handle_t* h = MakeDb("many", 80);
  ASSERT_TRUE(h);
  ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
  db_dbid_t etype = Obj(h, VOB_MTYPE_ELEM_TYPE, "text_file"),
            btype = Obj(h, VOB_MTYPE_BRANCH_TYPE, "main");
  db_dbid_t ltype = Obj(h, VOB_MTYPE_LABEL_TYPE, "REL");
  std::vector<db_dbid_t> elems;
  for (int i = 0; i < 2500; i++) elems.push_back(Obj(h, VOB_MTYPE_FILE_ELEM, nullptr, etype));
  // Objects made after some were deleted take their slots: the file order
  // of the records is no longer the identifiers' order.
  std::vector<db_dbid_t> gone(elems.begin() + 100, elems.begin() + 110), later;
  for (db_dbid_t e : gone) ASSERT_EQ(0, db_obj_delete(h, e)) << all();
  ASSERT_EQ(0, db_end_trans(h));
  ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
  for (int i = 0; i < 10; i++) later.push_back(Obj(h, VOB_MTYPE_FILE_ELEM, nullptr, etype));
  db_dbid_t bra = Obj(h, VOB_MTYPE_BRANCH, nullptr, btype), ver = Obj(h, VOB_MTYPE_VERSION);
  ASSERT_EQ(0, db_elem_sprout_main_branch(h, elems.back(), bra)) << all();
  ASSERT_EQ(0, db_branch_add_ver(h, bra, ver, nullptr)) << all();
  ASSERT_EQ(0, db_label_apply(h, ltype, ver)) << all();
  ASSERT_EQ(0, db_process_set_var(h, elems.back(), "phase", 2, 5, "alpha")) << all();
  ASSERT_EQ(0, db_end_trans(h));
  fs::path d = DumpDir("many_dump");
  Dump(h, d);
  const std::string p1 = read_file(d / "pass1_dump_file");
  std::istringstream lines(p1);
  std::vector<db_dbid_t> written;
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("[ 4 ", 0) == 0)
      written.push_back((db_dbid_t)std::stoul(line.substr(4), nullptr, 16));
  EXPECT_TRUE(std::is_sorted(written.begin(), written.end()));
  EXPECT_EQ(written.end(), std::adjacent_find(written.begin(), written.end()));
  for (db_dbid_t want : {elems.front(), elems[1500], elems.back(), bra, ver, later[0], later[9]})
    EXPECT_TRUE(std::binary_search(written.begin(), written.end(), want)) << want;
  for (db_dbid_t e : gone) EXPECT_FALSE(std::binary_search(written.begin(), written.end(), e)) << e;
  // The label goes to pass 2, the variable after its object in pass 1.
  const std::string p2 = read_file(d / "pass2_dump_file");
  for (auto [text, rec] : {std::pair{&p2, "\\[ 11 "}, {&p1, "\\[ 3f "}}) {
    const std::regex kind(std::string("(^|\\n)") + rec);
    EXPECT_EQ(1, std::distance(std::sregex_iterator(text->begin(), text->end(), kind),
                               std::sregex_iterator()))
        << rec;
  }
}

// A reloaded version lands on its branch under its own number, whether it
// follows the branch's count or jumps past it, and the branch counts on from
// the highest; a version with a container and a sub-branch are placed as
// before, and the main branch is found from its element.
TEST_F(DbDump, ReloadedVersionsKeepTheirNumbersOnTheirBranches) {
  db_handle_t* a = MakeDb("nums_a", 80);
  ASSERT_TRUE(a);
  ASSERT_EQ(0, db_start_trans(a, 2, 1)) << all();
  db_dbid_t etype = Obj(a, VOB_MTYPE_ELEM_TYPE, "text_file"),
            btype = Obj(a, VOB_MTYPE_BRANCH_TYPE, "main");
  db_dbid_t elem = Obj(a, VOB_MTYPE_FILE_ELEM, nullptr, etype),
            bra = Obj(a, VOB_MTYPE_BRANCH, nullptr, btype);
  ASSERT_EQ(0, db_elem_sprout_main_branch(a, elem, bra)) << all();
  std::vector<db_dbid_t> vers;
  for (int i = 0; i < 4; i++) {
    vers.push_back(Obj(a, VOB_MTYPE_VERSION));
    db_ctime_t t{4000 + i, 7 * i};
    ASSERT_EQ(0, db_branch_add_ver(a, bra, vers.back(), i == 2 ? nullptr : &t)) << all();
    if (i == 1) {
      ASSERT_EQ(0, db_ver_set_ver_num(a, vers.back(), 5)) << all();
    }
  }
  db_dbid_t cont = 0;
  ASSERT_EQ(0, db_container_create(a, "/pool/s/2/def", &cont)) << all();
  ASSERT_EQ(0, db_ver_set_container(a, vers[3], cont)) << all();
  db_dbid_t sub = Obj(a, VOB_MTYPE_BRANCH, nullptr, Obj(a, VOB_MTYPE_BRANCH_TYPE, "dev"));
  ASSERT_EQ(0, db_ver_sprout_branch(a, vers[0], sub)) << all();
  ASSERT_EQ(0, db_end_trans(a));
  fs::path d1 = DumpDir("nums1"), d2 = DumpDir("nums2");
  Dump(a, d1);
  db_handle_t* b = MakeDb("nums_b", 80);
  ASSERT_TRUE(b);
  ASSERT_EQ(0, Load(b, d1, 80)) << all() << read_file(d1 / "pass1_dump_file");
  auto in_b = [&](db_dbid_t obj) {
    tbs_oid_t id = TBS_OID_NULL;
    db_dbid_t out = 0;
    EXPECT_EQ(0, db_obj_get_oid(a, obj, &id));
    EXPECT_EQ(0, db_obj_oid_to_dbid(b, &id, &out)) << all();
    return out;
  };
  const db_dbid_t bra_b = in_b(bra);
  db_dbid_t main_b = 0;
  EXPECT_EQ(0, db_elem_get_main_branch(b, in_b(elem), &main_b)) << all();
  EXPECT_EQ(bra_b, main_b);
  const int32_t want[] = {0, 5, 6, 7};
  for (size_t i = 0; i < vers.size(); i++) {
    int32_t num = -1;
    db_dbid_t at = 0;
    EXPECT_EQ(0, db_ver_get_ver_num(b, in_b(vers[i]), &num)) << all();
    EXPECT_EQ(want[i], num) << i;
    EXPECT_EQ(0, db_branch_get_ver(b, bra_b, want[i], &at)) << all();
    EXPECT_EQ(in_b(vers[i]), at) << i;
  }
  db_dbid_t none = 0;
  EXPECT_EQ(DB_ST_NOTHING, db_branch_get_ver(b, bra_b, 1, &none));
  ASSERT_EQ(0, db_end_trans(b));
  Dump(b, d2);
  for (const char* f : {"pass1_dump_file", "pass2_dump_file"})
    EXPECT_EQ(normalize(read_file(d1 / f)), normalize(read_file(d2 / f))) << f;
  ASSERT_EQ(0, db_start_trans(b, 2, 1)) << all();
  db_dbid_t next = Obj(b, VOB_MTYPE_VERSION);
  ASSERT_EQ(0, db_branch_add_ver(b, bra_b, next, nullptr)) << all();
  int32_t num = -1;
  EXPECT_EQ(0, db_ver_get_ver_num(b, next, &num)) << all();
  EXPECT_EQ(8, num);
  db_end_trans(a), db_end_trans(b);
}

// A directory version's entries come out in number order with their names
// and objects wherever their records lie: among the object records the
// dump's walk passes, after the last of them, with a name longer than its
// record holds; at both the walk at the open (format 35) and the one when
// the orphans are listed (format 39), which comes after the events bring
// out the directory version that has one.
TEST_F(DbDump, DirectoryEntriesComeOutWhereverTheirRecordsLie) {
  for (int level : {0, 8}) {
    SCOPED_TRACE(level);
    const std::string tag = "ents" + std::to_string(level);
    db_handle_t* a = MakeDb(tag + "_a", 80);
    ASSERT_TRUE(a);
    ASSERT_EQ(0, db_start_trans(a, 2, 1)) << all();
    if (level) {
      db_dbid_t vob = Obj(a, VOB_MTYPE_VOB, "vob"),
                fl = Obj(a, VOB_MTYPE_ATTR_TYPE, "FeatureLevel");
      ASSERT_EQ(0, db_set_wk_obj(a, DB_WK_VOB, vob)) << all();
      ASSERT_EQ(0, db_attr_type_set_info(a, fl, 1, 0)) << all();
      ASSERT_EQ(0, db_set_wk_obj(a, DB_WK_FEATURE_LEVEL, fl)) << all();
      db_attr_value_t v{};
      v.av_int = level;
      ASSERT_EQ(0, db_obj_set_attr(a, vob, fl, &v)) << all();
    }
    db_dbid_t etype = Obj(a, VOB_MTYPE_ELEM_TYPE, "directory"),
              btype = Obj(a, VOB_MTYPE_BRANCH_TYPE, "main");
    db_dbid_t dir = Obj(a, VOB_MTYPE_NSDIR_ELEM, nullptr, etype),
              dbra = Obj(a, VOB_MTYPE_BRANCH, nullptr, btype);
    ASSERT_EQ(0, db_elem_sprout_main_branch(a, dir, dbra)) << all();
    db_dbid_t quiet = Obj(a, VOB_MTYPE_NSDIR_VERSION), told = Obj(a, VOB_MTYPE_NSDIR_VERSION);
    for (db_dbid_t v : {quiet, told}) ASSERT_EQ(0, db_branch_add_ver(a, dbra, v, nullptr)) << all();
    Created(a, told, 1001, "made");
    std::vector<db_dbid_t> elems;
    for (int i = 0; i < 60; i++) {
      elems.push_back(Obj(a, VOB_MTYPE_FILE_ELEM, nullptr, etype));
      std::string name = "e" + std::to_string(i) + std::string(i % 9 == 4 ? 100 : 0, 'x');
      ASSERT_EQ(0, db_nsdir_ver_catalog_obj(a, i % 2 ? quiet : told, name.c_str(), elems.back()))
          << all();
    }
    // After the last object record, one of them in the slot an entry left.
    ASSERT_EQ(0, db_nsdir_ver_uncatalog_obj(a, quiet, "e1")) << all();
    for (int i = 0; i < 5; i++) {
      std::string name = "late" + std::to_string(i) + std::string(i == 3 ? 90 : 0, 'y');
      ASSERT_EQ(0, db_nsdir_ver_catalog_obj(a, i % 2 ? quiet : told, name.c_str(), elems[i]))
          << all();
    }
    ASSERT_EQ(0, db_end_trans(a));
    fs::path d = DumpDir(tag + "_dump");
    Dump(a, d);
    db_handle_t* b = MakeDb(tag + "_b", 80);
    ASSERT_TRUE(b);
    ASSERT_EQ(0, Load(b, d, 80)) << all() << read_file(d / "pass2_dump_file");
    // Each entry's name and its object's identifier, in number order.
    auto entries = [&](db_handle_t* h, db_dbid_t dirver) {
      std::vector<std::pair<std::string, std::string>> out;
      std::vector<char> text(4096);
      db_nsent_t ents[16];
      int32_t last = 0;
      for (int32_t done = 0; !done;) {
        int32_t used = 0, count = 0;
        EXPECT_EQ(0,
                  db_nsdir_ver_next_entries(h, dirver, 0, last, text.data(), (int32_t)text.size(),
                                            &used, ents, 16, &count, &done))
            << all();
        if (count == 0) break;
        for (int32_t i = 0; i < count; i++) {
          tbs_oid_t id = TBS_OID_NULL;
          EXPECT_EQ(0, db_obj_get_oid(h, ents[i].obj, &id)) << all();
          char oid[40];
          db__dump_oid_text(&id, oid, sizeof oid);
          out.emplace_back(ents[i].name, oid);
        }
        last = ents[count - 1].number;
      }
      return out;
    };
    for (db_dbid_t v : {quiet, told}) {
      tbs_oid_t id = TBS_OID_NULL;
      db_dbid_t in_b = 0;
      EXPECT_EQ(0, db_obj_get_oid(a, v, &id));
      EXPECT_EQ(0, db_obj_oid_to_dbid(b, &id, &in_b)) << all();
      auto want = entries(a, v), got = entries(b, in_b);
      EXPECT_EQ(v == quiet ? 31u : 33u, want.size());
      EXPECT_EQ(want, got) << v;
    }
    db_end_trans(a), db_end_trans(b);
  }
}

// Texts that cannot be written fail the dump at its end, also when all of
// them still sat in the file's buffer, instead of a dump reported finished.
TEST_F(DbDump, TextsThatCannotBeWrittenFailTheDump) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  db_handle_t* h = MakeDb("full", 80);
  ASSERT_TRUE(h);
  ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
  Obj(h, VOB_MTYPE_ELEM_TYPE, "text_file");
  ASSERT_EQ(0, db_end_trans(h));
  fs::path d = DumpDir("full_dump");
  fs::create_symlink("/dev/full", d / "string_dump_file");
  int32_t id = 0, sw = 0, done = 0, rc = 0;
  ASSERT_EQ(0, db_dump_open(h, d.c_str(), 0, &id)) << all();
  for (int i = 0; i < 1000 && !done && rc == 0; i++) {
    char buf[256];
    rc = db_dump_more(h, id, sizeof buf, buf, &sw, &done);
    if (rc == 0 && sw) {
      EXPECT_EQ(0, db_end_trans(h));
    }
  }
  EXPECT_EQ(1, rc);
  EXPECT_EQ(0, done);
  EXPECT_NE(std::string::npos, all().find("string_dump_file"));
  EXPECT_EQ(0, db_dump_close(h, &id));
  db_end_trans(h);
}

// At feature level 6 a schema-80 repository dumps in format 35: its method
// objects go out as older activities and checkpoints, through the older
// layout the getters build from them.
TEST_F(DbDump, FeatureLevelSixWritesMethodObjectsInTheOlderLayout) {
  feature_level = 6;
  typed_method = stream_folders = true;
  db_handle_t* a = MakeDb("fl6", 80);
  ASSERT_TRUE(a);
  ASSERT_NO_FATAL_FAILURE(Build(a));
  fs::path d = DumpDir("fl6d");
  std::vector<std::string> texts = Dump(a, d);
  const std::string p1 = read_file(d / "pass1_dump_file"), p2 = read_file(d / "pass2_dump_file");
  EXPECT_EQ(0u, p1.find("[ 1 23 50 ]\n"));
  for (const char* rec : {"\n[ 36 ", "\n[ 3d "}) EXPECT_NE(std::string::npos, p2.find(rec)) << rec;
  for (const char* rec : {"\n[ 43 ", "\n[ 4a ", "\n[ 47 ", "\n[ 48 ", "\n[ 4f "})
    EXPECT_EQ(std::string::npos, p2.find(rec)) << rec;
  // The objects themselves carry the older kinds, and the view's
  // associations go out as work entries.
  EXPECT_TRUE(std::regex_search(p1, std::regex(R"(\n\[ 4 [0-9a-f]+ \S+ 1c )")));
  EXPECT_TRUE(std::regex_search(p1, std::regex(R"(\n\[ 4 [0-9a-f]+ \S+ 21 )")));
  EXPECT_NE(std::string::npos, p1.find("\n[ 38 "));
  EXPECT_EQ(std::string::npos, p1.find("\n[ 4d "));
  EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), "2 work table entries dumped."))
      << ::testing::PrintToString(texts);

  // Reloaded into schema 80, the older activities of a repository that is
  // not a project one take their kinds from their well-known types, and
  // every pass applies.
  all();
  db_handle_t* b = MakeDb("fl6b", 80);
  ASSERT_TRUE(b);
  ASSERT_EQ(0, Load(b, d, 80)) << all();
  EXPECT_NE(std::string::npos, all().find("VOB is not a project VOB."));
  // A second dump of the reloaded repository is the first one.
  fs::path d2 = DumpDir("fl6d2");
  Dump(b, d2);
  for (const char* f : {"pass1_dump_file", "pass2_dump_file"})
    EXPECT_EQ(normalize(read_file(d / f)), normalize(read_file(d2 / f))) << f;
  EXPECT_EQ(read_file(d / "string_dump_file"), read_file(d2 / "string_dump_file"));
  // The kinds are read back as the same level's clients see them.
  b->family_fl = a->family_fl;
  EXPECT_EQ(listing(a, false), listing(b, false));
  db_end_trans(a), db_end_trans(b);
}

// At feature level 6 a stream whose older references are not its own
// folder objects cannot be carried (the reload finds no stream for the
// objects that name them): the dump refuses before it writes a file.
TEST_F(DbDump, FeatureLevelSixRefusesWhatTheOlderLayoutCannotCarry) {
  feature_level = 6;
  typed_method = true;
  db_handle_t* a = MakeDb("fl6r", 80);
  ASSERT_TRUE(a);
  ASSERT_NO_FATAL_FAILURE(Build(a));
  fs::path d = DumpDir("fl6rd");
  all();
  int32_t id = 0;
  EXPECT_EQ(1, db_dump_open(a, d.c_str(), 0, &id));
  EXPECT_EQ(0, id);
  const std::string m = all();
  EXPECT_TRUE(std::regex_search(
      m, std::regex("Cannot dump this repository at feature level 6: the Timeline Folder "
                    "reference of stream [0-9a-f.]+ names object [0-9a-f.]+, which is not that "
                    "folder of the stream; the older record layout")))
      << m;
  EXPECT_TRUE(fs::is_empty(d));
  db_end_trans(a);
}

// A schema-54 repository reloads into schema 80 through the pre-passes,
// and every object answers as before.
TEST_F(DbDump, Schema54DumpLoadsIntoSchema80) {
  db_handle_t* a = MakeDb("a54", 54);
  ASSERT_TRUE(a);
  ASSERT_NO_FATAL_FAILURE(Build(a, false));
  fs::path d = DumpDir("d54");
  Dump(a, d);
  db_handle_t* b = MakeDb("b80", 80);
  ASSERT_TRUE(b);
  all();
  ASSERT_EQ(0, Load(b, d, 80)) << all() << read_file(d / "pass1_dump_file");
  EXPECT_NE(std::string::npos, all().find("VOB is not a project VOB."));
  EXPECT_EQ(listing(a), listing(b, false));
}

// The older activities of a schema-54 repository that is not a project one
// have no well-known types of the method's kinds, which schema 80 makes
// their objects from: the load stops once the pre-passes have read the
// types, before pass 1 creates an object.
TEST_F(DbDump, OlderActivitiesWithoutMethodTypesStopBeforePassOne) {
  db_handle_t* a = MakeDb("o54", 54);
  ASSERT_TRUE(a);
  ASSERT_NO_FATAL_FAILURE(Build(a));
  fs::path d = DumpDir("o54d");
  Dump(a, d);
  for (int in_memory : {0, 1}) {
    SCOPED_TRACE(in_memory);
    if (in_memory)
      setenv("TVANE_LOADER_OBJ_TYPE_IN_MEMORY", "1", 1);
    else
      unsetenv("TVANE_LOADER_OBJ_TYPE_IN_MEMORY");
    db_handle_t* b = MakeDb("o80" + std::to_string(in_memory), 80);
    ASSERT_TRUE(b);
    all();
    EXPECT_EQ(1, Load(b, d, 80));
    const std::string m = all();
    EXPECT_TRUE(std::regex_search(
        m, std::regex(R"(Cannot load older activity [0-9a-f.]+ into schema 80: it has no type\.)")))
        << m;
    EXPECT_EQ(std::string::npos, m.find("pass1_dump_file")) << m;
    db_dbid_t objs[8];
    int32_t cursor = 0, n = 0;
    EXPECT_EQ(0, db_next_objs(b, VOB_MTYPE_REPLICA, &cursor, 8, objs, &n));
    EXPECT_EQ(0, n);
    db_end_trans(b);
  }
  unsetenv("TVANE_LOADER_OBJ_TYPE_IN_MEMORY");
  db_end_trans(a);
}

const char* const kRep = "1.2.3.0405060708090a0b";
const char* const kElem = "11.12.13.1415161718191a1b";

// A small hand-made dump: the local replica, an element with file-system
// data, and the end records.
std::string pass1(const std::string& fmt, const std::string& fstat) {
  return "[ 1 " + fmt + " 36 ]\r\n[ f 4 1 2 3 ]\n[ 4 1 " + kRep + " 18 0 0 ]\n[ e 15 " + kRep +
         " ]\n[ 4 2 " + kElem + " 5 0 0 ]\n" + fstat + "[ 2 ]\n  \n";
}

struct BadDump {
  const char* what;
  std::string p1, p2;
  int schema;
  const char* message;
};

TEST_F(DbDump, BadDumpsEndTheCallAndLeaveNothingOpen) {
  const std::string ok1 = pass1("23", ""),
                    ok2 = "[ 32 " + std::string(kElem) + " " + kRep + " ]\n[ 2 ]\n";
  std::string long_token(200, '1');
  const std::string nul = "0.0.0.0000000000000000";
  const BadDump cases[] = {
      {"truncated pass 1", ok1.substr(0, ok1.find("[ 2 ]")), ok2, 54,
       "Unexpected end-of-file in \"pass1_dump_file\""},
      {"truncated pass 2", ok1, "[ 32 " + std::string(kElem), 54,
       "Cannot read/decode dump record #1 in \"pass2_dump_file\""},
      {"garbage line", ok1.substr(0, ok1.find("[ 4 2")) + "[ 4 zz ]\n[ 2 ]\n", ok2, 54,
       "Cannot read/decode dump record #5 in \"pass1_dump_file\""},
      {"huge count", "[ 1 23 36 ]\n[ f 4 ffffffff ]\n[ 2 ]\n", ok2, 54,
       "Cannot read/decode dump record #2"},
      {"garbage at end", ok1 + "[ 2 ]\n", ok2, 54,
       "Garbage at end of \"pass1_dump_file\" starting at dump record #7"},
      {"pass-2 kind in pass 1", "[ 1 23 36 ]\n[ 32 " + std::string(kRep) + " " + kRep + " ]\n", ok2,
       54, "Dump record #2 in \"pass1_dump_file\" is of an unexpected kind (50)"},
      {"unknown kind", ok1, "[ 99 ]\n", 54,
       "Dump record #1 in \"pass2_dump_file\" is of an unexpected kind (153)"},
      {"unknown format", "[ 1 30 36 ]\n[ 2 ]\n", ok2, 54, "Unexpected dump file format (48)"},
      {"newer format, older schema", "[ 1 26 50 ]\n[ 2 ]\n", ok2, 54,
       "Invalid schema 54 specified for dump file format 38."},
      {"text index beyond the string file",
       "[ 1 23 36 ]\n[ 4 1 " + std::string(kRep) + " 18 ffff 0 ]\n", ok2, 54,
       "Cannot read/decode dump record #2"},
      {"overlong identifier", "[ 1 23 36 ]\n[ e 15 " + long_token + " ]\n", ok2, 54,
       "Cannot read/decode dump record #2"},
      {"word wider than 32 bits", "[ 1 23 36 ]\n[ f 123456789 0 ]\n", ok2, 54,
       "Cannot read/decode dump record #2"},
      {"sequence beyond the database's five", "[ 1 23 36 ]\n[ f 4 1 5 3 ]\n[ 2 ]\n", ok2, 54,
       "Cannot read/decode dump record #2"},
      {"sequence state beyond 31 bits", "[ 1 23 36 ]\n[ f 4 1 2 80000000 ]\n[ 2 ]\n", ok2, 54,
       "Cannot read/decode dump record #2"},
      {"sequence state going down", "[ 1 23 36 ]\n[ f 4 2 4 9 4 3 ]\n[ 2 ]\n", ok2, 54,
       "Cannot read/decode dump record #2"},
      {"second header going down", "[ 1 23 36 ]\n[ f 4 1 2 9 ]\n[ f 4 1 2 8 ]\n[ 2 ]\n", ok2, 54,
       "Cannot read/decode dump record #3"},
      {"empty pass 1", "", ok2, 54, "Cannot read/decode dump record #0 in \"pass1_dump_file\""},
      {"huge trigger-type list", ok1, "[ 4e " + nul + " 0 0 0 0 0 0 0 0 0 0 0 ffffffff 0 0 ]\n", 54,
       "Cannot read/decode dump record #1 in \"pass2_dump_file\""},
      {"configuration record check value",
       "[ 1 23 36 ]\n[ 13 1 1 0 0 0 0 0 7 0 0 5 " + nul + " ]\n", ok2, 54,
       "Cannot read/decode dump record #2 in \"pass1_dump_file\""},
      {"replica-type entry kind", ok1, "[ 2f " + nul + " " + nul + " 1 2 " + nul + " ]\n", 54,
       "Cannot read/decode dump record #1 in \"pass2_dump_file\""},
      {"link count of no derived object", ok1, "[ 1b " + nul + " " + nul + " 1 ]\n", 54,
       "Cannot read/decode dump record #1 in \"pass2_dump_file\""},
      {"method kind for a schema-54 database", ok1,
       "[ 43 " + std::string(kElem) + " " + nul + " ]\n", 54,
       "Cannot read/decode dump record #1 in \"pass2_dump_file\""},
      {"timed-entry kind", ok1,
       "[ 36 " + std::string(kElem) + " 0 " + nul + " " + nul + " 0 0 0 0 0 0 0 0 " + nul + " " +
           nul + " 0 0 " + nul + " 0 0 0 1 0 4 " + nul + " ]\n",
       54, "Cannot read/decode dump record #1 in \"pass2_dump_file\""},
      {"view identity without an identifier",
       "[ 1 23 36 ]\n[ 38 " + nul + " " + nul + " 0 0 0 ]\n[ 2 ]\n", ok2, 54,
       "Cannot read/decode dump record #2 in \"pass1_dump_file\""},
      {"link count beyond any view's links", ok1,
       "[ 1b " + std::string(kRep) + " " + nul + " 7fffffff ]\n", 54,
       "Cannot read/decode dump record #1 in \"pass2_dump_file\""},
  };
  // Records of the security, process and repository families, after a
  // policy object: each holds one value the load cannot take.
  const std::string pol = "31.0.0.0000000000000001",
                    head38 = "[ 1 26 50 ]\n[ 4 1 " + std::string(kRep) + " 18 0 0 ]\n[ e 15 " +
                             kRep + " ]\n[ 4 2 " + pol + " 2b 0 0 ]\n";
  const std::string ver = "21.0.0.0000000000000001";
  const std::string procdef = "[ 3e 41.0.0.0000000000000001 " + nul + " 2 b 0 0 0 0 0 0 1 " + nul +
                              " 0 0 1 5 1 1 7 0 2 9 1 7 1 0 0 0 0 0 0 9 1 0 0 0 ]\n";
  const BadDump more[] = {
      {"policy entry of identity kind 3", head38 + "[ 41 " + pol + " 1 5 1 3 0 0 ff ]\n[ 2 ]\n",
       ok2, 80, "Cannot read/decode dump record #5 in \"pass1_dump_file\""},
      {"policy list key beyond the object kinds", head38 + "[ 41 " + pol + " 1 2d 0 ]\n[ 2 ]\n",
       ok2, 80, "Cannot read/decode dump record #5 in \"pass1_dump_file\""},
      {"policy in a schema-54 load", "[ 1 23 36 ]\n[ 41 " + pol + " 0 ]\n[ 2 ]\n", ok2, 54,
       "Cannot read/decode dump record #2 in \"pass1_dump_file\""},
      {"33 further owner groups", head38 + "[ 44 1 5 0 0 21" + std::string(200, ' ') + "]\n[ 2 ]\n",
       ok2, 80, "Cannot read/decode dump record #5 in \"pass1_dump_file\""},
      {"process condition term of type 9", head38 + procdef + "[ 2 ]\n", ok2, 80,
       "Cannot read/decode dump record #5 in \"pass1_dump_file\""},
      {"role map binding of a user", head38 + "[ 2 ]\n",
       "[ 42 " + pol + " " + pol + " 1 1 0 0 0 ]\n[ 2 ]\n", 80,
       "Cannot read/decode dump record #1 in \"pass2_dump_file\""},
      {"version on an object that is no branch",
       head38 + "[ 4 3 " + ver + " 8 0 0 ]\n[ 7 " + ver + " " + kRep + " 0 0 0 0 0 ]\n[ 2 ]\n", ok2,
       80, "Error while processing dump record #6 in \"pass1_dump_file\""},
      {"version record of another version than the object before it",
       head38 + "[ 4 3 " + ver + " 8 0 0 ]\n[ 7 " + kElem + " " + kRep + " 0 0 0 0 0 ]\n[ 2 ]\n",
       ok2, 80, "Error while processing dump record #6 in \"pass1_dump_file\""},
  };
  std::vector<BadDump> all_cases(std::begin(cases), std::end(cases));
  all_cases.insert(all_cases.end(), std::begin(more), std::end(more));
  int n = 0;
  for (const BadDump& c : all_cases) {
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
// type is an element type here: the conversion goes by its well-known
// index alone.)
TEST_F(DbDump, OlderProjectDumpConvertsMethodObjects) {
  const std::string vob = "21.0.0.0000000000000001", atype = "22.0.0.0000000000000001",
                    act = "23.0.0.0000000000000001", ckp = "24.0.0.0000000000000001";
  fs::path d = DumpDir("pvob");
  // Texts of the string file: a view's identifier and texts, a second text
  // for the same view, and the older activity's and checkpoint's texts.
  const std::string strings = std::string("\0", 1) + "9.8.7.0102030405060708" + '\0' + "host9" +
                              '\0' + "/views/v9" + '\0' + "/views/moved" + '\0' + "stream text" +
                              '\0' + "cp text" + '\0';
  auto ix = [&](const char* text) {
    char hex[32];
    snprintf(hex, sizeof hex, "%zx", strings.find(text + std::string(1, '\0')));
    return std::string(hex);
  };
  const std::string nul = "0.0.0.0000000000000000";
  // Work entries naming the activity (a stream once converted) in the view,
  // the second with other texts for the view.
  spit(d / "pass1_dump_file",
       "[ 1 23 36 ]\n[ 4 1 " + std::string(kRep) + " 18 0 0 ]\n[ e 15 " + kRep + " ]\n[ 4 2 " +
           vob + " 1 0 20000 ]\n[ 4 3 " + atype + " d 0 0 ]\n[ 4 4 " + act + " 1c 0 0 ]\n[ 4 5 " +
           ckp + " 21 0 0 ]\n[ e 39 " + atype + " ]\n[ e 1 " + vob + " ]\n[ 38 " + act + " " + nul +
           " " + ix("9.8.7.0102030405060708") + " " + ix("host9") + " " + ix("/views/v9") +
           " ]\n[ 38 " + act + " " + nul + " " + ix("9.8.7.0102030405060708") + " " + ix("host9") +
           " " + ix("/views/moved") + " ]\n[ 2 ]\n");
  // The older activity's record and the checkpoint's, whose list names the
  // repository object.
  spit(d / "pass2_dump_file", "[ 1a " + act + " " + atype + " ]\n[ 36 " + act + " 0 " + nul + " " +
                                  nul + " 0 1 2 0 3 4 0 0 " + nul + " " + nul + " " +
                                  ix("stream text") + " 0 " + nul + " 64 2 0 0 ]\n[ 3d " + ckp +
                                  " " + nul + " " + ix("cp text") + " 0 0 1 " + vob +
                                  " 3 ]\n[ 2 ]\n");
  spit(d / "string_dump_file", strings);
  for (int in_memory : {0, 1}) {
    SCOPED_TRACE(in_memory);
    if (in_memory)
      setenv("TVANE_LOADER_OBJ_TYPE_IN_MEMORY", "1", 1);
    else
      unsetenv("TVANE_LOADER_OBJ_TYPE_IN_MEMORY");
    db_handle_t* h = MakeDb("pvob" + std::to_string(in_memory), 80);
    ASSERT_TRUE(h);
    all();
    std::vector<std::string> texts;
    ASSERT_EQ(0, Load(h, d, 80, &texts)) << all();
    const std::string loaded = all();
    EXPECT_NE(std::string::npos, loaded.find("VOB is a project VOB."));
    EXPECT_EQ("Object type pre-pass done.", texts.at(0));
    for (auto [text, mtype] :
         {std::pair{act, VOB_MTYPE_WKF_STREAM}, {ckp, VOB_MTYPE_WKF_BASELINE}}) {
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
        // The older activity's work entry became the view's stream.
        tbs_uuid_t vu;
        tbs_oid_t vo;
        ASSERT_TRUE(db__load_parse_oid("9.8.7.0102030405060708", &vo));
        memcpy(&vu, &vo, sizeof vu);
        db_dbid_t view = 0, stream = 0;
        ASSERT_EQ(0, db_view_find(h, &vu, &view)) << all();
        EXPECT_EQ(0, db_wkf_view_get_stream(h, view, &stream));
        EXPECT_EQ(obj, stream);
        char host[64] = "", path[64] = "";
        EXPECT_EQ(0, db_view_get(h, view, &vu, sizeof host, host, sizeof path, path));
        EXPECT_STREQ("/views/moved", path);
      } else {
        uint32_t n = 0;
        wkf_baseline_cset_entry_t* items = nullptr;
        ASSERT_EQ(0, db_checkpoint_get_cset_list(h, obj, &n, &items)) << all();
        ASSERT_EQ(1u, n);
        EXPECT_EQ(3u, items[0].number);
        db_checkpoint_free_cset_list(h, n, items);
      }
    }
    // The same view named with other texts: a warning, and the view takes
    // the record's texts.
    EXPECT_NE(std::string::npos, loaded.find("View entity anomaly: Is \"host9\", \"/views/v9\", "
                                             "should be \"host9\", \"/views/moved\""));
    db_end_trans(h);
  }
  unsetenv("TVANE_LOADER_OBJ_TYPE_IN_MEMORY");
}

// An older project dump's trigger type restricted to checkpoints and to an
// older activity: reloaded into schema 80, the restrictions name baselines
// and the method kind of the activity's well-known type.  A restriction to
// an activity whose type is not well-known cannot be converted.
TEST_F(DbDump, OlderTriggerTypesNameTheMethodKinds) {
  const std::string vob = "21.0.0.0000000000000001", atype = "22.0.0.0000000000000001",
                    act = "23.0.0.0000000000000001", ckp = "24.0.0.0000000000000001",
                    trt = "25.0.0.0000000000000001";
  const std::string p1 = "[ 1 23 36 ]\n[ 4 1 " + std::string(kRep) + " 18 0 0 ]\n[ e 15 " + kRep +
                         " ]\n[ 4 2 " + vob + " 1 0 20000 ]\n[ 4 3 " + atype + " 1b 0 0 ]\n[ 4 4 " +
                         act + " 1c 0 0 ]\n[ 4 5 " + ckp + " 21 0 0 ]\n[ 4 6 " + trt +
                         " 11 0 0 ]\n[ e 39 " + atype + " ]\n[ e 1 " + vob + " ]\n[ 2 ]\n";
  const std::string head = "[ 1a " + act + " " + atype + " ]\n[ 29 " + trt + " 0 6 3 1 0 0 0 0 ";
  struct Case {
    std::string restrictions;
    bool ok;
  } cases[] = {{"2 0 21 " + ckp + " 1c " + act, true}, {"1 0 1c " + vob, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.restrictions);
    fs::path d = DumpDir("oldtrig" + std::to_string(n));
    spit(d / "pass1_dump_file", p1);
    spit(d / "pass2_dump_file", head + c.restrictions + " ]\n[ 2 ]\n");
    spit(d / "string_dump_file", std::string("\0", 1));
    db_handle_t* h = MakeDb("oldtrig" + std::to_string(n++), 80);
    ASSERT_TRUE(h);
    all();
    ASSERT_EQ(c.ok ? 0 : 1, Load(h, d, 80));
    if (!c.ok) {
      EXPECT_NE(std::string::npos,
                all().find("Cannot read/decode dump record #2 in \"pass2_dump_file\""));
      db_end_trans(h);
      continue;
    }
    tbs_oid_t oid;
    db_dbid_t t = 0, a = 0, b = 0;
    ASSERT_TRUE(db__load_parse_oid(trt.c_str(), &oid));
    ASSERT_EQ(0, db_obj_oid_to_dbid(h, &oid, &t));
    ASSERT_TRUE(db__load_parse_oid(act.c_str(), &oid));
    ASSERT_EQ(0, db_obj_oid_to_dbid(h, &oid, &a));
    ASSERT_TRUE(db__load_parse_oid(ckp.c_str(), &oid));
    ASSERT_EQ(0, db_obj_oid_to_dbid(h, &oid, &b));
    db_trtype_info_t ti{};
    ASSERT_EQ(0, db_trtype_get_info(h, t, &ti)) << all();
    ASSERT_EQ(2, ti.ti_restriction_count);
    EXPECT_EQ(VOB_MTYPE_WKF_BASELINE, ti.ti_restrictions[0].mtype);
    EXPECT_EQ(b, ti.ti_restrictions[0].dbid);
    EXPECT_EQ(VOB_MTYPE_WKF_STREAM, ti.ti_restrictions[1].mtype);
    EXPECT_EQ(a, ti.ti_restrictions[1].dbid);
    db_trtype_free_info(h, &ti);
    db_end_trans(h);
  }
}

TEST_F(DbDump, FormatThirtyFourCarriesUserAndGroupNumbers) {
  fs::path d = DumpDir("old");
  spit(d / "pass1_dump_file",
       pass1("22", "[ 5 " + std::string(kElem) + " 1 1a4 3 3e8 64 10 0 0 0 0 0 7 8 9 a b c ]\n"));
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
  EXPECT_EQ(fs.w8[0], fs.w6[0]);  // the first stamp copies the third
  EXPECT_EQ(fs.w8[1], fs.w6[1]);
  int32_t gen = 0;
  EXPECT_EQ(0, db_get_db_gen_num(h, &gen));
  EXPECT_EQ(5, gen);
  db_end_trans(h);
}

// The database header sets the generation number and the sequences a dump
// carries; object identifiers (sequence 0) are handed out anew, and a dump
// written before the sequences were carried (no pairs) loads as it did.
TEST_F(DbDump, DatabaseHeaderSetsTheCarriedSequences) {
  const struct {
    const char* header;
    const char* states;
  } cases[] = {
      {"[ f 4 0 ]", "2=0 4=0"},
      {"[ f 4 1 2 3 ]", "2=3 4=0"},
      {"[ f 4 3 0 50 2 7 4 9 ]", "2=7 4=9"},
      {"[ f 4 2 2 7 2 7 ]", "2=7 4=0"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    std::string p1 = pass1("23", "");
    p1.replace(p1.find("[ f 4 1 2 3 ]"), 13, c.header);
    fs::path d = DumpDir("hdr" + std::to_string(k));
    spit(d / "pass1_dump_file", p1);
    spit(d / "pass2_dump_file", "[ 2 ]\n");
    spit(d / "string_dump_file", std::string("\0", 1));
    db_handle_t* h = MakeDb("hdb" + std::to_string(k++), 80);
    ASSERT_TRUE(h);
    ASSERT_EQ(0, Load(h, d, 80)) << all();
    int32_t seqs[2], states[2], n = 0, gen = 0;
    ASSERT_EQ(0, db_dl_utl_get_seq_state(h, 2, seqs, states, &n));
    EXPECT_EQ(c.states, std::to_string(seqs[0]) + "=" + std::to_string(states[0]) + " " +
                            std::to_string(seqs[1]) + "=" + std::to_string(states[1]));
    EXPECT_EQ(0, db_get_db_gen_num(h, &gen));
    EXPECT_EQ(5, gen);
    tbs_oid_t oid;
    ASSERT_TRUE(db__load_parse_oid(kElem, &oid));
    db_dbid_t elem = 0;
    EXPECT_EQ(0, db_obj_oid_to_dbid(h, &oid, &elem));
    EXPECT_EQ(2u, elem);
    db_end_trans(h);
    EXPECT_EQ(0, db_close_db(h));
  }
}

// An event's object, second object and related object, none of them
// brought out by a creation event, and the related one created after the
// event's object: each is written before the event, the reload takes it
// and the event names the same objects, and the reload dumps the same.
TEST_F(DbDump, ObjectsAnEventNamesComeBeforeIt) {
  for (int schema : {80, 54}) {
    SCOPED_TRACE(schema);
    const std::string s = std::to_string(schema);
    db_handle_t* a = MakeDb("eva" + s, schema);
    ASSERT_TRUE(a);
    ASSERT_EQ(0, db_start_trans(a, 2, 1)) << all();
    db_dbid_t etype = Obj(a, VOB_MTYPE_ELEM_TYPE, "text_file");
    db_dbid_t elem = Obj(a, VOB_MTYPE_FILE_ELEM, "a.c", etype),
              dir = Obj(a, VOB_MTYPE_NSDIR_ELEM, "d", 0);
    db_dbid_t later = Obj(a, VOB_MTYPE_FILE_ELEM, "b.c", etype);
    db_event_info_t info{0,
                         3,
                         100,
                         0,
                         (char*)"alice",
                         (char*)"dev",
                         (char*)"Alice A",
                         (char*)"host1",
                         (char*)"moved",
                         later,
                         7};
    db_dbid_t ev = 0;
    ASSERT_EQ(0, db_event_create(a, elem, dir, &info, &ev)) << all();
    ASSERT_EQ(0, db_end_trans(a));
    fs::path d1 = DumpDir("ev1_" + s), d2 = DumpDir("ev2_" + s);
    Dump(a, d1);
    db_handle_t* b = MakeDb("evb" + s, schema);
    ASSERT_TRUE(b);
    ASSERT_EQ(0, Load(b, d1, schema)) << all() << read_file(d1 / "pass1_dump_file");
    db_event_long_info_t evs[4];
    int32_t n = 0;
    ASSERT_EQ(0, db_next_events(b, 0, 0, 4, evs, &n)) << all();
    ASSERT_EQ(1, n);
    db_dbid_t obj = 0, obj2 = 0;
    ASSERT_EQ(0, db_event_get_obj(b, evs[0].event, &obj, &obj2));
    db_event_info_t got;
    memset(&got, 0, sizeof got);
    ASSERT_EQ(0, db_event_get_info(b, evs[0].event, &got)) << all();
    auto oid_of = [](db_handle_t* h, db_dbid_t o) {
      tbs_oid_t id = TBS_OID_NULL;
      EXPECT_EQ(0, db_obj_get_oid(h, o, &id));
      return std::string((const char*)id.bytes, 16);
    };
    EXPECT_EQ(oid_of(a, elem), oid_of(b, obj));
    EXPECT_EQ(oid_of(a, dir), oid_of(b, obj2));
    EXPECT_EQ(oid_of(a, later), oid_of(b, got.ei_ref_obj));
    db_event_free(b, &got);
    db_end_trans(a), db_end_trans(b);
    Dump(b, d2);
    for (const char* f : {"pass1_dump_file", "pass2_dump_file"})
      EXPECT_EQ(normalize(read_file(d1 / f)), normalize(read_file(d2 / f))) << f;
  }
}

// The format holds 32-bit times: a later one ends the dump with a report,
// and the dump still closes.
TEST_F(DbDump, TimeAfter2038EndsTheDumpInAnOrderlyWay) {
  db_handle_t* h = MakeDb("late", 80);
  ASSERT_TRUE(h);
  ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
  db_dbid_t rep = Obj(h, VOB_MTYPE_REPLICA, "r");
  db_oplog_entry_t e{};
  e.oe_replica = rep, e.oe_id = 1, e.oe_time = 0x90000000;  // in 2046
  int32_t order = 0;
  ASSERT_EQ(0, db_dl_utl_oplog_append_entry(h, &e, &order)) << all();
  ASSERT_EQ(0, db_end_trans(h));
  fs::path d = DumpDir("late_dump");
  int32_t id = 0, sw = 0, done = 0;
  ASSERT_EQ(0, db_dump_open(h, d.c_str(), 0, &id)) << all();
  char buf[128];
  int32_t rc = 0;
  for (int i = 0; i < 20 && !done && rc == 0; i++)
    rc = db_dump_more(h, id, sizeof buf, buf, &sw, &done);
  EXPECT_EQ(1, rc);
  const std::string m = all();
  EXPECT_NE(std::string::npos, m.find("outside the range a dump record can hold")) << m;
  // The step stopped inside a record: no later step goes on from there.
  EXPECT_EQ(1, db_dump_more(h, id, sizeof buf, buf, &sw, &done));
  EXPECT_EQ(0, done);
  EXPECT_NE(std::string::npos,
            all().find("The dump stopped at an earlier error; it can only be closed."));
  EXPECT_EQ(0, db_dump_close(h, &id));
  db_end_trans(h);
}

// The method's objects that stand outside their owner's set, as the
// storage lets them: an activity, a timeline and a baseline never given an
// owner, a stream never given a parent, a checkpoint without information,
// and what the deletion of a stream leaves (its child stream, activities
// and timelines).  They dump with the null identifier for the owner, reload
// owner-less, and dump again alike.
TEST_F(DbDump, MethodObjectsOutsideTheirOwnersReloadAlike) {
  db_handle_t* a = MakeDb("own", 80);
  ASSERT_TRUE(a);
  ASSERT_EQ(0, db_start_trans(a, 2, 1)) << all();
  db_dbid_t vob = Obj(a, VOB_MTYPE_VOB, "vob"), fl = Obj(a, VOB_MTYPE_ATTR_TYPE, "FeatureLevel");
  ASSERT_EQ(0, db_set_wk_obj(a, DB_WK_VOB, vob)) << all();
  ASSERT_EQ(0, db_attr_type_set_info(a, fl, 1, 0)) << all();
  ASSERT_EQ(0, db_set_wk_obj(a, DB_WK_FEATURE_LEVEL, fl)) << all();
  db_attr_value_t v{};
  v.av_int = 8;
  ASSERT_EQ(0, db_obj_set_attr(a, vob, fl, &v)) << all();
  // A transaction reads the level the method's kinds are seen at.
  ASSERT_EQ(0, db_end_trans(a)) << all();
  ASSERT_EQ(0, db_start_trans(a, 2, 1)) << all();
  // Made and never given an owner.
  db_dbid_t bare = Obj(a, VOB_MTYPE_WKF_ACTIVITY, "bare"),
            fix = Obj(a, VOB_MTYPE_WKF_ACTIVITY, "fix");
  wkf_cset_entry_t ce{7, 3, bare};
  ASSERT_EQ(0, db_wkf_activity_set_changeset(a, fix, 1, &ce)) << all();
  wkf_activity_info_t ai{(char*)"fix it", 0, 3, 0};
  ASSERT_EQ(0, db_wkf_activity_set_info(a, fix, &ai)) << all();
  db_dbid_t lone = Obj(a, VOB_MTYPE_WKF_STREAM, "lone");
  wkf_stream_info_t si{(char*)"alone", 0, 0, 0};
  ASSERT_EQ(0, db_wkf_stream_set_info(a, lone, &si)) << all();
  db_dbid_t tl = Obj(a, VOB_MTYPE_WKF_TIMELINE), bl = Obj(a, VOB_MTYPE_WKF_BASELINE, "bl");
  ASSERT_EQ(0, db_wkf_timeline_set_baseline(a, tl, 1, &ce)) << all();
  wkf_baseline_info_t bi{0, 0, (char*)"first", nullptr};
  ASSERT_EQ(0, db_wkf_baseline_set_info(a, bl, &bi)) << all();
  (void)Obj(a, VOB_MTYPE_CHECKPOINT, "cp");
  // A project filed in no folder, its stream with a child stream holding an
  // activity and a timeline; the stream is deleted.
  db_dbid_t p = Obj(a, VOB_MTYPE_WKF_PROJECT, "proj"), top = Obj(a, VOB_MTYPE_WKF_STREAM, "top");
  db_dbid_t child = Obj(a, VOB_MTYPE_WKF_STREAM, "child"),
            kept = Obj(a, VOB_MTYPE_WKF_ACTIVITY, "kept");
  db_dbid_t top_act = Obj(a, VOB_MTYPE_WKF_ACTIVITY, "left"),
            top_tl = Obj(a, VOB_MTYPE_WKF_TIMELINE);
  db_dbid_t child_tl = Obj(a, VOB_MTYPE_WKF_TIMELINE);
  si = {nullptr, p, 0, 0};
  ASSERT_EQ(0, db_wkf_stream_set_info(a, top, &si)) << all();
  si = {(char*)"child", top, 0, 0};
  ASSERT_EQ(0, db_wkf_stream_set_info(a, child, &si)) << all();
  for (auto [act, s] : {std::pair{kept, child}, {top_act, top}}) {
    ai = {nullptr, s, 0, 0};
    ASSERT_EQ(0, db_wkf_activity_set_info(a, act, &ai)) << all();
  }
  ASSERT_EQ(0, db_wkf_timeline_set_info(a, top_tl, &top)) << all();
  ASSERT_EQ(0, db_wkf_timeline_set_info(a, child_tl, &child)) << all();
  ASSERT_EQ(0, db_obj_delete(a, top)) << all();
  ASSERT_EQ(0, db_end_trans(a)) << all();

  fs::path d1 = DumpDir("own1"), d2 = DumpDir("own2");
  Dump(a, d1);
  const std::string p2 = read_file(d1 / "pass2_dump_file");
  tbs_oid_t o;
  char t[64];
  ASSERT_EQ(0, db_obj_get_oid(a, fix, &o));
  db__dump_oid_text(&o, t, sizeof t);
  EXPECT_TRUE(std::regex_search(
      p2, std::regex("\\[ 47 " + std::string(t) +
                     R"( [0-9a-f]+ 0\.0\.0\.0000000000000000 0\.0\.0\.0000000000000000 3 1 )")))
      << p2;
  db_end_trans(a);
  all();
  db_handle_t* b = MakeDb("own_b", 80);
  ASSERT_TRUE(b);
  ASSERT_EQ(0, Load(b, d1, 80)) << all();
  Dump(b, d2);
  for (const char* f : {"pass1_dump_file", "pass2_dump_file", "pass3_dump_file"})
    EXPECT_EQ(normalize(read_file(d1 / f)), normalize(read_file(d2 / f))) << f;
  EXPECT_EQ(read_file(d1 / "string_dump_file"), read_file(d2 / "string_dump_file"));
  // The child stream still holds its activity and timeline.
  db_dbid_t child_b = 0, got[4];
  ASSERT_EQ(0, db_obj_get_oid(a, child, &o));
  ASSERT_EQ(0, db_obj_oid_to_dbid(b, &o, &child_b)) << all();
  int32_t cursor = 0, n = 0;
  ASSERT_EQ(0, db_wkf_stream_get_child_activities(b, child_b, &cursor, 4, got, &n)) << all();
  ASSERT_EQ(1, n);
  char name[64] = "";
  ASSERT_EQ(0, db_obj_get_name(b, got[0], sizeof name, name));
  EXPECT_STREQ("kept", name);
  ASSERT_EQ(0, db_wkf_stream_get_child_timelines(b, child_b, &cursor, 4, got, &n)) << all();
  EXPECT_EQ(1, n);
  db_end_trans(b);
}

// The older layout of a schema-80 repository names the folder of an
// object's owner: an object without an owner, or a stream template, cannot
// be carried, and the dump refuses it before it writes a file.
TEST_F(DbDump, OlderLayoutRefusesMethodObjectsWithoutOwner) {
  struct Case {
    int32_t mtype;
    bool template_of_project;
    const char* why;
  } const cases[] = {
      {VOB_MTYPE_WKF_ACTIVITY, false, "activity [0-9a-f.]+ belongs to no stream"},
      {VOB_MTYPE_WKF_TIMELINE, false, "timeline [0-9a-f.]+ belongs to no stream"},
      {VOB_MTYPE_WKF_STREAM, false, "stream [0-9a-f.]+ has no parent stream or project"},
      {VOB_MTYPE_WKF_STREAM, true, "stream [0-9a-f.]+ is a stream template"},
  };
  int k = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    std::string name = "older" + std::to_string(k++);
    db_handle_t* h = MakeDb(name, 80);
    ASSERT_TRUE(h);
    ASSERT_EQ(0, db_start_trans(h, 2, 1)) << all();
    db_dbid_t obj = Obj(h, c.mtype, "x");
    if (c.template_of_project) {
      db_dbid_t p = Obj(h, VOB_MTYPE_WKF_PROJECT, "p");
      wkf_stream_info_t si{nullptr, p, 0, 0};
      ASSERT_EQ(0, db_wkf_stream_template_set_info(h, obj, &si)) << all();
    }
    ASSERT_EQ(0, db_end_trans(h));
    fs::path d = DumpDir(name + "d");
    all();
    int32_t id = 0;
    EXPECT_EQ(1, db_dump_open(h, d.c_str(), 0, &id));
    EXPECT_EQ(0, id);
    const std::string m = all();
    EXPECT_TRUE(std::regex_search(
        m, std::regex(std::string("Cannot dump this repository at feature level 1: ") + c.why +
                      "; the older record layout")))
        << m;
    EXPECT_EQ(std::string::npos, m.find("DBMS error")) << m;
    EXPECT_TRUE(fs::is_empty(d));
    db_end_trans(h);
  }
}

// A load step that fails ends the load: the records it left half applied
// are not followed by a later step, which is refused; the close still works.
TEST_F(DbDump, AFailedLoadStepLeavesOnlyTheClose) {
  char buf[128];
  int32_t done = 0, rc = 0;
  fs::path bad = DumpDir("stopl");
  spit(bad / "pass1_dump_file", pass1("23", ""));
  spit(bad / "pass2_dump_file", "[ 32 " + std::string(kElem));
  spit(bad / "string_dump_file", std::string("\0", 1));
  db_handle_t* t = MakeDb("stopt", 54);
  ASSERT_TRUE(t);
  int32_t load = 0, dumped = 0;
  ASSERT_EQ(0, db_load_open(t, bad.c_str(), 54, &dumped, &load)) << all();
  for (int i = 0; i < 20 && !done && rc == 0; i++)
    rc = db_load_more(t, load, sizeof buf, buf, &done);
  EXPECT_EQ(1, rc);
  EXPECT_NE(std::string::npos,
            all().find("Cannot read/decode dump record #1 in \"pass2_dump_file\""));
  EXPECT_EQ(1, db_load_more(t, load, sizeof buf, buf, &done));
  EXPECT_EQ(0, done);
  EXPECT_NE(std::string::npos,
            all().find("The load stopped at an earlier error; it can only be closed."));
  EXPECT_EQ(0, db_load_close(t, &load));
  EXPECT_EQ(0, t->trans_kind);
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
