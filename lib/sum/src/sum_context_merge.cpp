// sum_context_merge.cpp - the context-merge hand-off to type managers: the
// versions of each manager that supports "context_merge", the document
// naming them with the operation's baselines, and one run per manager.
//
// The document goes to a program outside this library: its texts are
// escaped, the manager's name must stay one path component, and the file
// (made private, 0600) is removed whatever the run's outcome.
#include "sum/sum_context_merge.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "ks/fileutl.h"
#include "ks/imsg.h"
#include "sum/sum_timeline.h"
#include "sum/sum_trace.h"
#include "sum_int_error.h"
#include "tbs/log.h"
#include "tbs/mgr.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace {

const char* const kOp = "context_merge";

int traced(const SUM_Trace& t, int line, int st) {
  if (st) sum_trace_failure(t, line, st);
  return st;
}
#define TRACED(st) traced(trace, __LINE__, (st))

// A manager name that names one folder under the managers' folder.
bool plain_mgr_name(const char* s) {
  if (!s || !*s || strstr(s, "..") || strchr(s, '/')) return false;
  for (const char* p = s; *p; p++)
    if (static_cast<unsigned char>(*p) < 0x20) return false;
  return true;
}

int write_element(const XML_Element& e, std::string& out) {
  if (e.is_null()) return SUM_LOG_INT_ERROR();
  out += "<";
  out += static_cast<const char*>(e.name);
  out += ">";
  out += static_cast<const char*>(sum_xml_escape(e.text));
  for (unsigned i = 0; i < e.sub_elements().length(); i++) {
    int st = write_element(e.sub_elements()[i], out);
    if (st) return st;
  }
  out += "</";
  out += static_cast<const char*>(e.name);
  out += ">";
  return 0;
}

int selector_text(const SUM_VobObject& o, SUM_String& out) {
  out = "";
  if (o.is_null()) return 0;
  return o.selector(out);
}

}  // namespace

SUM_String sum_xml_escape(const SUM_String& text) {
  std::string out;
  for (const char* p = text; p && *p; p++) {
    switch (*p) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += *p;
    }
  }
  return SUM_String(out.c_str());
}

int SUM_ContextMerge::enter_deliver_baselines(const SUM_BaselineList& bls) {
  m_op_kind = op_deliver;
  m_deliver_baselines = bls;
  return 0;
}

int SUM_ContextMerge::enter_rebase_baselines(const SUM_Component& component,
                                             const SUM_Baseline& current,
                                             const SUM_Baseline& next) {
  m_op_kind = op_rebase;
  m_components.append(component);
  m_old_foundation_baselines.append(current);
  m_new_foundation_baselines.append(next);
  return 0;
}

int SUM_ContextMerge::enter_rebase_baselines(const SUM_ComponentList& components,
                                             const SUM_BaselineList& current,
                                             const SUM_BaselineList& next) {
  if (components.length() != current.length() || components.length() != next.length())
    return SUM_LOG_INT_ERROR();
  m_op_kind = op_rebase;
  m_components = components;
  m_old_foundation_baselines = current;
  m_new_foundation_baselines = next;
  return 0;
}

int SUM_ContextMerge::eltype_get_mgr(const SUM_VobObject& eltype, SUM_String& mgr) {
  SUM_Trace trace("SUM_ContextMerge::eltype_get_mgr", 3);
  const auto key = std::make_pair(eltype.vob().handle(), eltype.dbid());
  auto it = m_mgr_by_eltype.find(key);
  if (it != m_mgr_by_eltype.end()) {
    mgr = it->second;
    return 0;
  }
  char buf[1024] = "";
  uint32_t naming = 0;
  int st = vob_type_find_mgr_name_ex(eltype.vob().handle(), eltype.dbid(), &naming, 1023, buf);
  if (st) return TRACED(st);
  mgr = buf;
  m_mgr_by_eltype[key] = mgr;
  if (naming && naming != eltype.dbid())
    m_mgr_by_eltype[std::make_pair(eltype.vob().handle(), naming)] = mgr;
  return 0;
}

