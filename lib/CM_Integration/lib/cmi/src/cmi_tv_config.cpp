// cmi_tv_config.cpp -- the replica, branch-type and stream resources that
// store, edit and list provider lists, and the repository's two answers.
#include <cstring>

#include "cmi/cmi_custom_options.h"
#include "cmi/cmi_in_force.h"
#include "cmi/cmi_log.h"
#include "cmi/cmi_msg.h"
#include "cmi/cmi_provider_manager.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_tv_resource.h"
#include "cmi/cmi_util.h"
#include "cmi_object_text.h"
#include "sum/sum_trigger.h"
#include "vob/vob_ver.h"

namespace {

const char* const kProviders = "TV_CMI_PROVIDERS";
constexpr int kStringType = 4;
enum { MSG_NOT_FOUND = 50, MSG_NO_PROVIDERS_TYPE = 79, MSG_NO_CONTEXT_TYPE = 80 };

const imsg_catalog_t* cat() {
  return _cmi_cmi_msg_table_adr();
}

bool empty_json(const std::string& s) {
  return s.empty() || s == "{}";
}

// A type the plug-in loader takes: letters, digits and "_" (a version may
// be empty). Anything else could reach outside the product's library folder.
bool plain_word(const std::string& s, bool may_be_empty) {
  if (s.empty()) return may_be_empty;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '_')) return false;
  return true;
}

// A provider name is stored as it is given and joins task references
// ("42@name;43@name"): one that would break the stored list or a task list
// is refused.
bool usable_name(const std::string& s) {
  return !s.empty() && !cmi__needs_protection(s) && s.find(';') == std::string::npos;
}

int check_type_version(const CMI_Provider& p) {
  if (!usable_name(p.get_name())) {
    imsg_print(IMSG_ERROR, cat(), 52, "provName");
    return CMI_ST_FAILURE;
  }
  if (!plain_word(p.get_type(), false)) {
    imsg_print(IMSG_ERROR, cat(), 52, "provType");
    return CMI_ST_FAILURE;
  }
  if (!plain_word(p.get_version(), true)) {
    imsg_print(IMSG_ERROR, cat(), 52, "provVersion");
    return CMI_ST_FAILURE;
  }
  return CMI_ST_OK;
}

std::unique_ptr<CMI_CustomOptions> options_of(const std::string& text) {
  if (empty_json(text)) return nullptr;
  return CMI_CustomOptions::create_instance(text);
}

std::unique_ptr<CMI_CustomOptions> copy_options(const CMI_CustomOptions* o) {
  return o ? std::make_unique<CMI_CustomOptions>(*o) : nullptr;
}

// The quoted attribute form of a list.
std::string quoted(std::string list) {
  CMI_TVResource::escape_quotes(list);
  CMI_TVResource::format_for_TV(list);
  return list;
}

// The project context and options of a branch type's or stream's entry:
// from the data file, else from the items.
int read_entry_texts(const char* file, const std::vector<std::string>& context,
                     const std::vector<std::string>& options, std::string& ctx, std::string& opts) {
  if (file && *file) return CMI_Provider_Manager::read_context_details(ctx, opts, file);
  int st = CMI_Provider_Manager::get_context_string(context, ctx);
  if (st == 0 && !options.empty()) st = CMI_Provider_Manager::get_context_string(options, opts);
  return st;
}

// What a branch type or stream entry copies from the replica's definition.
std::unique_ptr<CMI_Provider> replica_definition(vob_vob_h_t_struct* vob, uint32_t replica,
                                                 const std::string& name) {
  CMI_TVReplica rep(vob, replica);
  auto def = CMI_Provider::get_provider_instance(rep.get_providers(), name);
  if (!def) imsg_print(IMSG_ERROR, cat(), MSG_NOT_FOUND, name.c_str());
  return def;
}

void print_heading(int index, const std::string& object) {
  imsg_print(IMSG_OUTPUT, cat(), index, object.c_str());
}

}  // namespace

// ---- lists in string attributes ----

CMI_TVAttrList::CMI_TVAttrList(vob_vob_h_t_struct* vob, uint32_t dbid, const char* attype,
                               int missing_msg)
    : CMI_TVResource(vob, dbid), m_attype_name(attype), m_missing_msg(missing_msg) {}

