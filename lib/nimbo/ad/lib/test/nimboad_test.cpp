// libnimboad on the tracking product's fake: the installation check, logons
// by registered credentials and their connection lookups, stored
// credentials and their sealed passwords, the map file, records and their
// edit cycle, queries, forms and the browser, options, failure texts.
// Each case runs in a process of its own (the installation check and the
// caches are decided once per process).
#include "nimboad/nimbo_ad.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nt/ntregy.h"
#include "sum/sum_stream.h"
#include "testing/ostrova_fake.h"
#include "testing/support.h"

namespace {

using tv_testing::ScopedEnv;
namespace of = ostrova_fake;

const char kIntKey[] = "SOFTWARE\\Quintor Software\\Tolvane\\WKFOV_Integration\\";
const char kWebKey[] = "SOFTWARE\\Quintor Software\\Tolvane\\WKFOV_IntegrationWeb\\";

std::string reg(const std::string& key, const char* name) {
  char buf[512];
  if (ntregy_get_value(HKEY_CURRENT_USER, key.c_str(), name, buf, sizeof buf, nullptr) != 0)
    return "<none>";
  return buf;
}

// What was printed, one entry per message: "<kind>:<text>".
std::vector<std::string> printed(const SUM_ImsgRedirector& h) {
  std::vector<std::string> out;
  for (int i = 0; i < h.count(); ++i) out.push_back(std::to_string(h.type(i)) + ":" + h.message(i));
  return out;
}

const std::string kMap57 =
    "6:The Ostrova DB Map file is required on the Unified Tolvane Client Server by the Tolvane "
    "WKF-Ostrova Integration.\nIt specifies the OV Web Server to be used to service integration "
    "operations.\n";

class NimboAdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    of::reset();
    of::World& w = of::world();
    w.connections["conn1"] = {"SAMPL", "SHARED"};
    w.connections["conn2"] = {"SHARED", "OTHER"};
    of::Database& d = w.databases["SAMPL"];
    d.users["u"] = "pw";
    d.packages = {{"MethodPolicyScripts", "7.1"}, {"Other", "2.0"}};
    of::RecordType& defect = d.types["defect"];
    defect.fields = {"id", "headline", "state", "owner"};
    defect.actions = {{"Modify", "Opened"}, {"Close", "Closed"}};
    defect.default_action = "Modify";
    d.types["All_Method_Activities"].subtypes = {"defect"};
    of::Record r;
    r.type = "defect";
    r.dbid = 33554433;
    r.fields = {{"id", "SAMPL00000001"}, {"headline", "first"}, {"state", "Opened"}};
    r.lists["owner"] = {"a", "b", "c"};
    d.records.push_back(r);
    w.databases["SHARED"].users["u"] = "pw";
  }
  void TearDown() override {
    of::reset();
    CoUninitialize();
  }
  void install() { of::install(); }
  // A session logged on to SAMPL with a registered credential.
  void logon(CNimbo_AdSession& s) {
    CNimbo_OVCredential c("", "u", "pw", "SAMPL", "conn1", "", "", "", "");
    {
      CNimbo_AdImsgHandler quiet;
      ASSERT_EQ(c.commit(), 0);
    }
    ASSERT_EQ(s.Init_AutoLogon("SAMPL", ""), 0);
  }

  tv_testing::TempHome home_;
  tv_testing::TempDir user_{"nimboad_user"};
  ScopedEnv xdg_{"XDG_CONFIG_HOME", user_.str()};
  ScopedEnv home_env_{"HOME", user_.str()};
  ScopedEnv map_{"NIMBO_UTV_OV_DB_MAPFILE", std::nullopt};
  ScopedEnv server_{"NIMBO_UTV_SERVER_ENV", std::nullopt};
};

TEST_F(NimboAdTest, NotInstalledSaysSoOnceThenPointsBack) {
  CNimbo_AdImsgHandler h;
  EXPECT_EQ(CNimbo_AdSession::IsOstrovaInstalled(0), 0);
  EXPECT_EQ(printed(h), std::vector<std::string>{"6:Ostrova is not installed.\n"});
  h.clear();
  EXPECT_EQ(CNimbo_AdSession::IsOstrovaInstalled(0), 0);
  EXPECT_EQ(printed(h), std::vector<std::string>{
                            "6:The installed Ostrova version is not installed correctly\nor is an "
                            "incorrect version. See previous error message for details.\n"});
  h.clear();
  EXPECT_EQ(CNimbo_AdSession::IsOstrovaInstalled(1), 0);
  EXPECT_EQ(h.count(), 0);
  // A logon cannot start, cleanly.
  CNimbo_AdSession s;
  CNimbo_OVCredential c("", "u", "pw", "SAMPL", "conn1", "", "", "", "");
  EXPECT_EQ(s.Init_AutoLogon_WithOVCredential(c, true, 0), 1001);
  EXPECT_EQ(s.IsLoggedOn(), 0);
  long a = 5, b = 6;
  EXPECT_EQ(CNimbo_AdSession::OVAPI_version(a, b), 1001);
  EXPECT_EQ(a, 5);
}

