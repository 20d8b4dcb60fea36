// cm_frw.cpp -- the work-item server's context parser and request handlers.

#include "cm_frw.h"

#include <cctype>
#include <cstdlib>
#include <set>

#include "cmijson/cmi_json.h"
#include "cmoslc/cm_ns_uris.h"
#include "cmoslc/cm_status.h"
#include "cmoslc/cm_trace.h"

namespace {

const char kFrw[] = "CMFRW";
const char kOslc[] = "CMOSLC";
const char kSetUnit[] = "\\olmar\\lib\\CM_Provider\\CM_Oslc\\cm_frw_oslc_set";
const char kAuthHeader[] = "X-com-ombrex-team-repository-web-auth-msg: ";

std::string cm_frw__lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// "scheme://host:port" of an address, lower-cased; "" when it has none.
std::string cm_frw__origin(const std::string& url) {
  size_t scheme = url.find("://");
  if (scheme == std::string::npos) return std::string();
  size_t end = url.find_first_of("/?#", scheme + 3);
  return cm_frw__lower(url.substr(0, end == std::string::npos ? url.size() : end));
}

// The session's cookie, only to the base URL's origin; no credentials.
void cm_frw__cookie(CM_RestUri& request, const CM_Session& session) {
  request.SetCredentialOrigin(session.GetBaseUrl());
  request.SetCookie(session.GetCookie());
}

std::string cm_frw__prefixes() {
  return cm_ns_frw_cm().prefix() + "=<" + cm_ns_frw_cm().uri() + ">," + cm_ns_dcterms().prefix() +
         "=<" + cm_ns_dcterms().uri() + ">";
}

bool cm_frw__bad_component(const std::string& c) {
  return c.empty() || c == "." || c == "..";
}

// Reads "key" of every object element into rules; false when `v` is no array.
bool cm_frw__rules(const CMI_JSON_Ptr& v, const std::vector<const char*>& required,
                   const char* optional, CM_RuleList& out) {
  if (!v) return true;
  if (v->get_type() != JSON_ARRAY) return false;
  for (const CMI_JSON_Ptr& e : static_cast<CMI_JSON_Array&>(*v)) {
    if (!e || e->get_type() != JSON_OBJECT) continue;
    const auto& obj = static_cast<const CMI_JSON_Object&>(*e);
    CM_StringMap rule;
    std::string value;
    bool complete = true;
    for (const char* key : required) {
      if (!cm_json_member(obj, key, value)) {
        complete = false;
        break;
      }
      rule[key] = value;
    }
    if (!complete) continue;
    if (optional && cm_json_member(obj, optional, value)) rule[optional] = value;
    out.push_back(rule);
  }
  return true;
}

}  // namespace

const char* const CM_FRW_WORKITEM_PATH = "resource/itemName/com.ombrex.team.workitem.WorkItem";

const CM_XmlNamespace& cm_ns_frw_cm() {
  static const CM_XmlNamespace ns("frw_cm", CM_NS_URI_FRW_CM);
  return ns;
}

#define CM_FRW_TAG(fn, local)                          \
  const CM_XmlTag& fn() {                              \
    static const CM_XmlTag tag(cm_ns_frw_cm(), local); \
    return tag;                                        \
  }
CM_FRW_TAG(cm_tag_frw_cm_ver2wi, "com.ombrex.team.connector.tvbridge.common.ver2wi.s")
CM_FRW_TAG(cm_tag_frw_cm_act2wi, "com.ombrex.team.connector.tvbridge.common.act2wi.s")
CM_FRW_TAG(cm_tag_frw_cm_resolution, "resolution")
CM_FRW_TAG(cm_tag_frw_cm_results, "results")

std::vector<std::string> cm_frw_transition_properties() {
  return {cm_tag_oslc_cm_status().qualified_name(), cm_tag_dcterms_type().qualified_name(),
          cm_tag_dcterms_identifier().qualified_name(), cm_tag_dcterms_title().qualified_name()};
}

// ---- provider context ----

std::string CM_FRW_CMIParser::build_query_url(const std::string& base, std::string& id) {
  if (id.empty()) return std::string();
  if (id.size() > 23) {
    if (id[id.size() - 23] == '_') {
      id = id.substr(id.size() - 23);
    } else {
      size_t hash = id.find('#');
      if (hash != std::string::npos) id = id.substr(hash + 1);
      size_t p = id.find("id=");
      if (p != std::string::npos && id.size() >= p + 26) id = id.substr(p + 3, 23);
    }
  }
  return base + "/oslc/queries/" + id;
}