CMI_TVAttrList::~CMI_TVAttrList() = default;

CMI_TVAttype* CMI_TVAttrList::attype() {
  if (m_shared) return m_shared;
  if (!m_attype) m_attype = std::make_unique<CMI_TVAttype>(m_vob, m_attype_name, kStringType);
  return m_attype.get();
}

std::string CMI_TVAttrList::get_providers() {
  if (m_have_list) return m_list;
  CMI_TVAttype* a = attype();
  if (!a->is_valid()) imsg_print(IMSG_ERROR, cat(), m_missing_msg);
  std::string list;
  if (a->get_attribute(m_dbid, list) != 0) list.clear();
  m_list = list;
  m_have_list = true;
  return list;
}

int CMI_TVAttrList::set_providers(const std::string& q) {
  m_have_list = false;
  return attype()->set_attribute(m_dbid, q, 1);
}

int CMI_TVAttrList::dropprovider() {
  m_have_list = false;
  return attype()->drop_attribute(m_dbid, m_view_tag);
}

int CMI_TVAttrList::store(std::string list) {
  return set_providers(quoted(std::move(list)));
}

void CMI_TVAttrList::print_by_name(cmd_format_t form, const std::string& list,
                                   const std::vector<std::string>& names, int heading,
                                   const std::string& object, bool branch_type) {
  CMI_Trace trace("CMI", "CMI_TVResource", "print_provider_details_by_name");
  if (list.empty()) {
    trace.writeTrace(4, "No providers");
    return;
  }
  CMI_ProviderMap map;
  if (CMI_Provider::get_providers(list, map, 0) != CMI_ST_OK && map.empty()) {
    trace.writeTrace(4, "get_providers failed!");
    return;
  }
  bool headed = false;
  std::vector<bool> found(names.size(), false);
  for (size_t i = 0; i < names.size(); i++) {
    auto it = map.find(names[i]);
    if (it == map.end()) continue;
    found[i] = true;
    if (form.form == CMD_FORMAT_LONG && !headed) {
      print_heading(heading, object);
      headed = true;
    }
    it->second->print_one_provider_details(form, false, branch_type ? 1 : 0);
  }
  for (size_t i = 0; i < names.size(); i++)
    if (!found[i]) imsg_print(IMSG_ERROR, cat(), MSG_NOT_FOUND, names[i].c_str());
}

// ---- the replica ----

CMI_TVReplica::CMI_TVReplica(vob_vob_h_t_struct* vob, uint32_t dbid)
    : CMI_TVAttrList(vob, dbid, kProviders, MSG_NO_PROVIDERS_TYPE) {}

std::unique_ptr<CMI_TVReplica> CMI_TVReplica::new_replica_from_selector(
    const std::string& selector) {
  vob_vob_h_t_struct* h = nullptr;
  uint32_t d = 0;
  if (vob_resolve_general(selector.c_str(), VOB_OBJSEL_REPLICA, nullptr, 0, &h, &d, 0, 0) != 0)
    return nullptr;
  return std::make_unique<CMI_TVReplica>(h, d);
}

std::unique_ptr<CMI_TVReplica> CMI_TVReplica::new_replica_of_vob(vob_vob_h_t_struct* vob) {
  uint32_t d = 0;
  if (!vob || vob_ob_get_wk_obj(vob, VOB_WKOBJ_THIS_REPLICA, &d) != 0) return nullptr;
  return std::make_unique<CMI_TVReplica>(vob, d);
}

int CMI_TVReplica::add_provider(const CMI_Provider& provider, int replace) {
  CMI_Trace trace("CMI", "CMI_TVReplica", "add_provider");
  std::string list = get_providers();
  if (CMI_Provider::add_provider(list, provider, replace, 0) != 0) return CMI_ST_FAILURE;
  return store(list);
}

int CMI_TVReplica::rmprovider(const std::string& name) {
  CMI_Trace trace("CMI", "CMI_TVReplica", "rmprovider");
  int privileged = 0;
  if (vob_ob_is_privileged(m_vob, &privileged) != 0 || !privileged) return CMI_ST_FAILURE;
  int locked = 1;
  if (check_lock(locked) != 0 || locked) return CMI_ST_FAILURE;
  std::string list = get_providers();
  auto p = CMI_Provider::get_provider_instance(list, name);
  if (!p) {
    imsg_print(IMSG_ERROR, cat(), MSG_NOT_FOUND, name.c_str());
    return CMI_ST_FAILURE;
  }
  bool now_empty = false;
  if (CMI_Provider::delete_provider(list, *p, now_empty) != 0) return CMI_ST_FAILURE;
  return now_empty ? dropprovider() : store(list);
}

