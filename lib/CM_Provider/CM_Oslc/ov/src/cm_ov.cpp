// cm_ov.cpp -- the tracking product's context parser and request handlers.

#include "cm_ov.h"

#include <cstdlib>
#include <set>

#include "cmijson/cmi_json.h"
#include "cmoslc/cm_status.h"
#include "cmoslc/cm_trace.h"

namespace {

const char kOv[] = "CMOV";
const char kOslc[] = "CMOSLC";
const char kAction[] = "CMOLSC";

std::string cm_ov__msg(int index) {
  return cm_format_msg(cm_ov_catalog(), index);
}

std::string cm_ov__missing(const char* member, const std::string& provider) {
  return cm_format_msg(cm_ov_catalog(), 34, member, provider.c_str());
}

// A provider-key component that could leave the credential or cookie
// folder, or name none.
bool cm_ov__bad_component(const std::string& c) {
  return c.empty() || c == "." || c == "..";
}

// The descendants of e whose qualified name is `name`, in document order.
int cm_ov__descendants(CM_XmlElem& e, const std::string& name, std::vector<CM_XmlElem>& out,
                       int depth) {
  if (depth > 256) return CM_OSLC_FAILURE;
  CM_XmlElem child;
  for (int rc = e.OptFirstChild(child); rc == 0;) {
    CM_XmlTag tag;
    int r = child.Tag(tag);
    if (r != 0) return r;
    if (tag.qualified_name() == name) out.push_back(child);
    if ((r = cm_ov__descendants(child, name, out, depth + 1)) != 0) return r;
    CM_XmlElem next;
    rc = child.OptNextSibling(next);
    child = next;
  }
  return 0;
}

}  // namespace

#define CM_OV_TAG(fn, ns, local)           \
  const CM_XmlTag& fn() {                  \
    static const CM_XmlTag tag(ns, local); \
    return tag;                            \
  }
CM_OV_TAG(cm_tag_ov_Owner, cm_ns_ov(), "Owner")
CM_OV_TAG(cm_tag_ov_Headline, cm_ns_ov(), "Headline")
CM_OV_TAG(cm_tag_ov_id, cm_ns_ov(), "id")
CM_OV_TAG(cm_tag_ov_State, cm_ns_ov(), "State")
CM_OV_TAG(cm_tag_ov_default, cm_ns_ov(), "default")
CM_OV_TAG(cm_tag_ov_entry, cm_ns_ov(), "entry")
CM_OV_TAG(cm_tag_ov_record_type, cm_ns_ov(), "record_type")
CM_OV_TAG(cm_tag_cmapi_destination_state, cm_ns_cmapi(), "destination_state")
CM_OV_TAG(cm_tag_cmapi_display_name, cm_ns_cmapi(), "display_name")
CM_OV_TAG(cm_tag_oslc_cm_tracksChangeSet, cm_ns_oslc_cm(), "tracksChangeSet")

std::vector<std::string> cm_ov_transition_properties() {
  return {cm_tag_ov_record_type().local_name(), cm_tag_ov_State().local_name(),
          cm_tag_oslc_shortTitle().qualified_name(), cm_tag_dcterms_title().qualified_name(),
          cm_tag_oslc_cm_tracksChangeSet().qualified_name()};
}

// ---- provider context ----

