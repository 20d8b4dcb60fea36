// sumcmd_ls_print.cpp - how the listings of folders, projects, streams and
// activities print one object: its line in the record's form (the default
// line with its title, the short name, -fmt, or the description of
// -long), the ancestor chain from the root folder down to it, and its
// subtree (folders, their projects, each project's integration stream,
// child streams, their activities), each level two blanks deeper.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmd/cmd_utl.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "sum/sum_activity.h"
#include "sum/sum_folder.h"
#include "sum/sum_iter.h"
#include "sum/sum_stream.h"
#include "sumcmd_ahead.h"
#include "sumcmd_ls_int.h"
#include "tbs/log.h"
#include "vob/vob.h"
#include "vob/vob_info.h"
#include "vob/vob_wkf_project_ahead.h"
#include "vob/vob_wkf_title_ahead.h"

namespace {

constexpr int kFailed = 1001;
constexpr int kNotFound = 1002;

// The line formats, without and with the title: tree and ancestor lines
// (the project's integration stream marked), and the default line.
const char* const kTreeFormats[2][2] = {
    {"%[  ]i%[name]p%[32]Tt%-10.10m\n", "%[  ]i%[name]p%[32]Tt%-10.10m \"%[title]p\"\n"},
    {"%[  ]i*%[name]p%[32]Tt%-10.10m\n", "%[  ]i*%[name]p%[32]Tt%-10.10m \"%[title]p\"\n"}};
const char* const kDefaultFormats[2] = {"%[  ]i%d  %n  %u\n",
                                        "%[  ]i%d  %n  %u  %[28]St\"%[title]p\"\n"};

using Area = std::unique_ptr<stg_area_t_struct, void (*)(stg_area_t)>;

// A node of a listing, classified once: in the first-class scheme its
// metatype alone names its kind (the older scheme tries each conversion).
struct Node {
  vob_mtype_t mtype = 0;
  SUM_Activity act;
  SUM_Stream stream;
  SUM_Project project;
  SUM_Folder folder;
};

constexpr vob_mtype_t kFolderMtype = 36, kProjectMtype = 37, kActivityMtype = 38, kStreamMtype = 39;

bool fc_scheme(const SUM_Vob& v);

void classify(const SUM_VobObject& o, Node& n) {
  if (fc_scheme(o.vob())) {
    switch (n.mtype) {
      case kActivityMtype:
        n.act = SUM_Activity(o.vob(), o.dbid());
        break;
      case kStreamMtype:
        n.stream = SUM_Stream(o.vob(), o.dbid());
        break;
      case kProjectMtype:
        n.project = SUM_Project(o.vob(), o.dbid());
        break;
      case kFolderMtype:
        n.folder = SUM_Folder(o.vob(), o.dbid());
        break;
      default:
        break;
    }
    return;
  }
  if (!(n.act = SUM_Activity::convert(o)).is_null()) return;
  if (!(n.stream = SUM_Stream::convert(o)).is_null()) return;
  if (!(n.project = SUM_Project::convert(o)).is_null()) return;
  n.folder = SUM_Folder::convert(o);
}

// The title a line carries: an activity always; the others only when it
// says more than the name.
int title_of(const Node& n, const std::string& name, bool& with_title) {
  // An activity's line always carries its title, which the line's own
  // format reads: reading it here as well would cost each line twice.
  if (!n.act.is_null()) {
    with_title = true;
    return 0;
  }
  // A first-class stream's title is its name (its title read reads that),
  // read into the line's own room.
  if (!n.stream.is_null() && fc_scheme(n.stream.vob())) {
    char own[256];
    if (int st = n.stream.name(own)) return st;
    with_title = own[0] && std::strcmp(own, name.c_str()) != 0;
    return 0;
  }
  SUM_String t;
  int st = 0;
  if (!n.stream.is_null())
    st = n.stream.title(t);
  else if (!n.project.is_null())
    st = n.project.title(t);
  else if (!n.folder.is_null())
    st = n.folder.title(t);
  if (st) return st;
  const char* text = t;
  with_title = text && *text && std::strcmp(text, name.c_str()) != 0;
  return 0;
}

// A stream's child streams or activities as their identities alone, each
// object made as the listing reaches it (the ahead reads walk it as a list).
template <class T>
struct IdList {
  SUM_Vob vob;
  std::vector<uint32_t> ids;
  unsigned length() const { return static_cast<unsigned>(ids.size()); }
  T operator[](unsigned i) const { return T(vob, ids[i]); }
};

// Event separators are the engine's: with them asked for, every tree line is its.
bool separated() {
  static const bool set = std::getenv("TOLVANE_EVNT_SEP") != nullptr;
  return set;
}

// What the thread keeps for its trees' lines: the titles of the next
// stretch of a tree's activities, read together ahead of their lines (each
// line takes its own in turn), the area a line's own title read uses, and
// the text of the line being put together.
struct AheadTitles {
  stg_area_t area = stg_create_area(0);
  vob_vob_h_t_struct* h = nullptr;
  uint32_t ids[kSumcmdAhead] = {};
  char* titles[kSumcmdAhead] = {};
  int sts[kSumcmdAhead] = {};
  int n = 0, next = 0;
  stg_area_t own = stg_create_area(0);
  std::string text;
  // The projects of the next stretch of a stream's child streams, read
  // together ahead of their lines.
  vob_vob_h_t_struct* project_h = nullptr;
  uint32_t streams[kSumcmdAhead] = {}, projects[kSumcmdAhead] = {};
  int project_sts[kSumcmdAhead] = {};
  int project_n = 0;
  // The scheme of the repository a tree's nodes are in, while a tree is
  // printed: asked once a tree, as the command's cache scope keeps the
  // repository's level for its whole run anyway.
  int trees = 0;
  vob_vob_h_t_struct* scheme_h = nullptr;
  bool scheme_fc = false;
  ~AheadTitles() {
    stg_free_area(area);
    stg_free_area(own);
  }
};

// Out of line, so that a line finds the thread's block once rather than at
// every use.
[[gnu::noinline]] AheadTitles& ahead_titles() {
  thread_local AheadTitles kept;
  return kept;
}

// The titles read ahead are the stream's listing's alone: dropped when it ends.
void drop_titles_ahead() {
  AheadTitles& k = ahead_titles();
  k.n = k.next = 0;
  k.h = nullptr;
}

void read_titles_ahead(const IdList<SUM_Activity>& acts, unsigned from) {
  AheadTitles& k = ahead_titles();
  drop_titles_ahead();
  stg_reset_area(k.area);
  if (!k.area) return;
  sumcmd__run_ahead(
      acts, from, [](const auto& o) -> const auto& { return o; },
      [&](vob_vob_h_t_struct* h, int n, const uint32_t* ids) {
        if (vob_wkf_activities_get_titles(h, n, ids, k.area, k.titles, k.sts) != 0) return;
        for (int i = 0; i < n; i++) k.ids[i] = ids[i];
        k.h = h;
        k.n = n;
      });
}

bool fc_scheme(const SUM_Vob& v) {
  AheadTitles& k = ahead_titles();
  if (!k.trees) return v.supports_fc_objs();
  if (!k.scheme_h || v.handle() != k.scheme_h) {
    k.scheme_fc = v.supports_fc_objs();
    k.scheme_h = v.handle();
  }
  return k.scheme_fc;
}

// A tree's printing, from its root: what it learnt of its repositories'
// schemes is its own.
struct TreeScope {
  explicit TreeScope(bool root) : root(root) {
    if (root) begin(+1);
  }
  ~TreeScope() {
    if (root) begin(-1);
  }
  static void begin(int step) {
    AheadTitles& k = ahead_titles();
    k.trees += step;
    k.scheme_h = nullptr;
  }
  bool root;
};

// The projects read ahead are the child streams' listing's alone.
void drop_projects_ahead() {
  AheadTitles& k = ahead_titles();
  k.project_n = 0;
  k.project_h = nullptr;
}

void read_projects_ahead(const IdList<SUM_Stream>& children, unsigned from) {
  AheadTitles& k = ahead_titles();
  drop_projects_ahead();
  sumcmd__run_ahead(
      children, from, [](const auto& o) -> const auto& { return o; },
      [&](vob_vob_h_t_struct* h, int n, const uint32_t* ids) {
        if (vob_wkf_streams_get_projects(h, n, ids, k.projects, k.project_sts) != 0) return;
        for (int i = 0; i < n; i++) k.streams[i] = ids[i];
        k.project_h = h;
        k.project_n = n;
      });
}

// The stream's project read ahead: its read's status and project, as
// vob_wkf_stream_get_project gives them.  False when it was not read ahead.
bool project_read_ahead(const SUM_Stream& s, int& st, uint32_t& project) {
  AheadTitles& k = ahead_titles();
  if (s.vob().handle() != k.project_h) return false;
  for (int i = 0; i < k.project_n; i++)
    if (k.streams[i] == s.dbid()) {
      st = k.project_sts[i];
      project = k.projects[i];
      return true;
    }
  return false;
}

// The activity's title read ahead: its read's status and headline, as
// vob_wkf_activity_get_info gives them.  False when it was not read ahead.
bool title_read_ahead(AheadTitles& k, vob_vob_h_t_struct* h, uint32_t dbid, int& st,
                      const char*& title) {
  if (h != k.h) return false;
  for (int i = k.next; i < k.n; i++)
    if (k.ids[i] == dbid) {
      k.next = i + 1;
      st = k.sts[i];
      title = k.titles[i];
      return true;
    }
  return false;
}

// The tree line of an activity, or of a stream without a title, put
// together here instead of by the format engine: the same text as its
// tree format renders (indent, name, the column stop at 32, the kind in
// ten columns, the activity's title), printed the same way.  False when
// the line is not such a one: the caller renders it with the engine.
bool direct_tree_line(vob_vob_h_t_struct* h, uint32_t dbid, vob_mtype_t mtype,
                      const std::string& name, int level, bool integration, bool with_title,
                      int& st) {
  const bool act = mtype == CMD_MT_ACTIVITY;
  if (separated() || !(act || (mtype == CMD_MT_STREAM && !with_title)) || name.size() > 1000)
    return false;
  const char* kind = nullptr;
  if (cmd_event_get_kind_str(h, dbid, mtype, &kind)) {
    st = kFailed;
    return true;
  }
  if (!kind) kind = "";
  AheadTitles& kept = ahead_titles();
  std::string& text = kept.text;
  text.clear();
  for (int i = 0; i < level && text.size() < 65536; i++) text += "  ";
  if (integration) text += '*';
  text += name;
  // The display column the line has reached: tabs stop every 8 columns, a
  // character of several bytes counts once; at least one blank follows.
  size_t col = 0;
  const size_t nl = text.rfind('\n');
  for (size_t i = nl == std::string::npos ? 0 : nl + 1; i < text.size(); i++) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\t')
      col = (col / 8 + 1) * 8;
    else if ((c & 0xc0) != 0x80)
      ++col;
  }
  text.append(col < 32 ? 32 - col : 1, ' ');
  const size_t klen = strnlen(kind, 10);
  text.append(kind, klen).append(10 - klen, ' ');
  if (act) {
    // The title as the format's title property reads it: a failed read
    // shows an empty one.
    stg_area_t area = kept.own;
    int got = 0;
    const char* headline = nullptr;
    if (!title_read_ahead(kept, h, dbid, got, headline)) {
      vob_wkf_activity_info_t ai{};
      got = vob_wkf_activity_get_info(h, dbid, area, &ai);
      headline = ai.headline;
    }
    const char* title = got == 0 && headline ? headline : "";
    const size_t tlen = std::strlen(title);
    // A very long title is left to the engine, which splits its output.
    if (tlen > 65536) {
      stg_reset_area(area);
      return false;
    }
    text.append(" \"").append(title, tlen).append("\"");
    stg_reset_area(area);
  }
  text += '\n';
  imsg_print(IMSG_HEADING, _tbs_tbs_msg_table_adr(), TBS_MSG_TEXT, text.c_str());
  st = 0;
  return true;
}