std::unique_ptr<CMI_Provider> CMI_TVReplica::get_provider(const std::string& name,
                                                          const std::string& type,
                                                          const std::string& version,
                                                          const std::string& description,
                                                          const std::string& context) {
  CMI_Trace trace("CMI", "CMI_TVReplica", "get_provider");
  auto stored = CMI_Provider::get_provider_instance(get_providers(), name);
  if (!stored) {
    imsg_print(IMSG_ERROR, cat(), MSG_NOT_FOUND, name.c_str());
    return nullptr;
  }
  auto p = std::make_unique<CMI_Provider>(
      type.empty() ? stored->get_type() : type, version.empty() ? stored->get_version() : version,
      name, description.empty() ? stored->get_description() : description,
      empty_json(context) ? stored->get_context() : context, std::string(), true, nullptr, 0);
  trace.writeTrace(4, "returning provider :%s ", p->get_JSON_string(0).c_str());
  return p;
}

int CMI_TVReplica::mkcmprovider(const std::string& name, const std::string& type,
                                const std::string& version, const std::string& description,
                                const char* file, int replace,
                                const std::vector<std::string>& context) {
  CMI_Trace trace("CMI", "CMI_TVReplica", "mkcmprovider");
  int privileged = 0;
  if (vob_ob_is_privileged(m_vob, &privileged) != 0 || !privileged) return CMI_ST_FAILURE;
  int locked = 1;
  if (check_lock(locked) != 0 || locked) return CMI_ST_FAILURE;
  std::string t = type, v = version, d = description, ctx;
  int st = file && *file ? CMI_Provider_Manager::read_prov_details(t, v, d, ctx, replace, file)
                         : CMI_Provider_Manager::get_context_string(context, ctx);
  if (st) return st;
  std::unique_ptr<CMI_Provider> p =
      replace ? get_provider(name, t, v, d, ctx)
              : std::make_unique<CMI_Provider>(t, v, name, d, ctx, std::string(), true, nullptr, 0);
  if (!p) return CMI_ST_FAILURE;
  if (int bad = check_type_version(*p)) return bad;
  return add_provider(*p, replace);
}

void CMI_TVReplica::print_provider_details(cmd_format_t form, int kind, const std::string& object) {
  CMI_Trace trace("CMI", "CMI_TVReplica", "print_provider_details");
  std::string list = get_providers();
  if (form.form != CMD_FORMAT_SHORT) print_heading(kind == CMI_KIND_VOB ? 48 : 53, object);
  CMI_Provider::print_provider_details(list, form, false, 0);
}

void CMI_TVReplica::print_provider_details_by_name(cmd_format_t form, int kind,
                                                   const std::string& object,
                                                   const std::vector<std::string>& names) {
  print_by_name(form, get_providers(), names, kind == CMI_KIND_VOB ? 48 : 53, object, false);
}

// ---- the branch type ----

CMI_TVBrtype::CMI_TVBrtype(vob_vob_h_t_struct* vob, uint32_t dbid)
    : CMI_TVAttrList(vob, dbid, cmi_context_type, MSG_NO_CONTEXT_TYPE) {}

std::unique_ptr<CMI_TVBrtype> CMI_TVBrtype::new_brtype_from_selector(const std::string& selector) {
  vob_vob_h_t_struct* h = nullptr;
  uint32_t d = 0;
  // Quiet: a listing skips a selector that names no branch type.
  if (vob_resolve_general(selector.c_str(), VOB_OBJSEL_BRTYPE, nullptr, 1, &h, &d, 0, 0) != 0)
    return nullptr;
  return std::make_unique<CMI_TVBrtype>(h, d);
}

int CMI_TVBrtype::add_provider(const CMI_Provider& provider, int replace) {
  CMI_Trace trace("CMI", "CMI_TVBrtype", "add_provider");
  std::string list = get_providers();
  if (CMI_Provider::add_provider(list, provider, replace, 1) != 0) return CMI_ST_FAILURE;
  return store(list);
}

