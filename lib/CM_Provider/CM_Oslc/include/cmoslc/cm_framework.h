// cm_framework.h -- the server-independent request handlers, their
// factory, the query cache, and CM_OslcBase: read a record, merge queued
// associations into its links and write it back, and pick a transition by
// the provider's rules.
//
// A server's plug-in derives the factory and the handlers; the provider
// (cm_provider.h) creates them through the session's factory. Handlers keep
// their own copy of the session and store each new server cookie through it.
//
// Statuses: provider statuses 0, 10001, 10004..10010 (cm_status.h) and the
// transport statuses 20001..20008 of the REST client; map_oslc_status turns
// the latter into the former.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cmoslc/cm_config.h"
#include "cmoslc/cm_rest.h"
#include "cmoslc/cm_session.h"
#include "cmoslc/cm_xml.h"

class CM_OslcGetTask;
class CM_OslcSetTask;
class CM_OslcConnect;
class CM_OslcQuery;
class CM_OslcTransition;

class CM_OslcHandlerFactory {
 public:
  virtual ~CM_OslcHandlerFactory();
  virtual CM_OslcGetTask* createGetRequestHandler() = 0;
  virtual CM_OslcSetTask* createSetRequestHandler() = 0;
  virtual CM_OslcConnect* createConnectHandler();
  virtual CM_OslcQuery* createQueryHandler();
  virtual CM_OslcTransition* createTransitionHandler();
  virtual CM_OslcHandlerFactory* clone() = 0;
};

// Copies the session's credentials, cookie, label and origin into a request.
void cm_request_credentials(CM_RestUri& request, const CM_Session& session);

class CM_OslcGetTask {
 public:
  CM_OslcGetTask() = default;
  virtual ~CM_OslcGetTask();
  virtual int Init(const CM_Session& session, const std::string& record_id) = 0;
  virtual int set_properties(const std::vector<std::string>& names);
  virtual int Execute();
  virtual int GetLinksValues(CM_LinkMap& links, std::string& message) = 0;
  virtual int GetStableId(std::string& out) = 0;
  virtual int ParseOutRecordNode() = 0;

  // Reads an answer's body as Execute does after a successful run.
  int ParseBody(const std::string& body);
  int get_property(const CM_XmlTag& tag, std::string& out);
  std::string GetErrorMessage() const { return m_error; }
  const CM_StringMap& properties() const { return m_properties; }
  bool fetched() const { return m_fetched; }
  // The body of the last answer (for benchmarks and tests).
  const std::string& body() const { return m_body; }

 protected:
  std::string m_error;
  CM_RestUriGet m_request;
  std::unique_ptr<CM_XmlParser> m_parser;
  bool m_fetched = false;
  bool m_pending = false;
  CM_Session m_session;
  CM_XmlElem m_record;
  CM_StringMap m_properties;
  std::string m_body;
};

class CM_OslcSetTask {
 public:
  CM_OslcSetTask() = default;
  virtual ~CM_OslcSetTask();
  virtual int Init(const CM_Session& session, CM_OslcGetTask* get) = 0;
  virtual bool IsPending() const { return m_pending; }
  virtual int SetLinksValues(const CM_LinkMap& links) = 0;
  virtual int Execute();
  std::string GetErrorMessage() const { return m_error; }
  // The document Execute sends, serialised.
  int DocumentText(std::string& out);

 protected:
  std::string m_error;
  CM_RestUriPut m_request;
  std::unique_ptr<CM_XmlDoc> m_doc;
  bool m_executed = false;
  bool m_pending = false;
  CM_Session m_session;
};

class CM_OslcConnect {
 public:
  virtual ~CM_OslcConnect();
  virtual int init(const CM_Session& session);
  virtual int execute();
  std::string GetErrorMessage() const { return m_error; }

 protected:
  std::string m_error;
  CM_Session m_session;
};

class CM_OslcTransition {
 public:
  virtual ~CM_OslcTransition();
  virtual int Init(const CM_Session& session, CM_OslcGetTask* get);
  virtual int ChangeState(const std::string& end_state);
  virtual int IsTransitionValid(const CM_StringMap& rule, int& valid);
  std::string GetErrorMessage() const { return m_error; }

 protected:
  std::string m_error;
  CM_Session m_session;
};

// Most steps of one state change; each step's state is remembered, and a
// state seen twice ends the change, so a cycle of default actions stops.
constexpr int CM_MAX_TRANSITION_STEPS = 32;

class CM_OslcQueryCache {
 public:
  virtual ~CM_OslcQueryCache();
  void append(const CM_StringMap& record) { m_records.push_back(record); }
  std::vector<CM_StringMap> get_next(int n) const;
  bool incrementCursorBy(int n);
  size_t size() const { return m_records.size(); }
  size_t cursor() const { return m_cursor; }

 private:
  size_t m_cursor = 0;
  std::vector<CM_StringMap> m_records;
};

class CM_OslcQuery {
 public:
  virtual ~CM_OslcQuery();
  virtual int init(const CM_Session& session, std::shared_ptr<CM_OslcQueryCache> cache,
                   int page_size);
  virtual int execute();
  virtual std::vector<CM_StringMap> get_results();
  // The cache when records remain after this page; none after the last,
  // the cache then being released by this handler.
  virtual std::shared_ptr<CM_OslcQueryCache> next_cursor();
  virtual int execute_query();
  virtual int parse_out_queried_nodes();
  std::string GetErrorMessage() const { return m_error; }

 protected:
  std::string m_error;
  CM_RestUriGet m_request;
  std::unique_ptr<CM_XmlParser> m_parser;
  CM_Session m_session;
  std::shared_ptr<CM_OslcQueryCache> m_cache;
  int m_page_size = 0;
};

class CM_OslcBase {
 public:
  CM_OslcBase();
  ~CM_OslcBase();
  int init(const CM_Session& session);
  static int map_oslc_status(int status);
  int init_set_request();
  int do_read_all_properties(const std::string& id);
  int do_get_associations(const std::string& id, CM_LinkMap& links);
  int associate_tvversion(const std::string& selector, const std::string& name,
                          const CM_XmlTag& tag, CM_LinkMap& links);
  int disassociate_tvversion(const std::string& selector, CM_LinkMap& links);
  int do_set_associations(const std::string& id, CM_LinkMap& links);
  int do_modify_associations(
      const std::map<std::string, std::vector<std::unique_ptr<CM_Action>>>& actions);
  int do_change_state(const CM_StringMap& request);
  std::string GetErrorMessage() const { return m_error; }

 private:
  std::unique_ptr<CM_OslcGetTask> m_get;
  std::unique_ptr<CM_OslcSetTask> m_set;
  CM_Session m_session;
  std::string m_error;
};
