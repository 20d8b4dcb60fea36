// cm_framework.cpp -- the server-independent handlers, the query cache and
// CM_OslcBase.

#include "cmoslc/cm_framework.h"

#include <set>

#include "cmoslc/cm_status.h"
#include "cmoslc/cm_trace.h"

namespace {
const char kSub[] = "CMOSLC";
}  // namespace

// ---- factory ----

CM_OslcHandlerFactory::~CM_OslcHandlerFactory() = default;
CM_OslcConnect* CM_OslcHandlerFactory::createConnectHandler() {
  return new CM_OslcConnect;
}
CM_OslcQuery* CM_OslcHandlerFactory::createQueryHandler() {
  return new CM_OslcQuery;
}
CM_OslcTransition* CM_OslcHandlerFactory::createTransitionHandler() {
  return new CM_OslcTransition;
}

void cm_request_credentials(CM_RestUri& request, const CM_Session& session) {
  request.SetCredentialOrigin(session.GetBaseUrl());
  request.SetUser(session.GetUser());
  request.SetPassword(session.GetPassword());
  request.SetCookie(session.GetCookie());
}

// ---- GET ----

CM_OslcGetTask::~CM_OslcGetTask() = default;

int CM_OslcGetTask::set_properties(const std::vector<std::string>& names) {
  int rc = m_request.SetParamList("oslc.properties", names);
  if (rc != 0) m_error = m_request.GetErrorMessage();
  return rc;
}

int CM_OslcGetTask::Execute() {
  CM_Trace trace(kSub, "CM_OslcGetTask", "Execute");
  m_body.clear();
  int rc = m_request.Run(m_body);
  trace.writeTrace(4, "Return status from Run = %d", rc);
  if (!m_session.KeepCookie(m_request.GetCookie(), m_error)) return CM_OSLC_FAILURE;
  if (rc != 0) {
    m_error = m_request.GetErrorMessage();
    trace.writeTrace(4, "Return error message from Run = %s", m_error.c_str());
    return rc;
  }
  return ParseBody(m_body);
}

int CM_OslcGetTask::ParseBody(const std::string& body) {
  CM_Trace trace(kSub, "CM_OslcGetTask", "Execute");
  if (&body != &m_body) m_body = body;
  m_record = CM_XmlElem();
  m_properties.clear();
  m_parser = std::make_unique<CM_XmlParser>(m_body);
  int rc = ParseOutRecordNode();
  if (rc != 0) {
    trace.writeTrace(4, "Error status from ParseOutRecordNode = %d", rc);
    m_error = cm_format_msg(cm_oslc_catalog(), 7);
    return CM_OSLC_FAILURE;
  }
  trace.writeTrace(4, "Return status from ParseOutRecordNode = %d", rc);
  m_fetched = true;
  m_pending = false;
  return 0;
}

int CM_OslcGetTask::get_property(const CM_XmlTag& tag, std::string& out) {
  CM_Trace trace(kSub, "CM_OslcGetTask", "get_property");
  const std::string qname = tag.qualified_name();
  std::vector<CM_XmlElem> list;
  int rc = m_record.elements_by_tag_name(qname);
  if (rc == 0) rc = m_record.get_element_list(list);
  if (rc == 0 && list.empty()) {
    trace.writeTrace(4, "There is no element named %s", qname.c_str());
    rc = CM_OSLC_NOT_FOUND;
  }
  if (rc == 0) rc = list.front().Data(out);
  if (rc != 0) m_error = cm_format_msg(cm_oslc_catalog(), 2, qname.c_str());
  return rc;
}

// ---- PUT ----

CM_OslcSetTask::~CM_OslcSetTask() = default;

int CM_OslcSetTask::DocumentText(std::string& out) {
  out.clear();
  if (!m_doc) return CM_OSLC_FAILURE;
  return m_doc->Str(out);
}

int CM_OslcSetTask::Execute() {
  CM_Trace trace(kSub, "CM_OslcSetTask", "Execute");
  std::string text;
  int rc = DocumentText(text);
  if (rc != 0) {
    m_error = cm_format_msg(cm_oslc_catalog(), 11);
    return rc;
  }
  m_request.SetUploadData(text);
  std::string body;
  rc = m_request.Run(body);
  trace.writeTrace(4, "Return status from Run = %d", rc);
  if (!m_session.KeepCookie(m_request.GetCookie(), m_error)) return CM_OSLC_FAILURE;
  if (rc == CM_OSLC_NOT_FOUND) {
    m_error += m_request.GetErrorMessage();
    CM_RestUri::get_server_error(body, m_error, "2.0");
    return CM_OSLC_FAILURE;
  }
  if (rc != 0) {
    m_error = m_request.GetErrorMessage();
    return rc;
  }
  m_executed = true;
  m_pending = false;
  return 0;
}