bool is_integration_stream(const Node& n) {
  SUM_Project p;
  SUM_Stream def;
  if (n.stream.is_null()) return false;
  int st = 0;
  uint32_t project = 0;
  if (project_read_ahead(n.stream, st, project)) {
    // Read ahead in the first-class scheme only: the project is the
    // object its record names, as the stream's own project read makes it.
    if (st) return false;
    p = SUM_Project(n.stream.vob(), project);
  } else if (n.stream.project(p) != 0) {
    return false;
  }
  return p.default_integration_stream(def) == 0 && def == n.stream;
}

// The object's parent in the chain root folder, project, streams,
// activity; a null object at the top.
int parent_of(const SUM_VobObject& o, SUM_VobObject& parent) {
  parent = SUM_VobObject();
  int st = 0;
  SUM_Activity act = SUM_Activity::convert(o);
  SUM_Stream s = SUM_Stream::convert(o);
  SUM_Project p = SUM_Project::convert(o);
  SUM_Folder f = SUM_Folder::convert(o);
  if (!act.is_null()) {
    SUM_Stream up;
    if ((st = act.stream(up)) == 0) parent = up;
  } else if (!s.is_null()) {
    int integration = 0;
    if ((st = s.is_integration_stream(integration)) != 0) return st;
    if (integration) {
      SUM_Project up;
      if ((st = s.project(up)) == 0) parent = up;
    } else {
      SUM_Stream up;
      if ((st = s.parent_stream(up)) == 0) parent = up;
    }
  } else if (!p.is_null()) {
    SUM_Folder up;
    if ((st = p.folder(up)) == 0) parent = up;
  } else if (!f.is_null()) {
    SUM_Folder up;
    if ((st = f.parent_folder(up)) == 0 && !up.is_null()) parent = up;
  }
  return st == kNotFound ? 0 : st;
}

