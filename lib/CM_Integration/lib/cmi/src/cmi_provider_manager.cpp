// cmi_provider_manager.cpp -- provider administration: the three commands,
// the carrying of a replica's change to the branch types or streams that
// use the provider, and the readers of context items and data files.
#include "cmi/cmi_provider_manager.h"

#include <cstring>
#include <fstream>
#include <map>
#include <memory>

#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_tv_resource.h"
#include "cmi/cmi_util.h"
#include "cmi_object_text.h"
#include "ks/fileutl.h"
#include "ks/imsg.h"
#include "ks/strutl.h"
#include "sum/sum_stream.h"
#include "sum/sum_vob_cursor.h"
#include "tbs/log.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

const imsg_catalog_t* cat() {
  return _cmi_cmi_msg_table_adr();
}

void warn(int index, const char* arg = nullptr) {
  if (arg)
    imsg_print(IMSG_WARNING, cat(), index, arg);
  else
    imsg_print(IMSG_WARNING, cat(), index);
}

// "[a:1;b:2][a:3]" as an array of objects of text members.
std::shared_ptr<CMI_JSON_Array> parse_array(const std::string& value, const CMI_Trace& trace) {
  trace.writeTrace(4, "Found the array end\n");
  trace.writeTrace(4, "Found the array start\n");
  trace.writeTrace(4, "Parsing an array\n");
  std::vector<std::string> subs;
  std::string cur;
  for (char c : value) {
    if (c == '[' || c == ']') {
      if (!cur.empty()) subs.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) subs.push_back(cur);
  trace.writeTrace(4, "Found %d sub-arrays\n", static_cast<int>(subs.size()));
  auto array = std::make_shared<CMI_JSON_Array>();
  for (const std::string& sub : subs) {
    trace.writeTrace(4, "Parsing sub-array %s\n", sub.c_str());
    auto obj = std::make_shared<CMI_JSON_Object>();
    size_t start = 0;
    for (;;) {
      size_t end = sub.find(';', start);
      std::string part = sub.substr(start, end == std::string::npos ? end : end - start);
      if (!part.empty()) {
        size_t colon = part.find(':');
        std::string k = colon == std::string::npos ? std::string() : part.substr(0, colon);
        std::string v = colon == std::string::npos ? std::string() : part.substr(colon + 1);
        obj->add_pair(cmi__protect_text(k), std::make_shared<CMI_JSON_Value>(cmi__protect_text(v)));
      }
      if (end == std::string::npos) break;
      start = end + 1;
    }
    trace.writeTrace(4, "Here's the list of items:\n%s\n", obj->get_JSON_string().c_str());
    array->add_entry(obj);
  }
  return array;
}

// The data file's settings: name and value of each usable line, trimmed.
int read_lines(const std::string& file, std::vector<std::pair<std::string, std::string>>& out,
               const CMI_Trace& trace) {
  if (!fileutl_exists(file.c_str(), 1)) {
    imsg_print(IMSG_ERROR, cat(), 49, file.c_str());
    return CMI_ST_FAILURE;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    imsg_print(IMSG_ERROR, cat(), 49, file.c_str());
    return CMI_ST_FAILURE;
  }
  std::string line;
  while (std::getline(in, line)) {
    trace.writeTrace(5, "Line read in %s", line.c_str());
    line = CMI_Util::trim(line);
    if (line.find_first_not_of(" \t\r\n") == std::string::npos) continue;
    trace.writeTrace(5, "Trimmed line read in %s", line.c_str());
    if (line[0] == '#') continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    trace.writeTrace(5, "Found =");
    std::string name = CMI_Util::trim(line.substr(0, eq));
    std::string value = CMI_Util::trim(line.substr(eq + 1));
    auto blank = [](const std::string& s) {
      return s.find_first_not_of(" \t\r\n") == std::string::npos;
    };
    if (blank(name) || blank(value)) continue;
    trace.writeTrace(5, "Adding key [%s] and value [%s]", name.c_str(), value.c_str());
    out.emplace_back(name, value);
  }
  return CMI_ST_OK;
}

bool same_word(const std::string& a, const char* b) {
  return strutl_stricoll(a.c_str(), b) == 0;
}

// The rest of the name after its first "." when the name holds the prefix.
bool prefixed_item(const std::string& name, const char* prefix, const std::string& value,
                   std::string& item) {
  if (name.find(prefix) == std::string::npos) return false;
  item = name.substr(name.find('.') + 1) + ":" + value;
  return true;
}

// The repository behind a kind-4 or kind-14 selector.
vob_vob_h_t_struct* target_vob(const char* object, int kind) {
  vob_vob_h_t_struct* h = nullptr;
  uint32_t d = 0;
  if (kind == CMI_KIND_VOB) {
    if (vob_resolve_general(object ? object : "", VOB_OBJSEL_VOB, nullptr, 0, &h, &d, 0, 0) != 0)
      return nullptr;
    return h;
  }
  if (kind == CMI_KIND_REPLICA) {
    auto r = CMI_TVReplica::new_replica_from_selector(object ? object : "");
    return r ? r->get_vob() : nullptr;
  }
  return nullptr;
}

// Every stream of every project of a project repository.
template <class Fn>
void each_stream(vob_vob_h_t_struct* vob, Fn fn) {
  SUM_Vob pvob(vob);
  std::unique_ptr<SUM_ProjectIter> projects(SUM_Project::list_projects(pvob));
  for (projects->first(); !projects->is_done(); projects->next()) {
    std::unique_ptr<SUM_StreamIter> streams(projects->current_item().streams());
    for (streams->first(); !streams->is_done(); streams->next()) fn(streams->current_item());
  }
}

// Every branch type of the repository with its selector (null when it
// cannot be read); false when the enumeration failed.
template <class Fn>
bool each_brtype(vob_vob_h_t_struct* vob, Fn fn) {
  SUM_VobCursor cursor{SUM_Vob(vob)};
  uint32_t ids[32];
  for (;;) {
    int n = 0;
    if (vob_ob_next_objs(vob, 14, &cursor.handle(), 32, ids, &n) != 0) return false;
    for (int i = 0; i < n; i++) {
      char sel[256];
      bool ok = vob_obj_get_selector(vob, ids[i], sizeof sel, sel) == 0;
      fn(ids[i], ok ? sel : nullptr);
    }
    if (cursor.is_null()) return true;
  }
}

// A replica's change carried to the users of the provider: mkcmprovider
// with the replace flag (remove 0) or rmprovider (remove 1) on each.
void carry_to_users(vob_vob_h_t_struct* vob, const std::string& name, bool remove, const char* type,
                    const char* version, const char* description) {
  vob_vob_type_t vt{};
  if (vob_ob_get_vob_type(vob, &vt) != 0) {
    warn(remove ? 133 : 128);
    return;
  }
  if (static_cast<int>(vt) == 2) {
    each_stream(vob, [&](const SUM_Stream& s) {
      CMI_TVStream res(s);
      if (!CMI_Provider::get_provider_instance(res.get_providers(0), name)) return;
      std::string sel = res.to_string();
      int st = remove ? CMI_Provider_Manager::rmprovider(sel.c_str(), CMI_KIND_STREAM, name)
                      : CMI_Provider_Manager::mkcmprovider(sel.c_str(), CMI_KIND_STREAM, nullptr,
                                                           name, type, version, description, 1, {},
                                                           nullptr, {});
      if (st) warn(remove ? 135 : 130, sel.c_str());
    });
    return;
  }
  bool ok = each_brtype(vob, [&](uint32_t id, const char* sel) {
    if (!sel) {
      warn(remove ? 134 : 129, "???");
      return;
    }
    CMI_TVBrtype bt(vob, id);
    if (!CMI_Provider::get_provider_instance(bt.get_providers(), name)) return;
    int st = remove ? CMI_Provider_Manager::rmprovider(sel, CMI_KIND_BRTYPE, name)
                    : CMI_Provider_Manager::mkcmprovider(sel, CMI_KIND_BRTYPE, nullptr, name, type,
                                                         version, description, 1, {}, nullptr, {});
    if (st) warn(remove ? 134 : 129, sel);
  });
  if (!ok) warn(remove ? 131 : 126);
}

std::string text_of(const char* s) {
  return s ? s : "";
}

}  // namespace