TEST_F(NimboAdTest, ACommittedConnectionCredentialLogsOnAndIsStoredSealed) {
  install();
  CNimbo_OVCredential c("", "u", "pw", "SAMPL", "conn1", "", "", "", "");
  CNimbo_AdImsgHandler h;
  ASSERT_EQ(c.commit(), 0);
  EXPECT_EQ(printed(h), std::vector<std::string>{
                            "0:Updating Ostrova login information for user u, Ostrova database "
                            "SAMPL.\n"});
  const std::string key = std::string(kIntKey) + "SAMPL";
  EXPECT_EQ(reg(key, "Connection"), "conn1");
  EXPECT_EQ(reg(key, "UserName"), "u");
  const std::string sealed = reg(key, "Password");
  EXPECT_NE(sealed, "pw");
  EXPECT_NE(sealed, "<none>");
  // Nowhere in the file in the clear (values are kept as hex).
  EXPECT_EQ(tv_testing::read_file(winreg_user_file()).find("707700"), std::string::npos);
  h.clear();

  CNimbo_AdSession s;
  ASSERT_EQ(s.Init_AutoLogon("SAMPL", ""), 0) << h.messages();
  EXPECT_EQ(s.IsLoggedOn(), 1);
  SUM_String db;
  EXPECT_EQ(s.GetUserDatabaseName(db), 0);
  EXPECT_STREQ(db, "SAMPL");
  // The same database again, any case, no connection named: no new logon.
  const int logons = of::world().logons;
  EXPECT_EQ(s.Init_AutoLogon("sampl", ""), 0);
  EXPECT_EQ(of::world().logons, logons);
  // A connection other than the registered one.
  EXPECT_EQ(s.Init_AutoLogon("SAMPL", "conn2"), 1001);
  EXPECT_NE(h.messages().Find("was found in more than one Ostrova connection"), -1);
  // A second attachment is an internal error.
  EXPECT_EQ(s.Init_Attach(s.GetOAdSession()), 1072);
}

TEST_F(NimboAdTest, ADatabaseOfTwoConnectionsIsRefused) {
  install();
  SUM_StringList conns;
  EXPECT_EQ(CNimbo_AdSession::GetConnectionsByUserDatabase("SHARED", conns), 0);
  EXPECT_EQ(conns.length(), 2u);
  SUM_String one;
  CNimbo_AdImsgHandler h;
  EXPECT_EQ(CNimbo_AdSession::GetConnectionByUserDatabase("SHARED", one), 1001);
  EXPECT_EQ(h.count(), 0);
  CNimbo_AdSession s;
  EXPECT_EQ(s.Pvt_DatabaseUnique("SHARED"), 0);
  EXPECT_EQ(s.Pvt_DatabaseUnique("SAMPL"), 1);
  // No credentials and a login dialog: the connection cannot be chosen.
  CNimbo_AD_OVLoginCB gui([](CNimbo_AD_OVLoginCB&, int&) {}, nullptr);
  CNimbo_AdSession::set_ov_GUI_callback(gui);
  EXPECT_EQ(s.Init_AutoLogon("SHARED", ""), 1001);
  EXPECT_EQ(printed(h), std::vector<std::string>{
                            "6:The database SHARED was found in more than one Ostrova "
                            "connection.\nDatabase names must be unique across all registered "
                            "connections.\n"});
  // Without the dialog: message 40.
  CNimbo_AdSession::set_ov_GUI_callback(CNimbo_AD_OVLoginCB());
  h.clear();
  EXPECT_EQ(s.Init_AutoLogon("OTHER", ""), 1001);
  ASSERT_EQ(h.count(), 1);
  EXPECT_NE(
      SUM_String(h.message(0)).Find("There are no credentials registered for database OTHER."), -1);
}

TEST_F(NimboAdTest, TheLoginDialogIsAskedUntilALogonWorksThenStored) {
  install();
  struct Ctx {
    int calls = 0;
  } ctx;
  CNimbo_AD_OVLoginCB gui(
      [](CNimbo_AD_OVLoginCB& rec, int& cancel) {
        auto* c = static_cast<Ctx*>(rec.m_Context);
        ++c->calls;
        rec.m_Credential.set_user_name("u");
        rec.m_Credential.set_user_password(c->calls == 1 ? "wrong" : "pw");
        cancel = c->calls > 3;
      },
      &ctx);
  CNimbo_AdSession::set_ov_GUI_callback(gui);
  CNimbo_AdSession s;
  CNimbo_AdImsgHandler h;
  EXPECT_EQ(s.Init_AutoLogon("SAMPL", ""), 0) << h.messages();
  EXPECT_EQ(ctx.calls, 2);
  EXPECT_EQ(reg(std::string(kIntKey) + "SAMPL", "UserName"), "u");
}

TEST_F(NimboAdTest, ALogonThatLandsElsewhereStaysButIsRefused) {
  install();
  of::world().logon_lands_on = "SHARED";
  CNimbo_AdSession s;
  CNimbo_OVCredential c("", "u", "pw", "SAMPL", "conn1", "", "", "", "");
  CNimbo_AdImsgHandler h;
  EXPECT_EQ(s.Init_AutoLogon_WithOVCredential(c, true, 0), 1001);
  ASSERT_EQ(h.count(), 2);
  EXPECT_STREQ(h.message(0), "Unable to logon to Ostrova user database \"SAMPL\".\n");
  EXPECT_NE(SUM_String(h.message(1)).Find("database \"SHARED\". Is your machine"), -1);
  EXPECT_EQ(s.IsLoggedOn(), 1);
  EXPECT_EQ(s.Logoff(), 0);
  EXPECT_EQ(of::world().logoffs, 0);
}