CM_ProvConfig* CM_OV_CMIParser::parse_provider_context(std::string& context) {
  CM_Trace trace(kOv, "CM_OV_CMIParser", "parse_provider_context");
  if (context.empty()) {
    context = cm_ov__msg(1);
    return nullptr;
  }
  CMI_JSON_Object doc(context);
  if (!doc.parse()) {
    trace.writeTrace(4, "Parse returned null\n");
    context = cm_ov__msg(0);
    return nullptr;
  }
  std::string value, provider, base, queryuri, dbset, userdb;
  int level = cm_json_member(doc, "tracelevel", value) ? std::atoi(value.c_str()) : 0;
  std::string subsystems;
  cm_json_member(doc, "tracesubsystem", subsystems);
  if (!cm_json_member(doc, "providername", provider)) {
    context = cm_ov__msg(0);
    return nullptr;
  }
  if (!cm_json_member(doc, "baseurl", base)) {
    context = cm_ov__missing("baseurl", provider);
    return nullptr;
  }
  cm_json_member(doc, "queryuri", queryuri);
  if (!cm_json_member(doc, "dbset", dbset)) {
    context = cm_ov__missing("dbset", provider);
    return nullptr;
  }
  if (!cm_json_member(doc, "userdb", userdb)) {
    context = cm_ov__missing("userdb", provider);
    return nullptr;
  }
  CM_RuleList rules;
  std::string note;
  if (CMI_JSON_Ptr trans = doc.get_value("cmtrans")) {
    if (trans->get_type() != JSON_ARRAY) {
      trace.writeTrace(4, "Parse returned null\n");
      context = cm_ov__msg(0);
      return nullptr;
    }
    for (const CMI_JSON_Ptr& e : static_cast<CMI_JSON_Array&>(*trans)) {
      if (!e || e->get_type() != JSON_OBJECT) {
        note = cm_ov__msg(0);
        continue;
      }
      const auto& obj = static_cast<const CMI_JSON_Object&>(*e);
      CM_StringMap rule;
      bool complete = true;
      for (const char* key : {"vobOp", "recordType", "startState", "endState"}) {
        if (!cm_json_member(obj, key, value)) {
          complete = false;
          break;
        }
        rule[key] = value;
      }
      if (complete)
        rules.push_back(rule);
      else
        note = cm_ov__missing("cmtrans", provider);
    }
  }
  auto config = std::make_unique<CM_ProvConfig>();
  cm_json_member(doc, "username", config->user_name);
  cm_json_member(doc, "password", config->password);
  cm_json_member(doc, "customQueryField", config->custom_query_field);
  // Text is UTF-8 on this platform: the local code page needs no conversion.
  const std::string e_dbset = cm_url_escape(dbset), e_userdb = cm_url_escape(userdb),
                    e_provider = cm_url_escape(provider);
  if (cm_ov__bad_component(e_dbset) || cm_ov__bad_component(e_userdb) ||
      cm_ov__bad_component(e_provider)) {
    context = cm_ov__msg(0);
    return nullptr;
  }
  const std::string db = base + "/repo/" + e_dbset + "/db/" + e_userdb;
  config->base_url = base;
  config->task_url_prefix = db + "/record";
  config->provider_key = e_provider + "\\" + e_dbset + "\\" + e_userdb;
  trace.writeTrace(4, "Creating provider config with url = %s, userdb = %s, dbset = %s\n",
                   base.c_str(), userdb.c_str(), dbset.c_str());
  config->view_type_links["base"] = cm_tag_oslc_cm_tracksChangeSet();
  config->view_type_links["wkf"] = cm_tag_oslc_cm_tracksChangeSet();
  if (queryuri.rfind("http://", 0) == 0 || queryuri.rfind("https://", 0) == 0) {
    config->query_url = queryuri;
  } else {
    size_t at = queryuri.find("qcm.name");
    if (at != std::string::npos) config->query_url = db + "/query/?" + queryuri.substr(at);
  }
  config->transition_rules = rules;
  config->user_record_type = "OVUser";
  config->trace_level = level;
  if (level > 0) config->trace_subsystems = subsystems;
  config->factory = std::make_unique<CM_OVOslcHandlerFactory>();
  if (!note.empty()) context = note;  // a skipped rule's message, not reported
  return config.release();
}

// ---- factory ----

CM_OslcGetTask* CM_OVOslcHandlerFactory::createGetRequestHandler() {
  return new CM_OVOslcGet;
}
CM_OslcSetTask* CM_OVOslcHandlerFactory::createSetRequestHandler() {
  return new CM_OVOslcSet;
}
CM_OslcConnect* CM_OVOslcHandlerFactory::createConnectHandler() {
  return new CM_OVOslcConnect;
}
CM_OslcQuery* CM_OVOslcHandlerFactory::createQueryHandler() {
  return new CM_OVOslcQuery;
}
CM_OslcTransition* CM_OVOslcHandlerFactory::createTransitionHandler() {
  return new CM_OVOslcTransition;
}
CM_OslcHandlerFactory* CM_OVOslcHandlerFactory::clone() {
  return new CM_OVOslcHandlerFactory;
}

// ---- read ----

int CM_OVOslcGet::Init(const CM_Session& session, const std::string& record_id) {
  CM_Trace trace(kOv, "CM_OVOslcGet", "Init(session, record_id)");
  m_session = session;
  m_record_id = record_id;
  trace.writeTrace(4, "Setting cert label to %s", session.GetCertLabel().c_str());
  m_request.SetCertLabel(session.GetCertLabel());
  int rc = m_request.init();
  if (rc != 0) return rc;
  rc = m_request.SetUri(session.GetTaskUrlPrefix());
  if (rc == 0) rc = m_request.AddParam("qcm.name", record_id);
  if (rc == 0)
    rc = m_request.AddParam("oslc.properties", cm_tag_oslc_cm_tracksChangeSet().qualified_name() +
                                                   "," + cm_tag_oslc_shortTitle().qualified_name() +
                                                   "," + cm_tag_dcterms_title().qualified_name());
  if (rc != 0) {
    m_error = m_request.GetErrorMessage();
    return rc;
  }
  cm_request_credentials(m_request, session);
  m_fetched = false;
  m_pending = true;
  m_stable_id.clear();
  return 0;
}

