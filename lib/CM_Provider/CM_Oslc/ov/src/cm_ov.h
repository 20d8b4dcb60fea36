// cm_ov.h -- the tracking product's provider context parser and request
// handlers, built into libcmovv1_0.
//
// Wire forms (task URL prefix T = <base>/repo/<dbset>/db/<userdb>/record):
//   connect     GET  <base>/repo/<dbset>/db/<userdb>
//   read        GET  T?qcm.name=<id>&oslc.properties=<names>
//   write       PUT  <stable URI>?oslc.properties=oslc_cm%3AtracksChangeSet[&qcm.action=<a>]
//   actions     GET  <stable URI>/action              (OSLC 1.0, Atom feed)
//   query       GET  <query URL>&oslc_cm.pageSize=99999999 (OSLC 1.0, Atom feed)
// A record's links are reified statements: oslc_cm:tracksChangeSet with
// rdf:resource and rdf:ID, titled by the dcterms:title of the rdf:Description
// whose rdf:about is "#<ID>". Every such child of the record is read.
#pragma once

#include <string>
#include <vector>

#include "cmoslc/cm_config.h"
#include "cmoslc/cm_framework.h"

const CM_XmlTag& cm_tag_ov_Owner();
const CM_XmlTag& cm_tag_ov_Headline();
const CM_XmlTag& cm_tag_ov_id();
const CM_XmlTag& cm_tag_ov_State();
const CM_XmlTag& cm_tag_ov_default();
const CM_XmlTag& cm_tag_ov_entry();
const CM_XmlTag& cm_tag_ov_record_type();
const CM_XmlTag& cm_tag_cmapi_destination_state();
const CM_XmlTag& cm_tag_cmapi_display_name();
const CM_XmlTag& cm_tag_oslc_cm_tracksChangeSet();

class CM_OV_CMIParser : public CM_CMIParser {
 public:
  CM_ProvConfig* parse_provider_context(std::string& context) override;
};

class CM_OVOslcHandlerFactory : public CM_OslcHandlerFactory {
 public:
  CM_OslcGetTask* createGetRequestHandler() override;
  CM_OslcSetTask* createSetRequestHandler() override;
  CM_OslcConnect* createConnectHandler() override;
  CM_OslcQuery* createQueryHandler() override;
  CM_OslcTransition* createTransitionHandler() override;
  CM_OslcHandlerFactory* clone() override;
};

class CM_OVOslcGet : public CM_OslcGetTask {
 public:
  int Init(const CM_Session& session, const std::string& record_id) override;
  int GetLinksValues(CM_LinkMap& links, std::string& message) override;
  int GetStableId(std::string& out) override;
  int ParseOutRecordNode() override;
  int GetFieldValue(const CM_XmlTag& tag, std::string& value);
  int GetAssignTo(std::string& value) { return GetFieldValue(cm_tag_ov_Owner(), value); }
  std::string GetRecordId() const { return m_record_id; }

 private:
  CM_XmlElem m_description;
  std::string m_stable_id;
  std::string m_record_id;
};

class CM_OVOslcSet : public CM_OslcSetTask {
 public:
  int Init(const CM_Session& session, CM_OslcGetTask* get) override;
  int SetLinksValues(const CM_LinkMap& links) override;
  int InitXmlDoc(const std::string& stable_id);
  int SetNamespaces();
  int SetFieldValue(const CM_XmlTag& tag, const std::string& value);
  int SetAssignToField(const std::string& value) { return SetFieldValue(cm_tag_ov_Owner(), value); }
  int SetAction(const std::string& action);
  std::string GetOvStatusCode() const;

 private:
  CM_OVOslcGet* m_get = nullptr;
};

class CM_OVOslcConnect : public CM_OslcConnect {
 public:
  int init(const CM_Session& session) override;
  int execute() override;

 private:
  CM_RestUriGet m_request;
};

class CM_OVOslcQuery : public CM_OslcQuery {
 public:
  int init(const CM_Session& session, std::shared_ptr<CM_OslcQueryCache> cache,
           int page_size) override;
  int parse_out_queried_nodes() override;
  // Reads a query feed into the cache (also for the fuzz harness).
  static int parse_feed(CM_XmlParser& parser, const std::string& field, CM_OslcQueryCache& cache,
                        std::string& error);
};

class CM_OVOslcGetAction {
 public:
  int Init(const CM_Session& session, CM_OVOslcGet* get);
  int Execute(const CM_Session& session);
  int Pvt_ParseOutRecordNode();
  int GetDisplayName(std::string& name);
  int GetDestinationState(std::string& state);
  std::string GetErrorMessage() const { return m_error; }
  // Reads an action feed (also for the fuzz harness).
  int ParseBody(const std::string& body);

 private:
  std::string m_error;
  CM_RestUriGet m_request;
  std::unique_ptr<CM_XmlParser> m_parser;
  CM_XmlElem m_default;
  bool m_executed = false;
  bool m_pending = false;
};

class CM_OVOslcTransition : public CM_OslcTransition {
 public:
  int Init(const CM_Session& session, CM_OslcGetTask* get) override;
  int ChangeState(const std::string& end_state) override;
  int IsTransitionValid(const CM_StringMap& rule, int& valid) override;
  int GetState(std::string& state);
  int DoGetDefaultActionName(std::string& name);

 private:
  int read_record();
  CM_OVOslcGet* m_get = nullptr;  // current get handler
  std::unique_ptr<CM_OVOslcGet> m_owned_get;
  std::unique_ptr<CM_OVOslcSet> m_set;
  bool m_fetched = false;
};

// The five names every get request of a transition asks for.
std::vector<std::string> cm_ov_transition_properties();