int CMI_TVBrtype::rmprovider(const std::string& name) {
  CMI_Trace trace("CMI", "CMI_TVBrtype", "rmprovider");
  int locked = 1;
  if (check_lock(locked) != 0 || locked) return CMI_ST_FAILURE;
  std::string list = get_providers();
  auto p = CMI_Provider::get_provider_instance(list, name);
  if (!p) {
    imsg_print(IMSG_ERROR, cat(), MSG_NOT_FOUND, name.c_str());
    return CMI_ST_FAILURE;
  }
  bool now_empty = false;
  if (CMI_Provider::delete_provider(list, *p, now_empty, 1) != 0) return CMI_ST_FAILURE;
  return now_empty ? dropprovider() : store(list);
}

namespace {

// The entry a branch type or stream is to hold: the replica's definition
// with the caller's project context and options, or, when replacing, what
// the caller left out taken from the entry already there.
std::unique_ptr<CMI_Provider> entry_provider(const CMI_Provider& def, const std::string& name,
                                             const std::string& project_context,
                                             const std::string& options, const char* enabled,
                                             const std::string& own_list, int replace, bool stream,
                                             const CMI_Trace& trace) {
  std::string pctx = project_context;
  std::unique_ptr<CMI_CustomOptions> opts = options_of(options);
  bool on = true;
  if (replace) {
    auto existing = CMI_Provider::get_provider_instance(own_list, name);
    if (!existing) {
      trace.writeTrace(
          4,
          stream ? "could not get provider %s  on stream" : "could not get provider %s  on brtype",
          name.c_str());
      imsg_print(IMSG_ERROR, cat(), stream ? 112 : 111, name.c_str());
      return nullptr;
    }
    if (empty_json(pctx)) pctx = existing->get_project_context();
    if (opts) {
      if (existing->get_cmi_custom_options())
        opts->merge_defaults(*existing->get_cmi_custom_options());
      else
        trace.writeTrace(4, "No custom options defined for provider %s", name.c_str());
    } else {
      opts = copy_options(existing->get_cmi_custom_options());
    }
    on = existing->is_enabled();
  }
  if (stream && enabled) on = CMI_Util::string_to_bool(enabled);
  if (!stream) on = true;
  auto p =
      std::make_unique<CMI_Provider>(def.get_type(), def.get_version(), name, def.get_description(),
                                     def.get_context(), pctx, on, std::move(opts), 0);
  trace.writeTrace(4, "returning provider :%s ", p->get_JSON_string(stream ? 0 : 1).c_str());
  return p;
}

}  // namespace

std::unique_ptr<CMI_Provider> CMI_TVBrtype::get_provider(const std::string& name,
                                                         const std::string& project_context,
                                                         const std::string& options,
                                                         uint32_t replica, int replace) {
  CMI_Trace trace("CMI", "CMI_TVBrtype", "get_provider");
  auto def = replica_definition(m_vob, replica, name);
  if (!def) return nullptr;
  return entry_provider(*def, name, project_context, options, nullptr,
                        replace ? get_providers() : std::string(), replace, false, trace);
}

int CMI_TVBrtype::mkcmprovider(const std::string& name, const char* file, int replace,
                               const std::vector<std::string>& context,
                               const std::vector<std::string>& options) {
  CMI_Trace trace("CMI", "CMI_TVBrtype", "mkcmprovider");
  int locked = 1;
  if (check_lock(locked) != 0 || locked) return CMI_ST_FAILURE;
  uint32_t replica = 0;
  if (vob_ob_get_wk_obj(m_vob, VOB_WKOBJ_THIS_REPLICA, &replica) != 0) return CMI_ST_FAILURE;
  std::string ctx, opts;
  if (int st = read_entry_texts(file, context, options, ctx, opts)) return st;
  auto p = get_provider(name, ctx, opts, replica, replace);
  if (!p) return CMI_ST_FAILURE;
  return add_provider(*p, replace);
}

void CMI_TVBrtype::print_provider_details(cmd_format_t form, int kind, const std::string& object) {
  CMI_Trace trace("CMI", "CMI_TVBrtype", "print_provider_details");
  std::string list = get_providers();
  if (form.form != CMD_FORMAT_SHORT) print_heading(kind == CMI_KIND_VERSION ? 56 : 137, object);
  CMI_Provider::print_provider_details(list, form, false, 1);
}