int CM_OVOslcGet::ParseOutRecordNode() {
  CM_Trace trace(kOv, "CM_OVOslcGet", "ParseOutRecordNode");
  CM_XmlElem root, member;
  int rc = m_parser->GetRoot(root);
  trace.writeTrace(4, "Status from GetRoot = %d", rc);
  if (rc != 0) return rc;
  trace.writeTrace(4, "Looking for %s", cm_tag_rdf_Description().qualified_name().c_str());
  rc = root.Child(cm_tag_rdf_Description(), m_description);
  if (rc == 0) rc = m_description.Child(cm_tag_rdfs_member(), member);
  if (rc == 0) rc = member.Child(cm_tag_oslc_cm_ChangeRequest(), m_record);
  if (rc != 0) return rc;
  std::string text;
  rc = get_property(cm_tag_oslc_shortTitle(), text);
  if (rc != 0) {
    trace.writeTrace(4, "Status from get_property for <oslc:shortTitle> = %d", rc);
    return rc;
  }
  m_properties["taskid"] = text;
  rc = get_property(cm_tag_dcterms_title(), text);
  if (rc != 0) {
    trace.writeTrace(4, "Status from get_property for <dcterms:title> = %d", rc);
    return rc;
  }
  m_properties["task_desc"] = text;
  return 0;
}

int CM_OVOslcGet::GetFieldValue(const CM_XmlTag& tag, std::string& value) {
  CM_Trace trace(kOv, "CM_OVOslcGet", "GetFieldValue");
  CM_XmlElem field;
  if (m_record.OptChild(tag, field) != 0) {
    trace.writeTrace(4, "Could not find field: %s\n", tag.local_name().c_str());
    return CM_OSLC_NOT_FOUND;
  }
  CM_XmlAttr attr;
  for (;;) {
    int rc = field.OptNextAttr(attr);
    if (rc == CM_OSLC_NOT_FOUND) break;
    if (rc != 0) return rc;
    CM_XmlTag t;
    rc = attr.Tag(t);
    if (rc != 0) return rc;
    if (t == cm_tag_oslc_cm_label()) return attr.Value(value);
  }
  return field.Data(value);
}

int CM_OVOslcGet::GetStableId(std::string& out) {
  CM_Trace trace(kOv, "CM_OVOslcGet", "GetStableId");
  if (!m_stable_id.empty()) {
    trace.writeTrace(4, "stable id = %s", m_stable_id.c_str());
    out = m_stable_id;
    return 0;
  }
  trace.writeTrace(4, "Getting stable id");
  int rc = m_record.find_attribute(cm_tag_rdf_about().qualified_name(), out);
  if (rc == 0 && out.empty()) rc = CM_OSLC_NOT_FOUND;
  if (rc != 0) {
    m_error = cm_format_msg(cm_oslc_catalog(), 10);
    return rc;
  }
  trace.writeTrace(4, "Returning stable id %s", out.c_str());
  m_stable_id = out;
  return 0;
}