CM_ProvConfig* CM_FRW_CMIParser::parse_provider_context(std::string& context) {
  CM_Trace trace(kFrw, "CM_FRW_CMIParser", "parse_provider_context");
  if (context.empty()) return nullptr;
  CMI_JSON_Object doc(context);
  const std::string format = cm_format_msg(cm_ov_catalog(), 0);
  if (!doc.parse()) {
    trace.writeTrace(4, "Parse returned null\n");
    context = format;
    return nullptr;
  }
  std::string value, provider, base, query;
  const int level = cm_json_member(doc, "tracelevel", value) ? std::atoi(value.c_str()) : 0;
  std::string subsystems;
  cm_json_member(doc, "tracesubsystem", subsystems);
  if (!cm_json_member(doc, "providername", provider)) {
    context = format;
    return nullptr;
  }
  if (!cm_json_member(doc, "baseUrl", base)) {
    context = cm_format_msg(cm_ov_catalog(), 34, "baseUrl", provider.c_str());
    return nullptr;
  }
  if (!base.empty() && base.back() == '/') base.pop_back();
  cm_json_member(doc, "queryUri", query);
  CM_RuleList rules, actions;
  if (!cm_frw__rules(doc.get_value("cmtrans"), {"vobOp", "workItemType", "startState", "endState"},
                     nullptr, rules) ||
      !cm_frw__rules(doc.get_value("actions"), {"workItemType", "startState", "defaultAction"},
                     "resolution", actions)) {
    trace.writeTrace(4, "Parse returned null\n");
    context = format;
    return nullptr;
  }
  auto config = std::make_unique<CM_ProvConfig>();
  cm_json_member(doc, "username", config->user_name);
  cm_json_member(doc, "password", config->password);
  // Text is UTF-8 on this platform: the local code page needs no conversion.
  config->provider_key = cm_url_escape(provider);
  if (cm_frw__bad_component(config->provider_key)) {
    context = format;
    return nullptr;
  }
  trace.writeTrace(4, "Creating provider config with url = %s\n", base.c_str());
  config->base_url = base;
  config->task_url_prefix = base;
  config->query_url = build_query_url(base, query);
  config->transition_rules = rules;
  config->default_action_rules = actions;
  config->user_record_type = "FRWUser";
  config->view_type_links["base"] = cm_tag_frw_cm_ver2wi();
  config->view_type_links["wkf"] = cm_tag_frw_cm_act2wi();
  config->trace_level = level;
  if (level > 0) config->trace_subsystems = subsystems;
  config->factory = std::make_unique<CM_FRWOslcHandlerFactory>();
  return config.release();
}

// ---- factory ----

CM_OslcGetTask* CM_FRWOslcHandlerFactory::createGetRequestHandler() {
  return new CM_FRWOslcGet;
}
CM_OslcSetTask* CM_FRWOslcHandlerFactory::createSetRequestHandler() {
  return new CM_FRWOslcSet;
}
CM_OslcConnect* CM_FRWOslcHandlerFactory::createConnectHandler() {
  return new CM_FRWOslcConnect;
}
CM_OslcQuery* CM_FRWOslcHandlerFactory::createQueryHandler() {
  return new CM_FRWOslcQuery;
}
CM_OslcTransition* CM_FRWOslcHandlerFactory::createTransitionHandler() {
  return new CM_FRWOslcTransition;
}
CM_OslcHandlerFactory* CM_FRWOslcHandlerFactory::clone() {
  return new CM_FRWOslcHandlerFactory;
}

// ---- read ----

int CM_FRWOslcGet::Init(const CM_Session& session, const std::string& record_id,
                        bool set_prefixes) {
  CM_Trace trace(kFrw, "CM_FRWOslcGet", "Init(session, record_id, set_prefixes)");
  m_session = session;
  trace.writeTrace(4, "Setting cert label to %s", session.GetCertLabel().c_str());
  m_request.SetCertLabel(session.GetCertLabel());
  int rc = m_request.init("application/rdf+xml");
  if (rc == 0) rc = m_request.SetUri(session.GetTaskUrlPrefix());
  if (rc == 0) rc = m_request.AppendPath(CM_FRW_WORKITEM_PATH, false);
  if (rc == 0) rc = m_request.AppendPath(record_id, true);
  if (rc == 0)
    rc = m_request.AddParam("oslc.properties", cm_tag_frw_cm_ver2wi().qualified_name() + "," +
                                                   cm_tag_frw_cm_act2wi().qualified_name() + "," +
                                                   cm_tag_dcterms_title().qualified_name() + "," +
                                                   cm_tag_dcterms_identifier().qualified_name());
  if (rc == 0 && set_prefixes) rc = m_request.AddParam("oslc.prefix", cm_frw__prefixes());
  if (rc != 0) {
    m_error = m_request.GetErrorMessage();
    return rc;
  }
  cm_frw__cookie(m_request, session);
  m_record_id = record_id;
  m_fetched = false;
  m_pending = true;
  return 0;
}