void CMI_TVBrtype::print_provider_details_by_name(cmd_format_t form, int kind,
                                                  const std::string& object,
                                                  const std::vector<std::string>& names) {
  print_by_name(form, get_providers(), names, kind == CMI_KIND_VERSION ? 56 : 137, object, true);
}

int CMI_TVBrtype::register_providers() {
  CMI_Trace trace("CMI", "CMI_TVBrtype", "register_providers");
  std::string list = get_providers();
  if (list.empty()) {
    trace.writeTrace(4, "No CMI context on this brtype");
    return CMI_ST_NO_PROVIDER;
  }
  trace.writeTrace(4, "CMI provider list is %s", list.c_str());
  int st = CMI_Provider::register_providers(list, 1);
  if (st) trace.writeTrace(4, "Unable to register provider!");
  trace.writeTrace(4, "Return status = %d", st);
  return st;
}

bool CMI_TVBrtype::cmi_enabled() {
  CMI_Trace trace("CMI", "CMI_TVBrtype", "cmi_enabled");
  SUM_BranchType bt{SUM_Vob(m_vob), m_dbid};
  SUM_Stream owner;
  if (bt.stream(owner) != 1002) return false;
  int enabled = 0;
  if (CMI_TVVob(m_vob).cmi_enabled(enabled) != 0 || !enabled) return false;
  return !get_providers().empty();
}

// ---- the stream ----

CMI_TVStream::CMI_TVStream(vob_vob_h_t_struct* vob, uint32_t dbid)
    : CMI_TVResource(vob, dbid), m_stream(SUM_Vob(vob), dbid) {}

CMI_TVStream::CMI_TVStream(const SUM_Stream& stream)
    : CMI_TVResource(stream.vob().handle(), stream.dbid()), m_stream(stream) {}

std::unique_ptr<CMI_TVStream> CMI_TVStream::new_stream_from_selector(const std::string& selector) {
  SUM_Stream s;
  if (SUM_Stream::construct_from_selector(SUM_String(selector.c_str()), SUM_Vob(), 0, s) != 0)
    return nullptr;
  return std::make_unique<CMI_TVStream>(s);
}

std::string CMI_TVStream::to_string() const {
  SUM_String sel;
  if (m_stream.selector(sel) != 0) return std::string();
  return std::string(static_cast<const char*>(sel));
}

std::string CMI_TVStream::get_providers(int effective) {
  CMI_Trace trace("CMI", "CMI_TVStream", "get_providers");
  if (!effective) {
    int has = 0;
    if (m_stream.has_task_provider(has) != 0) {
      trace.writeTrace(4, "cant' get value of  PVAR from stream.\n");
      return std::string();
    }
    if (!has) {
      trace.writeTrace(4, "No PVAR on stream.\n");
      return std::string();
    }
  }
  SUM_Stream owner;
  return get_providers(owner);
}

std::string CMI_TVStream::get_providers(SUM_Stream& owner) {
  CMI_Trace trace("CMI", "CMI_TVStream", "get_providers");
  SUM_String conf;
  if (m_stream.get_task_provider_conf(conf, owner) != 0) {
    trace.writeTrace(4, "can't get value of  PVAR from stream.\n");
    owner = SUM_Stream();
    return std::string();
  }
  std::string list = static_cast<const char*>(conf);
  format_from_TV(list);
  trace.writeTrace(4, "PVAR from stream : %s .\n", list.c_str());
  return list;
}

int CMI_TVStream::set_providers(const std::string& list) {
  return m_stream.set_pvar(cmi_context_type, list.c_str(), 0, nullptr) ? CMI_ST_FAILURE : CMI_ST_OK;
}

int CMI_TVStream::add_provider(const CMI_Provider& provider, int replace) {
  CMI_Trace trace("CMI", "CMI_TVStream", "add_provider");
  std::string list = get_providers(0);
  if (CMI_Provider::add_provider(list, provider, replace, 0) != 0) return CMI_ST_FAILURE;
  return set_providers(list);
}

