// ov_model.cpp -- the tracking product played by oslcfaked.
//
// Under any prefix P, with D the dbset and U the userdb as they stand in
// the request:
//   GET P/repo/D/db/U                        the user database (sign-in check)
//   GET P/repo/D/db/U/record?qcm.name=ID[&oslc.properties=..]
//   GET P/repo/D/db/U/record/ID              the same record by stable URI
//   PUT P/repo/D/db/U/record/ID?oslc.properties=oslc_cm:tracksChangeSet[&qcm.action=A]
//       replaces the links with the body's; runs action A (PXMUD0061E when
//       the state has no such action, PXMMD1557E when it needs an owner)
//   GET P/repo/D/db/U/record/ID/action       the state's actions, Atom feed
//   GET P/repo/D/db/U/query/?...             every record, Atom feed
// When users are seeded, every request needs Basic credentials of one.
// A record answers oslc.properties by local name; asking for record_type
// also gives dcterms:type.
#include "ov_model.h"

#include <cstdlib>
#include <set>
#include <sstream>

#include "cmoslc/cm_ns_uris.h"

namespace ovfake {

namespace {

struct Action {
  std::string name, dest;
  bool is_default = false;
  bool needs_owner = false;
};

struct Record {
  std::string id, type, state, title, owner;
  std::map<std::string, std::string> links;  // resource -> title
};

struct Model {
  std::map<std::string, std::string> users;
  std::map<std::string, Record> records;
  std::map<std::pair<std::string, std::string>, std::vector<Action>> actions;
  bool scatter = false;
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
    switch (c) {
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
        out += c;
    }
  }
  return out;
}

std::string unxml(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out += s[i];
      continue;
    }
    size_t semi = s.find(';', i);
    if (semi == std::string::npos) {
      out += s[i];
      continue;
    }
    const std::string e = s.substr(i + 1, semi - i - 1);
    if (e == "amp")
      out += '&';
    else if (e == "lt")
      out += '<';
    else if (e == "gt")
      out += '>';
    else if (e == "quot")
      out += '"';
    else if (e == "apos")
      out += '\'';
    else if (!e.empty() && e[0] == '#')
      out += static_cast<char>(
          std::strtol(e.c_str() + (e[1] == 'x' ? 2 : 1), nullptr, e[1] == 'x' ? 16 : 10));
    else
      out += "&" + e + ";";
    i = semi;
  }
  return out;
}

std::string b64decode(const std::string& in) {
  static const std::string abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int val = 0, bits = -8;
  for (char c : in) {
    size_t p = abc.find(c);
    if (p == std::string::npos) break;
    val = (val << 6) + static_cast<int>(p);
    bits += 6;
    if (bits >= 0) {
      out += static_cast<char>((val >> bits) & 0xff);
      bits -= 8;
    }
  }
  return out;
}

// The value of attribute `name` inside one start tag, "" when absent.
std::string attr(const std::string& tag, const std::string& name) {
  size_t at = 0;
  while ((at = tag.find(name + "=", at)) != std::string::npos) {
    if (at > 0 && tag[at - 1] != ' ' && tag[at - 1] != '\t' && tag[at - 1] != '\n') {
      ++at;
      continue;
    }
    size_t q = at + name.size() + 1;
    if (q >= tag.size()) return "";
    char quote = tag[q];
    size_t end = tag.find(quote, q + 1);
    if (end == std::string::npos) return "";
    return unxml(tag.substr(q + 1, end - q - 1));
  }
  return "";
}

// The links of a PUT body: every oslc_cm:tracksChangeSet start tag.
std::map<std::string, std::string> body_links(const std::string& body) {
  std::map<std::string, std::string> out;
  size_t at = 0;
  while ((at = body.find("<oslc_cm:tracksChangeSet", at)) != std::string::npos) {
    size_t end = body.find('>', at);
    if (end == std::string::npos) break;
    const std::string tag = body.substr(at, end - at);
    out[attr(tag, "rdf:resource")] = attr(tag, "dcterms:title");
    at = end;
  }
  return out;
}