int CM_OVOslcGet::GetLinksValues(CM_LinkMap& links, std::string& message) {
  CM_Trace trace(kOv, "CM_OVOslcGet", "GetLinksValues");
  const CM_XmlTag& link = cm_tag_oslc_cm_tracksChangeSet();
  trace.writeTrace(4, "Checking for %s tag", link.local_name().c_str());
  // Every link child of the record, wherever it stands among the fields: a
  // link left unread would be dropped by the next write.
  std::vector<std::pair<std::string, std::string>> found;  // resource, "#" + rdf:ID
  CM_XmlElem child;
  int rc = m_record.OptFirstChild(child);
  while (rc == 0) {
    CM_XmlTag tag;
    if (child.Tag(tag) != 0) {
      message += cm_format_msg(cm_oslc_catalog(), 25);
      return CM_OSLC_FAILURE;
    }
    if (tag == link) {
      std::string resource, id;
      if (child.find_attribute(cm_tag_rdf_resource().qualified_name(), resource) != 0 ||
          child.find_attribute(cm_tag_rdf_ID().qualified_name(), id) != 0) {
        trace.writeTrace(4, "Error getting attribute %s",
                         cm_tag_rdf_resource().qualified_name().c_str());
        message += cm_format_msg(cm_oslc_catalog(), 25);
        return CM_OSLC_FAILURE;
      }
      trace.writeTrace(4, "Found Resource = %s, id = %s", resource.c_str(), ("#" + id).c_str());
      found.emplace_back(resource, id.empty() ? std::string() : "#" + id);
    }
    CM_XmlElem next;
    rc = child.OptNextSibling(next);
    child = next;
  }
  if (rc != CM_OSLC_NOT_FOUND) {
    message += cm_format_msg(cm_oslc_catalog(), 25);
    return rc;
  }
  if (found.empty()) {
    trace.writeTrace(4, "Could not find field = %s", link.local_name().c_str());
    message += cm_format_msg(cm_oslc_catalog(), 22, link.local_name().c_str());
    return CM_OSLC_NOT_FOUND;
  }
  // Titles: one pass over the statements, the first of each rdf:about kept.
  CM_XmlElem root;
  rc = m_parser->GetRoot(root);
  if (rc != 0) return rc;
  std::map<std::string, std::string> titles;
  std::vector<CM_XmlElem> descriptions;
  trace.writeTrace(4, "Calling elements_by_tag_name");
  if (root.elements_by_tag_name(cm_tag_rdf_Description().qualified_name()) != 0 ||
      root.get_element_list(descriptions) != 0) {
    message += cm_format_msg(cm_oslc_catalog(), 25);
    return CM_OSLC_FAILURE;
  }
  trace.writeTrace(4, "Find title for each link");
  for (CM_XmlElem& d : descriptions) {
    std::string about;
    if (d.find_attribute(cm_tag_rdf_about().qualified_name(), about) != 0 || about.empty() ||
        about[0] != '#' || titles.count(about))
      continue;
    CM_XmlElem t;
    std::string title;
    if (d.OptChild(cm_tag_dcterms_title(), t) != 0 || t.Data(title) != 0) continue;
    titles.emplace(about, title);
  }
  for (const auto& [resource, key] : found) {
    std::string title;
    if (!key.empty()) {
      trace.writeTrace(4, "Getting title for %s", key.c_str());
      auto it = titles.find(key);
      if (it == titles.end()) {
        // A link whose statement is missing fails the read: taking it as no
        // link would make the next write drop it.
        message += cm_format_msg(cm_oslc_catalog(), 25);
        return CM_OSLC_FAILURE;
      }
      title = it->second;
    }
    trace.writeTrace(4, "Found body %s for resource %s", title.c_str(), resource.c_str());
    links.emplace(resource, CM_VersionInfo(title, link));
  }
  return 0;
}

// ---- write ----

int CM_OVOslcSet::Init(const CM_Session& session, CM_OslcGetTask* get) {
  CM_Trace trace(kOv, "CM_OVOslcSet", "Init");
  m_session = session;
  m_get = static_cast<CM_OVOslcGet*>(get);
  trace.writeTrace(4, "Setting cert label to %s", session.GetCertLabel().c_str());
  m_request.SetCertLabel(session.GetCertLabel());
  m_request.init();
  std::string stable;
  int rc = m_get ? m_get->GetStableId(stable) : CM_OSLC_FAILURE;
  if (rc != 0) {
    trace.writeTrace(4, "Get stable id failed with %d", rc);
    m_error = cm_format_msg(cm_oslc_catalog(), 10);
    return rc;
  }
  trace.writeTrace(4, "Stable id = %s", stable.c_str());
  rc = m_request.SetUri(stable);
  if (rc == 0)
    rc = m_request.AddParam("oslc.properties", cm_tag_oslc_cm_tracksChangeSet().qualified_name());
  if (rc != 0) {
    m_error = m_request.GetErrorMessage();
    return rc;
  }
  cm_request_credentials(m_request, session);
  rc = InitXmlDoc(stable);
  if (rc != 0) {
    trace.writeTrace(4, "InitXmlDoc failed with %d", rc);
    m_error = cm_format_msg(cm_oslc_catalog(), 11);
    return rc;
  }
  m_pending = true;
  m_executed = false;
  return 0;
}

