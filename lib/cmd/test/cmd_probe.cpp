// cmd_probe.cpp - a line-driven driver of the command support layer, for
// tests and for trying it by hand on a repository made with tvvob create.
//
// Input: one call a line, its name then words; blank lines and lines
// starting with '#' are skipped.  Output: one line a call, the name, the
// status and the call's outputs as name=value (messages the call prints go
// to the usual streams first):
//
//   resolve lbtype:L1@/vobs/t          ->  resolve 0 kind=20 dbid=41 elem=0 pname= tag=
//   resolve /tmp/x 1 2                 ->  resolve 0 kind=0 dbid=0 elem=0 pname= tag=
//   catobj f@@/main/1 1                ->  catobj 1002 kind=0 has_dbid=0 pname= tag=
//   view_tag                           ->  view_tag 1003 tag=
//   labels /vobs/t@@/main/0 3          ->  labels 0 count=3
//   hlinks /vobs/t 3                   ->  hlinks 0 count=1
//   avobs                              ->  avobs 0 count=2 name=/vobs/a name=/vobs/b
//   tag_syntax /vobs/two               ->  tag_syntax 0 valid=0
//   describe /vobs/t [FORM]            ->  (the description block) describe 0
//   describe lbtype:LATEST@/vobs/t     ->  (the block of any object selector)
//   types /vobs/t 20                   ->  types 0 count=3 name=BACKSTOP ...
//   ownership /vobs/t                  ->  (the ownership block) ownership 0
//   print_act lbtype:L1@/vobs/t        ->  print_act 1002
//   cmi_query brtype:main@/vobs/t q    ->  cmi_query 1001 count=0
//   fmt lbtype:L1@/vobs/t %n %e\n     ->  L1 create label type  /  fmt 0
//   event lbtype:L1@/vobs/t [FORM]     ->  (the creation event's line) event 0
//   vtree /vobs/t                      ->  (the root directory's tree) vtree 0
//   merge -insert -to t a b            ->  merge 0 base=f@@/main/0 contribs=b,t vers=2
//                                          dir=0 arrows=1 target_co=1
//   file_type /vobs/t x.c [1]          ->  file_type 0 name=text_file
//   mkeltype /vobs/t --mkeltype.t.text_file  ->  mkeltype 0 name=t
//   rfm /vobs/t/f /main/1              ->  (the request's messages) rfm 1003
//   find_ckouts /vobs/t VIEW-UUID      ->  find_ckouts 1085
//
// resolve takes the name, then optionally the default selector kind (1)
// and the flags (0); catobj the name, the derived-object mode and
// optionally quiet (0).  A line whose words do not fit prints why.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "cmd/cmd_utl.h"
#include "cmd/cmd_utl_session.h"
#include "ks/stg.h"
#include "ks/strfmt.h"
#include "vob/vob.h"
#include "vob/vob_ver.h"