int CM_FRWOslcGet::ParseOutRecordNode() {
  CM_Trace trace(kFrw, "CM_FRWOslcGet", "ParseOutRecordNode");
  CM_XmlElem root;
  int rc = m_parser->GetRoot(root);
  trace.writeTrace(4, "Status from GetRoot = %d", rc);
  if (rc != 0) return rc;
  trace.writeTrace(4, "Looking for %s", cm_tag_rdf_Description().qualified_name().c_str());
  rc = root.elements_by_tag_name(cm_tag_rdf_Description().qualified_name());
  if (rc != 0) return rc;
  const std::string address = m_address.empty() ? m_request.GetAddress() : m_address;
  rc = root.get_element_from_nodelist(cm_tag_rdf_about(), address, m_record);
  trace.writeTrace(4, "Status from get_element_from_nodelist = %d", rc);
  if (rc != 0) return rc;
  std::string text;
  rc = get_property(cm_tag_dcterms_identifier(), text);
  if (rc != 0) return rc;
  m_properties["taskid"] = text;
  rc = get_property(cm_tag_dcterms_title(), text);
  if (rc != 0) return rc;
  m_properties["task_desc"] = text;
  return 0;
}

int CM_FRWOslcGet::GetFieldValue(const CM_XmlTag& tag, std::string& value) {
  CM_Trace trace("CMOV", "CM_FRWOslcGet", "GetFieldValue");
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
    if ((rc = attr.Tag(t)) != 0) return rc;
    if (t == cm_tag_oslc_cm_label()) return attr.Value(value);
  }
  return field.Data(value);
}

int CM_FRWOslcGet::GetStableId(std::string& out) {
  out = m_session.GetTaskUrlPrefix() + "/" + CM_FRW_WORKITEM_PATH + "/" + m_record_id;
  return 0;
}

int CM_FRWOslcGet::GetLinksValues(CM_LinkMap& links, std::string& message) {
  CM_Trace trace(kFrw, "CM_FRWOslcGet", "GetLinksValues");
  CM_XmlElem root;
  int rc = m_parser ? m_parser->GetRoot(root) : CM_OSLC_FAILURE;
  trace.writeTrace(4, "Status from GetRoot = %d", rc);
  if (rc != 0) return rc;
  std::vector<CM_XmlElem> list;
  rc = root.elements_by_tag_name(cm_tag_rdf_Description().qualified_name());
  if (rc == 0) rc = root.get_element_list(list);
  trace.writeTrace(4, "Status from get_element_list = %d", rc);
  if (rc != 0) {
    message += cm_format_msg(cm_oslc_catalog(), 25);
    return rc;
  }
  const std::string ver = cm_tag_frw_cm_ver2wi().uri() + cm_tag_frw_cm_ver2wi().local_name();
  const std::string act = cm_tag_frw_cm_act2wi().uri() + cm_tag_frw_cm_act2wi().local_name();
  const std::string res = cm_tag_rdf_resource().qualified_name();
  for (CM_XmlElem& e : list) {
    std::string own, predicate, object, title;
    if (e.find_attribute(res, own) != 0 || !own.empty()) continue;
    CM_XmlElem p, o, t;
    if (e.OptChild(cm_tag_rdf_predicate(), p) != 0 || p.find_attribute(res, predicate) != 0)
      continue;
    const CM_XmlTag* tag = predicate == ver   ? &cm_tag_frw_cm_ver2wi()
                           : predicate == act ? &cm_tag_frw_cm_act2wi()
                                              : nullptr;
    if (!tag) continue;
    if (e.OptChild(cm_tag_rdf_object(), o) != 0 || o.find_attribute(res, object) != 0 ||
        e.OptChild(cm_tag_dcterms_title(), t) != 0 || t.Data(title) != 0)
      continue;
    trace.writeTrace(4, "Found body %s for resource %s", title.c_str(), object.c_str());
    links.emplace(object, CM_VersionInfo(title, *tag));
  }
  return 0;
}