Reply text(int status, const std::string& body, const std::string& type = "text/plain") {
  Reply r;
  r.status = status;
  r.body = body;
  r.headers.emplace_back("Content-Type", type);
  return r;
}

Reply server_error(int status, const std::string& message) {
  return text(status, "{\"errorMessages\":[\"" + message + "\"]}", "application/json");
}

bool authorised(const Call& c) {
  if (m.users.empty()) return true;
  const std::string prefix = "Basic ";
  if (c.authorization.rfind(prefix, 0) != 0) return false;
  const std::string pair = b64decode(c.authorization.substr(prefix.size()));
  size_t colon = pair.find(':');
  if (colon == std::string::npos) return false;
  auto it = m.users.find(pair.substr(0, colon));
  return it != m.users.end() && it->second == pair.substr(colon + 1);
}

const char* kNamespaces =
    " xmlns:rdf=\"" CM_NS_URI_RDF "\" xmlns:rdfs=\"" CM_NS_URI_RDFS
    "\" xmlns:oslc=\"" CM_NS_URI_OSLC "\" xmlns:oslc_cm=\"" CM_NS_URI_OSLC_CM
    "\" xmlns:dcterms=\"" CM_NS_URI_DCTERMS "\" xmlns:ov=\"" CM_NS_URI_OV "\"";

std::string record_doc(const Record& r, const std::string& about, const std::string& stable,
                       const std::string& properties) {
  std::set<std::string> want;
  for (const std::string& p : split(properties, ',')) {
    size_t colon = p.find(':');
    want.insert(colon == std::string::npos ? p : p.substr(colon + 1));
  }
  auto asked = [&](const char* local) { return properties.empty() || want.count(local) > 0; };
  std::string links, statements;
  int n = 0;
  for (const auto& [resource, title] : r.links) {
    const std::string id = "L" + std::to_string(++n);
    links +=
        "<oslc_cm:tracksChangeSet rdf:resource=\"" + xml(resource) + "\" rdf:ID=\"" + id + "\"/>";
    statements += "<rdf:Description rdf:about=\"#" + id + "\"><dcterms:title>" + xml(title) +
                  "</dcterms:title></rdf:Description>";
  }
  std::string fields;
  if (asked("shortTitle")) fields += "<oslc:shortTitle>" + xml(r.id) + "</oslc:shortTitle>";
  if (asked("title")) fields += "<dcterms:title>" + xml(r.title) + "</dcterms:title>";
  if (asked("record_type") || asked("type"))
    fields += "<dcterms:type>" + xml(r.type) + "</dcterms:type><ov:record_type>" + xml(r.type) +
              "</ov:record_type>";
  if (asked("State")) fields += "<ov:State>" + xml(r.state) + "</ov:State>";
  if (asked("Owner"))
    fields += "<ov:Owner oslc_cm:label=\"" + xml(r.owner) +
              "\" rdf:resource=\"urn:user:" + xml(r.owner) + "\"/>";
  std::string inner;
  if (!asked("tracksChangeSet")) {
    inner = fields;
  } else if (m.scatter) {
    // Links split around the fields: a reader must not stop at the first run.
    size_t half = links.size() / 2;
    size_t cut = links.find("<oslc_cm:tracksChangeSet", half);
    if (cut == std::string::npos) cut = links.size();
    inner = links.substr(0, cut) + fields + links.substr(cut);
  } else {
    inner = fields + links;
  }
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><rdf:RDF" + std::string(kNamespaces) +
         "><rdf:Description rdf:about=\"" + xml(about) +
         "\"><rdfs:member><oslc_cm:ChangeRequest rdf:about=\"" + xml(stable) + "\">" + inner +
         "</oslc_cm:ChangeRequest></rdfs:member></rdf:Description>" + statements + "</rdf:RDF>";
}