// ---- connect and transition bases ----

CM_OslcConnect::~CM_OslcConnect() = default;
int CM_OslcConnect::init(const CM_Session& session) {
  m_session = session;
  return 0;
}
int CM_OslcConnect::execute() {
  return 0;
}

CM_OslcTransition::~CM_OslcTransition() = default;
int CM_OslcTransition::Init(const CM_Session& session, CM_OslcGetTask*) {
  m_session = session;
  return 0;
}
int CM_OslcTransition::ChangeState(const std::string&) {
  return 0;
}
int CM_OslcTransition::IsTransitionValid(const CM_StringMap&, int& valid) {
  valid = 0;
  return 0;
}

// ---- query ----

CM_OslcQueryCache::~CM_OslcQueryCache() = default;

std::vector<CM_StringMap> CM_OslcQueryCache::get_next(int n) const {
  CM_Trace trace(kSub, "CM_OslcQueryCache", "get_next");
  trace.writeTrace(4, "creating subset of %d entries from %d out of %d entries", n,
                   static_cast<int>(m_cursor), static_cast<int>(m_records.size()));
  size_t from = std::min(m_cursor, m_records.size());
  size_t to = n <= 0 ? from : std::min(m_records.size(), from + static_cast<size_t>(n));
  return std::vector<CM_StringMap>(m_records.begin() + static_cast<long>(from),
                                   m_records.begin() + static_cast<long>(to));
}

bool CM_OslcQueryCache::incrementCursorBy(int n) {
  size_t step = n > 0 ? static_cast<size_t>(n) : 0;
  if (m_cursor + step < m_records.size()) {
    m_cursor += step;
    return true;
  }
  m_cursor = m_records.size();
  return false;
}

CM_OslcQuery::~CM_OslcQuery() = default;

int CM_OslcQuery::init(const CM_Session& session, std::shared_ptr<CM_OslcQueryCache> cache,
                       int page_size) {
  m_session = session;
  m_cache = std::move(cache);
  m_page_size = page_size;
  return 0;
}

int CM_OslcQuery::execute() {
  CM_Trace trace(kSub, "CM_OslcQuery", "execute");
  if (m_cache) {
    trace.writeTrace(4, "Reuse cached data to improve the performance");
    return 0;
  }
  m_cache = std::make_shared<CM_OslcQueryCache>();
  int rc = execute_query();
  if (rc == 0)
    trace.writeTrace(4, "Total result is %d. Cache the result for the next page's query",
                     static_cast<int>(m_cache->size()));
  else
    m_cache.reset();  // a failed first page keeps no result set
  return rc;
}

int CM_OslcQuery::execute_query() {
  CM_Trace trace(kSub, "CM_OslcQuery", "execute_query");
  std::string body;
  int rc = m_request.Run(body);
  trace.writeTrace(4, "Return status from Run = %d", rc);
  if (!m_session.KeepCookie(m_request.GetCookie(), m_error)) return CM_OSLC_FAILURE;
  if (rc != 0) {
    m_error = m_request.GetErrorMessage();
    trace.writeTrace(4, "Return error message from Run = %s", m_error.c_str());
    return rc;
  }
  m_parser = std::make_unique<CM_XmlParser>(body);
  rc = parse_out_queried_nodes();
  if (rc != 0) {
    trace.writeTrace(4, "Error status from parse_out_queried_nodes = %d", rc);
    m_error += cm_format_msg(cm_oslc_catalog(), 7);
    return CM_OSLC_FAILURE;
  }
  trace.writeTrace(4, "Return status from parse_out_queried_nodes = %d", rc);
  return 0;
}

int CM_OslcQuery::parse_out_queried_nodes() {
  return 0;
}

std::vector<CM_StringMap> CM_OslcQuery::get_results() {
  if (!m_cache) return {};
  return m_cache->get_next(m_page_size);
}

std::shared_ptr<CM_OslcQueryCache> CM_OslcQuery::next_cursor() {
  if (!m_cache) return nullptr;
  if (!m_cache->incrementCursorBy(m_page_size)) m_cache.reset();
  return m_cache;
}

// ---- CM_OslcBase ----

CM_OslcBase::CM_OslcBase() = default;
CM_OslcBase::~CM_OslcBase() = default;

int CM_OslcBase::init(const CM_Session& session) {
  m_session = session;
  if (!m_session.factory()) return CM_STATUS_NO_MEMORY;
  m_get.reset(m_session.factory()->createGetRequestHandler());
  m_set.reset(m_session.factory()->createSetRequestHandler());
  return m_get && m_set ? 0 : CM_STATUS_NO_MEMORY;
}