// ---- write ----

int CM_FRWOslcSet::fail(int rc, int line) {
  m_error = cm_format_msg(cm_oslc_catalog(), 29, kSetUnit, line);
  return rc;
}

int CM_FRWOslcSet::Init(const CM_Session& session, CM_OslcGetTask* get) {
  CM_Trace trace(kFrw, "CM_FRWOslcSet", "Init");
  m_session = session;
  trace.writeTrace(4, "Setting cert label to %s", session.GetCertLabel().c_str());
  m_request.SetCertLabel(session.GetCertLabel());
  m_request.init();
  int rc = get ? get->GetStableId(m_stable_id) : CM_OSLC_FAILURE;
  if (rc != 0) {
    m_error = cm_format_msg(cm_oslc_catalog(), 10);
    return rc;
  }
  trace.writeTrace(4, "Stable id = %s", m_stable_id.c_str());
  rc = m_request.SetUri(m_stable_id);
  if (rc == 0)
    rc = m_request.AddParam("oslc.properties", cm_tag_frw_cm_ver2wi().qualified_name() + "," +
                                                   cm_tag_frw_cm_act2wi().qualified_name());
  if (rc != 0) {
    m_error = m_request.GetErrorMessage();
    return rc;
  }
  cm_frw__cookie(m_request, session);
  auto id = get->properties().find("taskid");
  m_record_id = id == get->properties().end() ? std::string() : id->second;
  rc = InitXmlDoc(m_stable_id);
  if (rc != 0) {
    m_error = cm_format_msg(cm_oslc_catalog(), 11);
    return rc;
  }
  m_pending = true;
  m_executed = false;
  return 0;
}

int CM_FRWOslcSet::SetNamespaces() {
  int rc = m_doc->SetNamespace(cm_ns_frw_cm());
  return rc == 0 ? m_doc->SetNamespace(cm_ns_dcterms()) : rc;
}

int CM_FRWOslcSet::InitXmlDoc(const std::string& stable_id) {
  CM_Trace trace(kFrw, "CM_FRWOslcSet", "InitXmlDoc");
  m_doc = std::make_unique<CM_XmlDoc>();
  int rc = m_doc->CreateRootElem(CM_XmlTag(cm_ns_rdf(), "RDF"));
  if (rc == 0) rc = m_doc->getCurrElem(m_root);
  if (rc == 0) rc = SetNamespaces();
  if (rc == 0) rc = m_doc->PushElem(cm_tag_rdf_Description());
  if (rc == 0) rc = m_doc->AddAttr(cm_tag_rdf_about(), stable_id);
  if (rc != 0) return rc;
  if ((rc = m_doc->PushElem(cm_tag_dcterms_identifier())) != 0) return fail(rc, 467);
  if ((rc = m_doc->SetBody(m_record_id)) != 0) return fail(rc, 471);
  if ((rc = m_doc->PopElem()) != 0) return fail(rc, 475);
  m_doc->getCurrElem(m_description);
  if ((rc = m_doc->PopElem()) != 0) return fail(rc, 485);
  return 0;
}

int CM_FRWOslcSet::SetLinksValues(const CM_LinkMap& links) {
  CM_Trace trace(kFrw, "CM_FRWOslcSet", "SetLinksValues(map)");
  int n = 0;
  const std::string statement = cm_ns_rdf().uri() + "Statement";
  for (const auto& [resource, info] : links) {
    int rc;
    if ((rc = m_doc->setCurrElem(m_root)) != 0) return fail(rc, 201);
    if ((rc = m_doc->PushElem(cm_tag_rdf_Description())) != 0) return fail(rc, 206);
    if ((rc = m_doc->AddAttr(cm_tag_rdf_nodeID(), "A" + std::to_string(n++))) != 0)
      return fail(rc, 216);
    struct Part {
      const CM_XmlTag& tag;
      std::string value;
      int line;
    } parts[] = {
        {cm_tag_rdf_subject(), m_stable_id, 222},
        {cm_tag_rdf_predicate(), info.GetLinkTag().uri() + info.GetLinkTag().local_name(), 238},
        {cm_tag_rdf_object(), resource, 255},
        {cm_tag_rdf_type(), statement, 271},
    };
    for (const Part& p : parts) {
      if ((rc = m_doc->PushElem(p.tag)) != 0) return fail(rc, p.line);
      if ((rc = m_doc->AddAttr(cm_tag_rdf_resource(), p.value)) != 0) return fail(rc, p.line + 6);
      if ((rc = m_doc->PopElem()) != 0) return fail(rc, p.line + 12);
    }
    if ((rc = m_doc->PushElem(cm_tag_dcterms_title())) != 0) return fail(rc, 288);
    if ((rc = m_doc->SetBody(info.GetName())) != 0) return fail(rc, 292);
    if ((rc = m_doc->setCurrElem(m_description)) != 0) return fail(rc, 298);
    if ((rc = m_doc->PushElem(info.GetLinkTag())) != 0) return fail(rc, 303);
    if ((rc = m_doc->AddAttr(cm_tag_rdf_resource(), resource)) != 0) return fail(rc, 309);
  }
  return 0;
}