namespace {

std::string words_usage(const std::string& call) {
  return call + " bad arguments";
}

int num(const std::vector<std::string>& w, size_t i, int dflt) {
  return i < w.size() ? atoi(w[i].c_str()) : dflt;
}

// The object a name stands for, quietly, pathnames refused.
int object(const std::string& name, vob_vob_h_t_struct** vob, uint32_t* dbid) {
  vob_mtype_t kind = 0;
  return cmd_resolve_general(name.c_str(), 1, 1, 0, vob, dbid, nullptr, &kind, 0, nullptr, 0,
                             nullptr);
}

std::string run(const std::vector<std::string>& w, stg_area_t area) {
  const std::string& call = w[0];
  std::ostringstream out;
  out << call << ' ';
  if (call == "resolve" && w.size() >= 2 && w.size() <= 4) {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t dbid = 0, elem = 0;
    vob_mtype_t kind = 0;
    char pname[1024] = "", tag[256] = "";
    int st = cmd_resolve_general(w[1].c_str(), num(w, 2, 1), num(w, 3, 0), 0, &vob, &dbid, &elem,
                                 &kind, sizeof pname, pname, sizeof tag, tag);
    out << st << " kind=" << kind << " dbid=" << dbid << " elem=" << elem << " pname=" << pname
        << " tag=" << tag;
  } else if (call == "catobj" && w.size() >= 3 && w.size() <= 4) {
    auto* rec = new cmd_catobj_t;
    int st = cmd_resolve_catobj(w[1].c_str(), 1, num(w, 3, 0), num(w, 2, 0), 0, rec);
    out << st << " kind=" << rec->kind << " has_dbid=" << rec->has_dbid << " pname=" << rec->pname
        << " tag=" << rec->view_tag;
    delete rec;
  } else if (call == "view_tag" && w.size() <= 2) {
    char tag[256] = "";
    int st = cmd_utl_get_view_tag(w.size() == 2 ? w[1].c_str() : nullptr, 0, sizeof tag, tag);
    out << st << " tag=" << tag;
  } else if ((call == "labels" || call == "hlinks") && w.size() == 3) {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t dbid = 0;
    int count = 0;
    int st = object(w[1], &vob, &dbid);
    if (st == 0 && call == "labels") {
      uint32_t* labels = nullptr;
      st = cmd_utl_get_labels(vob, dbid, num(w, 2, -1), area, &labels, &count);
    } else if (st == 0) {
      vob_hlink_info_t* links = nullptr;
      st = cmd_utl_get_hlinks(vob, dbid, 0, num(w, 2, 3), area, &links, &count);
    }
    out << st << " count=" << count;
  } else if (call == "avobs" && w.size() == 1) {
    char** names = nullptr;
    int count = 0;
    int st = cmd_utl_get_avobs(area, 0, &names, &count);
    out << st << " count=" << count;
    for (int i = 0; i < count; i++) out << " name=" << names[i];
  } else if (call == "describe" && w.size() >= 2 && w.size() <= 3) {
    // A repository tag describes the repository itself.
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t dbid = 0;
    vob_mtype_t kind = 0;
    int st = vob_resolve_vob(w[1].c_str(), 0, &vob);
    if (st == 0 && (st = vob_ob_get_wk_obj(vob, VOB_WKOBJ_VOB, &dbid)) == 0)
      kind = 1;
    else
      st = object(w[1], &vob, &dbid);
    if (st == 0 && !kind) st = vob_obj_get_mtype(vob, dbid, &kind);
    if (st == 0)
      st = cmd_print_obj_info(w[1].c_str(), nullptr, vob, dbid, 0, kind, num(w, 2, 0), area);
    fflush(stdout);
    out << st;
  } else if (call == "types" && w.size() == 3) {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t* dbids = nullptr;
    char** names = nullptr;
    int count = 0;
    int st = vob_resolve_vob(w[1].c_str(), 0, &vob);
    if (st == 0) st = cmd_utl_get_types(area, vob, num(w, 2, 0), 0, &dbids, &names, &count);
    out << st << " count=" << count;
    for (int i = 0; i < count; i++) out << " name=" << names[i];
  } else if (call == "ownership" && w.size() == 2) {
    vob_vob_h_t_struct* vob = nullptr;
    int st = vob_resolve_vob(w[1].c_str(), 0, &vob);
    if (st == 0) st = cmd_utl_show_vob_ownership(vob, nullptr, 0);
    fflush(stdout);
    out << st;
  } else if (call == "print_act" && w.size() == 2) {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t dbid = 0;
    int st = object(w[1], &vob, &dbid);
    if (st == 0) st = cmd_utl_print_act(vob, dbid, 0);
    fflush(stdout);
    out << st;
  } else if (call == "cmi_query" && w.size() == 3) {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t brtype = 0;
    void *results = nullptr, *session = nullptr, *cursor = nullptr;
    int count = 0;
    int st = cmd_utl_cmi_resolve(&vob, nullptr, w[1].c_str(), &brtype);
    if (st == 0)
      st = cmd_utl_cmi_query(vob, w[2].c_str(), brtype, 0, &results, &session, &cursor, &count);
    out << st << " count=" << count;
  } else if (call == "tag_syntax" && w.size() == 2) {
    out << "0 valid=" << cmd_utl_valid_vob_tag_syntax("", w[1].c_str());
  } else if ((call == "fmt" && w.size() >= 3) ||
             (call == "event" && w.size() <= 3 && w.size() >= 2)) {
    // The object's creation event through the renderer or the printer.
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t dbid = 0;
    vob_mtype_t kind = 0;
    int st = object(w[1], &vob, &dbid);
    if (st == 0) st = vob_obj_get_mtype(vob, dbid, &kind);
    vob_event_t stored{};
    if (st == 0) st = vob_obj_find_event(vob, dbid, VOB_EVKIND_CREATE, area, &stored);
    cmd_event_rec_t ev{};
    cmd_event_from_stored(&stored, area, &ev);
    if (st == 0 && call == "fmt") {
      std::string format = w[2];
      for (size_t i = 3; i < w.size(); i++) format += " " + w[i];
      char* buf = strfmt_gbuf_alloc(1024);
      st = cmd_utl_format_event(vob, dbid, kind, nullptr, nullptr, nullptr, 0, 0, &ev,
                                format.c_str(), 1024, &buf);
      if (st == 0) std::cout << buf << std::endl;
      strfmt_gbuf_free(buf);
    } else if (st == 0) {
      st = cmd_utl_print_event(vob, dbid, kind, 0, nullptr, 0, nullptr, 0, &ev, num(w, 2, 0),
                               nullptr, 0, nullptr);
    }
    fflush(stdout);
    out << st;
  } else if (call == "vtree" && w.size() == 2) {
    // The version tree of the repository's root directory, pruned.
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t root = 0;
    cmd_vtree_branch_t* tree = nullptr;
    int st = vob_resolve_vob(w[1].c_str(), 0, &vob);
    if (st == 0) st = vob_ob_get_wk_obj(vob, VOB_WKOBJ_ROOT_DIR, &root);
    if (st == 0) st = cmd_utl_get_vtree(vob, root, 0, 1, 1, 1, 6, 1, 0, area, &tree);
    if (st == 0) st = cmd_utl_print_vtree(w[1].c_str(), vob, tree, 0, 0, 6, 1, 0, 1, 0);
    fflush(stdout);
    out << st;
  } else if (call == "merge" && w.size() >= 2) {
    // merge [-insert|-delete|-replace|-narrows|-version|-ndata]... [-to T] CONTRIB...
    cmd_merge_args_t args{};
    std::vector<char*> contribs;
    for (size_t i = 1; i < w.size(); i++) {
      const std::string& a = w[i];
      if (a == "-to" && i + 1 < w.size())
        args.to = const_cast<char*>(w[++i].c_str());
      else if (a == "-insert")
        args.insert = 1;
      else if (a == "-delete")
        args.delete_ = 1;
      else if (a == "-replace")
        args.replace = 1;
      else if (a == "-narrows")
        args.narrows = 1;
      else if (a == "-version")
        args.version = 1;
      else if (a == "-ndata")
        args.ndata = 1;
      else
        contribs.push_back(const_cast<char*>(a.c_str()));
    }
    args.contributors.vec = contribs.data();
    args.contributors.count = static_cast<int32_t>(contribs.size());
    int capacity = static_cast<int>(contribs.size()) + 1;
    std::vector<char> pnames(static_cast<size_t>(capacity) * CMD_MERGE_PNAME_SIZE);
    std::vector<uint32_t> vers(static_cast<size_t>(capacity));
    char base[CMD_MERGE_PNAME_SIZE] = "";
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t elem = 0, base_ver = 0;
    int count = 0, nvers = 0, dir = 0, arrows = 0, target_co = 0;
    int st = cmd_utl_setup_merge(&args, "probe", 1, &vob, &elem, base, &base_ver, capacity, &count,
                                 pnames.data(), &nvers, vers.data(), &dir, &arrows, &target_co);
    fflush(stdout);
    out << st << " base=" << base << " contribs=";
    for (int i = 0; st == 0 && i < count; i++)
      out << (i ? "," : "") << pnames.data() + static_cast<size_t>(i) * CMD_MERGE_PNAME_SIZE;
    out << " vers=" << nvers << " dir=" << dir << " arrows=" << arrows
        << " target_co=" << target_co;
  } else if (call == "file_type" && w.size() >= 3 && w.size() <= 4) {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t type = 0;
    const char* name = nullptr;
    int st = vob_resolve_vob(w[1].c_str(), 0, &vob);
    if (st == 0)
      st = cmd_utl_file_type(vob, w[2].c_str(), 0, nullptr, num(w, 3, 0), area, &type, &name);
    fflush(stdout);
    out << st << " name=" << (st == 0 && name ? name : "");
  } else if (call == "mkeltype" && w.size() == 3) {
    vob_vob_h_t_struct* vob = nullptr;
    char* name = nullptr;
    uint32_t type = 0;
    int st = vob_resolve_vob(w[1].c_str(), 0, &vob);
    if (st == 0) st = cmd_utl_make_magic_eltype(&name, area, vob, w[2].c_str(), &type);
    fflush(stdout);
    out << st << " name=" << (st == 0 && name ? name : "");
  } else if (call == "rfm" && w.size() == 3) {
    // A mastership request for the branch of an element's version, from
    // the repository's own replica to itself.
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t ver = 0, elem = 0, replica = 0;
    vob_mtype_t kind = 0;
    int st = cmd_resolve_general(w[1].c_str(), 1, 0, 0, &vob, &ver, &elem, &kind, 0, nullptr, 0,
                                 nullptr);
    if (st == 0) st = vob_elem_idstr_to_version(vob, elem, w[2].c_str(), &ver);
    if (st == 0) st = vob_ob_get_wk_obj(vob, VOB_WKOBJ_THIS_REPLICA, &replica);
    if (st == 0) st = cmd_utl_co_rfm_req(vob, nullptr, ver, replica, replica);
    fflush(stdout);
    out << st;
  } else if (call == "find_ckouts" && w.size() == 3) {
    vob_vob_h_t_struct* vob = nullptr;
    tbs_uuid_t uuid{};
    int st = vob_resolve_vob(w[1].c_str(), 0, &vob);
    if (st == 0) st = tbs_str_to_uuid(w[2].c_str(), &uuid) == 0 ? 0 : 1072;
    if (st == 0) st = cmd_utl_find_ckouts(vob, &uuid);
    out << st;
  } else {
    return words_usage(call);
  }
  return out.str();
}

}  // namespace

int main() {
  stg_area_t area = stg_create_area(0);
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string word; in >> word;) w.push_back(word);
    if (w.empty() || w[0][0] == '#') continue;
    std::string result = run(w, area);
    fflush(stdout);
    std::cout << result << std::endl;
  }
  vob_ob_close_all();
  stg_free_area(area);
  return 0;
}
