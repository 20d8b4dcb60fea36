// vob_view.cpp - the view hook table and the view answers built on it: with
// no table every answer is "in no view".
#include <unistd.h>

#include <cstring>
#include <mutex>

#include "os/watch.h"
#include "vob_data.h"
#include "vob/vob_ver.h"

namespace {

// A question about one element reads the view's tag, its identity and its
// load of the element, and writes nothing: its files are read as of one
// moment (os/watch.h), one look at the change stamps and not one a file.
using one_question = os_watch_scope;

std::mutex hooks_mu;
bool hooks_set = false;
vob_view_hooks_t hooks_copy{};

}  // namespace

extern "C" int vob_view_set_hooks(const vob_view_hooks_t* hooks) {
  std::lock_guard<std::mutex> lock(hooks_mu);
  if (!hooks) {
    hooks_set = false;
    hooks_copy = vob_view_hooks_t{};
    return 0;
  }
  if (hooks->version != VOB_VIEW_HOOKS_VERSION || hooks->size < sizeof(vob_view_hooks_t))
    return VOB_BAD_ARG();
  hooks_copy = *hooks;
  hooks_set = true;
  return 0;
}

extern "C" const vob_view_hooks_t* vob_view_get_hooks(void) {
  std::lock_guard<std::mutex> lock(hooks_mu);
  return hooks_set ? &hooks_copy : nullptr;
}

int vob__view_ident(const char* view_tag, vob_view_ident_t* out) {
  std::memset(out, 0, sizeof *out);
  const vob_view_hooks_t* h = vob_view_get_hooks();
  if (view_tag && *view_tag && h && h->view_by_tag) {
    int st = h->view_by_tag(h->ctx, view_tag, out);
    if (st != VOB_ST_NOT_FOUND) return st;
    std::memset(out, 0, sizeof *out);
    return st;
  }
  // In no view: the null identity of this host.
  gethostname(out->host, sizeof out->host - 1);
  return 0;
}

bool vob__in_view(const vob_view_ident_t& v) {
  return !tbs_uuid_is_null(&v.uuid);
}

int vob__view_mkbranch(const char* view_tag, vob_vob_h_t_struct* v, uint32_t elem,
                       std::string* brtype) {
  brtype->clear();
  const vob_view_hooks_t* h = vob_view_get_hooks();
  if (!view_tag || !*view_tag || !h || !h->get_mkbranch) return VOB_ST_NOT_FOUND;
  char buf[256] = "";
  one_question hold;
  int st = h->get_mkbranch(h->ctx, view_tag, v, elem, sizeof buf, buf);
  if (st == 0) *brtype = buf;
  return st;
}

int vob__view_selected(const char* view_tag, vob_vob_h_t_struct* v, uint32_t elem,
                       uint32_t* selected, uint32_t* loaded) {
  *selected = *loaded = 0;
  const vob_view_hooks_t* h = vob_view_get_hooks();
  if (!view_tag || !*view_tag || !h || !h->get_selected_ver) return VOB_ST_NOT_FOUND;
  one_question hold;
  return h->get_selected_ver(h->ctx, view_tag, v, elem, selected, loaded);
}

int vob__view_notify(const char* view_tag, vob_vob_h_t_struct* v, uint32_t elem, uint32_t ver,
                     vob_view_load_op_t op, const char* pname) {
  const vob_view_hooks_t* h = vob_view_get_hooks();
  if (!view_tag || !*view_tag || !h || !h->load_notify) return 0;
  int st = h->load_notify(h->ctx, view_tag, v, elem, ver, op, pname ? pname : "");
  if (st != 0)
    vob__log(("the view \"" + std::string(view_tag) + "\" could not record a load (status " +
              std::to_string(st) + ")")
                 .c_str());
  return st;
}

int vob__view_hijacked(const char* view_tag, vob_vob_h_t_struct* v, uint32_t elem, bool* hijacked) {
  *hijacked = false;
  const vob_view_hooks_t* h = vob_view_get_hooks();
  if (!view_tag || !*view_tag || !h || !h->get_hijacked) return VOB_ST_NOT_FOUND;
  int flag = 0;
  one_question hold;
  int st = h->get_hijacked(h->ctx, view_tag, v, elem, &flag);
  if (st == 0) *hijacked = flag != 0;
  return st;
}

extern "C" int vob_utl_view_get_activity(vob_vob_h_t_struct* v, const char* view_tag,
                                         uint32_t* activity) {
  if (!v || !activity) return VOB_BAD_ARG();
  const vob_view_hooks_t* h = vob_view_get_hooks();
  if (!view_tag || !*view_tag || !h || !h->get_activity) return VOB_ST_NOT_FOUND;
  return h->get_activity(h->ctx, view_tag, v, activity);
}