int CM_OVOslcSet::InitXmlDoc(const std::string& stable_id) {
  CM_Trace trace(kOv, "CM_OVOslcSet", "InitXmlDoc");
  m_doc = std::make_unique<CM_XmlDoc>();
  trace.writeTrace(4, "Initializing XML doc...");
  int rc = m_doc->CreateRootElem(CM_XmlTag(cm_ns_rdf(), "RDF"));
  if (rc != 0) return rc;
  trace.writeTrace(4, "Root element %s created", "RDF");
  rc = SetNamespaces();
  if (rc != 0) return rc;
  trace.writeTrace(4, "Root element namespaces added");
  rc = m_doc->PushElem(cm_tag_oslc_cm_ChangeRequest());
  if (rc == 0) rc = m_doc->AddAttr(cm_tag_rdf_about(), stable_id);
  if (rc == 0) trace.writeTrace(4, "Stable ID added to ChangeRequest element");
  return rc;
}

int CM_OVOslcSet::SetNamespaces() {
  for (const CM_XmlNamespace* ns :
       {&cm_ns_oslc(), &cm_ns_oslc_cm(), &cm_ns_ov(), &cm_ns_dcterms()}) {
    int rc = m_doc->SetNamespace(*ns);
    if (rc != 0) return rc;
  }
  return 0;
}

int CM_OVOslcSet::SetLinksValues(const CM_LinkMap& links) {
  CM_Trace trace(kOv, "CM_OVOslcSet", "SetLinksValues");
  const char unit[] = "\\olmar\\lib\\CM_Provider\\CM_Oslc\\cm_ov_oslc_set";
  for (const auto& [resource, info] : links) {
    int line = 0;
    int rc = m_doc->PushElem(info.GetLinkTag());
    if (rc != 0) line = 296;
    if (rc == 0 && (rc = m_doc->AddAttr(cm_tag_rdf_resource(), resource)) != 0) line = 304;
    if (rc == 0 && (rc = m_doc->AddAttr(cm_tag_dcterms_title(), info.GetName())) != 0) line = 312;
    if (rc == 0 && (rc = m_doc->PopElem()) != 0) line = 318;
    if (rc != 0) {
      m_error = cm_format_msg(cm_oslc_catalog(), 29, unit, line);
      return rc;
    }
  }
  return 0;
}

int CM_OVOslcSet::SetFieldValue(const CM_XmlTag& tag, const std::string& value) {
  CM_Trace trace(kOv, "CM_OVOslcSet", "SetFieldValue(body)");
  return m_doc ? m_doc->AddElem(tag, value) : CM_OSLC_FAILURE;
}

int CM_OVOslcSet::SetAction(const std::string& action) {
  int rc = m_request.SetParam("qcm.action", action);
  if (rc != 0) m_error = m_request.GetErrorMessage();
  return rc;
}

std::string CM_OVOslcSet::GetOvStatusCode() const {
  const std::string text = m_request.GetErrorMessage() + m_error;
  if (text.find("PXMUD0061E") != std::string::npos) return "PXMUD0061E";
  if (text.find("PXMMD1557E") != std::string::npos) return "PXMMD1557E";
  return std::string();
}

// ---- connect ----

int CM_OVOslcConnect::init(const CM_Session& session) {
  CM_Trace trace(kOv, "CM_OVOslcConnect", "init()");
  m_session = session;
  m_request.SetCertLabel(session.GetCertLabel());
  int rc = m_request.init();
  if (rc != 0) return rc;
  std::string address = session.GetTaskUrlPrefix();
  size_t slash = address.rfind('/');
  if (slash != std::string::npos) address.resize(slash);
  rc = m_request.SetUri(address);
  if (rc != 0) {
    m_error = m_request.GetErrorMessage();
    return rc;
  }
  cm_request_credentials(m_request, session);
  return 0;
}

int CM_OVOslcConnect::execute() {
  CM_Trace trace(kOv, "CM_OVOslcConnect", "execute()");
  std::string body;
  int rc = m_request.Run(body);
  trace.writeTrace(4, "Return status from Run = %d", rc);
  if (!m_session.KeepCookie(m_request.GetCookie(), m_error)) return CM_OSLC_FAILURE;
  if (rc != 0) {
    m_error = m_request.GetErrorMessage();
    trace.writeTrace(4,
                     rc == CM_OSLC_AUTH || rc == CM_OSLC_SERVER_ERROR
                         ? "Connect to server failed, error message = %s"
                         : "Return error message from connect to server = %s",
                     m_error.c_str());
  }
  return rc;
}

// ---- query ----