int CMI_Provider_Manager::get_context_string(const std::vector<std::string>& items,
                                             std::string& out) {
  CMI_Trace trace("CMI", "CMI_Provider_Manager", "get_context_string");
  CMI_JSON_Object obj;
  for (const std::string& item : items) {
    std::string key, value;
    if (CMI_Util::get_key_val(item, key, value, ':') != 0) continue;
    if (value.empty()) {
      trace.writeTrace(4, "The key \"%s\" value is empty.", key.c_str());
      imsg_print(IMSG_ERROR, cat(), 115, key.c_str());
      return CMI_ST_FAILURE;
    }
    // Keys are kept as values are: one that would break the document is
    // stored protected (a plain key keeps its bytes).
    key = cmi__protect_text(key);
    if (obj.find(key) != obj.end()) continue;  // the first value of a key stays
    if (value.size() >= 2 && value.front() == '[' && value.back() == ']')
      obj.add_pair(key, parse_array(value, trace));
    else
      obj.add_pair(key, std::make_shared<CMI_JSON_Value>(cmi__protect_text(value)));
  }
  out = obj.get_JSON_string();
  trace.writeTrace(4, "json value str is  %s", out.c_str());
  return CMI_ST_OK;
}

int CMI_Provider_Manager::read_prov_details(std::string& type, std::string& version,
                                            std::string& description, std::string& context,
                                            int replace, const std::string& file) {
  CMI_Trace trace("CMI", "CMI_Provider_Manager", "read_prov_details");
  std::vector<std::pair<std::string, std::string>> lines;
  if (int st = read_lines(file, lines, trace)) return st;
  std::vector<std::string> items;
  for (const auto& [name, value] : lines) {
    std::string item;
    if (same_word(name, "type"))
      type = value;
    else if (same_word(name, "version"))
      version = value;
    else if (same_word(name, "description"))
      description = value;
    else if (prefixed_item(name, "connection.", value, item))
      items.push_back(item);
  }
  if (int st = get_context_string(items, context)) return st;
  if (replace) return CMI_ST_OK;
  trace.writeTrace(4, "Replace is False");
  const char* missing = type.empty()          ? "provType"
                        : version.empty()     ? "provVersion"
                        : description.empty() ? "provDescription"
                                              : nullptr;
  if (missing) {
    imsg_print(IMSG_ERROR, cat(), 52, missing);
    return CMI_ST_FAILURE;
  }
  return CMI_ST_OK;
}