int CM_FRWOslcSet::AddField(const CM_XmlTag& tag, const std::string& value) {
  int rc;
  if ((rc = m_doc->setCurrElem(m_root)) != 0) return fail(rc, 368);
  if ((rc = m_doc->PushElem(cm_tag_rdf_Description())) != 0) return fail(rc, 373);
  if ((rc = m_doc->AddAttr(cm_tag_rdf_about(), m_stable_id)) != 0) return rc;
  if ((rc = m_doc->PushElem(tag)) != 0) return fail(rc, 382);
  if ((rc = m_doc->SetBody(value)) != 0) return fail(rc, 386);
  if ((rc = m_doc->PopElem()) != 0) return fail(rc, 390);
  return 0;
}

int CM_FRWOslcSet::SetAction(const std::string& action) {
  int rc = m_request.SetParam("_action", action);
  if (rc != 0) m_error = m_request.GetErrorMessage();
  return rc;
}

int CM_FRWOslcSet::SetProperties(const std::vector<std::string>& names) {
  int rc = m_request.SetParamList("oslc.properties", names);
  if (rc != 0) m_error = m_request.GetErrorMessage();
  return rc;
}

// ---- sign-in ----

int CM_FRWOslcConnect::execute() {
  CM_Trace trace(kFrw, "CM_FRWOslcConnect", "execute()");
  int rc = run_connect();
  return rc == CM_OSLC_AUTH ? run_auth() : rc;
}

int CM_FRWOslcConnect::execute_rest(CM_RestUri& request, std::string& redirect) {
  CM_Trace trace(kFrw, "CM_FRWOslcConnect", "execute_rest()");
  cm_frw__cookie(request, m_session);
  std::string body;
  int rc = request.Run(body);
  trace.writeTrace(4, "Return status from Run = %d", rc);
  if (!m_session.KeepCookie(request.GetCookie(), m_error)) return CM_OSLC_FAILURE;
  if (rc != 0 && rc != CM_OSLC_REDIRECT) {
    m_error = request.GetErrorMessage();
    trace.writeTrace(4, "Return error message from Run = %s", m_error.c_str());
    return rc;
  }
  std::vector<std::string> headers;
  request.GetResponseHeaders(headers);
  int result = rc;
  for (const std::string& line : headers) {
    if (line.find(kAuthHeader) != std::string::npos) {
      trace.writeTrace(4, "Authentication Header is: \"%s\"", line.c_str());
      m_error = cm_format_msg(cm_oslc_catalog(), 5);
      result = CM_OSLC_AUTH;
    } else if (line.find("Location: ") != std::string::npos) {
      redirect = line.substr(line.find("Location: ") + 10);
      while (!redirect.empty() && (redirect.back() == '\r' || redirect.back() == '\n'))
        redirect.pop_back();
      trace.writeTrace(4, "Redirect Location is: \"%s\"", redirect.c_str());
    }
  }
  return result;
}

