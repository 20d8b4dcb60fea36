/*
 * nimbocore/nimbo_ca.h - the tracking-integration core as the method model
 * calls it: questions about the tracking product, the mirroring of activity
 * changes into its records, the project policies run around a
 * change-activity command, and the check of a change-set move.
 *
 * Objects are named by text (an activity's or project's selector, a
 * record's display name); every call answers a status, 0 success.
 *
 * This build has no tracking server: ChkForOstrovaSupport answers
 * NIMBO_ST_NOT_SUPPORTED unless the product home keeps local trackers
 * (nimbocore/nimbo_local.h), whose user databases are the only ones with
 * a connection; every policy is off and the synchronisation calls answer
 * 0 with "yes" where they answer.  A test
 * scripts other answers with the calls of nimbocore/nimbo_fake.h.
 */
#ifndef NIMBOCORE_NIMBO_CA_H
#define NIMBOCORE_NIMBO_CA_H

#include <string>
#include <vector>

enum { NIMBO_ST_OK = 0, NIMBO_ST_NOT_SUPPORTED = 1 };

class CNimbo_CoreOVCred;  // nimbocore/nimbo_tools.h (libnimbocore_tools)

// The core's start and end around a program's work: nothing to do here, 0.
class CNimbo_CA_Init {
 public:
  static int GlobalInit();
  static void GlobalCleanup();
};

class CNimbo_CA_GetInfo {
 public:
  // Whether the tracking product accepts a connection: 0 with *valid
  // non-zero when it does, 0 with *valid 0 when it refuses the user, else
  // the failure's status.  A web connection is checked by an authenticated
  // GET of its URL, a plain one by the access layer's validate(logon)
  // (libnimbocore_tools).
  static int IsValidOVCredential(const CNimbo_CoreOVCred& connection, bool logon, int* valid);
  // 0 when the tracking product can be reached from here.
  static int ChkForOstrovaSupport();
  // Non-zero when the product can be used for the project (its selector)
  // or user database; flag is always 0.  Here: a user database of the
  // local tracker, else 0.
  static int IsOstrovaInstalled(const std::string& project_or_db, int flag);
  // The connection that serves the user database; non-zero when none does.
  // A database of the local tracker (nimbocore/nimbo_local.h) is served by
  // "local:<database>".
  static int GetConnectionByUserDatabase(const std::string& user_db, std::string& connection);
  // The record types a project bound in the user database may submit:
  // the local tracker's entity definitions, in order of first use.
  static int RefreshOVActivityEntityDefNames(const std::string& user_db,
                                             std::vector<std::string>& names);
  // The state of a record (its display name) in the user database.  The
  // local tracker keeps no states: NIMBO_ST_NOT_SUPPORTED.
  static int GetOVEntityState(const std::string& record, const std::string& user_db,
                              std::string& state);
  // The records of the user database open for work: those of the local
  // tracker whose identifier no activity is linked to (linked), in the
  // database's order, each with its title; NIMBO_ST_NOT_SUPPORTED when
  // the local tracker has no such database, 1001 when it is damaged.
  static int GetAvailOVActivities(const std::string& user_db,
                                  const std::vector<std::string>& linked,
                                  std::vector<std::string>& ids, std::vector<std::string>& titles);
  // How many tracking-product policies a project has (7), and their names
  // with each one's flag for the project (its selector): the first count
  // slots of names and flags are filled.  Every policy is off unless
  // scripted (nimbocore/nimbo_fake.h).
  static int GetMaxNumberOfOVPolicies(int& count);
  static int GetOVPolicies(const std::string& project, const std::string& user_db, int count,
                           std::vector<std::string>& names, std::vector<int>& flags);
};

// The method's side of a project's binding as EnableProject and
// DisableProject work on it: the caller implements it over its project
// (the core cannot see the method's objects).  Each answers a status.
class CNimbo_SUMProjectHost {
 public:
  struct Activity {
    std::string selector;
    std::string title;
    bool linked = false;
    bool local = true;   // mastered in this replica
    std::string master;  // the replica that masters it, when not local
  };
  virtual ~CNimbo_SUMProjectHost() = default;
  virtual std::string selector() const = 0;
  virtual std::string title() const = 0;
  virtual int is_bound(int& bound) = 0;
  virtual int activities(std::vector<Activity>& out) = 0;
  virtual int bind(const std::string& db, const std::string& entitydef,
                   const std::string& display) = 0;
  virtual int unbind() = 0;
  virtual int link(const std::string& activity, const std::string& db, const std::string& entitydef,
                   const std::string& id) = 0;
  virtual int unlink(const std::string& activity) = 0;
};

