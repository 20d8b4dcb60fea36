// cmicall_sessions.cpp -- cmicall's commands on repositories and trackers
// (repair, associate, disassociate, session, query, chtask, init), a
// program of its own in lib/ that cmicall runs in its place when one of
// them is asked for: a change of a view's current tasks needs none of the
// repository libraries this program maps.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmi/cmi_action.h"
#include "cmi/cmi_query.h"
#include "cmi/cmi_session.h"
#include "cmi/cmi_session_engine.h"
#include "cmi/cmi_status.h"
#include "cmi/cmi_task.h"
#include "cmi/cmi_tv_version.h"
#include "cmicall_usage.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace {

int usage() {
  return cmicall_usage();
}

// The latest version on main of the element at path below the root.
int resolve_version(const char* tag, const std::string& path, vob_vob_h_t_struct** vob,
                    uint32_t* ver) {
  if (vob_resolve_vob(tag, 0, vob) != 0) return 1;
  uint32_t obj = 0;
  if (vob_ob_get_root_nsdir_elem(*vob, &obj) != 0) return 1;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string name = path.substr(start, end - start);
    start = end + 1;
    if (name.empty()) continue;
    uint32_t branch = 0, dirver = 0;
    if (vob_elem_get_main_branch(*vob, obj, &branch) != 0 ||
        vob_branch_get_latest_ver(*vob, branch, &dirver) != 0 ||
        vob_nsdir_lookup_obj(*vob, dirver, name.c_str(), &obj) != 0)
      return 1;
  }
  uint32_t branch = 0;
  if (vob_elem_get_main_branch(*vob, obj, &branch) != 0 ||
      vob_branch_get_latest_ver(*vob, branch, ver) != 0)
    return 1;
  return 0;
}

int repair(int argc, char** argv) {
  int verbose = 0, preview = 0, migrate = 0;
  const char* file = nullptr;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-verbose"))
      verbose = 1;
    else if (!std::strcmp(argv[i], "-preview"))
      preview = 1;
    else if (!std::strcmp(argv[i], "-migrate"))
      migrate = 1;
    else if (!file && argv[i][0] != '-')
      file = argv[i];
    else
      return usage();
  }
  if (preview && migrate) return usage();
  return cmi_repair(verbose, preview, migrate, file) ? 1 : 0;
}

// Either kind of action, or the checkout transition, on one version.
int on_version(unsigned kind, int argc, char** argv) {
  std::string view = "cmicall";
  int i = 0;
  if (i + 1 < argc && !std::strcmp(argv[i], "-view")) {
    view = argv[i + 1];
    i += 2;
  }
  if (argc - i < 3) return usage();
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t ver = 0;
  if (resolve_version(argv[i], argv[i + 1], &vob, &ver) != 0) {
    std::fprintf(stderr, "cmicall: no version at \"%s\" in \"%s\"\n", argv[i + 1], argv[i]);
    return 2;
  }
  std::string path = std::string(argv[i]) + "/" + argv[i + 1];
  if (kind == CMI_ACTION_TRANSITION) {
    CMI_Session_Transition session(10, vob, ver, path.c_str(), view.c_str());
    session.Init();
    (void)session.transition_preop(10);
    SUM_TaskList tasks;
    for (int t = i + 2; t < argc; ++t) tasks.append(SUM_Task(SUM_String(argv[t])));
    if (session.transition_postop(10, tasks) != 0) return 1;
    return session.Commit() ? 1 : 0;
  }
  CMI_Session session(0);
  session.Init();
  auto* res = static_cast<CMI_TVVersion*>(
      session.keep_resource(std::make_unique<CMI_TVVersion>(vob, ver, path.c_str(), view.c_str())));
  (void)res->resolve_resource();
  if (res->register_providers() != 0) return 1;
  for (int t = i + 2; t < argc; ++t) {
    CMI_CMObject* task = CMI_CMObject::get_cmobject(argv[t]);
    if (!task) return 1;
    session.add_provider(task->get_provider());
    session.add_action(std::make_unique<CMI_Action>(kind, res, task));
  }
  return session.Commit() ? 1 : 0;
}