int CM_FRWOslcConnect::follow(int rc, std::string& redirect) {
  CM_Trace trace(kFrw, "CM_FRWOslcConnect", "follow");
  const std::string origin = cm_frw__origin(m_session.GetBaseUrl());
  // Redirects stay within the server's origin and end after a bound: the
  // session cookie must not reach another host, and a cycle must end.
  for (int hops = 0; rc == CM_OSLC_REDIRECT; ++hops) {
    if (!redirect.empty() && redirect[0] == '/') redirect = origin + redirect;
    if (hops >= CM_FRW_MAX_REDIRECTS || cm_frw__origin(redirect) != origin || origin.empty()) {
      m_error = cm_format_msg(cm_oslc_catalog(), 0, CM_OSLC_REDIRECT, redirect.c_str());
      return CM_OSLC_REDIRECT;
    }
    CM_RestUriGet get;
    int r = get.init();
    if (r != 0) return r;
    if ((r = get.SetUri(redirect)) != 0) {
      m_error = get.GetErrorMessage();
      return r;
    }
    trace.writeTrace(4, "Accessing Redirect URL: \"%s\"", redirect.c_str());
    std::string next;
    rc = execute_rest(get, next);
    redirect = next;
  }
  return rc;
}

int CM_FRWOslcConnect::run_connect() {
  CM_Trace trace(kFrw, "CM_FRWOslcConnect", "run_connect()");
  CM_RestUriGet get;
  int rc = get.init();
  if (rc != 0) return rc;
  if ((rc = get.SetUri(m_session.GetTaskUrlPrefix())) == 0)
    rc = get.AppendPath("authenticated/identity", false);
  if (rc != 0) {
    m_error = get.GetErrorMessage();
    return rc;
  }
  std::string redirect;
  rc = execute_rest(get, redirect);
  return follow(rc, redirect);
}

int CM_FRWOslcConnect::run_auth() {
  CM_Trace trace(kFrw, "CM_FRWOslcConnect", "run_auth()");
  CM_RestUriPost post;
  int rc = post.init("application/x-www-form-urlencoded");
  if (rc != 0) return rc;
  if ((rc = post.SetUri(m_session.GetTaskUrlPrefix())) == 0)
    rc = post.AppendPath("j_security_check", false);
  if (rc != 0) {
    m_error = post.GetErrorMessage();
    return rc;
  }
  // The password goes in the form body, never in the address.
  std::string password = m_session.GetPassword();
  std::string form =
      "j_username=" + cm_url_escape(m_session.GetUser()) + "&j_password=" + cm_url_escape(password);
  post.SetUploadData(form, true);
  std::fill(form.begin(), form.end(), '\0');
  std::fill(password.begin(), password.end(), '\0');
  std::string redirect;
  rc = execute_rest(post, redirect);
  trace.writeTrace(4, "Return status from execute_rest = %d", rc);
  return follow(rc, redirect);
}

// ---- query ----

int CM_FRWOslcQuery::init(const CM_Session& session, std::shared_ptr<CM_OslcQueryCache> cache,
                          int page_size) {
  CM_Trace trace(kOslc, "CM_FRWOslcQuery", "init(session)");
  CM_OslcQuery::init(session, cache, page_size);
  if (m_cache) {
    trace.writeTrace(4, "Reuse cached data to improve the performance");
    return 0;
  }
  m_request.SetCertLabel(session.GetCertLabel());
  m_request.SetOslcCoreVersion("1.0");
  int rc = m_request.init();
  if (rc != 0) return rc;
  rc = m_request.SetUri(session.GetQueryUrl());
  if (rc == 0)
    rc = m_request.AddParam("oslc.properties", cm_tag_frw_cm_results().qualified_name() + "{" +
                                                   cm_tag_dcterms_identifier().qualified_name() +
                                                   "," + cm_tag_dcterms_type().qualified_name() +
                                                   "," + cm_tag_dcterms_title().qualified_name() +
                                                   "}");
  if (rc == 0) rc = m_request.AddParam("oslc.prefix", cm_frw__prefixes());
  if (rc != 0) {
    m_error = m_request.GetErrorMessage();
    return rc;
  }
  cm_frw__cookie(m_request, session);
  return 0;
}

int CM_FRWOslcQuery::parse_out_queried_nodes() {
  return parse_results(*m_parser, *m_cache, m_error);
}