int CMI_Provider_Manager::read_context_details(std::string& context, std::string& options,
                                               const std::string& file) {
  CMI_Trace trace("CMI", "CMI_Provider_Manager", "read_context_details");
  std::vector<std::pair<std::string, std::string>> lines;
  if (int st = read_lines(file, lines, trace)) return st;
  std::vector<std::string> items, opts;
  for (const auto& [name, value] : lines) {
    std::string item;
    if (same_word(name, "type") || same_word(name, "version") || same_word(name, "description") ||
        name.find("connection.") != std::string::npos) {
      trace.writeTrace(5, "Skipping provider key");
    } else if (prefixed_item(name, "cmi_options.", value, item)) {
      opts.push_back(item);
    } else {
      items.push_back(name + ":" + value);
    }
  }
  if (int st = get_context_string(items, context)) return st;
  return get_context_string(opts, options);
}

int CMI_Provider_Manager::read_context_details(std::string& context, const std::string& file) {
  std::string options;
  return read_context_details(context, options, file);
}

int CMI_Provider_Manager::mkcmprovider(const char* object, int kind, const char* data_file,
                                       const std::string& name, const char* type,
                                       const char* version, const char* description, int replace,
                                       const std::vector<std::string>& context, const char* enabled,
                                       const std::vector<std::string>& options) {
  CMI_Trace trace("CMI", "CMI_Provider_Manager", "mkcmprovider");
  if (kind == CMI_KIND_BRTYPE) {
    auto bt = CMI_TVBrtype::new_brtype_from_selector(text_of(object));
    if (!bt) return CMI_ST_FAILURE;
    return bt->mkcmprovider(name, data_file, replace, context, options);
  }
  if (kind == CMI_KIND_STREAM) {
    auto s = CMI_TVStream::new_stream_from_selector(text_of(object));
    if (!s) return CMI_ST_FAILURE;
    return s->mkcmprovider(name, data_file, context, enabled, options, replace);
  }
  vob_vob_h_t_struct* vob = target_vob(object, kind);
  if (!vob) return CMI_ST_FAILURE;
  auto rep = CMI_TVReplica::new_replica_of_vob(vob);
  if (kind == CMI_KIND_REPLICA) rep = CMI_TVReplica::new_replica_from_selector(text_of(object));
  if (!rep) return CMI_ST_FAILURE;
  int st = rep->mkcmprovider(name, text_of(type), text_of(version), text_of(description), data_file,
                             replace, context);
  rep.reset();
  if (st) return st;
  if (replace) carry_to_users(vob, name, false, type, version, description);
  return CMI_ST_OK;
}

int CMI_Provider_Manager::rmprovider(const char* object, int kind, const std::string& name) {
  CMI_Trace trace("CMI", "CMI_Provider_Manager", "rmprovider");
  if (kind == CMI_KIND_BRTYPE) {
    auto bt = CMI_TVBrtype::new_brtype_from_selector(text_of(object));
    return bt ? bt->rmprovider(name) : CMI_ST_FAILURE;
  }
  if (kind == CMI_KIND_STREAM) {
    auto s = CMI_TVStream::new_stream_from_selector(text_of(object));
    return s ? s->rmprovider(name) : CMI_ST_FAILURE;
  }
  vob_vob_h_t_struct* vob = target_vob(object, kind);
  if (!vob) return CMI_ST_FAILURE;
  auto rep = CMI_TVReplica::new_replica_of_vob(vob);
  if (kind == CMI_KIND_REPLICA) rep = CMI_TVReplica::new_replica_from_selector(text_of(object));
  if (!rep) return CMI_ST_FAILURE;
  int st = rep->rmprovider(name);
  rep.reset();
  if (st) return st;
  carry_to_users(vob, name, true, nullptr, nullptr, nullptr);
  return CMI_ST_OK;
}