TEST_F(NimboAdTest, CredentialKindsAreExclusiveAndBackslashesAreNotStored) {
  install();
  CNimbo_AdImsgHandler h;
  ASSERT_EQ(CNimbo_OVCredential("", "u", "pw", "SAMPL", "conn1", "", "", "", "").commit(), 0);
  h.clear();
  CNimbo_OVCredential web("me", "u", "pw", "SAMPL", "conn1", "https://ov.example/oslc", "", "", "");
  EXPECT_EQ(web.commit(), 1001);
  EXPECT_EQ(printed(h), std::vector<std::string>{
                            "6:Cannot store credentials for user database, \"SAMPL\".   You may "
                            "not register both a Web URL and non-Web URL connection to the same "
                            "user database.  Please remove the existing set before proceeding.\n"});
  EXPECT_EQ(reg(std::string(kWebKey) + "SAMPL", "WebURL"), "<none>");
  h.clear();
  CNimbo_OVCredential slash("", "u", "pw", "A\\B", "conn1", "", "", "", "");
  EXPECT_EQ(slash.commit(), 0);
  EXPECT_EQ(printed(h),
            std::vector<std::string>{std::string("4:Unable to write Ostrova credentials to ") +
                                     kIntKey + "A\\B.\n"});
  EXPECT_EQ(reg(std::string(kIntKey) + "A", "Connection"), "<none>");

  // A web credential of another database stores all seven values; the
  // listing gives web credentials first.
  CNimbo_OVCredential w2("me", "u2", "p2", "OTHER", "conn2", "https://ov.example/oslc", "pu", "pp",
                         "proxy:80");
  h.clear();
  ASSERT_EQ(w2.commit(), 0);
  EXPECT_EQ(printed(h),
            std::vector<std::string>{
                "0:Updating Ostrova login information for user me, Ostrova database OTHER.\n"});
  CNimbo_OVCredentialList all;
  EXPECT_EQ(CNimbo_OVCredential::lookup(NIMBO_OVCONN_ALL, all), 0);
  ASSERT_EQ(all.length(), 2u);
  EXPECT_STREQ(all[0].get_user_database_name(), "OTHER");
  EXPECT_STREQ(all[0].get_proxy_password(), "pp");
  EXPECT_STREQ(all[1].get_user_password(), "pw");
  EXPECT_EQ(CNimbo_OVCredential::lookup(3, all), 1001);
  int is_web = -1;
  EXPECT_EQ(CNimbo_OVCredential::isWebConfigured(SUM_String("OTHER"), is_web), 0);
  EXPECT_EQ(is_web, 1);
  EXPECT_EQ(CNimbo_OVCredential::isWebConfigured(SUM_String("SAMPL"), is_web), 0);
  EXPECT_EQ(is_web, 0);
  // Removing what is not stored says so twice.
  h.clear();
  CNimbo_OVCredential none("", "u", "", "NOPE", "", "", "", "", "");
  EXPECT_EQ(none.remove(), 0);
  EXPECT_EQ(h.count(), 2);
  EXPECT_EQ(h.type(0), 4);
  EXPECT_EQ(h.type(1), 0);
  CNimbo_OVCredential gone("", "u", "", "SAMPL", "", "", "", "", "");
  EXPECT_EQ(gone.remove(), 0);
  EXPECT_EQ(reg(std::string(kIntKey) + "SAMPL", "Connection"), "<none>");
}

TEST_F(NimboAdTest, CredentialEqualityAndTheListGrowth) {
  CNimbo_OVCredential a("x", "User", "pw", "Db", "conn", "", "", "", "");
  CNimbo_OVCredential b("y", "user", "pw", "DB", "conn", "", "p", "q", "r");
  EXPECT_TRUE(a == b);
  b.set_dbset("CONN");
  EXPECT_TRUE(a != b);
  b.set_dbset("conn");
  b.set_user_password("PW");
  EXPECT_TRUE(a != b);
  CNimbo_OVCredentialList l;
  for (int i = 0; i < 33; ++i) l.append(a);
  EXPECT_EQ(l.capacity(), 64u);
  CNimbo_OVCredentialList hundred(100);
  EXPECT_EQ(hundred.length(), 100u);
  EXPECT_EQ(hundred.capacity(), 128u);
  EXPECT_EQ(l.find(b), -1);
  EXPECT_EQ(l.find(a), 0);
}