int CM_OVOslcQuery::init(const CM_Session& session, std::shared_ptr<CM_OslcQueryCache> cache,
                         int page_size) {
  CM_Trace trace(kOslc, "CM_OVOslcQuery", "init(session)");
  CM_OslcQuery::init(session, cache, page_size);
  if (m_cache) {
    trace.writeTrace(4, "Reuse cached data to improve performance");
    return 0;
  }
  trace.writeTrace(4, "Setting cert label to %s", session.GetCertLabel().c_str());
  m_request.SetCertLabel(session.GetCertLabel());
  m_request.SetOslcCoreVersion("1.0");
  int rc = m_request.init();
  if (rc != 0) return rc;
  rc = m_request.SetUri(session.GetQueryUrl());
  cm_request_credentials(m_request, session);
  if (rc == 0) rc = m_request.AddParam("oslc_cm.pageSize", "99999999");
  if (rc != 0) m_error = m_request.GetErrorMessage();
  return rc;
}

int CM_OVOslcQuery::parse_out_queried_nodes() {
  CM_Trace trace(kOslc, "CM_OVOslcQuery", "parse_out_queried_nodes()");
  const std::string field = m_session.GetCustomQueryField().empty()
                                ? cm_tag_ov_Headline().local_name()
                                : m_session.GetCustomQueryField();
  return parse_feed(*m_parser, field, *m_cache, m_error);
}

int CM_OVOslcQuery::parse_feed(CM_XmlParser& parser, const std::string& field,
                               CM_OslcQueryCache& cache, std::string& error) {
  CM_Trace trace(kOslc, "CM_OVOslcQuery", "parse_out_queried_nodes()");
  CM_XmlElem root;
  int rc = parser.GetRoot(root);
  trace.writeTrace(4, "Status from GetRoot = %d", rc);
  if (rc != 0) return rc;
  std::vector<CM_XmlElem> entries;
  rc = root.elements_by_tag_name(cm_tag_ov_entry().local_name());
  if (rc == 0) rc = root.get_element_list(entries);
  trace.writeTrace(4, "Status from get_element_list = %d", rc);
  if (rc != 0) {
    error += cm_format_msg(cm_oslc_catalog(), 25);
    return rc;
  }
  trace.writeTrace(4, "Using field = %s to search the XML", field.c_str());
  int status = 0;
  // The one element of that name under the content, with its text. The
  // content is walked here: a node list per entry would make the parser
  // keep one list per entry and the feed quadratic.
  auto one = [&](CM_XmlElem& content, const std::string& name, std::string& out) {
    std::vector<CM_XmlElem> list;
    int r = cm_ov__descendants(content, name, list, 0);
    if (r == 0 && list.size() != 1) {
      trace.writeTrace(5, "Error finding element %s", name.c_str());
      return static_cast<int>(CM_OSLC_FAILURE);
    }
    if (r == 0 && (r = list.front().Data(out)) != 0)
      trace.writeTrace(5, "Error Retrieving element data %s", name.c_str());
    return r;
  };
  for (CM_XmlElem& entry : entries) {
    CM_XmlElem content;
    std::string desc, id;
    status = entry.OptChild(cm_tag_atom_content(), content);
    if (status != 0) trace.writeTrace(5, "Error finding element %s", "content");
    if (status == 0) status = one(content, field, desc);
    if (status == 0) status = one(content, cm_tag_ov_id().local_name(), id);
    if (status != 0) {
      error += cm_format_msg(cm_oslc_catalog(), 25);
      continue;
    }
    cache.append({{"taskid", id}, {"task_desc", desc}});
  }
  return status;
}

// ---- actions ----

int CM_OVOslcGetAction::Init(const CM_Session& session, CM_OVOslcGet* get) {
  CM_Trace trace(kAction, "CM_OVOslcGetAction", "Init");
  trace.writeTrace(4, "Setting cert label to %s", session.GetCertLabel().c_str());
  m_request.SetCertLabel(session.GetCertLabel());
  m_request.SetOslcCoreVersion("1.0");
  int rc = m_request.init();
  if (rc != 0) return rc;
  std::string stable;
  rc = get->GetStableId(stable);
  if (rc != 0) {
    m_error = get->GetErrorMessage();
    return rc;
  }
  rc = m_request.SetUri(stable);
  if (rc == 0) rc = m_request.AppendPath("action", true);
  if (rc != 0) {
    m_error = m_request.GetErrorMessage();
    return rc;
  }
  cm_request_credentials(m_request, session);
  m_executed = false;
  m_pending = true;
  return 0;
}

int CM_OVOslcGetAction::Execute(const CM_Session& session) {
  CM_Trace trace(kAction, "CM_OVOslcGetAction", "Execute");
  std::string body;
  int rc = m_request.Run(body);
  trace.writeTrace(4, "Return status from Run = %d", rc);
  CM_Session copy = session;
  if (!copy.KeepCookie(m_request.GetCookie(), m_error)) return CM_OSLC_FAILURE;
  if (rc == CM_OSLC_NOT_FOUND) {
    m_error = m_request.GetErrorMessage();
    trace.writeTrace(4, "Return error message from Run = %s", m_error.c_str());
    return CM_OSLC_FAILURE;
  }
  if (rc != 0) return rc;
  return ParseBody(body);
}