int CM_OslcBase::map_oslc_status(int status) {
  int out;
  switch (status) {
    case 0:
      out = 0;
      break;
    case 20002:
      out = CM_STATUS_NO_MEMORY;
      break;
    case CM_OSLC_NOT_FOUND:
      out = CM_STATUS_NOT_FOUND;
      break;
    case CM_OSLC_AUTH:
      out = CM_STATUS_AUTH_FAILED;
      break;
    case CM_OSLC_TRANSPORT:
      out = CM_STATUS_SERVER_FAILURE;
      break;
    default:
      out = CM_STATUS_FAILURE;
  }
  CM_Trace trace(kSub, "CM_OslcBase");
  trace.writeTrace_m("map_oslc_status", "Converted %d to %d", status, out);
  return out;
}

int CM_OslcBase::init_set_request() {
  CM_Trace trace(kSub, "CM_OslcBase", "init_set_request");
  int rc = m_set->Init(m_session, m_get.get());
  if (rc != 0) {
    trace.writeTrace(4, "Status %d from m_set_request->Init(,,)", rc);
    m_error += m_set->GetErrorMessage();
    m_error += cm_format_msg(cm_ov_catalog(), 24, m_session.GetTaskUrlPrefix().c_str());
    return CM_STATUS_FAILURE;
  }
  return 0;
}

int CM_OslcBase::do_read_all_properties(const std::string& id) {
  CM_Trace trace(kSub, "CM_OslcBase", "do_read_all_properties");
  if (m_get->Init(m_session, id) != 0) {
    m_error += id + ": " + m_get->GetErrorMessage();
    return CM_STATUS_FAILURE;
  }
  trace.writeTrace(2, "Calling m_get_request->Execute for record id %s", id.c_str());
  int rc = m_get->Execute();
  trace.writeTrace(4, "Status %d from m_get_request->Execute for record id %s", rc, id.c_str());
  rc = map_oslc_status(rc);
  if (rc != 0) {
    m_error += id + ": " + m_get->GetErrorMessage();
    trace.writeTrace(4, "Error message from get request = %s", m_get->GetErrorMessage().c_str());
  }
  trace.writeTrace(4, "Returning status %d for record id %s", rc, id.c_str());
  return rc;
}

int CM_OslcBase::do_get_associations(const std::string& id, CM_LinkMap& links) {
  int rc = do_read_all_properties(id);
  if (rc != 0) return rc;
  std::string text;
  rc = m_get->GetLinksValues(links, text);
  if (rc == CM_OSLC_NOT_FOUND) return 0;  // a record without links
  if (rc != 0) {
    m_error += id + ": " + text;
    return CM_STATUS_FAILURE;
  }
  return 0;
}

int CM_OslcBase::associate_tvversion(const std::string& selector, const std::string& name,
                                     const CM_XmlTag& tag, CM_LinkMap& links) {
  CM_Trace trace(kSub, "CM_OslcBase", "associate_tvversion");
  CM_VersionInfo info(name, tag);
  trace.writeTrace(4, "Looking for association of %s with %s", selector.c_str(), name.c_str());
  auto it = links.find(selector);
  if (it != links.end()) {
    trace.writeTrace(4, "Found association of %s with %s", selector.c_str(),
                     it->second.GetName().c_str());
    if (it->second == info) {
      trace.writeTrace(4, "Association exists of %s with %s", selector.c_str(), name.c_str());
      return CM_STATUS_NO_CHANGE;
    }
  }
  trace.writeTrace(4, "Adding association of %s with %s", selector.c_str(), name.c_str());
  links[selector] = info;
  return 0;
}

int CM_OslcBase::disassociate_tvversion(const std::string& selector, CM_LinkMap& links) {
  CM_Trace trace(kSub, "CM_OslcBase", "disassociate_tvversion");
  trace.writeTrace(4, "Removing %s", selector.c_str());
  size_t n = links.erase(selector);
  if (n) trace.writeTrace(4, "Removed %s", selector.c_str());
  trace.writeTrace(4, "Number removed %d", static_cast<int>(n));
  return n ? 0 : CM_STATUS_NO_CHANGE;
}

int CM_OslcBase::do_set_associations(const std::string& id, CM_LinkMap& links) {
  CM_Trace trace(kSub, "CM_OslcBase", "do_set_associations");
  if (trace.shouldTrace(4)) {
    trace.writeTrace(2, "Number of links found = %d", static_cast<int>(links.size()));
    for (const auto& [sel, info] : links)
      trace.writeTrace(2, "[from links map] Universal selector = %s, name = %s, link = %s",
                       sel.c_str(), info.GetName().c_str(),
                       info.GetLinkTag().qualified_name().c_str());
  }
  trace.writeTrace(4, "Calling init_set_request for record id %s", id.c_str());
  int rc = init_set_request();
  if (rc != 0) {
    trace.writeTrace(4, "Status %d from init_set_request for record id %s", rc, id.c_str());
    return rc;
  }
  rc = m_set->SetLinksValues(links);
  if (rc != 0) {
    trace.writeTrace(2, "SetLinksValues failed with %d", rc);
    m_error += id + ": " + m_set->GetErrorMessage();
    return CM_STATUS_FAILURE;
  }
  rc = m_set->Execute();
  trace.writeTrace(2, "Status %d from m_set_request->Execute for record id %s", rc, id.c_str());
  rc = map_oslc_status(rc);
  if (rc != 0) m_error += id + ": " + m_set->GetErrorMessage();
  return rc;
}

