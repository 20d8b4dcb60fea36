// tvsum_life.cpp - tvsum's commands that change the method's objects:
//
//   tvsum mkact PVOB STREAM [-title T] [NAME]   an activity of the stream (the
//                                              name made from the title when
//                                              none is given); prints its name
//   tvsum rmact PVOB NAME                     removes an activity
//   tvsum setact VIEW NAME@PVOB               makes it the view's activity
//   tvsum setact -record VIEW NAME@PVOB       records it without the view checks
//                                             (a test world's view of no stream)
//                                              ("-none@PVOB" unsets it)
//   tvsum mvver PVOB FROM TO N                moves the Nth version (from 1) of
//                                              FROM's change set into TO's
//   tvsum mkcomp PVOB NAME [-vob TAG [-entry E]]
//                                              a rootless component, or one
//                                              rooted at the repository's root
//                                              (or at its entry E)
//   tvsum rmcomp PVOB NAME                    removes a component
//
// Exit status 0 on success, 2 on any failure.
#include "tvsum_life.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "sum/sum_activity.h"
#include "sum/sum_component.h"
#include "sum/sum_event_info.h"
#include "sum/sum_stream.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"
#include "vob/vob_wkf.h"

namespace {

int usage() {
  fputs(
      "usage: tvsum mkact PVOB STREAM [-title T] [NAME]\n"
      "       tvsum rmact PVOB NAME\n"
      "       tvsum setact [-record] VIEW NAME@PVOB\n"
      "       tvsum mvver PVOB FROM TO N\n"
      "       tvsum mkcomp PVOB NAME [-vob TAG [-entry E]]\n"
      "       tvsum rmcomp PVOB NAME\n",
      stderr);
  return 2;
}

int fail(const char* what, const char* name, int st) {
  fprintf(stderr, "tvsum: %s \"%s\" failed (status %d)\n", what, name, st);
  return 2;
}

int open_pvob(const char* name, SUM_Vob& out) {
  int st = SUM_Vob::construct_from_pname_or_tag(name, 0, out);
  if (st) fail("open", name, st);
  return st;
}

int find_activity(const SUM_Vob& pvob, const char* pvob_name, const char* name, SUM_Activity& a) {
  SUM_String sel;
  sel.Format("activity:%s@%s", name, pvob_name);
  int st = SUM_Activity::construct_from_selector(sel, pvob, a);
  return st ? fail("find activity", sel, st) : 0;
}

int find_component(const SUM_Vob& pvob, const char* pvob_name, const char* name, SUM_Component& c) {
  SUM_String sel;
  sel.Format("component:%s@%s", name, pvob_name);
  int st = SUM_Component::construct_from_selector(sel, pvob, c);
  return st ? fail("find component", sel, st) : 0;
}

}  // namespace

int tvsum_mkact(int argc, char** argv) {
  if (argc < 2) return usage();
  const char* title = "";
  const char* name = "";
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "-title") && i + 1 < argc)
      title = argv[++i];
    else if (argv[i][0] != '-' && !*name)
      name = argv[i];
    else
      return usage();
  }
  SUM_Vob pvob;
  if (open_pvob(argv[0], pvob)) return 2;
  SUM_String sel;
  sel.Format("stream:%s@%s", argv[1], argv[0]);
  vob_vob_h_t_struct* h = nullptr;
  uint32_t d = 0;
  int st = vob_resolve_general(sel, VOB_OBJSEL_STREAM, pvob.handle(), 0, &h, &d, 0, 0);
  if (st) return fail("find stream", sel, st);
  SUM_Stream stream = SUM_Stream::convert(SUM_VobObject(SUM_Vob(h), d));
  if (stream.is_null()) return fail("find stream", sel, 1072);
  SUM_Activity a;
  st = pvob.supports_fc_objs() ? SUM_Activity::wkf_create(name, title, stream, 0, "", "", a)
                               : SUM_Activity::create(name, title, stream, 0, "", "", a);
  if (st) return fail("make activity in", argv[1], st);
  printf("%s\n", a.any_name());
  return 0;
}

int tvsum_rmact(int argc, char** argv) {
  if (argc != 2) return usage();
  SUM_Vob pvob;
  SUM_Activity a;
  if (open_pvob(argv[0], pvob) || find_activity(pvob, argv[0], argv[1], a)) return 2;
  int st = a.destroy("", "", SUM_NamedObject::OV_DEFAULT);
  return st ? fail("remove activity", argv[1], st) : 0;
}