int CM_OVOslcGetAction::ParseBody(const std::string& body) {
  m_parser = std::make_unique<CM_XmlParser>(body);
  m_default = CM_XmlElem();
  int rc = Pvt_ParseOutRecordNode();
  if (rc == CM_OSLC_NOT_FOUND) return rc;
  if (rc != 0) {
    m_error += cm_format_msg(cm_oslc_catalog(), 7);
    return CM_OSLC_FAILURE;
  }
  m_executed = true;
  m_pending = false;
  return 0;
}

int CM_OVOslcGetAction::Pvt_ParseOutRecordNode() {
  CM_Trace trace(kAction, "CM_OVOslcGetAction", "Pvt_ParseOutRecordNode");
  CM_XmlElem root, e;
  int rc = m_parser->GetRoot(root);
  if (rc != 0) return rc;
  trace.writeTrace(5, "Got feed.\n");
  if (root.OptFirstChild(e) != 0) return CM_OSLC_NOT_FOUND;
  for (;;) {
    CM_XmlElem content, action;
    if (e.OptChild(cm_tag_atom_content(), content) == 0 && content.OptFirstChild(action) == 0) {
      CM_XmlAttr attr;
      for (;;) {
        rc = action.OptNextAttr(attr);
        if (rc == CM_OSLC_NOT_FOUND) break;
        if (rc != 0) return rc;
        CM_XmlTag t;
        if ((rc = attr.Tag(t)) != 0) return rc;
        if (t != cm_tag_ov_default()) continue;
        std::string v;
        if ((rc = attr.Value(v)) != 0) return rc;
        if (cm_compare_nocase(v, "true") == 0) {
          trace.writeTrace(5, "Got default action node\n");
          m_default = action;
          return 0;
        }
      }
    }
    CM_XmlElem next;
    if (e.OptNextSibling(next) != 0) break;
    e = next;
  }
  return CM_OSLC_NOT_FOUND;
}

int CM_OVOslcGetAction::GetDisplayName(std::string& name) {
  CM_XmlElem e;
  if (m_default.IsNil() || m_default.OptChild(cm_tag_cmapi_display_name(), e) != 0) {
    m_error = cm_format_msg(cm_oslc_catalog(), 2, "display_name");
    return CM_OSLC_FAILURE;
  }
  return e.Data(name);
}

int CM_OVOslcGetAction::GetDestinationState(std::string& state) {
  CM_XmlElem e;
  if (m_default.IsNil() || m_default.OptChild(cm_tag_cmapi_destination_state(), e) != 0) {
    m_error = cm_format_msg(cm_oslc_catalog(), 2, "destination_state");
    return CM_OSLC_FAILURE;
  }
  return e.Data(state);
}

// ---- transition ----

int CM_OVOslcTransition::read_record() {
  int rc = m_get->set_properties(cm_ov_transition_properties());
  if (rc == 0) rc = m_get->Execute();
  if (rc != 0) {
    m_error = m_get->GetErrorMessage();
    return rc;
  }
  m_fetched = true;
  return 0;
}

int CM_OVOslcTransition::Init(const CM_Session& session, CM_OslcGetTask* get) {
  CM_Trace trace(kOv, "CM_OVOslcTransition", "Init");
  m_session = session;
  m_get = static_cast<CM_OVOslcGet*>(get);
  int rc = read_record();
  if (rc != 0) return rc;
  m_set = std::make_unique<CM_OVOslcSet>();
  rc = m_set->Init(m_session, m_get);
  if (rc != 0) m_error = m_set->GetErrorMessage();
  return rc;
}

int CM_OVOslcTransition::GetState(std::string& state) {
  return m_get->GetFieldValue(cm_tag_ov_State(), state);
}

int CM_OVOslcTransition::DoGetDefaultActionName(std::string& name) {
  CM_OVOslcGetAction action;
  int rc = action.Init(m_session, m_get);
  if (rc != 0) {
    m_error = action.GetErrorMessage();
    return rc;
  }
  rc = action.Execute(m_session);
  if (rc == CM_OSLC_NOT_FOUND) {
    name.clear();
    return 0;
  }
  if (rc == 0) rc = action.GetDisplayName(name);
  if (rc != 0) m_error = action.GetErrorMessage();
  return rc;
}

