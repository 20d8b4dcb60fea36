// cmi_admin_bench - the repository side of bench/cmi_admin.sh.
//
//   cmi_admin_bench setup STORAGE TAG N
//       the repository TAG (storage STORAGE) with the attribute types
//       TV_CMI_PROVIDERS, TV_CMI_CONTEXT, TV_CMI_TASK and the branch types
//       bt0 .. bt<N-1>
//   cmi_admin_bench spread TAG USERS
//       copies bt0's TV_CMI_CONTEXT to bt1 .. bt<USERS-1>
//   cmi_admin_bench replace TAG NAME
//       the bare reads and writes of a replaced definition: the replica's
//       list read and written, then every branch type's list read and, when
//       it names NAME, written back; prints the count written
//   cmi_admin_bench list TAG N
//       the bare reads of a listing of bt0 .. bt<N-1>: each resolved and
//       its list read and printed
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace {

int die(const char* what, int st) {
  fprintf(stderr, "cmi_admin_bench: %s failed (status %d)\n", what, st);
  return 2;
}

std::string value_of(const vob_attr_value_t& v) {
  return v.s ? std::string(v.s, static_cast<size_t>(v.len)) : std::string();
}

int setup(const char* storage, const char* tag, int n) {
  vob_vob_h_t_struct* vob = nullptr;
  vob_event_info_t ev{};
  int st = vob_ob_create_fl_schema(storage, tag, "", 0, 0, &vob);
  if (st == 0) st = vob_event_info_get_curr(vob, nullptr, &ev);
  if (st) return die("create", st);
  uint32_t t = 0;
  for (const char* a : {"TV_CMI_PROVIDERS", "TV_CMI_CONTEXT", "TV_CMI_TASK"})
    if ((st = vob_attype_create(vob, a, 4, &ev, &t))) return die("attype", st);
  for (int i = 0; i < n; i++)
    if ((st = vob_brtype_create(vob, ("bt" + std::to_string(i)).c_str(), 0, &ev, &t)))
      return die("brtype", st);
  return 0;
}

int open(const char* tag, vob_vob_h_t_struct** vob, uint32_t* context) {
  int st = vob_resolve_vob(tag, 0, vob);
  if (st == 0) st = vob_resolve_type(*vob, 15, "TV_CMI_CONTEXT", 1, 1, context);
  return st;
}

int spread(const char* tag, int users) {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t at = 0, first = 0;
  int st = open(tag, &vob, &at);
  if (st == 0) st = vob_resolve_type(vob, 14, "bt0", 0, 0, &first);
  vob_attr_value_t v{};
  if (st == 0) st = vob_obj_get_attr(vob, first, at, &v);
  if (st) return die("read bt0", st);
  vob_event_info_t ev{};
  vob_event_info_get_curr(vob, nullptr, &ev);
  for (int i = 1; i < users; i++) {
    uint32_t bt = 0;
    st = vob_resolve_type(vob, 14, ("bt" + std::to_string(i)).c_str(), 0, 0, &bt);
    if (st == 0) st = vob_obj_add_attr(vob, bt, at, &v, &ev);
    if (st) return die("spread", st);
  }
  vob_val_free_value(&v);
  return 0;
}

int replace(const char* tag, const char* name) {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t at = 0, prov = 0, replica = 0;
  int st = open(tag, &vob, &at);
  if (st == 0) st = vob_resolve_type(vob, 15, "TV_CMI_PROVIDERS", 1, 1, &prov);
  if (st == 0) st = vob_ob_get_wk_obj(vob, VOB_WKOBJ_THIS_REPLICA, &replica);
  vob_event_info_t ev{};
  vob_event_info_get_curr(vob, nullptr, &ev);
  vob_attr_value_t v{};
  if (st == 0) st = vob_obj_get_attr(vob, replica, prov, &v);
  if (st == 0) st = vob_obj_add_attr(vob, replica, prov, &v, &ev);
  vob_val_free_value(&v);
  if (st) return die("replica", st);
  std::string key = std::string("\"provName\":\"") + name + "\"";
  vob_cursor_h_t_struct* cursor = nullptr;
  uint32_t ids[32];
  int n = 0, written = 0;
  do {
    if ((st = vob_ob_next_objs(vob, 14, &cursor, 32, ids, &n))) return die("walk", st);
    for (int i = 0; i < n; i++) {
      char sel[256];
      if ((st = vob_obj_get_selector(vob, ids[i], sizeof sel, sel))) return die("selector", st);
      vob_attr_value_t w{};
      st = vob_obj_get_attr(vob, ids[i], at, &w);
      if (st == 1002) continue;
      if (st) return die("read", st);
      if (value_of(w).find(key) != std::string::npos) {
        if ((st = vob_obj_add_attr(vob, ids[i], at, &w, &ev))) return die("write", st);
        written++;
      }
      vob_val_free_value(&w);
    }
  } while (n);
  printf("%d\n", written);
  return 0;
}

int list(const char* tag, int count) {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t at = 0;
  int st = open(tag, &vob, &at);
  if (st) return die("open", st);
  int shown = 0;
  for (int i = 0; i < count; i++) {
    std::string sel = "bt" + std::to_string(i) + "@" + tag;
    vob_vob_h_t_struct* h = nullptr;
    uint32_t bt = 0;
    if ((st = vob_resolve_general(sel.c_str(), VOB_OBJSEL_BRTYPE, nullptr, 1, &h, &bt, 0, 0)))
      return die("resolve", st);
    vob_attr_value_t w{};
    st = vob_obj_get_attr(h, bt, at, &w);
    if (st == 1002) continue;
    if (st) return die("read", st);
    printf("%s\n%s\n", sel.c_str(), value_of(w).c_str());
    vob_val_free_value(&w);
    shown++;
  }
  fprintf(stderr, "%d\n", shown);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string cmd = argc > 1 ? argv[1] : "";
  if (cmd == "setup" && argc == 5) return setup(argv[2], argv[3], atoi(argv[4]));
  if (cmd == "spread" && argc == 4) return spread(argv[2], atoi(argv[3]));
  if (cmd == "replace" && argc == 4) return replace(argv[2], argv[3]);
  if (cmd == "list" && argc == 4) return list(argv[2], atoi(argv[3]));
  fprintf(stderr, "usage: cmi_admin_bench setup|spread|replace|list ...\n");
  return 2;
}