TEST_F(NimboAdTest, OptionsComeFromTheEnvironmentFirstAndThePasswordNeverFromTheMachine) {
  CNimbo_AdOption opt(CNimbo_AdOption::LOCAL_MACHINE, "SessionLogoff");
  SUM_String v;
  opt.GetValue("dflt", v);
  EXPECT_STREQ(v, "dflt");
  opt.SetValue("false");
  opt.GetValue("dflt", v);
  EXPECT_STREQ(v, "false");
  {
    ScopedEnv env("NIMBO_SESSIONLOGOFF", "true");
    opt.GetValue("dflt", v);
    EXPECT_STREQ(v, "true");
  }
  // The user's store is apart from the machine's.
  SUM_String u;
  CNimbo_AdOption(CNimbo_AdOption::CURRENT_USER, "SessionLogoff").GetValue("none", u);
  EXPECT_STREQ(u, "none");

  ScopedEnv user("NIMBO_USER", "optuser");
  CNimbo_AdOption(CNimbo_AdOption::LOCAL_MACHINE, "PASSWORD").SetValue("machinepw");
  CNimbo_OVCredential c;
  CNimbo_AdImsgHandler h;
  EXPECT_EQ(c.lookup("ANY"), 0);
  EXPECT_STREQ(c.get_user_name(), "optuser");
  EXPECT_STREQ(c.get_user_password(), "");
  ASSERT_EQ(h.count(), 1);
  EXPECT_EQ(h.type(0), 4);
  CNimbo_AdOption(CNimbo_AdOption::CURRENT_USER, "PASSWORD").SetValue("mine");
  EXPECT_EQ(c.lookupOVIntSrv("ANY", 0), 0);
  EXPECT_STREQ(c.get_user_password(), "mine");
  EXPECT_EQ(h.count(), 1);  // warned once
}

TEST_F(NimboAdTest, TheMapFileTable) {
  struct Case {
    const char* what;
    std::string text;
    int status;
    std::string first;  // the message before 57, "" for none
  };
  const std::string path = (home_.path() / "map.conf").string();
  const Case cases[] = {
      {"comments, CR LF, any order",
       "# c\r\n\r\nversion=V1\r\n  OSLC-URI=https://h/o , "
       "UDB=SAMPL,DBSet=conn1,,OV-TEAM-URI=t1\r\n",
       0, ""},
      {"unsupported version", "version=v2\n", 1001,
       "6:Please contact your administrator.\nVersion \"v2\" of the Ostrova DB Map file located on "
       "UTV Server at \"" +
           path + "\" is not supported by this UTV Server. Version \"v1\" is supported.\n"},
      {"a field missing", "UDB=A, DBSet=c, OSLC-URI=u\n", 1001,
       "6:Please contact your administrator.\nOstrova DB Map file located on UTV Server at \"" +
           path + "\" contains an invalid line: \"UDB=A, DBSet=c, OSLC-URI=u\".\n"},
      {"the key in another case", "Version=v1\n", 1001,
       "6:Please contact your administrator.\nOstrova DB Map file located on UTV Server at \"" +
           path + "\" contains an invalid line: \"Version=v1\".\n"},
      {"a duplicate entry",
       "UDB=A,DBSet=c,OSLC-URI=u,OV-TEAM-URI=t\nUDB=a,DBSet=c,OSLC-URI=u,OV-TEAM-URI=t\nUDB=A,"
       "DBSet=d,OSLC-URI=u,OV-TEAM-URI=t\n",
       1001,
       "6:Please contact your administrator.\nOstrova DB Map file located on UTV Server at \"" +
           path +
           "\" contains multiple entries for OV User DB \"A\".\nThere may be only one entry per OV "
           "User DB.\n"},
  };
  ScopedEnv env("NIMBO_UTV_OV_DB_MAPFILE", path);
  for (const Case& c : cases) {
    tv_testing::write_file(path, c.text);
    CNimbo_AdhDbOslcMap map;
    CNimbo_AdImsgHandler h;
    EXPECT_EQ(map.Load(), c.status) << c.what;
    std::vector<std::string> want;
    if (!c.first.empty()) want = {c.first, kMap57};
    EXPECT_EQ(printed(h), want) << c.what;
  }
  tv_testing::write_file(path, cases[0].text);
  CNimbo_AdhDbOslcMap map;
  ASSERT_EQ(map.Load(), 0);
  ASSERT_EQ(map.Load(), 0);  // loading twice repeats nothing
  SUM_String s;
  EXPECT_EQ(map.GetOvDbSet("SAMPL", s), 0);
  EXPECT_STREQ(s, "conn1");
  EXPECT_EQ(map.GetOvOslcBaseUri("SAMPL", s), 0);
  EXPECT_STREQ(s, "https://h/o");
  EXPECT_EQ(map.GetOvTeamUri("SAMPL", s), 0);
  EXPECT_STREQ(s, "t1");
  EXPECT_STREQ(map.GetMapfileFormatVersion(), "V1");
  SUM_StringList lines;
  map.GetLines(lines);
  EXPECT_EQ(lines.length(), 2u);
  CNimbo_AdImsgHandler h;
  EXPECT_EQ(map.GetOvDbSet("sampl", s), 1001);
  EXPECT_EQ(printed(h),
            (std::vector<std::string>{
                "6:Please contact your administrator.\nOstrova DB Map file located on UTV "
                "Server at \"" +
                    path + "\" does not contain an entry for OV User DB \"sampl\".\n",
                kMap57}));
  h.clear();
  std::filesystem::remove(path);
  EXPECT_EQ(CNimbo_AdhDbOslcMap().Load(), 1001);
  EXPECT_EQ(printed(h),
            (std::vector<std::string>{
                "6:Please contact your administrator.\nOstrova DB Map file not found on "
                "UTV Server at \"" +
                    path + "\".\n",
                kMap57}));
  h.clear();
  ScopedEnv unset("NIMBO_UTV_OV_DB_MAPFILE", std::nullopt);
  EXPECT_EQ(CNimbo_AdhDbOslcMap().Load(), 1001);
  ASSERT_EQ(h.count(), 2);
  EXPECT_NE(SUM_String(h.message(0)).Find((home_.etc() / "tvrc" / "ov-db-mapfile.conf").c_str()),
            -1)
      << h.message(0);
}