int CM_FRWOslcQuery::parse_results(CM_XmlParser& parser, CM_OslcQueryCache& cache,
                                   std::string& error) {
  CM_Trace trace(kOslc, "CM_FRWOslcQuery", "parse_out_queried_nodes()");
  CM_XmlElem root, results;
  int rc = parser.GetRoot(root);
  trace.writeTrace(4, "Status from GetRoot = %d", rc);
  if (rc != 0) return rc;
  std::vector<CM_XmlElem> list;
  rc = root.OptChild(cm_tag_frw_cm_results(), results);
  if (rc == 0) rc = results.elements_by_tag_name(cm_tag_frw_cm_results().qualified_name());
  if (rc == 0) rc = results.get_element_list(list);
  if (rc != 0) {
    error += cm_format_msg(cm_oslc_catalog(), 25);
    return rc;
  }
  int status = 0;
  for (CM_XmlElem& e : list) {
    std::string resource, id, type, title;
    CM_XmlElem c;
    status = e.find_attribute(cm_tag_rdf_resource().qualified_name(), resource);
    if (status == 0) status = e.OptChild(cm_tag_dcterms_identifier(), c);
    if (status == 0) status = c.Data(id);
    if (status == 0) status = e.OptChild(cm_tag_dcterms_type(), c);
    if (status == 0) status = c.find_attribute(cm_tag_rdf_resource().qualified_name(), type);
    if (status == 0) status = e.OptChild(cm_tag_dcterms_title(), c);
    if (status == 0) status = c.Data(title);
    if (status != 0) {
      error += cm_format_msg(cm_oslc_catalog(), 25);
      continue;
    }
    cache.append({{"taskid", id}, {"task_desc", title}, {"task_type", type}});
  }
  return status;
}

// ---- transition ----

void CM_FRWOslcTransition::DefineDefaultActions() {
  static const char* const rows[][3] = {
      {"Defect", "New", "com.ombrex.team.workitem.defectWorkflow.action.startWorking"},
      {"Defect", "In Progress", "com.ombrex.team.workitem.defectWorkflow.action.resolve"},
      {"Defect", "Resolved", "com.ombrex.team.workitem.defectWorkflow.action.verify"},
      {"Task", "New", "com.ombrex.team.workitem.taskWorkflow.action.startWorking"},
      {"Task", "In Progress", "com.ombrex.team.workitem.taskWorkflow.action.resolve"},
      {"Story", "New", "com.ombrex.team.apt.story.define"},
      {"Story", "In Progress", "com.ombrex.team.apt.storyWorkflow.action.a2"},
      {"Story", "Implemented", "com.ombrex.team.apt.storyWorkflow.action.a7"},
      {"Epic", "New", "com.ombrex.team.apt.epic.workflow.action.a1"},
      {"Epic", "In Progress", "com.ombrex.team.apt.epic.workflow.action.a7"},
      {"Adoption Item", "Proposed", "com.ombrex.team.frw.workflow.adoption.action.a2"},
      {"Adoption Item", "Approved", "com.ombrex.team.frw.workflow.adoption.action.a3"},
  };
  m_table.clear();
  for (const auto& r : rows)
    m_table.push_back({{"workItemType", r[0]}, {"startState", r[1]}, {"defaultAction", r[2]}});
}

int CM_FRWOslcTransition::read(const std::string& id) {
  m_fetched = false;
  auto get = std::make_unique<CM_FRWOslcGet>();
  int rc = get->Init(m_session, id, false);
  if (rc == 0) rc = get->set_properties(cm_frw_transition_properties());
  if (rc == 0) rc = get->Execute();
  if (rc != 0) {
    m_error = get->GetErrorMessage();
    return rc;
  }
  m_get = std::move(get);
  m_fetched = true;
  return 0;
}

int CM_FRWOslcTransition::Init(const CM_Session& session, CM_OslcGetTask* get) {
  CM_Trace trace(kFrw, "CM_FRWOslcTransition", "Init");
  m_session = session;
  m_rules = session.GetDefaultActionRules();
  DefineDefaultActions();
  int rc = read(static_cast<CM_FRWOslcGet*>(get)->GetRecordId());
  if (rc != 0) return rc;
  m_set = std::make_unique<CM_FRWOslcSet>();
  rc = m_set->Init(m_session, m_get.get());
  if (rc != 0) m_error = m_set->GetErrorMessage();
  return rc;
}

int CM_FRWOslcTransition::GetState(std::string& state) {
  return m_get->GetFieldValue(cm_tag_oslc_cm_status(), state);
}

int CM_FRWOslcTransition::GetType(std::string& type) {
  return m_get->GetFieldValue(cm_tag_dcterms_type(), type);
}