int CMI_Provider_Manager::lsprovider(const std::vector<std::string>& names,
                                     const std::vector<std::string>& vobs,
                                     const std::vector<std::string>& replicas,
                                     const std::vector<std::string>& pnames,
                                     const std::vector<std::string>& brtypes,
                                     const std::vector<std::string>& streams, cmd_format_t form) {
  CMI_Trace trace("CMI", "CMI_Provider_Manager", "lsprovider");
  // The listing's lines leave in one write when it ends (errors still flush
  // what came before them), not one write a line.
  struct Hold {
    Hold() { imsg_hold_output(); }
    ~Hold() { imsg_release_output(); }
  } hold;
  auto list_replica = [&](CMI_TVReplica& rep, int kind, const std::string& label) {
    if (names.empty())
      rep.print_provider_details(form, kind, label);
    else
      rep.print_provider_details_by_name(form, kind, label, names);
  };
  auto list_brtype = [&](CMI_TVBrtype& bt, int kind, const std::string& label) {
    if (names.empty())
      bt.print_provider_details(form, kind, label);
    else
      bt.print_provider_details_by_name(form, kind, label, names);
  };
  for (const std::string& sel : vobs) {
    vob_vob_h_t_struct* vob = target_vob(sel.c_str(), CMI_KIND_VOB);
    if (!vob) return CMI_ST_FAILURE;
    auto rep = CMI_TVReplica::new_replica_of_vob(vob);
    if (!rep) return CMI_ST_FAILURE;
    char tag[256];
    if (!rep->get_providers().empty() && vob_ob_get_tag(vob, 1, sizeof tag, tag) == 0)
      list_replica(*rep, CMI_KIND_VOB, tag);
  }
  for (const std::string& sel : replicas) {
    auto rep = CMI_TVReplica::new_replica_from_selector(sel);
    if (!rep) return CMI_ST_FAILURE;
    if (!rep->get_providers().empty()) list_replica(*rep, CMI_KIND_REPLICA, sel);
  }
  for (const std::string& sel : streams) {
    auto s = CMI_TVStream::new_stream_from_selector(sel);
    if (!s) return CMI_ST_FAILURE;
    if (s->get_providers(1).empty()) continue;
    if (names.empty())
      s->print_provider_details(form);
    else
      s->print_provider_details_by_name(form, names);
  }
  for (const std::string& path : pnames) {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t ver = 0;
    // A pathname, relative or in a view's copy area, names the version the
    // view loads there; "name@@/main/3" names that version.
    int st = vob_resolve_l_vob_obj(path.c_str(), 1, &vob, &ver);
    vob_mtype_t m = 0;
    if (st == 0 && (vob_obj_get_mtype(vob, ver, &m) != 0 || m != 8)) st = 1002;
    if (st) {
      imsg_print(IMSG_ERROR, _tbs_tbs_msg_table_adr(), TBS_MSG_STAT, path.c_str(),
                 tbs_strerror(st));
      return CMI_ST_FAILURE;
    }
    char idstr[1024];
    uint32_t branch = 0, brtype = 0;
    if (vob_ver_get_idstr(vob, ver, sizeof idstr, idstr) != 0 ||
        vob_ver_get_branch(vob, ver, &branch) != 0 || vob_obj_get_type(vob, branch, &brtype) != 0)
      return CMI_ST_FAILURE;
    CMI_TVBrtype bt(vob, brtype);
    if (!bt.get_providers().empty()) list_brtype(bt, CMI_KIND_VERSION, path + "@@" + idstr);
  }
  // One attribute-type object per repository for all the branch types.
  std::map<vob_vob_h_t_struct*, std::unique_ptr<CMI_TVAttype>> context_types;
  for (const std::string& sel : brtypes) {
    auto bt = CMI_TVBrtype::new_brtype_from_selector(sel);
    if (!bt) continue;
    auto& type = context_types[bt->get_vob()];
    if (!type) type = std::make_unique<CMI_TVAttype>(bt->get_vob(), "TV_CMI_CONTEXT", 4);
    bt->share_attype(type.get());
    if (!bt->get_providers().empty()) list_brtype(*bt, CMI_KIND_BRTYPE, sel);
  }
  return CMI_ST_OK;
}