TEST_F(NimboAdTest, TheWebServerTakesCredentialsFromItsCallbackAndTheMap) {
  install();
  const std::string path = (home_.path() / "map.conf").string();
  tv_testing::write_file(path, "UDB=SAMPL,DBSet=conn1,OSLC-URI=https://h/o,OV-TEAM-URI=t\n");
  ScopedEnv env("NIMBO_UTV_OV_DB_MAPFILE", path);
  ScopedEnv srv("NIMBO_UTV_SERVER_ENV", "True");
  CNimbo_AD_Callbacks::set_ov_login_callbacks(CNimbo_AD_OVLoginCB(
      [](CNimbo_AD_OVLoginCB& rec, int&) {
        rec.m_Credential.set_user_name("webuser");
        rec.m_Credential.set_user_password("webpw");
      },
      nullptr));
  CNimbo_OVCredential c;
  ASSERT_EQ(c.lookup("SAMPL"), 0);
  EXPECT_STREQ(c.get_user_name(), "webuser");
  EXPECT_STREQ(c.get_user_password(), "webpw");
  EXPECT_STREQ(c.get_web_url(), "https://h/o");
  EXPECT_STREQ(c.get_dbset(), "conn1");
  CNimbo_AD_Callbacks::set_ov_login_callbacks(CNimbo_AD_OVLoginCB());
}