int CMI_TVStream::rmprovider(const std::string& name) {
  CMI_Trace trace("CMI", "CMI_TVStream", "rmprovider");
  SUM_TrigChStream trigger(m_stream, SUM_String("rmprovider"), SUM_String(""));
  if (trigger.fire_preop() != 0) {
    imsg_print(IMSG_ERROR, cat(), 125, to_string().c_str());
    return CMI_ST_FAILURE;
  }
  int locked = 1;
  if (check_lock(locked) != 0 || locked) return CMI_ST_FAILURE;
  std::string list = get_providers(0);
  auto p = CMI_Provider::get_provider_instance(list, name);
  if (!p) {
    imsg_print(IMSG_ERROR, cat(), MSG_NOT_FOUND, name.c_str());
    return CMI_ST_FAILURE;
  }
  bool now_empty = false;
  if (CMI_Provider::delete_provider(list, *p, now_empty) != 0) return CMI_ST_FAILURE;
  int st = set_providers(list);
  if (st == 0 && now_empty && m_stream.remove_task_provider_conf() != 0) return CMI_ST_FAILURE;
  trigger.fire_postop(SUM_Stream());
  return st;
}

std::unique_ptr<CMI_Provider> CMI_TVStream::get_provider(const std::string& name,
                                                         const std::string& project_context,
                                                         const std::string& options,
                                                         const char* enabled, uint32_t replica,
                                                         int replace) {
  CMI_Trace trace("CMI", "CMI_TVStream", "get_provider");
  auto def = replica_definition(m_vob, replica, name);
  if (!def) return nullptr;
  return entry_provider(*def, name, project_context, options, enabled,
                        replace ? get_providers(0) : std::string(), replace, true, trace);
}

int CMI_TVStream::mkcmprovider(const std::string& name, const char* file,
                               const std::vector<std::string>& context, const char* enabled,
                               const std::vector<std::string>& options, int replace) {
  CMI_Trace trace("CMI", "CMI_TVStream", "mkcmprovider");
  SUM_TrigChStream trigger(m_stream, SUM_String("mkcmprovider"), SUM_String(""));
  if (trigger.fire_preop() != 0) return CMI_ST_FAILURE;
  int locked = 1;
  if (check_lock(locked) != 0 || locked) return CMI_ST_FAILURE;
  uint32_t replica = 0;
  if (vob_ob_get_wk_obj(m_vob, VOB_WKOBJ_THIS_REPLICA, &replica) != 0) return CMI_ST_FAILURE;
  std::string ctx, opts;
  if (int st = read_entry_texts(file, context, options, ctx, opts)) return st;
  auto p = get_provider(name, ctx, opts, enabled, replica, replace);
  if (!p) return CMI_ST_FAILURE;
  int st = add_provider(*p, replace);
  trigger.fire_postop(SUM_Stream());
  return st;
}

void CMI_TVStream::print_provider_details(cmd_format_t form) {
  CMI_Trace trace("CMI", "CMI_TVStream", "print_provider_details");
  SUM_Stream owner;
  std::string list = get_providers(owner);
  if (list.empty()) return;
  std::string here = m_stream.any_name(), from = owner.any_name();
  if (from != here) imsg_print(IMSG_OUTPUT, cat(), 63, from.c_str());
  if (form.form != CMD_FORMAT_SHORT) print_heading(61, here);
  CMI_Provider::print_provider_details(list, form, true, 0);
}

void CMI_TVStream::print_provider_details_by_name(cmd_format_t form,
                                                  const std::vector<std::string>& names) {
  CMI_Trace trace("CMI", "CMI_TVStream", "print_provider_details_by_name");
  SUM_Stream owner;
  std::string list = get_providers(owner);
  if (list.empty()) {
    trace.writeTrace(4, "No providers");
    return;
  }
  CMI_ProviderMap map;
  if (CMI_Provider::get_providers(list, map, 0) != CMI_ST_OK && map.empty()) {
    trace.writeTrace(4, "get_providers failed!");
    return;
  }
  std::string here = m_stream.any_name(), from = owner.any_name();
  bool headed = false;
  std::vector<bool> found(names.size(), false);
  for (size_t i = 0; i < names.size(); i++) {
    auto it = map.find(names[i]);
    if (it == map.end()) continue;
    found[i] = true;
    if (from != here) imsg_print(IMSG_OUTPUT, cat(), 63, from.c_str());
    if (form.form != CMD_FORMAT_SHORT && !headed) {
      print_heading(61, here);
      headed = true;
    }
    it->second->print_one_provider_details(form, true, 0);
  }
  for (size_t i = 0; i < names.size(); i++)
    if (!found[i]) imsg_print(IMSG_ERROR, cat(), MSG_NOT_FOUND, names[i].c_str());
}

