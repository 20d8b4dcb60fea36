// frw_model.cpp -- the work-item server played by oslcfaked.
//
// Under any prefix P:
//   GET  P/authenticated/identity     200 "user" with a valid session cookie,
//                                     else 200 with the login-required header
//   POST P/j_security_check           form body j_username, j_password: 302 to
//                                     P/authenticated/identity with a new
//                                     JSESSIONID cookie, or 302 to
//                                     P/auth/authfailed (login-required header)
//   GET  P/resource/itemName/com.ombrex.team.workitem.WorkItem/ID[?..]
//   PUT  the same, ?oslc.properties=..[&_action=A]: links from the body's
//        statements when a link property is named; action A moves the state
//        and takes frw_cm:resolution from the body
//   GET  P/oslc/queries/Q             every work item as frw_cm:results
// Everything but the login needs a valid session cookie (else 401). Basic
// credentials are never accepted.
#include "frw_model.h"

#include <map>
#include <set>
#include <vector>

#include "cmoslc/cm_ns_uris.h"

namespace frwfake {

namespace {

const char kItemPath[] = "/resource/itemName/com.ombrex.team.workitem.WorkItem/";
const char kVer[] = "com.ombrex.team.connector.tvbridge.common.ver2wi.s";
const char kAct[] = "com.ombrex.team.connector.tvbridge.common.act2wi.s";
const char kAuthHeader[] = "X-com-ombrex-team-repository-web-auth-msg";

struct Link {
  std::string kind, title;  // "ver" or "act"
};

struct Item {
  std::string id, type, state, title, resolution;
  std::map<std::string, Link> links;  // resource -> link
};

struct Model {
  std::map<std::string, std::string> users;
  std::map<std::string, Item> items;
  std::map<std::pair<std::string, std::string>, std::map<std::string, std::string>> actions;
  std::set<std::string> sessions;
  int next_session = 0;
  bool foreign_redirect = false;
  bool redirect_loop = false;
} m;

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t pos = 0;
  for (;;) {
    size_t at = s.find(sep, pos);
    out.push_back(s.substr(pos, at == std::string::npos ? std::string::npos : at - pos));
    if (at == std::string::npos) break;
    pos = at + 1;
  }
  return out;
}

std::string xml(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '&')
      out += "&amp;";
    else if (c == '<')
      out += "&lt;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

std::string unxml(std::string s) {
  const std::pair<const char*, char> ents[] = {
      {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}, {"&amp;", '&'}};
  for (const auto& [e, c] : ents) {
    size_t at;
    while ((at = s.find(e)) != std::string::npos) s.replace(at, std::string(e).size(), 1, c);
  }
  return s;
}

std::string unform(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// The value of `name="..."` after position `from` and before `end`.
std::string attr_in(const std::string& s, size_t from, size_t end, const std::string& name) {
  size_t at = s.find(name + "=\"", from);
  if (at == std::string::npos || at > end) return "";
  at += name.size() + 2;
  size_t close = s.find('"', at);
  return close == std::string::npos ? "" : unxml(s.substr(at, close - at));
}

std::string element_text(const std::string& s, size_t from, size_t end, const std::string& tag) {
  size_t at = s.find("<" + tag + ">", from);
  if (at == std::string::npos || at > end) return "";
  at += tag.size() + 2;
  size_t close = s.find("</" + tag + ">", at);
  return close == std::string::npos ? "" : unxml(s.substr(at, close - at));
}

Reply text(int status, const std::string& body, const std::string& type = "text/plain") {
  Reply r;
  r.status = status;
  r.body = body;
  r.headers.emplace_back("Content-Type", type);
  return r;
}

bool signed_in(const Call& c) {
  for (const std::string& part : split(c.cookie, ';')) {
    std::string p = part;
    while (!p.empty() && p[0] == ' ') p.erase(0, 1);
    if (p.rfind("JSESSIONID=", 0) == 0 && m.sessions.count(p.substr(11))) return true;
  }
  return false;
}

const std::string kNs =
    " xmlns:rdf=\"" CM_NS_URI_RDF "\" xmlns:dcterms=\"" CM_NS_URI_DCTERMS
    "\" xmlns:frw_cm=\"" CM_NS_URI_FRW_CM "\" xmlns:oslc_cm=\"" CM_NS_URI_OSLC_CM "\"";

std::string item_doc(const Item& it, const std::string& about, const std::string& stable) {
  std::string links, statements;
  int n = 0;
  for (const auto& [resource, link] : it.links) {
    const std::string prop = link.kind == "ver" ? kVer : kAct;
    links += "<frw_cm:" + prop + " rdf:resource=\"" + xml(resource) + "\"/>";
    statements += "<rdf:Description rdf:nodeID=\"N" + std::to_string(n++) +
                  "\"><rdf:subject rdf:resource=\"" + xml(stable) +
                  "\"/><rdf:predicate rdf:resource=\"" CM_NS_URI_FRW_CM + prop +
                  "\"/><rdf:object rdf:resource=\"" + xml(resource) +
                  "\"/><rdf:type rdf:resource=\"" CM_NS_URI_RDF "Statement\"/><dcterms:title>" +
                  xml(link.title) + "</dcterms:title></rdf:Description>";
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rdf:RDF" + kNs +
         "><rdf:Description rdf:about=\"" + xml(about) + "\"><dcterms:identifier>" + xml(it.id) +
         "</dcterms:identifier><dcterms:title>" + xml(it.title) + "</dcterms:title><dcterms:type>" +
         xml(it.type) + "</dcterms:type><oslc_cm:status>" + xml(it.state) +
         "</oslc_cm:status><frw_cm:resolution>" + xml(it.resolution) + "</frw_cm:resolution>" +
         links + "</rdf:Description>" + statements + "</rdf:RDF>";
}

Reply put_item(const Call& c, Item& it) {
  auto props = c.args.find("oslc.properties");
  auto action = c.args.find("_action");
  if (action != c.args.end()) {
    auto& table = m.actions[{it.type, it.state}];
    auto a = table.find(action->second);
    if (a == table.end())
      return text(400, "{\"errorMessages\":[\"Action " + action->second + " not available\"]}",
                  "application/json");
    it.state = a->second;
    const std::string res = element_text(c.body, 0, c.body.size(), "frw_cm:resolution");
    if (!res.empty()) it.resolution = res;
  }
  if (props != c.args.end() && (props->second.find(kVer) != std::string::npos ||
                                props->second.find(kAct) != std::string::npos)) {
    it.links.clear();
    size_t at = 0;
    while ((at = c.body.find("rdf:nodeID=\"", at)) != std::string::npos) {
      size_t end = c.body.find("</rdf:Description>", at);
      if (end == std::string::npos) break;
      const std::string pred =
          attr_in(c.body, c.body.find("<rdf:predicate", at), end, "rdf:resource");
      const std::string obj = attr_in(c.body, c.body.find("<rdf:object", at), end, "rdf:resource");
      const std::string title = element_text(c.body, at, end, "dcterms:title");
      it.links[obj] = Link{pred.find(kVer) != std::string::npos ? "ver" : "act", title};
      at = end;
    }
  }
  return text(200, "");
}

}  // namespace

const char* demo_seed() {
  return "user\tuser\tpw\n"
         "item\t42\tDefect\tNew\tFix it\n"
         "action\tDefect\tNew\tcom.ombrex.team.workitem.defectWorkflow.action.startWorking\t"
         "In Progress\n"
         "action\tDefect\tIn Progress\tcom.ombrex.team.workitem.defectWorkflow.action.resolve\t"
         "Resolved\n";
}

bool seed(const std::string& text_in, std::string& error) {
  for (const std::string& raw : split(text_in, '\n')) {
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = split(line, '\t');
    if (f[0] == "user" && f.size() == 3) {
      m.users[f[1]] = f[2];
    } else if (f[0] == "item" && f.size() == 5) {
      Item& it = m.items[f[1]];
      it.id = f[1];
      it.type = f[2];
      it.state = f[3];
      it.title = f[4];
    } else if (f[0] == "link" && f.size() == 5 && m.items.count(f[1])) {
      m.items[f[1]].links[f[3]] = Link{f[2], f[4]};
    } else if (f[0] == "action" && f.size() == 5) {
      m.actions[{f[1], f[2]}][f[3]] = f[4];
    } else if (f[0] == "option" && f.size() == 3 && f[1] == "foreign_redirect") {
      m.foreign_redirect = f[2] == "1";
    } else if (f[0] == "option" && f.size() == 3 && f[1] == "redirect_loop") {
      m.redirect_loop = f[2] == "1";
    } else {
      error = "bad seed line: " + line;
      return false;
    }
  }
  return true;
}

std::string dump(const std::string& id) {
  auto it = m.items.find(id);
  if (it == m.items.end()) return "";
  std::string out = "state " + it->second.state + "\nresolution " + it->second.resolution + "\n";
  for (const auto& [resource, link] : it->second.links)
    out += "link " + link.kind + " " + resource + "\t" + link.title + "\n";
  return out;
}

bool serve(const Call& c, Reply& reply) {
  const std::string origin = std::string(c.tls ? "https" : "http") + "://" + c.host;
  auto base_of = [&](const char* suffix) {
    size_t at = c.path.find(suffix);
    return at == std::string::npos ? std::string() : c.path.substr(0, at);
  };
  size_t at;
  if ((at = c.path.find("/authenticated/identity")) != std::string::npos && c.method == "GET") {
    if (signed_in(c)) {
      reply = text(200, "user");
    } else {
      reply = text(200, "login required");
      reply.headers.emplace_back(kAuthHeader, "authrequired");
    }
    return true;
  }
  if (c.path.find("/auth/authfailed") != std::string::npos) {
    reply = text(200, "login failed");
    reply.headers.emplace_back(kAuthHeader, "authfailed");
    return true;
  }
  if (c.path.find("/auth/loop") != std::string::npos) {
    reply = text(302, "");
    reply.headers.emplace_back("Location", origin + c.path);
    return true;
  }
  if ((at = c.path.find("/j_security_check")) != std::string::npos && c.method == "POST") {
    const std::string base = base_of("/j_security_check");
    std::map<std::string, std::string> form;
    for (const std::string& pair : split(c.body, '&')) {
      size_t eq = pair.find('=');
      if (eq != std::string::npos) form[unform(pair.substr(0, eq))] = unform(pair.substr(eq + 1));
    }
    reply = text(302, "");
    auto u = m.users.find(form["j_username"]);
    if (m.foreign_redirect) {
      reply.headers.emplace_back("Location", "http://192.0.2.1:9/elsewhere");
    } else if (m.redirect_loop) {
      reply.headers.emplace_back("Location", origin + base + "/auth/loop");
    } else if (u != m.users.end() && u->second == form["j_password"]) {
      const std::string token = "S" + std::to_string(++m.next_session);
      m.sessions.insert(token);
      reply.headers.emplace_back("Set-Cookie", "JSESSIONID=" + token + "; Path=/");
      reply.headers.emplace_back("Location", origin + base + "/authenticated/identity");
    } else {
      reply.headers.emplace_back("Location", origin + base + "/auth/authfailed");
    }
    return true;
  }
  const bool item = c.path.find(kItemPath) != std::string::npos;
  const bool query = c.path.find("/oslc/queries/") != std::string::npos;
  if (!item && !query) return false;
  if (!signed_in(c)) {
    reply = text(401, "unauthorized");
    return true;
  }
  if (query) {
    std::string out = "<?xml version=\"1.0\"?><rdf:RDF" + kNs + "><frw_cm:results>";
    for (const auto& [id, it] : m.items)
      out += "<frw_cm:results rdf:resource=\"" +
             xml(origin + base_of("/oslc/queries/") + kItemPath + id) + "\"><dcterms:identifier>" +
             xml(id) +
             "</dcterms:identifier><dcterms:type "
             "rdf:resource=\"" +
             xml(it.type) + "\"/><dcterms:title>" + xml(it.title) +
             "</dcterms:title></frw_cm:results>";
    reply = text(200, out + "</frw_cm:results></rdf:RDF>", "application/rdf+xml");
    return true;
  }
  const std::string id = c.path.substr(c.path.find(kItemPath) + sizeof kItemPath - 1);
  auto it = m.items.find(id);
  if (it == m.items.end()) {
    reply =
        text(404, "{\"errorMessages\":[\"Work item " + id + " not found\"]}", "application/json");
    return true;
  }
  const std::string raw_path = c.target.substr(0, c.target.find('?'));
  if (c.method == "GET")
    reply = text(200, item_doc(it->second, origin + c.target, origin + raw_path),
                 "application/rdf+xml");
  else if (c.method == "PUT")
    reply = put_item(c, it->second);
  else
    reply = text(405, "method not allowed");
  return true;
}

}  // namespace frwfake