TEST_F(NimboAdTest, RecordsFetchEditAndCommit) {
  install();
  CNimbo_AdSession s;
  logon(s);
  // Found by its concrete type through the parent type.
  CNimbo_AdEntity e;
  int found = -1;
  ASSERT_EQ(e.Init_ByDisplayNameQuery(s, "SAMPL00000001", "All_Method_Activities", found), 0);
  EXPECT_EQ(found, 1);
  SUM_String v;
  EXPECT_EQ(e.GetEntityDefName(v), 0);
  EXPECT_STREQ(v, "defect");
  EXPECT_EQ(e.GetFieldValue("headline", v), 0);
  EXPECT_STREQ(v, "first");
  int n = 0;
  SUM_String* list = nullptr;
  EXPECT_EQ(e.GetFieldValueAsList("owner", n, list), 0);
  ASSERT_EQ(n, 3);
  EXPECT_STREQ(list[2], "c");
  delete[] list;
  EXPECT_EQ(e.GetFieldValueAsList("state", n, list), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(list, nullptr);

  CNimbo_AdEntity missing;
  EXPECT_EQ(missing.Init_ByDisplayNameQuery(s, "SAMPL00000099", "defect", found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(missing.Reload(), 0);
  EXPECT_EQ(missing.Validate(), 1072);

  // A refused validation prints the product's text and reverts.
  ASSERT_EQ(e.EditEntity("Modify"), 0);
  ASSERT_EQ(e.SetFieldValue("headline", SUM_String("second")), 0);
  int updated = 0;
  EXPECT_EQ(e.IsFieldBeingUpdatedThisAction("Headline", updated), 0);
  EXPECT_EQ(updated, 1);
  of::world().validate_error = "Headline may not be 'second'.";
  CNimbo_AdImsgHandler h;
  EXPECT_EQ(e.Commit(1), 1001);
  EXPECT_EQ(printed(h), std::vector<std::string>{"6:Headline may not be 'second'.\n"});
  EXPECT_EQ(of::world().calls.back(), "Revert");
  int editable = 1;
  EXPECT_EQ(e.IsEditable(editable), 0);
  EXPECT_EQ(editable, 0);
  EXPECT_EQ(e.GetFieldValue("headline", v), 0);
  EXPECT_STREQ(v, "first");
  of::world().validate_error.clear();

  // A refused field stops the rest and reverts.
  ASSERT_EQ(e.EditEntity("Modify"), 0);
  of::world().set_field_errors["state"] = "No.";
  const SUM_String names[] = {"headline", "state", "owner"}, values[] = {"x", "y", "z"};
  of::world().calls.clear();
  EXPECT_EQ(e.SetFieldValues(3, names, values), 1001);
  EXPECT_EQ(of::world().calls, (std::vector<std::string>{"SetFieldValue(headline,x)",
                                                         "SetFieldValue(state,y)", "Revert"}));
  of::world().set_field_errors.clear();

  // Commit statuses: accepted 0; refused and out of edit 1033; refused and
  // still editing 1072.
  struct CommitCase {
    std::string error;
    bool keeps_edit;
    int status;
  };
  for (const CommitCase& c : {CommitCase{"", false, 0}, CommitCase{"Refused.", false, 1033},
                              CommitCase{"Refused.", true, 1072}}) {
    ASSERT_EQ(e.EditEntity("Modify"), 0);
    of::world().commit_error = c.error;
    of::world().commit_refusal_keeps_edit = c.keeps_edit;
    EXPECT_EQ(e.Commit(0), c.status) << c.error;
  }
  of::world().commit_error.clear();
  of::world().commit_refusal_keeps_edit = false;
  e.Revert();

  // A failed product call is reported with its text and description.
  of::world().failures["Reload"] = {TVCOM_HR(0x80040205u), "Reload refused."};
  h.clear();
  EXPECT_EQ(e.Reload(), 1001);
  EXPECT_EQ(printed(h), std::vector<std::string>{"6:IDispatch error #5\nReload refused.\n"});
  of::world().failures["Reload"] = {TVCOM_HR(0x80001234u), ""};
  h.clear();
  EXPECT_EQ(e.Reload(), 1001);
  EXPECT_EQ(printed(h), std::vector<std::string>{"6:Unknown error 0x80001234\n"});
  of::world().failures.clear();

  // A second fetch into an attached object is refused and keeps the first.
  EXPECT_EQ(e.Init_GetEntityByDbId(s, "defect", 33554433), 1072);
  // Deleting: refused keeps it, accepted detaches.
  of::world().delete_error = "Not now.";
  EXPECT_EQ(e.DeleteEntity("Delete"), 1001);
  EXPECT_NE(e.GetOAdEntity(), nullptr);
  of::world().delete_error.clear();
  EXPECT_EQ(e.DeleteEntity("Delete"), 0);
  EXPECT_EQ(e.GetOAdEntity(), nullptr);
}

TEST_F(NimboAdTest, QueriesRowsAndAnEmptyRowCountsAsNotFound) {
  install();
  CNimbo_AdSession s;
  CNimbo_AdQuery q0;
  EXPECT_EQ(q0.Init_StartQuery(s, "defect", 1), 1072);
  logon(s);
  CNimbo_AdQuery q;
  ASSERT_EQ(q.Init_StartQuery(s, "defect", 1), 0);
  EXPECT_EQ(q.Init_StartQuery(s, "defect", 1), 1072);
  EXPECT_EQ(q.Init_AddFieldToSubExpr("id", 1, "x"), 1072);
  ASSERT_EQ(q.Init_AddDisplayField("id"), 0);
  ASSERT_EQ(q.Init_AddDisplayField("headline"), 0);
  ASSERT_EQ(q.Init_EndQuery(s), 0);
  EXPECT_EQ(q.Init_AddDisplayField("state"), 1072);
  long count = 0;
  SUM_StringList names;
  EXPECT_EQ(q.GetDisplayFields(count, names), 0);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(q.Execute(), 0);
  int found = 0;
  SUM_StringList row;
  ASSERT_EQ(q.GetNextRow(2, found, row), 0);
  EXPECT_EQ(found, 1);
  ASSERT_EQ(row.length(), 2u);  // every second element: the values
  EXPECT_STREQ(row[0], "SAMPL00000001");
  EXPECT_STREQ(row[1], "first");
  EXPECT_EQ(q.GetNextRow(2, found, row), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(row.length(), 0u);

  // The row read fails (not reported): found with nothing in it, which
  // the lookup by display name counts as no record.
  of::world().failures["GetAllColumnValues"] = {E_FAIL, "x"};
  CNimbo_AdEntity e;
  CNimbo_AdImsgHandler h;
  ASSERT_EQ(e.Init_ByDisplayNameQuery(s, "SAMPL00000001", "defect", found), 0);
  EXPECT_EQ(found, 0);
  EXPECT_EQ(e.GetOAdEntity(), nullptr);
  EXPECT_EQ(h.count(), 0);
  of::world().failures.clear();

  // A saved query looked up quietly prints nothing when it is not there.
  CNimbo_AdQuery saved;
  EXPECT_EQ(saved.Init_FindQueryInWorkspace(s, "Public Queries/none", 1), 1001);
  EXPECT_EQ(h.count(), 0);
  of::world().databases["SAMPL"].saved["Public Queries/mine"] = {"defect", {"state"}, {"id"}};
  CNimbo_AdQuery q2;
  ASSERT_EQ(q2.Init_FindQueryInWorkspace(s, CNimbo_AdQuery::OVPublicQueryName() + "/mine", 0), 0);
  EXPECT_EQ(q2.GetParamNames(count, names), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(names[0], "state");
  EXPECT_EQ(q2.AddParamValue(1, "Opened"), 0);
  ASSERT_EQ(q2.Execute(), 0);
  EXPECT_EQ(q2.GetNextRow(1, found, row), 0);
  EXPECT_EQ(found, 1);
  EXPECT_STREQ(CNimbo_AdQuery::OVPersonalQueryName(), "Personal Queries");
}

TEST_F(NimboAdTest, SessionQuestionsAndPackageRevisions) {
  install();
  CNimbo_AdSession s;
  logon(s);
  int has = -1;
  struct Rev {
    const char *major, *minor;
    int has;
  };
  for (const Rev& r :
       {Rev{"7", "0", 1}, Rev{"7", "1", 1}, Rev{"7", "2", 0}, Rev{"6", "9", 1}, Rev{"8", "0", 0}}) {
    EXPECT_EQ(s.CheckUserDatabaseHasPackageRev("methodpolicyscripts", r.major, r.minor, has), 0);
    EXPECT_EQ(has, r.has) << r.major << "." << r.minor;
  }
  SUM_String rev = "unchanged";
  EXPECT_EQ(s.GetPackageRev("none", rev), 0);
  EXPECT_STREQ(rev, "unchanged");
  EXPECT_EQ(s.GetPackageRev("OTHER", rev), 0);
  EXPECT_STREQ(rev, "2.0");
  int defined = 5;
  SUM_String v = "x";
  EXPECT_EQ(s.GetSessionVariable("_OV_ECLIPSE_SESSION", defined, v), 0);
  EXPECT_EQ(defined, 0);
  EXPECT_STREQ(v, "");
  EXPECT_EQ(s.SetSessionVariable("_OV_ECLIPSE_SESSION", "no"), 0);
  EXPECT_EQ(s.SetSessionVariable("_OV_WEB_SESSION", "True"), 0);
  int r = 0;
  EXPECT_EQ(s.IsEclipseSession(r), 0);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(s.IsWebSession(r), 0);
  EXPECT_EQ(r, 1);
  EXPECT_EQ(s.IsWebJavaSession(r), 0);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(s.IsReplicated(), 0);
  SUM_String login;
  EXPECT_EQ(s.GetAuthenticationLoginName(login), 0);
  EXPECT_STREQ(login, "u");
  SUM_String pw = "keep";
  EXPECT_EQ(s.GetPassword(pw), 1001);
  EXPECT_STREQ(pw, "keep");
}

TEST_F(NimboAdTest, FormsAndTheBrowser) {
  install();
  CNimbo_AdSession s;
  logon(s);
  CNimbo_AdEntity e;
  ASSERT_EQ(e.Init_GetEntityByDisplayName(s, "defect", "SAMPL00000001"), 0);
  of::world().calls.clear();
  {
    CNimbo_AdForm f;
    long result = 0;
    EXPECT_EQ(f.StartForm(result, 1), 1072);
    const SUM_String text = "note";
    ASSERT_EQ(f.Init_AsModifyForm(s, e, 1, &text), 0);
    EXPECT_EQ(f.SetFieldValue("headline", "h"), 0);
    EXPECT_EQ(f.StartForm(result, 1), 0);
    EXPECT_EQ(result, 7);
    CNimbo_AdForm g;
    ASSERT_EQ(g.Init_AsSubmitForm(s, "defect"), 0);
  }
  EXPECT_EQ(of::world().calls,
            (std::vector<std::string>{"CreateForm(defect,SAMPL00000001,true,<missing>)",
                                      "Form.SetFieldValue(headline,h)", "Form.Start(true)",
                                      "CreateForm(defect,<missing>,<missing>,<missing>)"}));
  CNimbo_AdEntityDef def;
  ASSERT_EQ(def.Init_GetEntityDef(s, "defect", 0), 0);
  SUM_String state;
  EXPECT_EQ(def.GetActionDestStateName("Close", state), 0);
  EXPECT_STREQ(state, "Closed");
  CNimbo_AdEntityDef quiet;
  CNimbo_AdImsgHandler h;
  EXPECT_EQ(quiet.Init_GetEntityDef(s, "nothing", 1), 1001);
  EXPECT_EQ(h.count(), 0);

  struct BrowseCase {
    const char* what;
    long code;
    bool empty;
    long lbound;
    std::vector<std::string> selection;
    int status;
    const char *type, *name;
  };
  const BrowseCase cases[] = {
      {"nothing chosen", 1, false, 0, {}, 0, "", ""},
      {"an empty selection", 0, true, 0, {}, 0, "", ""},
      {"one record", 0, false, 0, {"SAMPL00000001"}, 0, "defect", "SAMPL00000001"},
      {"two records", 0, false, 0, {"SAMPL00000001", "SAMPL00000001"}, 1072, "", ""},
      {"one at index 1", 0, false, 1, {"SAMPL00000001"}, 1072, "", ""},
      {"no such record", 0, false, 0, {"SAMPL00000099"}, 1072, "", "SAMPL00000099"},
  };
  for (const BrowseCase& c : cases) {
    of::world().browser_code = c.code;
    of::world().selection_empty = c.empty;
    of::world().selection_lbound = c.lbound;
    of::world().selection = c.selection;
    CNimbo_AdEntBrowser b;
    SUM_String type = "x", name = "x";
    EXPECT_EQ(b.DisplayBrowser(s, "t1", "All_Method_Activities", "t3", "t4", 5, type, name),
              c.status)
        << c.what;
    EXPECT_STREQ(type, c.type) << c.what;
    EXPECT_STREQ(name, c.name) << c.what;
    EXPECT_EQ(b.DisplayBrowser(s, "t1", "defect", "t3", "t4", 5, type, name), 1072) << c.what;
  }
}

TEST_F(NimboAdTest, TheMessageHandlerHandsOverWhatWasPrinted) {
  CNimbo_AdImsgHandler h;
  imsg_print(IMSG_ERROR, nullptr, -1, "%s", "A");
  imsg_print(IMSG_WARNING, nullptr, -1, "%s", "B");
  SUM_String text;
  h.get_msgs(text);
  EXPECT_STREQ(text, "A\nB\n");
  h.get_msgs(text);
  EXPECT_STREQ(text, "Unknown error\n");
  char* c = nullptr;
  h.get_msgs_as_char_string(&c);
  EXPECT_STREQ(c, "Unknown error\n");
  free(c);
  EXPECT_EQ(NimboAd_GetContext(), NIMBOAD_CONTEXT_ORDINARY);
  NimboAd_ContextIsHook();
  EXPECT_EQ(NimboAd_GetContext(), NIMBOAD_CONTEXT_HOOK);
}

TEST_F(NimboAdTest, WebLookupsWithoutAStoredUrlAndTheVersionLine) {
  // A stored web credential without its URL is not found; with a login
  // callback registered that is an error naming the database.
  const std::string key = std::string(kWebKey) + "SAMPL";
  const NTREGY_VALUE vals[] = {{"Connection", "conn1", 5}, {"UserName", "u", 1}};
  ASSERT_EQ(ntregy_create_values(HKEY_CURRENT_USER, key.c_str(), 2, vals, nullptr), 0);
  CNimbo_OVCredential c;
  EXPECT_EQ(c.lookupWeb("SAMPL"), 1002);
  CNimbo_AD_Callbacks::set_ov_login_callbacks(
      CNimbo_AD_OVLoginCB([](CNimbo_AD_OVLoginCB&, int&) {}, nullptr));
  CNimbo_AdImsgHandler h;
  EXPECT_EQ(c.lookupWeb("SAMPL"), 1001);
  ASSERT_EQ(h.count(), 1);
  EXPECT_NE(SUM_String(h.message(0))
                .Find("Unable to obtain OV OSLC connection information for OV User DB, \"SAMPL\"."),
            -1);
  int is_web = 0;
  EXPECT_EQ(CNimbo_OVCredential::isWebConfigured(SUM_String("ANY"), is_web), 0);
  EXPECT_EQ(is_web, 1);  // inside the web server every database is
  CNimbo_AD_Callbacks::set_ov_login_callbacks(CNimbo_AD_OVLoginCB());
  // A view has no stream yet; a view without a tag is an internal error.
  SUM_View view;
  EXPECT_EQ(CNimbo_OVCredential::isWebConfigured(view, is_web), 1072);
  ASSERT_EQ(SUM_View::construct_from_tag("v", view), 0);
  EXPECT_EQ(CNimbo_OVCredential::isWebConfigured(view, is_web), 1002);
  EXPECT_EQ(c.lookup(""), 1072);
  h.clear();
  libnimboad_print_verid();
  ASSERT_EQ(h.count(), 1);
  EXPECT_EQ(std::string(h.message(0)).substr(0, 34),
            std::string("libnimboad") + std::string(24, ' '));
}

std::vector<std::string>* g_lines = nullptr;

TEST_F(NimboAdTest, TraceLinesAreIndentedByDepthAndCutAtTheirBuffer) {
  std::vector<std::string> lines;
  g_lines = &lines;
  CNimbo_AdTrace::SetTraceOutputFunc([](const char* line) { g_lines->push_back(line); });
  nimbo_trace_func_flag = nimbo_trace_debug_flag = nimbo_trace_ref_ct_flag = 1;
  {
    CNimbo_AdTrace outer;
    outer.TraceEntry("Outer");
    {
      CNimbo_AdTrace inner;
      inner.TraceEntry("Inner");
      inner.TraceDebug("x=%d\n", 5);
    }
    CNimbo_AdTrace never;  // no entry: no exit line either
  }
  // " -  " then the indentation: 5 blanks outermost, 9 inside, 13 for its
  // debug lines.
  auto at = [](int blanks, const std::string& text) {
    return " -  " + std::string(blanks, ' ') + text;
  };
  EXPECT_EQ(lines,
            (std::vector<std::string>{at(5, ">> Outer\n"), at(9, ">> Inner\n"), at(13, "x=5\n"),
                                      at(9, "<< Inner\n"), at(5, "<< Outer\n")}));
  lines.clear();
  CNimbo_AdTrace t;
  t.TraceRefCount("label", nullptr);
  t.TraceLastRefCount("last", nullptr);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], at(5, "label: ref_ct=0\n"));
  EXPECT_EQ(lines[2], at(5, "last: **LAST** ref_ct=0\n"));
  EXPECT_EQ(lines[3], at(5, std::string(73, '+') + "\n"));
  lines.clear();
  t.TraceDebug("%s", std::string(20000, 'x').c_str());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 10000u);
  lines.clear();
  NimboAd_ContextIsHook();
  t.TraceDebug("in a hook\n");
  EXPECT_EQ(lines, std::vector<std::string>{" H  " + std::string(5, ' ') + "in a hook\n"});
  nimbo_trace_func_flag = nimbo_trace_debug_flag = nimbo_trace_ref_ct_flag = 0;
  CNimbo_AdTrace::SetTraceOutputFunc(nullptr);
}

}  // namespace