int ancestors(const SUM_VobObject& o, const sumcmd_lssumobject_args_t* a, int& counter, int depth) {
  SUM_VobObject parent;
  if (int st = parent_of(o, parent)) return st;
  depth++;
  counter++;
  if (!parent.is_null() && (a->depth == 0 || static_cast<uint32_t>(depth) < a->depth)) {
    if (int st = ancestors(parent, a, counter, depth)) return st;
  }
  return sumcmd__ls_print_line(o, a, counter - depth, true);
}

// A node's children, each with its own subtree one level deeper.
template <class Iter>
int subtrees(Iter* raw, const sumcmd_lssumobject_args_t* a, int level) {
  std::unique_ptr<Iter> it(raw);
  if (!it) return kFailed;
  for (it->first(); !it->is_done(); it->next())
    if (int st = sumcmd__ls_print_tree(it->current_item(), a, level, false)) return st;
  return it->status() ? kFailed : 0;
}

}  // namespace

bool sumcmd__ls_skipped(const SUM_VobObject& o, const sumcmd_lssumobject_args_t* a) {
  int obsolete = 0;
  return !a->obsolete && o.is_obsolete(obsolete) == 0 && obsolete;
}

namespace {

// The line of sumcmd__ls_print_line; the node comes back classified when
// the line needed it (always in the tree form).
int line(const SUM_VobObject& o, const sumcmd_lssumobject_args_t* a, int level, bool tree,
         Node& n) {
  vob_vob_h_t_struct* h = o.vob().handle();
  // The name first: the read that finds it keeps the object's kind too.
  const char* any = o.any_name();  // each call reads the name again
  const std::string name = any ? any : "";
  if (vob_obj_get_mtype(h, o.dbid(), &n.mtype)) return kFailed;
  const vob_mtype_t mtype = n.mtype;
  const int form = a->format.form;
  if (form == CMD_FORMAT_SHORT && !tree)
    return cmd_utl_print_event(h, o.dbid(), mtype, 1, name.c_str(), 1, nullptr, level, nullptr,
                               CMD_FORMAT_SHORT, nullptr, 0, nullptr)
               ? kFailed
               : 0;
  // The tree's own line shows no field of the creation event (date, user,
  // comment): reading it there would cost each line a history search, and
  // the line needs no area for it.
  const bool tree_line = tree && form != CMD_FORMAT_FMT;
  Area area(nullptr, stg_free_area);
  cmd_event_rec_t ev{};
  if (!tree_line) {
    area.reset(stg_create_area(1000));
    if (!area) return kFailed;
    vob_event_t stored{};
    if (vob_obj_find_event(h, o.dbid(), VOB_EVKIND_CREATE, area.get(), &stored)) return kFailed;
    cmd_event_from_stored(&stored, area.get(), &ev);
  }
  const char* fmt = "";
  int mode = CMD_FORMAT_FMT, flags = 0;
  bool with_title = false;
  if (form == CMD_FORMAT_FMT) {
    fmt = a->format.fmt ? a->format.fmt : "";
  } else if (form == CMD_FORMAT_LONG && !tree) {
    mode = 3;
    flags = 1;
  } else if (tree) {
    classify(o, n);
    if (title_of(n, name, with_title)) return kFailed;
    const bool integration = is_integration_stream(n);
    int st = 0;
    if (direct_tree_line(h, o.dbid(), mtype, name, level, integration, with_title, st)) return st;
    fmt = kTreeFormats[integration ? 1 : 0][with_title ? 1 : 0];
    flags = 3;
  } else {
    classify(o, n);
    if (title_of(n, name, with_title)) return kFailed;
    fmt = kDefaultFormats[with_title ? 1 : 0];
    flags = 3;
  }
  if (cmd_utl_print_event(h, o.dbid(), mtype, 1, name.c_str(), 1, nullptr, level, &ev, mode, fmt,
                          flags, nullptr))
    return kFailed;
  if (form == CMD_FORMAT_LONG && !tree &&
      cmd_print_obj_info(name.c_str(), name.c_str(), h, o.dbid(), 0, mtype, 2, area.get()))
    return kFailed;
  return 0;
}

}  // namespace