int CM_OVOslcTransition::ChangeState(const std::string& end_state) {
  CM_Trace trace(kOv, "CM_OVOslcTransition", "ChangeState");
  std::string state;
  int rc = GetState(state);
  if (rc != 0) return rc;
  if (state == end_state) return 0;
  const std::string id = m_get->GetRecordId();
  std::set<std::string> visited = {state};
  for (int step = 0; step < CM_MAX_TRANSITION_STEPS; ++step) {
    trace.writeTrace(4, "Getting the default action for record %s", id.c_str());
    std::string action;
    rc = DoGetDefaultActionName(action);
    if (rc != 0) return rc;
    if (action.empty()) {
      trace.writeTrace(4, "No default action for record %s", id.c_str());
      std::string type;
      rc = m_get->GetFieldValue(cm_tag_ov_record_type(), type);
      if (rc != 0) {
        m_error = m_get->GetErrorMessage();
        return rc;
      }
      m_error = cm_format_msg(cm_ov_catalog(), 36, type.c_str(), id.c_str(), end_state.c_str(),
                              id.c_str(), state.c_str());
      return CM_OSLC_FAILURE;
    }
    trace.writeTrace(5, "Found default action %s for record %s", action.c_str(), id.c_str());
    // Each step's document is built afresh from the stable URI and the
    // record's links as just read.
    CM_LinkMap links;
    std::string text;
    rc = m_get->GetLinksValues(links, text);
    if (rc != 0 && rc != CM_OSLC_NOT_FOUND) {
      m_error = m_get->GetErrorMessage() + text;
      return rc;
    }
    m_set = std::make_unique<CM_OVOslcSet>();
    rc = m_set->Init(m_session, m_get);
    if (rc == 0) rc = m_set->SetLinksValues(links);
    if (rc == 0) rc = m_set->SetAction(action);
    if (rc != 0) {
      m_error = m_set->GetErrorMessage();
      return rc;
    }
    trace.writeTrace(5, "Transitioning record %s", id.c_str());
    rc = m_set->Execute();
    if (rc != 0) {
      if (m_set->GetOvStatusCode() == "PXMMD1557E") {
        m_error = cm_format_msg(cm_ov_catalog(), 38, id.c_str());
        return CM_OSLC_FAILURE;
      }
      m_error = m_set->GetErrorMessage();
      return rc;
    }
    m_fetched = false;
    auto fresh = std::make_unique<CM_OVOslcGet>();
    rc = fresh->Init(m_session, id);
    if (rc == 0) rc = fresh->set_properties(cm_ov_transition_properties());
    if (rc == 0) rc = fresh->Execute();
    if (rc != 0) {
      m_error = fresh->GetErrorMessage();
      return rc;
    }
    m_owned_get = std::move(fresh);
    m_get = m_owned_get.get();
    m_fetched = true;
    rc = GetState(state);
    if (rc != 0) {
      m_error = m_get->GetErrorMessage();
      return rc;
    }
    if (state == end_state) return 0;
    if (!visited.insert(state).second) break;  // back to a state already left
  }
  m_error = cm_format_msg(cm_ov_catalog(), 39, id.c_str(), end_state.c_str());
  return CM_OSLC_FAILURE;
}

int CM_OVOslcTransition::IsTransitionValid(const CM_StringMap& rule, int& valid) {
  CM_Trace trace(kOv, "CM_OVOslcTransition", "IsTransitionValid");
  valid = 0;
  if (!m_fetched) {
    int rc = read_record();
    if (rc != 0) return rc;
  }
  std::string type, state;
  int rc = m_get->GetFieldValue(cm_tag_dcterms_type(), type);
  if (rc != 0) {
    m_error = m_get->GetErrorMessage();
    return rc;
  }
  trace.writeTrace(5, "Got record type: %s", type.c_str());
  rc = GetState(state);
  if (rc != 0) {
    m_error = m_get->GetErrorMessage();
    return rc;
  }
  trace.writeTrace(5, "Got current state: %s", state.c_str());
  auto start = rule.find("startState");
  auto rtype = rule.find("recordType");
  if (start == rule.end() || rtype == rule.end()) return 0;
  trace.writeTrace(5, "Comparing %s to current state", start->second.c_str());
  if (state.find(start->second) == std::string::npos) return 0;
  trace.writeTrace(5, "Comparing %s to record type", rtype->second.c_str());
  if (type.find(rtype->second) == std::string::npos) return 0;
  trace.writeTrace(5, "Transition is valid");
  valid = 1;
  return 0;
}