int CMI_TVStream::register_providers() {
  CMI_Trace trace("CMI", "CMI_TVStream", "register_providers");
  std::string list = get_providers(1);
  if (list.empty()) {
    trace.writeTrace(4, "No CMI context on this stream");
    return CMI_ST_NO_PROVIDER;
  }
  return CMI_Provider::register_providers(list, 1);
}

int CMI_TVStream::generate_activity_id(const std::string& task, std::string& out) {
  CMI_Trace trace("CMI", "CMI_TVStream", "generate_activity_id");
  std::string prov = CMI_Util::extract_prov_name(task), id = CMI_Util::extract_task_name(task);
  if (prov.empty() || id.empty()) {
    trace.writeTrace(4, "No CM object found for %s", task.c_str());
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), CMI_MSG_INTERNAL, __FILE__, __LINE__);
    imsg_print(IMSG_ERROR, cat(), 57);
    return CMI_ST_FAILURE;
  }
  std::string list = get_providers(1);
  if (list.empty()) {
    trace.writeTrace(4, "No CMI context on this stream");
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), MSG_NOT_FOUND, prov.c_str());
    imsg_print(IMSG_ERROR, cat(), 57);
    return CMI_ST_NO_PROVIDER;
  }
  auto p = CMI_Provider::get_provider_instance(list, prov);
  if (!p) {
    CMI_Log::write_log(CMI_LOG_ERROR, cat(), MSG_NOT_FOUND, prov.c_str());
    imsg_print(IMSG_ERROR, cat(), 57);
    trace.writeTrace(4, "Could not get provider %s", prov.c_str());
    return CMI_ST_NO_PROVIDER;
  }
  if (!p->get_cmi_custom_options()) {
    trace.writeTrace(4, "No cmi custom options found ");
    return CMI_ST_NO_VALUE;
  }
  std::string format;
  if (CMI_CustomActivityOptions::get_activity_format(p->get_cmi_custom_options(), format) != 0) {
    trace.writeTrace(4, "No activityFormat found ");
    return CMI_ST_NO_VALUE;
  }
  auto replace_first = [&](const std::string& what, const std::string& with) {
    size_t at = format.find(what);
    if (at != std::string::npos) format.replace(at, what.size(), with);
  };
  replace_first("%task-id", id);
  replace_first("%stream-name", m_stream.any_name());
  out = CMI_Util::is_number(format) ? prov + format : format;
  return CMI_ST_OK;
}

int CMI_TVStream::print_action_kind(unsigned kind) {
  static const char* const kinds[] = {nullptr,
                                      "CMI_ACTION_ASSOCIATE\n",
                                      "CMI_ACTION_DISASSOCIATE\n",
                                      "CMI_ACTION_VALIDATE\n",
                                      "CMI_ACTION_REPAIR\n",
                                      "CMI_ACTION_TRANSITION\n"};
  if (kind >= 1 && kind <= 5) {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "%s", kinds[kind]);
    return CMI_ST_OK;
  }
  imsg_print(IMSG_ERROR, nullptr, -1, "%s", "Bad action type!\n");
  return CMI_ST_ERROR;
}

// ---- the repository ----

int CMI_TVVob::cmi_enabled(int& enabled) const {
  CMI_Trace trace("CMI", "CMI_TVVob", "cmi_enabled");
  return cmi_repository_has_types(m_vob, &enabled) ? CMI_ST_FAILURE : CMI_ST_OK;
}

int CMI_TVVob::get_feature_level(int& level) {
  if (m_feature_level == -1) {
    int l = -1;
    if (vob_ob_get_feature_level(m_vob, &l) != 0) {
      level = -1;
      CMI_Log::write_log(CMI_LOG_ERROR, cat(), CMI_MSG_INTERNAL, __FILE__, __LINE__);
      return CMI_ST_FAILURE;
    }
    m_feature_level = l;
  }
  level = m_feature_level;
  return CMI_ST_OK;
}