int sumcmd__ls_print_line(const SUM_VobObject& o, const sumcmd_lssumobject_args_t* a, int level,
                          bool tree) {
  Node n;
  return line(o, a, level, tree, n);
}

int sumcmd__ls_print_ancestors(const SUM_VobObject& o, const sumcmd_lssumobject_args_t* a) {
  int counter = 0;
  return ancestors(o, a, counter, 0);
}

int sumcmd__ls_print_tree(const SUM_VobObject& o, const sumcmd_lssumobject_args_t* a, int level,
                          bool named) {
  const TreeScope scope(level == 0);
  // A named root is printed even when obsolete; below it obsolete nodes
  // are left out, and an obsolete node shows no children.
  if (!named && sumcmd__ls_skipped(o, a)) return 0;
  Node n;
  if (int st = line(o, a, level, true, n)) return st;
  if (named && sumcmd__ls_skipped(o, a)) return 0;
  level++;
  if (a->depth && static_cast<uint32_t>(level) == a->depth) return 0;
  // The -fmt form prints without classifying the node.
  if (a->format.form == CMD_FORMAT_FMT) classify(o, n);
  const SUM_Folder& f = n.folder;
  const SUM_Project& p = n.project;
  const SUM_Stream& s = n.stream;
  if (!f.is_null()) {
    if (int st = subtrees(f.subfolders(), a, level)) return st;
    return subtrees(f.projects(), a, level);
  }
  if (!p.is_null()) {
    SUM_Stream integration;
    int st = p.default_integration_stream(integration);
    if (st == kNotFound) return 0;
    if (st) return kFailed;
    return sumcmd__ls_print_tree(integration, a, level, false);
  }
  if (!s.is_null()) {
    // A stream its parent's batch found with no child streams and no
    // activities has both listings empty.
    if (vob_wkf_stream_kept_childless(s.vob().handle(), s.dbid())) return 0;
    IdList<SUM_Stream> children{s.vob(), {}};
    IdList<SUM_Activity> acts{s.vob(), {}};
    if (s.child_stream_ids(children.ids) || s.activity_ids(acts.ids)) return kFailed;
    // Each child stream's line asks its project: read a stretch ahead.
    // (A child's own empty listing leaves its parent's stretch kept.)
    const bool projects =
        children.length() && a->format.form != CMD_FORMAT_FMT && fc_scheme(s.vob());
    struct DropProjects {
      bool read;
      ~DropProjects() {
        if (read) drop_projects_ahead();
      }
    } drop_projects{projects};
    for (unsigned i = 0; i < children.length(); i++) {
      if (i % kSumcmdAhead == 0) {
        sumcmd__describe_ahead(children, i);
        sumcmd__read_children_ahead(children, i);
        if (projects) read_projects_ahead(children, i);
      }
      if (int st = sumcmd__ls_print_tree(children[i], a, level, false)) return st;
    }
    // The tree's own lines show each activity's title: read a stretch ahead.
    const bool titles = a->format.form != CMD_FORMAT_FMT && fc_scheme(s.vob()) && !separated();
    struct Drop {
      ~Drop() { drop_titles_ahead(); }
    } drop;
    for (unsigned i = 0; i < acts.length(); i++) {
      if (i % kSumcmdAhead == 0) {
        sumcmd__describe_ahead(acts, i);
        if (titles) read_titles_ahead(acts, i);
      }
      if (int st = sumcmd__ls_print_tree(acts[i], a, level, false)) return st;
    }
  }
  return 0;
}