int CM_FRWOslcTransition::GetDefaultActionName(std::string& action, std::string& resolution) {
  CM_Trace trace(kFrw, "CM_FRWOslcTransition", "GetDefaultActionName");
  action.clear();
  std::string state, type;
  int rc = GetState(state);
  if (rc == 0) rc = GetType(type);
  if (rc != 0) return rc;
  trace.writeTrace(5, "Got current state: %s", state.c_str());
  trace.writeTrace(5, "Got work item type: %s", type.c_str());
  auto matches = [&](const CM_StringMap& r) {
    auto s = r.find("startState");
    auto t = r.find("workItemType");
    return s != r.end() && state.find(s->second) != std::string::npos && t != r.end() &&
           type.find(t->second) != std::string::npos && r.count("defaultAction");
  };
  for (int pass = 0; pass < 2 && action.empty(); ++pass) {
    for (const CM_StringMap& r : pass == 0 ? m_rules : m_table) {
      if (!matches(r)) continue;
      if (!action.empty()) {
        m_error = cm_format_msg(cm_ov_catalog(), 42, m_get->GetRecordId().c_str());
        return CM_STATUS_FAILURE;
      }
      action = r.at("defaultAction");
      trace.writeTrace(4, "Getting default action %s", action.c_str());
      if (pass == 0) {
        auto res = r.find("resolution");
        resolution = res == r.end() ? std::string() : res->second;
      }
    }
  }
  return 0;
}

int CM_FRWOslcTransition::ChangeState(const std::string& end_state) {
  CM_Trace trace(kFrw, "CM_FRWOslcTransition", "ChangeState");
  std::string state;
  int rc = GetState(state);
  if (rc != 0) return rc;
  if (state == end_state) return 0;
  const std::string id = m_get->GetRecordId();
  std::string action, resolution;
  std::set<std::string> visited = {state};
  for (int step = 0; step < CM_MAX_TRANSITION_STEPS; ++step) {
    trace.writeTrace(4, "Getting the default action for work item %s", id.c_str());
    if ((rc = GetDefaultActionName(action, resolution)) != 0) return rc;
    if (action.empty()) {
      trace.writeTrace(4, "No default action for work item %s", id.c_str());
      std::string type;
      if ((rc = GetType(type)) != 0) {
        m_error = m_get->GetErrorMessage();
        return rc;
      }
      m_error = cm_format_msg(cm_ov_catalog(), 36, type.c_str(), id.c_str(), end_state.c_str(),
                              id.c_str(), state.c_str());
      return CM_OSLC_FAILURE;
    }
    trace.writeTrace(5, "Found default action %s for work item %s", action.c_str(), id.c_str());
    m_set = std::make_unique<CM_FRWOslcSet>();
    rc = m_set->Init(m_session, m_get.get());
    if (rc == 0) rc = m_set->SetAction(action);
    if (rc == 0) rc = m_set->SetProperties({cm_tag_frw_cm_resolution().qualified_name()});
    if (rc == 0 && !resolution.empty())
      rc = m_set->AddField(cm_tag_frw_cm_resolution(), resolution);
    if (rc == 0) {
      trace.writeTrace(5, "Transitioning work item %s", id.c_str());
      rc = m_set->Execute();
    }
    if (rc != 0) {
      m_error = m_set->GetErrorMessage();
      return rc;
    }
    const std::string previous = state;
    if ((rc = read(id)) != 0) return rc;
    if ((rc = GetState(state)) != 0) {
      m_error = m_get->GetErrorMessage();
      return rc;
    }
    if (state == end_state) return 0;
    // Back to a state already left (the first or the one before included).
    if (state == previous || !visited.insert(state).second) break;
  }
  m_error = cm_format_msg(cm_ov_catalog(), 39, id.c_str(), end_state.c_str());
  return CM_OSLC_FAILURE;
}

int CM_FRWOslcTransition::IsTransitionValid(const CM_StringMap& rule, int& valid) {
  CM_Trace trace(kFrw, "CM_FRWOslcTransition", "IsTransitionValid");
  valid = 0;
  if (!m_fetched) {
    int rc = read(m_get->GetRecordId());
    if (rc != 0) return rc;
  }
  std::string type, state;
  int rc = GetType(type);
  if (rc == 0) rc = GetState(state);
  if (rc != 0) {
    m_error = m_get->GetErrorMessage();
    return rc;
  }
  auto s = rule.find("startState");
  auto t = rule.find("workItemType");
  if (s != rule.end() && state.find(s->second) != std::string::npos && t != rule.end() &&
      type.find(t->second) != std::string::npos)
    valid = 1;
  return 0;
}