int SUM_ContextMerge::mgr_has_context_merge(const SUM_String& mgr, int& supported) {
  SUM_Trace trace("SUM_ContextMerge::mgr_has_context_merge", 3);
  const std::string key(static_cast<const char*>(mgr));
  auto it = m_mgr_supports.find(key);
  if (it != m_mgr_supports.end()) {
    supported = it->second;
    return 0;
  }
  supported = 0;
  // A name that would leave the managers' folder is never run.
  if (!plain_mgr_name(mgr)) {
    m_mgr_supports[key] = 0;
    return 0;
  }
  int st = tbs_mgr_is_supported_op(mgr, kOp, &supported);
  if (st) return TRACED(st);
  supported = supported ? 1 : 0;
  m_mgr_supports[key] = supported;
  trace.info(2, "Type manager \"%s\" does %ssupport context_merge.\n",
             static_cast<const char*>(mgr), supported ? "" : "not ");
  return 0;
}

SUM_VersionList& SUM_ContextMerge::mgr_get_ver_list(const SUM_String& mgr) {
  return m_versions_by_mgr[std::string(static_cast<const char*>(mgr))];
}

int SUM_ContextMerge::enter_version(const SUM_Version& version) {
  SUM_Trace trace("SUM_ContextMerge::enter_version", 3);
  SUM_Element elem;
  int st = version.element(elem);
  if (st) return TRACED(st);
  unsigned type = 0;
  if ((st = elem.type(type)) != 0) return TRACED(st);
  SUM_String mgr;
  st = eltype_get_mgr(SUM_VobObject(elem.vob(), type), mgr);
  // Directories have no manager: nothing of theirs is merged in context.
  if (st == 1002) return 0;
  if (st) return st;
  int supported = 0;
  if ((st = mgr_has_context_merge(mgr, supported)) != 0) return st;
  if (supported) mgr_get_ver_list(mgr).append(version);
  return 0;
}

int SUM_ContextMerge::enter_version(const SUM_VersionList& versions) {
  for (unsigned i = 0; i < versions.length(); i++) {
    int st = enter_version(versions[i]);
    if (st) return st;
  }
  return 0;
}

int SUM_ContextMerge::invoke(const SUM_View& view) {
  for (auto& [name, versions] : m_versions_by_mgr) {
    int st = invoke(SUM_String(name.c_str()), versions, view);
    if (st) return st;
  }
  return 0;
}

int SUM_ContextMerge::report_baselines(XML_Element& element) {
  SUM_Trace trace("SUM_ContextMerge::report_baselines", 3);
  SUM_BaselineList first, second;
  const char* tag = nullptr;
  const char* first_tag = nullptr;
  const char* second_tag = nullptr;
  if (m_op_kind == op_deliver) {
    int st = baselines_compute_prior_foundations(m_deliver_baselines, second, m_components);
    if (st) return TRACED(st);
    first = m_deliver_baselines;
    tag = "deliver-info";
    first_tag = "source-bl";
    second_tag = "source-found-bl";
  } else if (m_op_kind == op_rebase) {
    first = m_old_foundation_baselines;
    second = m_new_foundation_baselines;
    tag = "rebase-info";
    first_tag = "old_found_bl";
    second_tag = "new_found_bl";
  } else {
    element = XML_Element();
    return 0;
  }
  if (m_components.length() != first.length() || first.length() != second.length())
    return SUM_LOG_INT_ERROR();
  element = XML_Element(SUM_String(tag));
  for (unsigned i = 0; i < m_components.length(); i++) {
    SUM_String c, a, b;
    int st = selector_text(m_components[i], c);
    if (st == 0) st = selector_text(first[i], a);
    if (st == 0) st = selector_text(second[i], b);
    if (st) return TRACED(st);
    XML_Element row(SUM_String("component"));
    row.sub_elements().append(XML_Element("comp", c));
    row.sub_elements().append(XML_Element(first_tag, a));
    row.sub_elements().append(XML_Element(second_tag, b));
    element.sub_elements().append(row);
  }
  return 0;
}

int SUM_ContextMerge::document(const SUM_VersionList& versions, const SUM_View& view,
                               SUM_String& out) {
  SUM_Trace trace("SUM_ContextMerge::document", 3);
  XML_Element root(SUM_String("context_merge"));
  if (m_op_kind == op_deliver || m_op_kind == op_rebase)
    root.sub_elements().append(XML_Element("op", m_op_kind == op_deliver ? "deliver" : "rebase"));
  SUM_String tag;
  if (!view.is_null()) view.tag(tag, 1);
  for (unsigned i = 0; i < versions.length(); i++) {
    SUM_Element elem;
    int st = versions[i].element(elem);
    if (st) return TRACED(st);
    char path[4096] = "";
    st = vob_obj_get_any_name(elem.vob().handle(), elem.dbid(),
                              tag.IsEmpty() ? nullptr : static_cast<const char*>(tag), 0,
                              sizeof path, path);
    if (st) return TRACED(st);
    root.sub_elements().append(XML_Element("file", path));
  }
  XML_Element report;
  int st = report_baselines(report);
  if (st) return st;
  root.sub_elements().append(report);
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n";
  if ((st = write_element(root, text)) != 0) return st;
  text += "\n";
  out = text.c_str();
  return 0;
}