int tvsum_setact(int argc, char** argv) {
  const bool record = argc == 3 && strcmp(argv[0], "-record") == 0;
  if (record) {
    argc--;
    argv++;
  }
  if (argc != 2) return usage();
  std::string spec = argv[1];
  size_t at = spec.rfind('@');
  if (at == std::string::npos || at == 0) return usage();
  std::string name = spec.substr(0, at), pvob_name = spec.substr(at + 1);
  SUM_Vob pvob;
  if (open_pvob(pvob_name.c_str(), pvob)) return 2;
  SUM_View view;
  int st = SUM_View::construct_from_tag(argv[0], view);
  if (st) return fail("find view", argv[0], st);
  if (name == "-none") {
    st = view.unset_activity(1, "");
    return st ? fail("unset the activity of", argv[0], st) : 0;
  }
  SUM_Activity a;
  if (find_activity(pvob, pvob_name.c_str(), name.c_str(), a)) return 2;
  if (record) {
    SUM_EventInfo ev(nullptr, a.vob(), 0);
    st = vob_wkf_view_set_activity(a.vob().handle(), argv[0], a.dbid(), ev.record());
  } else {
    st = a.start_work(view, "");
  }
  return st ? fail("set activity in", argv[0], st) : 0;
}

int tvsum_mvver(int argc, char** argv) {
  if (argc != 4) return usage();
  SUM_Vob pvob;
  SUM_Activity from, to;
  if (open_pvob(argv[0], pvob) || find_activity(pvob, argv[0], argv[1], from) ||
      find_activity(pvob, argv[0], argv[2], to))
    return 2;
  SUM_VersionList cset;
  int unreadable = 0;
  int st = from.change_set(cset, unreadable);
  if (st) return fail("change set of", argv[1], st);
  char* end = nullptr;
  unsigned long n = strtoul(argv[3], &end, 10);
  if (!end || *end || n < 1 || n > cset.length()) return fail("find version", argv[3], 1002);
  st = from.move_change_set_version(cset[static_cast<unsigned>(n - 1)], to, "", "");
  return st ? fail("move version to", argv[2], st) : 0;
}

int tvsum_mkcomp(int argc, char** argv) {
  if (argc < 2) return usage();
  const char* vob_tag = nullptr;
  const char* entry = nullptr;
  for (int i = 2; i < argc; i++) {
    if (!strcmp(argv[i], "-vob") && i + 1 < argc)
      vob_tag = argv[++i];
    else if (!strcmp(argv[i], "-entry") && i + 1 < argc)
      entry = argv[++i];
    else
      return usage();
  }
  if (entry && !vob_tag) return usage();
  SUM_Vob pvob;
  if (open_pvob(argv[0], pvob)) return 2;
  SUM_Element root;
  if (vob_tag) {
    SUM_Vob cvob;
    if (open_pvob(vob_tag, cvob)) return 2;
    unsigned vob_root = 0;
    int st = cvob.wk_obj(VOB_WKOBJ_ROOT_DIR, vob_root);
    if (st) return fail("root of", vob_tag, st);
    root = SUM_Element(cvob, vob_root);
    if (entry) {
      // The entry of the repository root's newest version.
      uint32_t main = 0, ver = 0, ids[64];
      vob_cursor_h_t_struct* cursor = nullptr;
      st = vob_elem_get_main_branch(cvob.handle(), vob_root, &main);
      while (st == 0) {
        int n = 0;
        st = vob_branch_next_vers(cvob.handle(), main, &cursor, 64, ids, &n);
        if (n) ver = ids[n - 1];
        if (!cursor) break;
      }
      uint32_t obj = 0;
      if (st == 0) st = vob_nsdir_lookup_obj(cvob.handle(), ver, entry, &obj);
      if (st) return fail("find entry", entry, st);
      root = SUM_Element(cvob, obj);
    }
  }
  SUM_Component c;
  int st = SUM_Component::create(pvob, argv[1], root, "", "", c);
  if (st) return fail("make component", argv[1], st);
  printf("%s\n", c.any_name());
  return 0;
}

int tvsum_rmcomp(int argc, char** argv) {
  if (argc != 2) return usage();
  SUM_Vob pvob;
  SUM_Component c;
  if (open_pvob(argv[0], pvob) || find_component(pvob, argv[0], argv[1], c)) return 2;
  SUM_ProjectList projects;
  int st = c.destroy_check(projects);
  if (st == 0) st = c.destroy("", "", projects);
  return st ? fail("remove component", argv[1], st) : 0;
}
