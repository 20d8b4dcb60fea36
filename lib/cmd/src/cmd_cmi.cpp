// cmd_cmi.cpp - settask, chtask, lstask, lsprovider, mkcmprovider and
// rmprovider: each resolves what the integration layer cannot (the view
// tag, the repository object), makes one call into the layer and maps its
// status.  The layer prints its own messages.
#include <string.h>

#include <vector>

#include "cmd/cmd_meta_args.h"
#include "cmd_frame_int.h"
#include "cmd_meta_int.h"
#include "cmd_utl_int.h"
#include "cmi/cmi_query.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_task.h"
#include "ks/imsg.h"

namespace {

constexpr size_t kTag = 256;
constexpr int kFailed = CMD_ST_FAIL;

std::vector<const char*> list(const cmd_str_vec_t& v) {
  std::vector<const char*> out;
  for (int i = 0; i < v.count; i++) out.push_back(v.vec[i]);
  return out;
}

// The view tag: the one given, else the working directory's view.
int view_tag(const char* given, char* tag) {
  if (given && *given) {
    if (strlen(given) >= kTag) return CMI_ST_FAILURE;
    strcpy(tag, given);
    return 0;
  }
  return cmd_utl_get_view_tag(".", 1, kTag, tag) == 0 ? 0 : CMI_ST_FAILURE;
}

int settask_find(cmd_settask_args_t* a) {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t brtype = 0;
  int st = cmd_utl_cmi_resolve(&vob, a->pname, a->brtype, &brtype);
  if (st != 0) return st;
  void* session = nullptr;
  void* cursor = nullptr;
  for (;;) {
    void* results = nullptr;
    int count = 0;
    st = cmd_utl_cmi_query(vob, a->provider, brtype, 0, &results, &session, &cursor, &count);
    if (st != 0 || count <= 0) break;
    auto* recs = static_cast<cmi_query_result_t*>(results);
    for (int i = 0; i < count; i++)
      for (int j = 0; j < recs[i].count; j++)
        imsg_print(IMSG_OUTPUT, cmd__cat(), CMD_CMI_MSG_TASK,
                   recs[i].fields && recs[i].fields[j] ? recs[i].fields[j] : "", recs[i].name,
                   recs[i].values && recs[i].values[j] ? recs[i].values[j] : "");
  }
  if (st == CMD_ST_NOT_FOUND && a->provider && *a->provider)
    imsg_print(IMSG_ERROR, cmd__cat(), CMD_CMI_MSG_NO_PROVIDER, a->provider);
  return st;
}

int settask(cmd_settask_args_t* a) {
  if (a->find) return settask_find(a);
  char tag[kTag];
  if (int st = view_tag(a->view, tag)) return st;
  auto add = list(a->add_tasks), remove = list(a->remove_tasks);
  int st;
  if (a->none) {
    st = cmi_set_default_tasks(tag, nullptr, 0, nullptr, 0, 1);
  } else if (!add.empty() || !remove.empty()) {
    st = cmi_set_default_tasks(tag, add.data(), static_cast<int>(add.size()), remove.data(),
                               static_cast<int>(remove.size()), 0);
  } else {
    const char* one[1] = {a->task};
    st = cmi_set_default_tasks(tag, one, a->task ? 1 : 0, nullptr, 0, 1);
  }
  return st ? kFailed : 0;
}

int chtask(cmd_chtask_args_t* a) {
  char tag[kTag];
  if (int st = view_tag(a->view, tag)) return st;
  auto remove = list(a->remove_tasks), add = list(a->add_tasks), pnames = list(a->pnames);
  int st =
      cmi_change_task(tag, remove.data(), static_cast<int>(remove.size()), add.data(),
                      static_cast<int>(add.size()), pnames.data(), static_cast<int>(pnames.size()));
  return st ? kFailed : 0;
}

int lstask(cmd_lstask_args_t* a) {
  char tag[kTag];
  if (a->cview) {
    if (cmd_utl_get_view_tag(".", 1, sizeof tag, tag) != 0) return kFailed;
  } else if (view_tag(a->view, tag) != 0) {
    return kFailed;
  }
  return cmi_print_tasks(tag, 0, 0, 0) ? kFailed : 0;
}

int lsprovider(cmd_lsprovider_args_t* a) {
  auto names = list(a->names), vobs = list(a->vobs), replicas = list(a->replicas),
       pnames = list(a->pnames), brtypes = list(a->brtypes), streams = list(a->streams);
  auto n = [](const std::vector<const char*>& v) { return static_cast<int>(v.size()); };
  int st = cmi_lsprovider(names.data(), n(names), vobs.data(), n(vobs), replicas.data(),
                          n(replicas), pnames.data(), n(pnames), brtypes.data(), n(brtypes),
                          streams.data(), n(streams), a->format.form);
  return st ? kFailed : 0;
}

// A repository or replica the provider is bound to must exist.
int resolve_object(const char* object, int kind) {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dbid = 0;
  if (kind == CMD_PROVIDER_VOB)
    return vob_resolve_general(object ? object : "", VOB_OBJSEL_VOB, nullptr, 0, &vob, &dbid, 0,
                               0) == 0
               ? 0
               : kFailed;
  if (kind == CMD_PROVIDER_REPLICA)
    return vob_resolve_general(object ? object : "", VOB_OBJSEL_REPLICA, nullptr, 8, &vob, &dbid, 0,
                               0) == 0
               ? 0
               : kFailed;
  return 0;
}

int mkcmprovider(cmd_mkcmprovider_args_t* a) {
  if (a->replace && resolve_object(a->object, a->kind) != 0) return kFailed;
  auto context = list(a->details), options = list(a->options);
  int st =
      cmi_mkcmprovider(a->object, a->kind, a->data, a->name, a->type, a->version, a->description,
                       a->replace, context.data(), static_cast<int>(context.size()), a->enable,
                       options.data(), static_cast<int>(options.size()));
  return st ? kFailed : 0;
}

int rmprovider(cmd_rmprovider_args_t* a) {
  if (resolve_object(a->object, a->kind) != 0) return kFailed;
  return cmi_rmprovider(a->object, a->kind, a->name) ? kFailed : 0;
}

template <typename Args, typename Fn>
int frame(const char* name, Args* a, Fn fn) {
  if (!a) return CMD_INT_ERROR(name, "lib/cmd/cmd_cmi");
  return cmd__frame(name, cmd__frame_end::end_reads, [&] { return fn(a); });
}

}  // namespace

extern "C" {

int cmd_settask(cmd_settask_args_t* a) {
  return frame("cmd_settask", a, settask);
}
int cmd_chtask(cmd_chtask_args_t* a) {
  return frame("cmd_chtask", a, chtask);
}
int cmd_lstask(cmd_lstask_args_t* a) {
  return frame("cmd_lstask", a, lstask);
}
int cmd_lsprovider(cmd_lsprovider_args_t* a) {
  return frame("cmd_lsprovider", a, lsprovider);
}
int cmd_mkcmprovider(cmd_mkcmprovider_args_t* a) {
  return frame("cmd_mkcmprovider", a, mkcmprovider);
}
int cmd_rmprovider(cmd_rmprovider_args_t* a) {
  return frame("cmd_rmprovider", a, rmprovider);
}

}  // extern "C"