std::string action_feed(const Record& r) {
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><feed xmlns=\"" CM_NS_URI_ATOM
                    "\"><title>actions</title>";
  auto it = m.actions.find({r.type, r.state});
  if (it != m.actions.end())
    for (const Action& a : it->second)
      out += "<entry><content type=\"application/xml\"><ov:action xmlns:ov=\"" CM_NS_URI_OV
             "\" xmlns:cmapi=\"" CM_NS_URI_CMAPI "\" ov:default=\"" +
             std::string(a.is_default ? "true" : "false") + "\"><cmapi:display_name>" +
             xml(a.name) + "</cmapi:display_name><cmapi:destination_state>" + xml(a.dest) +
             "</cmapi:destination_state></ov:action></content></entry>";
  return out + "</feed>";
}

std::string query_feed() {
  std::string out;
  out.reserve(m.records.size() * 200);
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?><feed xmlns=\"" CM_NS_URI_ATOM
         "\"><title>query</title>";
  for (const auto& [id, r] : m.records)
    out += "<entry><id>urn:rec:" + xml(id) +
           "</id><content type=\"application/xml\"><record xmlns=\"\"><id>" + xml(id) +
           "</id><Headline>" + xml(r.title) + "</Headline><State>" + xml(r.state) +
           "</State><Owner>" + xml(r.owner) + "</Owner></record></content></entry>";
  return out + "</feed>";
}

Reply put_record(const Call& c, Record& r) {
  auto p = c.args.find("oslc.properties");
  auto action = c.args.find("qcm.action");
  if (action != c.args.end()) {
    auto it = m.actions.find({r.type, r.state});
    const Action* found = nullptr;
    if (it != m.actions.end())
      for (const Action& a : it->second)
        if (a.name == action->second) found = &a;
    if (!found)
      return server_error(
          400, "PXMUD0061E The action " + action->second + " is not available in state " + r.state);
    if (found->needs_owner && r.owner.empty())
      return server_error(400, "PXMMD1557E The field Owner is mandatory");
  }
  if (p != c.args.end() && p->second.find("tracksChangeSet") != std::string::npos)
    r.links = body_links(c.body);
  if (action != c.args.end())
    for (const Action& a : m.actions[{r.type, r.state}])
      if (a.name == action->second) {
        r.state = a.dest;
        break;
      }
  return text(200, "");
}

}  // namespace

void reset() {
  m = Model();
}

const char* demo_seed() {
  return "user\tuser\tpw\n"
         "record\tSAMPL00000042\tDefect\tSubmitted\tFix it\n"
         "record\tSAMPL00000043\tDefect\tAssigned\tSecond defect\tuser\n"
         "link\tSAMPL00000043\turn:v1\tv1 title\n"
         "action\tDefect\tSubmitted\tAssign\tAssigned\tdefault\n"
         "action\tDefect\tSubmitted\tClose\tClosed\tother\n"
         "action\tDefect\tAssigned\tOpen\tOpened\tdefault\n"
         "action\tDefect\tOpened\tResolve\tResolved\tdefault\n";
}

bool seed(const std::string& text_in, std::string& error) {
  for (const std::string& raw : split(text_in, '\n')) {
    std::string line = raw;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> f = split(line, '\t');
    const std::string& kind = f[0];
    if (kind == "user" && f.size() == 3) {
      m.users[f[1]] = f[2];
    } else if (kind == "record" && (f.size() == 5 || f.size() == 6)) {
      Record& r = m.records[f[1]];
      r.id = f[1];
      r.type = f[2];
      r.state = f[3];
      r.title = f[4];
      r.owner = f.size() == 6 ? f[5] : "";
    } else if (kind == "link" && f.size() == 4 && m.records.count(f[1])) {
      m.records[f[1]].links[f[2]] = f[3];
    } else if (kind == "action" && (f.size() == 6 || f.size() == 7)) {
      Action a;
      a.name = f[3];
      a.dest = f[4];
      a.is_default = f[5] == "default";
      a.needs_owner = f.size() == 7 && f[6] == "owner";
      m.actions[{f[1], f[2]}].push_back(a);
    } else if (kind == "bulk" && f.size() == 5) {
      long n = std::atol(f[2].c_str());
      for (long i = 1; i <= n; ++i) {
        char id[32];
        std::snprintf(id, sizeof id, "%08ld", i);
        Record& r = m.records[f[1] + id];
        r.id = f[1] + id;
        r.type = f[3];
        r.state = f[4];
        r.title = "Record " + std::to_string(i);
      }
    } else if (kind == "option" && f.size() == 3 && f[1] == "scatter_links") {
      m.scatter = f[2] == "1";
    } else {
      error = "bad seed line: " + line;
      return false;
    }
  }
  return true;
}

