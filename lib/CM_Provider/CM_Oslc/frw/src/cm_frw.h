// cm_frw.h -- the work-item server's provider context parser and request
// handlers, built into libcmfrwv1_0.
//
// Wire forms (task URL prefix T = the context's "baseUrl" without a
// trailing "/"; W = T/resource/itemName/com.ombrex.team.workitem.WorkItem):
//   sign-in     GET  T/authenticated/identity; when the answer carries the
//               login-required header: POST T/j_security_check with the
//               form body j_username=..&j_password=.. (never in the address,
//               never traced), then the redirects within T's origin, at most
//               CM_FRW_MAX_REDIRECTS; a Location of another origin ends the
//               chain with 20007
//   read        GET  W/<id>?oslc.properties=..[&oslc.prefix=..]
//   write       PUT  W/<id>?oslc.properties=<the two link tags>, links as
//               reified statements rdf:nodeID "A0", "A1", ...
//   step        PUT  W/<id>?oslc.properties=frw_cm%3Aresolution&_action=<a>
//   query       GET  T/oslc/queries/<id>?oslc.properties=..&oslc.prefix=..
// Requests carry the session cookie only, never Basic credentials.
#pragma once

#include <string>
#include <vector>

#include "cmoslc/cm_config.h"
#include "cmoslc/cm_framework.h"

const CM_XmlNamespace& cm_ns_frw_cm();
const CM_XmlTag& cm_tag_frw_cm_ver2wi();
const CM_XmlTag& cm_tag_frw_cm_act2wi();
const CM_XmlTag& cm_tag_frw_cm_resolution();
const CM_XmlTag& cm_tag_frw_cm_results();

constexpr int CM_FRW_MAX_REDIRECTS = 10;
extern const char* const CM_FRW_WORKITEM_PATH;

class CM_FRW_CMIParser : public CM_CMIParser {
 public:
  CM_ProvConfig* parse_provider_context(std::string& context) override;
  static std::string build_query_url(const std::string& base, std::string& id);
};

class CM_FRWOslcHandlerFactory : public CM_OslcHandlerFactory {
 public:
  CM_OslcGetTask* createGetRequestHandler() override;
  CM_OslcSetTask* createSetRequestHandler() override;
  CM_OslcConnect* createConnectHandler() override;
  CM_OslcQuery* createQueryHandler() override;
  CM_OslcTransition* createTransitionHandler() override;
  CM_OslcHandlerFactory* clone() override;
};

class CM_FRWOslcGet : public CM_OslcGetTask {
 public:
  int Init(const CM_Session& session, const std::string& record_id) override {
    return Init(session, record_id, true);
  }
  int Init(const CM_Session& session, const std::string& record_id, bool set_prefixes);
  int GetLinksValues(CM_LinkMap& links, std::string& message) override;
  int GetStableId(std::string& out) override;
  int ParseOutRecordNode() override;
  int GetFieldValue(const CM_XmlTag& tag, std::string& value);
  std::string GetRecordId() const { return m_record_id; }
  // The address the answer's description is matched against; set by Init.
  void SetAddress(const std::string& a) { m_address = a; }

 private:
  std::string m_record_id;
  std::string m_address;
};

class CM_FRWOslcSet : public CM_OslcSetTask {
 public:
  int Init(const CM_Session& session, CM_OslcGetTask* get) override;
  int SetLinksValues(const CM_LinkMap& links) override;
  int InitXmlDoc(const std::string& stable_id);
  int SetNamespaces();
  int AddField(const CM_XmlTag& tag, const std::string& value);
  int SetAction(const std::string& action);
  int SetProperties(const std::vector<std::string>& names);

 private:
  int fail(int rc, int line);
  std::string m_stable_id;
  std::string m_record_id;
  CM_XmlElem m_description;
  CM_XmlElem m_root;
};

class CM_FRWOslcConnect : public CM_OslcConnect {
 public:
  int execute() override;
  int run_connect();
  int run_auth();
  int execute_rest(CM_RestUri& request, std::string& redirect);

 private:
  int follow(int rc, std::string& redirect);
};

class CM_FRWOslcQuery : public CM_OslcQuery {
 public:
  int init(const CM_Session& session, std::shared_ptr<CM_OslcQueryCache> cache,
           int page_size) override;
  int parse_out_queried_nodes() override;
  static int parse_results(CM_XmlParser& parser, CM_OslcQueryCache& cache, std::string& error);
};

class CM_FRWOslcTransition : public CM_OslcTransition {
 public:
  int Init(const CM_Session& session, CM_OslcGetTask* get) override;
  int ChangeState(const std::string& end_state) override;
  int IsTransitionValid(const CM_StringMap& rule, int& valid) override;
  int GetState(std::string& state);
  int GetType(std::string& type);
  void DefineDefaultActions();
  int GetDefaultActionName(std::string& action, std::string& resolution);

 private:
  int read(const std::string& id);
  std::unique_ptr<CM_FRWOslcGet> m_get;
  std::unique_ptr<CM_FRWOslcSet> m_set;
  bool m_fetched = false;
  CM_RuleList m_rules;
  CM_RuleList m_table;
};

std::vector<std::string> cm_frw_transition_properties();