class CNimbo_CA_SUMProject {
 public:
  // The projects of a project repository bound to the tracking product, as
  // the repository says (the caller lists them): any is 1 when one is left.
  static int AnySUMProjectsOVEnabled(const std::string& pvob,
                                     const std::vector<std::string>& bound_others, int& any);
  // Binds the project to the user database (unless it is bound already)
  // and, with scan, gives each unlinked activity mastered here a new record
  // of record_type and links it: created counts those, linked the ones
  // found linked, not_mastered the others, whose masters fill replicas
  // (one a line).  The local tracker keeps the new records; elsewhere no
  // record can be made: NIMBO_ST_NOT_SUPPORTED.
  static int EnableProject(CNimbo_SUMProjectHost& project, const std::string& user_db, int scan,
                           const std::string& record_type, int& created, int& linked,
                           int& not_mastered, std::string& replicas, std::string connection);
  // Unbinds the project (when bound) and unlinks its linked activities
  // mastered here: unlinked counts those, already the unlinked ones found,
  // not_mastered the others.
  static int DisableProject(CNimbo_SUMProjectHost& project, int flag, int& unlinked, int& already,
                            int& not_mastered, std::string& replicas);
  static int SUMProjectContainsSUMActivities(CNimbo_SUMProjectHost& project, int& has);
  // The record type of the records made for existing activities (the
  // record class CNimbo_OVActivity is the tools library's here).
  static std::string GetDefaultMigrationEntity();
};

class CNimbo_CA_Sync {
 public:
  static int SUM2OV_ActHeadChange(const std::string& activity, const std::string& title);
  static int SUM2OV_OKToDestroyAct(const std::string& record, int& ok);
  static int SUM2OV_ActDestroy(const std::string& record, int behaviour);
  // An empty view: the activity is set in no view now.
  static int SUM2OV_ActViewChange(const std::string& activity, const std::string& view);
  static int SUM2OV_ProjNameChange(const std::string& project, const std::string& name);
  static int SUM2OV_OKToDestroyProj(const std::string& project, int& ok);
  static int SUM2OV_ProjDestroy(const std::string& project);
};

class CNimbo_CA_Policy {
 public:
  static int ChkMstrBeforeDeliver_IsPolicyEnabled(const std::string& project, int& on);
  static int ChkBeforeDeliver_IsPolicyEnabled(const std::string& project, int& on);
  static int OVActAfterDeliver_IsPolicyEnabled(const std::string& project, int& on);
  static int DoOVTransAfterDeliver_IsPolicyEnabled(const std::string& project, int& on);
  static int DoOVActionBeforeChact_IsPolicyEnabled(const std::string& project, int& on);
  static int DoOVActionBeforeChact_RunPolicy(const std::string& activity);
  static int DoOVActionAfterChact_IsPolicyEnabled(const std::string& project, int& on);
  static int DoOVActionAfterChact_RunPolicy(const std::string& activity);
  static int DoOVTransAfterChact_IsPolicyEnabled(const std::string& project, int& on);
  static int DoOVTransAfterChact_RunPolicy(const std::string& activity);
};

// The tracking records of integration activities (deliver and rebase),
// each named by its selector.  Without a product: NIMBO_ST_NOT_SUPPORTED.
class CNimbo_CA_LiteOVAct {
 public:
  // Makes a record for the activity and binds it, the activity set in the
  // view (its tag).
  static int CreateAndBindSetView(const std::string& activity, const std::string& view);
  // Moves the activity's record to its completed state.
  static int TransitionToComplete(const std::string& activity);
};

// The method's side of starting work on a record in a view: the caller
// implements it over the view's stream.
class CNimbo_StartWorkHost {
 public:
  virtual ~CNimbo_StartWorkHost() = default;
  // The user database the view's project is bound to.
  virtual std::string user_database() = 0;
  // The stream's activity linked to the record identifier ("" for none).
  virtual int find_linked(const std::string& id, std::string& activity) = 0;
  // A new activity of the stream with the title, linked to the record.
  virtual int create_linked(const std::string& db, const std::string& entitydef,
                            const std::string& id, const std::string& title,
                            std::string& activity) = 0;
};

class CNimbo_CA_StartWork {
 public:
  // 0 when a change-set version may move from the one activity to the other.
  static int ValidateCanMoveVersion(const std::string& from, const std::string& to);
  // Starts work on the record (its identifier; its entity definition, ""
  // when given by identifier text alone) in the host's view: the activity
  // linked to it, made and linked when there is none (a record given by
  // identifier text only), comes back by selector.  1002 when the local
  // tracker has no such record, NIMBO_ST_NOT_SUPPORTED without it.
  static int PreambleFromUI(CNimbo_StartWorkHost& view, const std::string& entitydef,
                            const std::string& id, int flag, std::string& activity, int flag2);
};

// The tracker side of the method's metadata check: a scan of a project
// repository, a project or an activity as the tracking product sees them
// (flag: 1 for a project scan).  Answers its scripted status, 0 here.
class CNimbo_TVScan {
 public:
  CNimbo_TVScan(int fix, int force, int flag) : m_fix(fix), m_force(force), m_flag(flag) {}
  int TVScan_SumVob(const std::string& pvob);
  int TVScan_Activity(const std::string& activity, int flag, const std::string& text);
  int TVScan_Project(const std::string& project, int flag, const std::string& text, int flag2);

 private:
  int m_fix, m_force, m_flag;
};

// The check of one tracking-product record by its selector in a user
// database.
class CNimbo_OVScan {
 public:
  CNimbo_OVScan(const std::string& database, int fix, int force, int flag)
      : m_db(database), m_fix(fix), m_force(force), m_flag(flag) {}
  int OVScan_Project(const std::string& selector);
  int OVScan_Activity(const std::string& selector);

 private:
  std::string m_db;
  int m_fix, m_force, m_flag;
};

#endif /* NIMBOCORE_NIMBO_CA_H */