std::string dump(const std::string& id) {
  auto it = m.records.find(id);
  if (it == m.records.end()) return "";
  std::string out = "state " + it->second.state + "\nowner " + it->second.owner + "\n";
  for (const auto& [resource, title] : it->second.links)
    out += "link " + resource + "\t" + title + "\n";
  return out;
}

bool serve(const Call& c, Reply& reply) {
  const std::string raw_path = c.target.substr(0, c.target.find('?'));
  size_t repo = c.path.find("/repo/");
  size_t db = c.path.find("/db/", repo == std::string::npos ? 0 : repo);
  if (repo == std::string::npos || db == std::string::npos) return false;
  if (!authorised(c)) {
    reply = text(401, "unauthorized");
    reply.headers.emplace_back("WWW-Authenticate", "Basic realm=\"ov\"");
    return true;
  }
  std::string rest = c.path.substr(db + 4);
  size_t slash = rest.find('/');
  rest = slash == std::string::npos ? std::string() : rest.substr(slash);
  size_t raw_record = raw_path.find("/record");
  const std::string origin = std::string(c.tls ? "https" : "http") + "://" + c.host;
  if (rest.empty() && c.method == "GET") {
    reply = text(200,
                 "<?xml version=\"1.0\"?><rdf:RDF" + std::string(kNamespaces) +
                     "><rdf:Description rdf:about=\"" + xml(origin + raw_path) + "\"/></rdf:RDF>",
                 "application/rdf+xml");
    return true;
  }
  if (rest.rfind("/query", 0) == 0 && c.method == "GET") {
    reply = text(200, query_feed(), "application/atom+xml");
    return true;
  }
  if (rest.rfind("/record", 0) != 0 || raw_record == std::string::npos) return false;
  const std::string record_base = origin + raw_path.substr(0, raw_record) + "/record/";
  std::vector<std::string> parts = split(rest.substr(std::string("/record").size()), '/');
  std::string id;
  bool actions = false;
  if (parts.size() == 1 && parts[0].empty()) {
    auto q = c.args.find("qcm.name");
    if (q == c.args.end()) return false;
    id = q->second;
  } else if (parts.size() == 2 && parts[0].empty()) {
    id = parts[1];
  } else if (parts.size() == 3 && parts[0].empty() && parts[2] == "action") {
    id = parts[1];
    actions = true;
  } else {
    return false;
  }
  auto it = m.records.find(id);
  if (it == m.records.end()) {
    reply = server_error(404, "PXMMD0404E Record " + id + " not found");
    return true;
  }
  Record& r = it->second;
  if (actions && c.method == "GET") {
    reply = text(200, action_feed(r), "application/atom+xml");
  } else if (!actions && c.method == "GET") {
    auto p = c.args.find("oslc.properties");
    reply = text(200,
                 record_doc(r, origin + c.target, record_base + id,
                            p == c.args.end() ? std::string() : p->second),
                 "application/rdf+xml");
  } else if (!actions && c.method == "PUT" && parts.size() == 2) {
    reply = put_record(c, r);
  } else {
    reply = text(405, "method not allowed");
  }
  return true;
}

}  // namespace ovfake