int CM_OslcBase::do_modify_associations(
    const std::map<std::string, std::vector<std::unique_ptr<CM_Action>>>& actions) {
  CM_Trace trace(kSub, "CM_OslcBase", "do_modify_associations");
  m_error.clear();
  bool failed = false;
  const auto view_links = m_session.GetViewTypeLinks();
  for (const auto& [id, list] : actions) {
    CM_LinkMap links;
    trace.writeTrace(2, "Processing record %s", id.c_str());
    trace.writeTrace(4, "Getting associations for %s", id.c_str());
    if (do_get_associations(id, links) != 0) {
      failed = true;
      continue;
    }
    trace.writeTrace(4, "Got %d associations for %s", static_cast<int>(links.size()), id.c_str());
    bool changed = false;
    for (const auto& action : list) {
      const CM_RequestData& d = action->data();
      auto vt = view_links.find(d.GetViewType());
      const CM_XmlTag tag = vt == view_links.end() ? CM_XmlTag() : vt->second;
      int rc;
      if (action->kind() == CM_Action::Associate) {
        trace.writeTrace(2, "Associating %s with %s", d.GetDisplayName().c_str(), id.c_str());
        rc = associate_tvversion(d.GetUniversalSelector(), d.GetDisplayName(), tag, links);
      } else {
        trace.writeTrace(2, "Disassociating %s from %s", d.GetDisplayName().c_str(), id.c_str());
        rc = disassociate_tvversion(d.GetUniversalSelector(), links);
      }
      if (rc == 0) changed = true;
      if (rc == 0 || rc == CM_STATUS_NO_CHANGE)
        trace.writeTrace(4, "Number of links = %d", static_cast<int>(links.size()));
      else
        failed = true;
    }
    if (changed && do_set_associations(id, links) != 0) failed = true;
  }
  return failed ? CM_STATUS_FAILURE : 0;
}

int CM_OslcBase::do_change_state(const CM_StringMap& request) {
  CM_Trace trace(kSub, "CM_OslcBase", "do_change_state");
  auto task = request.find("taskid");
  if (task == request.end()) {
    m_error = cm_format_msg(cm_ov_catalog(), 0);
    return CM_STATUS_FAILURE;
  }
  const std::string id = task->second;
  int rc = m_get->Init(m_session, id);
  if (rc != 0) {
    m_error = m_get->GetErrorMessage();
    return map_oslc_status(rc);
  }
  const CM_RuleList rules = m_session.GetTransitionRules();
  std::unique_ptr<CM_OslcTransition> tr(m_session.factory()->createTransitionHandler());
  rc = tr->Init(m_session, m_get.get());
  if (rc != 0) {
    m_error = tr->GetErrorMessage();
    return map_oslc_status(rc);
  }
  auto op = request.find("vobOp");
  if (op == request.end()) {
    m_error = cm_format_msg(cm_ov_catalog(), 0);
    return CM_STATUS_FAILURE;
  }
  trace.writeTrace(5, "Checking for valid transitions.");
  std::string end_state;
  bool found = false;
  for (const auto& rule : rules) {
    auto v = rule.find("vobOp");
    if (v == rule.end() || v->second != op->second) continue;
    int valid = 0;
    rc = tr->IsTransitionValid(rule, valid);
    if (rc != 0) {
      m_error = tr->GetErrorMessage();
      return map_oslc_status(rc);
    }
    if (!valid) continue;
    if (found) {
      trace.writeTrace(4, "Found multiple valid transitions for task %s", id.c_str());
      m_error = cm_format_msg(cm_ov_catalog(), 40, id.c_str());
      return CM_STATUS_FAILURE;
    }
    found = true;
    auto e = rule.find("endState");
    end_state = e == rule.end() ? std::string() : e->second;
  }
  if (!found) return CM_STATUS_NOT_FOUND;
  trace.writeTrace(2, "Calling transition_handler->ChangeState for task id %s", id.c_str());
  rc = tr->ChangeState(end_state);
  trace.writeTrace(4, "Status %d from transition_request->ChangeState for record id %s", rc,
                   id.c_str());
  if (rc != 0) {
    m_error = tr->GetErrorMessage();
    return map_oslc_status(rc);
  }
  return 0;
}