int query(int argc, char** argv) {
  if (argc < 2 || argc > 3) return usage();
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t brtype = 0;
  if (vob_resolve_vob(argv[0], 0, &vob) != 0 || vob_resolve_type(vob, 14, argv[1], 0, 0, &brtype)) {
    std::fprintf(stderr, "cmicall: no branch type \"%s\" in \"%s\"\n", argv[1], argv[0]);
    return 2;
  }
  std::vector<std::string> names;
  if (argc == 3) names.emplace_back(argv[2]);
  stg_area_t area = stg_create_area(0);
  CMI_Session_Query session;
  session.Init();
  void* cursor = nullptr;
  int st = 0;
  for (;;) {
    cmi_query_result_t* res = nullptr;
    int32_t count = 0;
    st = session.query_provider(vob, brtype, 8, names, &res, &cursor, &count, area);
    if (st != 0 || count == 0) break;
    for (int32_t k = 0; k < res[0].count; ++k)
      std::printf("%s %s %s\n", res[0].name, res[0].fields[k], res[0].values[k]);
  }
  if (st == 0) st = session.Commit();
  stg_free_area(area);
  return st ? 1 : 0;
}

// The public query, page by page, until a page comes back empty.
int public_query(int argc, char** argv) {
  if (argc < 2 || argc > 3) return usage();
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t brtype = 0;
  if (vob_resolve_vob(argv[0], 0, &vob) != 0 || vob_resolve_type(vob, 14, argv[1], 0, 0, &brtype)) {
    std::fprintf(stderr, "cmicall: no branch type \"%s\" in \"%s\"\n", argv[1], argv[0]);
    return 2;
  }
  void* session = nullptr;
  void* cursor = nullptr;
  for (;;) {
    cmi_query_result_t* res = nullptr;
    int32_t count = 0;
    int st = cmi_query(vob, brtype, 8, argc == 3 ? argv[2] : nullptr, &res, &session, &cursor,
                       &count, 0);
    if (st != 0) return 1;
    if (count == 0) return 0;
    for (int32_t k = 0; k < res[0].count; ++k)
      std::printf("%s %s %s\n", res[0].name, res[0].fields[k], res[0].values[k]);
  }
}

int chtask(int argc, char** argv) {
  std::string view = "cmicall";
  std::vector<const char*> add, remove, paths;
  for (int i = 0; i < argc; ++i) {
    if (i + 1 < argc && !std::strcmp(argv[i], "-view"))
      view = argv[++i];
    else if (i + 1 < argc && !std::strcmp(argv[i], "-add"))
      add.push_back(argv[++i]);
    else if (i + 1 < argc && !std::strcmp(argv[i], "-remove"))
      remove.push_back(argv[++i]);
    else if (argv[i][0] == '-')
      return usage();
    else
      paths.push_back(argv[i]);
  }
  if (paths.empty() || (add.empty() && remove.empty())) return usage();
  return cmi_change_task(view.c_str(), remove.data(), static_cast<int>(remove.size()), add.data(),
                         static_cast<int>(add.size()), paths.data(), static_cast<int>(paths.size()))
             ? 1
             : 0;
}

int init(int argc, char** argv) {
  if (argc != 1) return usage();
  cmi_session_t* session = nullptr;
  int st = cmi_init(std::atoi(argv[0]), &session);
  std::printf("status=%d session=%s\n", st, session ? "yes" : "no");
  if (session) cmi_commit(session, 1);
  return 0;
}

}  // namespace

// argv as cmicall was given it: argv[1] names the command.
int main(int argc, char** argv) {
  imsg_set_app_name("cmicall");
  std::string cmd = argc > 1 ? argv[1] : "";
  int rc;
  if (cmd == "repair")
    rc = repair(argc - 2, argv + 2);
  else if (cmd == "associate")
    rc = on_version(CMI_ACTION_ASSOCIATE, argc - 2, argv + 2);
  else if (cmd == "disassociate")
    rc = on_version(CMI_ACTION_DISASSOCIATE, argc - 2, argv + 2);
  else if (cmd == "session" && argc >= 3 && !std::strcmp(argv[2], "10"))
    rc = on_version(CMI_ACTION_TRANSITION, argc - 3, argv + 3);
  else if (cmd == "session" && argc >= 3 && !std::strcmp(argv[2], "0"))
    rc = query(argc - 3, argv + 3);
  else if (cmd == "query")
    rc = public_query(argc - 2, argv + 2);
  else if (cmd == "chtask")
    rc = chtask(argc - 2, argv + 2);
  else if (cmd == "init")
    rc = init(argc - 2, argv + 2);
  else
    rc = usage();
  vob_ob_close_all();
  return rc;
}