int SUM_ContextMerge::invoke(const SUM_String& mgr, const SUM_VersionList& versions,
                             const SUM_View& view) {
  SUM_Trace trace("SUM_ContextMerge::invoke", 3);
  if (!versions.length()) {
    trace.info(2, "Empty version list for type manager \"%s\".\n", static_cast<const char*>(mgr));
    return 0;
  }
  if (!plain_mgr_name(mgr)) return SUM_LOG_INT_ERROR();
  SUM_String doc;
  int st = document(versions, view, doc);
  if (st) return st;
  const char* dir = fileutl_private_tmpdir();
  std::string path = std::string(dir ? dir : "/tmp") + "/cmerge.XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) {
    int e = errno;
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to create temporary file: %s\n", tbs_strerror(e));
    return tbs_errno2status(e);
  }
  // Removed on every path from here on.
  struct Remove {
    const std::string& p;
    ~Remove() { unlink(p.c_str()); }
  } remove_file{path};
  const size_t len = strlen(doc);
  size_t done = 0;
  while (done < len) {
    ssize_t n = write(fd, static_cast<const char*>(doc) + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int e = errno ? errno : EIO;
      close(fd);
      imsg_print(IMSG_ERROR, nullptr, -1, "Unable to write \"%s\": %s\n", path.c_str(),
                 tbs_strerror(e));
      return tbs_errno2status(e);
    }
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) {
    int e = errno;
    imsg_print(IMSG_ERROR, nullptr, -1, "Unable to close \"%s\": %s\n", path.c_str(),
               tbs_strerror(e));
    return tbs_errno2status(e);
  }
  trace.info(2,
             "Invoking context_merge for type manager \"%s\"\nwith %d versions named in \"%s\".\n",
             static_cast<const char*>(mgr), static_cast<int>(versions.length()), path.c_str());
  const char* argv[] = {path.c_str()};
  int exit_status = 0;
  st = tbs_mgr_invoke_op(mgr, kOp, 1, argv, &exit_status);
  if (st) return TRACED(st);
  return exit_status ? SUM_FAILED : 0;
}

int baseline_compute_prior_foundation(const SUM_Baseline& baseline, SUM_Baseline& prior) {
  SUM_Trace trace("baseline_compute_prior_foundation", 3);
  SUM_Timeline tl;
  int st = baseline.timeline(tl);
  if (st) return TRACED(st);
  SUM_TimelineEntryList entries;
  if ((st = tl.entries(entries)) != 0) return TRACED(st);
  bool found = false;
  for (unsigned i = entries.length(); i-- > 0;) {
    const SUM_TimelineEntry& e = entries[i];
    if (!found) {
      if (e.kind() != SUM_TimelineEntry::BASELINE) continue;
      SUM_Baseline b;
      if ((st = e.baseline(b)) != 0) return TRACED(st);
      if (b == baseline) {
        found = true;
        trace.info(2, "baseline \"%s\" at timeline index %d\n", baseline.any_name(),
                   static_cast<int>(i));
      }
      continue;
    }
    if (e.kind() == SUM_TimelineEntry::FOUNDATION_ARC) {
      trace.info(2, "prior foundation arc at timeline index %d\n", static_cast<int>(i));
      return e.baseline(prior);
    }
  }
  return SUM_LOG_INT_ERROR();
}

int baselines_compute_prior_foundations(const SUM_BaselineList& bls, SUM_BaselineList& priors,
                                        SUM_ComponentList& components) {
  priors = SUM_BaselineList();
  components = SUM_ComponentList();
  for (unsigned i = 0; i < bls.length(); i++) {
    SUM_Component c;
    int st = bls[i].component(c);
    if (st) return st;
    components.append(c);
    SUM_Baseline prior;
    if ((st = baseline_compute_prior_foundation(bls[i], prior)) != 0) return st;
    priors.append(prior);
  }
  return 0;
}
