// vob_merge.cpp - comparing and merging contributors: files or versions'
// data.  Text element types go through the text comparison engine (line
// matching, the difference report, the N-way merge); other types are
// compared byte by byte and merged by choosing the one contributor that
// changed the base.  Directory versions are compared by their entries and
// merged through the directory engine into the checked-out target version.
#include <afd/afd.h>
#include <ddiff/ddiff.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vob_data.h"

namespace {

struct CompareOpts {
  bool blank_ignore = false;
  bool headers_only = false;
  bool status_only = false;
};

int parse_options(const char* options, CompareOpts* o) {
  // Most merges give none: no stream is set up to find no words.
  if (!options || !*options) return 0;
  std::istringstream in(options);
  std::string w;
  while (in >> w) {
    if (w == "-blank_ignore" || w == "-b")
      o->blank_ignore = true;
    else if (w == "-headers_only" || w == "-hea")
      o->headers_only = true;
    else if (w == "-status_only" || w == "-sta")
      o->status_only = true;
    else if (w == "-quiet" || w == "-qui")
      ;  // the report alone: this comparison prints no banner of its own
    else {
      vob__say("Unknown comparison option \"%s\".\n", w.c_str());
      return VOB_ST_INVALID;
    }
  }
  return 0;
}

// The files of the contributors: a given pathname, else the version's
// cleartext.
int contributor_paths(vob_vob_h_t_struct* h, int count, const char* const* pnames,
                      const uint32_t* vers, std::vector<std::string>* out) {
  for (int i = 0; i < count; i++) {
    if (pnames && pnames[i] && *pnames[i]) {
      out->push_back(pnames[i]);
      continue;
    }
    if (!h || !vers || !vers[i]) return VOB_BAD_ARG();
    std::string p;
    int st = vob__construct(h, vers[i], &p);
    if (st != 0) return st;
    out->push_back(p);
  }
  return 0;
}

// A directory version's entries, one a line in name order ("name/" for a
// directory), in a temporary file removed with the holder: what directory
// versions are compared by.
struct EntryListing {
  std::string path;
  ~EntryListing() {
    if (!path.empty()) unlink(path.c_str());
  }
};

int list_entries(vob_vob_h_t_struct* h, uint32_t dirver, EntryListing* out) {
  std::vector<std::string> lines;
  stg_area_t area = stg_create_area(0);
  vob_cursor_h_t_struct* cursor = nullptr;
  int st = 0;
  for (;;) {
    char* names[64];
    uint32_t dbids[64];
    int n = 0;
    st = vob_nsdir_next_entries(h, dirver, &cursor, 64, area, names, dbids, &n);
    if (st != 0 || n == 0) break;
    for (int i = 0; i < n; i++) {
      vob_mtype_t m = 0;
      bool dir = vob_obj_get_mtype(h, dbids[i], &m) == 0 && m == VOB_MTYPE_NSDIR_ELEM;
      lines.push_back(std::string(names[i]) + (dir ? "/" : ""));
    }
  }
  if (cursor) vob_ob_cursor_close(h, &cursor);
  stg_free_area(area);
  if (st != 0) return st;
  std::sort(lines.begin(), lines.end());
  const char* tmpdir = getenv("TMPDIR");
  std::string templ = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/tvdirXXXXXX";
  int fd = mkstemp(templ.data());
  if (fd < 0) {
    vob__say("Unable to list directory entries: %s.\n", strerror(errno));
    return VOB_ST_FAIL;
  }
  out->path = templ;
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ok = close(fd) == 0 && ok;
  return ok ? 0 : VOB_ST_FAIL;
}

// ---- directory merge ----
// Each directory version becomes a coded listing (name, the element's or
// link's dbid as its object id, kind, link text); the directory engine
// merges the base and contributors' listings, and the entries of the
// checked-out target (the last contributor) are changed to the merged
// listing's in one transaction, so a kill leaves the old entries or the
// new ones.

struct DirEntry {
  uint32_t dbid = 0;
  int type = DDIFF_TYPE_FILE;
  std::string link;
};
using DirEntries = std::map<std::string, DirEntry>;

int read_entries(vob_vob_h_t_struct* h, uint32_t dirver, DirEntries* out) {
  stg_area_t area = stg_create_area(0);
  vob_cursor_h_t_struct* cursor = nullptr;
  int st = 0;
  for (;;) {
    char* names[64];
    uint32_t dbids[64];
    int n = 0;
    st = vob_nsdir_next_entries(h, dirver, &cursor, 64, area, names, dbids, &n);
    if (st != 0 || n == 0) break;
    for (int i = 0; i < n; i++) {
      DirEntry e;
      e.dbid = dbids[i];
      vob_mtype_t m = 0;
      if (vob_obj_get_mtype(h, dbids[i], &m) == 0) {
        if (m == VOB_MTYPE_NSDIR_ELEM) e.type = DDIFF_TYPE_DIRECTORY;
        if (m == VOB_MTYPE_SLINK) {
          char text[4096] = "";
          e.type = DDIFF_TYPE_LINK;
          if (vob_slink_get_text(h, dbids[i], sizeof text, text) == 0) e.link = text;
        }
      }
      (*out)[names[i]] = e;
    }
  }
  if (cursor) vob_ob_cursor_close(h, &cursor);
  stg_free_area(area);
  return st;
}

int write_listing(const std::string& path, const std::string& name, const DirEntries& entries) {
  stg_area_t area = stg_create_area(0);
  char* listing_name = const_cast<char*>(name.c_str());
  ddiff_coded_file_t* f = nullptr;
  int st = ddiff_open_coded_file(path.c_str(), area, 1, &listing_name, &f) ? VOB_ST_FAIL : 0;
  for (auto it = entries.begin(); st == 0 && it != entries.end(); ++it) {
    std::string oid = std::to_string(it->second.dbid);
    ddiff_entry_t e{};
    e.name = const_cast<char*>(it->first.c_str());
    e.oid = oid.data();
    e.type = it->second.type;
    e.link_text = it->second.link.empty() ? nullptr : const_cast<char*>(it->second.link.c_str());
    e.time = -1;
    e.description = const_cast<char*>("");
    if (ddiff_write_coded_file(f, &e)) st = VOB_ST_FAIL;
  }
  if (f && ddiff_close_coded_file(f)) st = VOB_ST_FAIL;
  stg_free_area(area);
  return st;
}

// The merged listing: each name and the dbid its object id names.
int read_listing(const std::string& path, std::map<std::string, uint32_t>* out) {
  stg_area_t area = stg_create_area(0);
  char* name = nullptr;
  ddiff_coded_file_t* f = nullptr;
  int st = ddiff_open_coded_file(path.c_str(), area, 0, &name, &f) ? VOB_ST_FAIL : 0;
  while (st == 0) {
    int rs = 0;
    ddiff_entry_t* e = ddiff_read_coded_file(f, area, &rs);
    if (rs == 2) break;
    char* end = nullptr;
    unsigned long dbid = e && rs == 0 ? strtoul(e->oid, &end, 10) : 0;
    if (rs != 0 || !end || *end || dbid == 0 || dbid > UINT32_MAX) {
      st = VOB_ST_FAIL;
      break;
    }
    (*out)[e->name] = static_cast<uint32_t>(dbid);
  }
  if (f) ddiff_close_coded_file(f);
  stg_free_area(area);
  return st;
}

// The question of a merge: the terminal's, or abort where nobody is to be
// asked; an abort is remembered so that it is told from a failure.
bool dir_merge_aborted = false;
bool dir_merge_ask_user = true;
int dir_merge_question(ddiff_session_t* s, const ddiff_diff_t* d, int dflt) {
  int a = dir_merge_ask_user ? ddiff_console_question(s, d, dflt) : DDIFF_ANSWER_ABORT;
  if (a == DDIFF_ANSWER_ABORT) dir_merge_aborted = true;
  return a;
}

struct DdiffSession {
  ddiff_session_t* s = nullptr;
  ~DdiffSession() {
    if (s) ddiff_destroy_session(s);
  }
};

// Private scratch folder of one merge, removed with everything in it.
struct ScratchDir {
  std::string path;
  ~ScratchDir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string file(const std::string& leaf) const { return path + "/" + leaf; }
};

int directory_merge(vob_vob_h_t_struct* h, uint32_t base_ver, int count, const char* const* pnames,
                    const uint32_t* vers, int query, int* aborted) {
  if (!h || !vers) return VOB_BAD_ARG();
  for (int i = 0; i < count; i++)
    if (!vers[i]) return VOB_BAD_ARG();
  const uint32_t target = vers[count - 1];
  if (vob_nsdir_check_writable(h, target) != 0) {
    vob__say("The target directory version of a merge must be checked out.\n");
    return VOB_ST_FAIL;
  }
  // Base first, then the contributors; without a base the first
  // contributor stands for it.
  std::vector<uint32_t> dirs;
  std::vector<std::string> labels;
  if (base_ver) {
    dirs.push_back(base_ver);
    labels.push_back("base");
  }
  for (int i = 0; i < count; i++) {
    dirs.push_back(vers[i]);
    labels.push_back(pnames && pnames[i] && *pnames[i] ? pnames[i]
                                                       : "contributor " + std::to_string(i + 1));
  }
  if (dirs.size() < 2) return VOB_BAD_ARG();
  ScratchDir scratch;
  const char* tmpdir = getenv("TMPDIR");
  std::string templ = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/tvdmXXXXXX";
  if (!mkdtemp(templ.data())) {
    vob__say("Unable to make a folder for the directory merge: %s.\n", strerror(errno));
    return VOB_ST_FAIL;
  }
  scratch.path = templ;
  std::vector<DirEntries> entries(dirs.size());
  std::vector<std::string> paths;
  for (size_t i = 0; i < dirs.size(); i++) {
    int st = read_entries(h, dirs[i], &entries[i]);
    if (st == 0) paths.push_back(scratch.file("d" + std::to_string(i)));
    if (st == 0) st = write_listing(paths.back(), labels[i], entries[i]);
    if (st != 0) return st;
  }
  DdiffSession s;
  std::vector<char*> names;
  for (const std::string& p : paths) names.push_back(const_cast<char*>(p.c_str()));
  char** listing_names = nullptr;
  if (ddiff_create_session(static_cast<int>(names.size()), names.data(), &listing_names, &s.s)) {
    s.s = nullptr;
    return VOB_ST_FAIL;
  }
  int identical = 0;
  if (ddiff_compare(s.s, &identical)) return VOB_ST_FAIL;
  if (identical) return 0;
  // Abort-on-conflict runs as "ask" with an answer of abort, as the text
  // merge does, so that every abort passes through the question.
  dir_merge_aborted = false;
  dir_merge_ask_user = query != AFD_MQ_AUTO_ABORT;
  const int mode = query == AFD_MQ_ASK_ALL ? DDIFF_MQ_ASK_ALL : DDIFF_MQ_AUTO_OR_ASK;
  const std::string merged = scratch.file("merged");
  if (ddiff_init_diff_stream(s.s)) return VOB_ST_FAIL;
  ddiff_merge_t* m =
      ddiff_merge_init_report(s.s, merged.c_str(), mode, dir_merge_question, ddiff_console_output);
  if (!m) return VOB_ST_FAIL;
  int failed = 0;
  for (;;) {
    int end = 0;
    ddiff_diff_t d;
    if (ddiff_get_next_diff(s.s, &end, &d)) failed = 1;
    if (failed || end) break;
    if (ddiff_merge_queue_diff(m, &d)) failed = 1;
  }
  if (ddiff_merge_term(m, failed) != 0 || failed) {
    if (!dir_merge_aborted) return VOB_ST_FAIL;
    *aborted = 1;
    return 0;
  }
  std::map<std::string, uint32_t> result;
  if (int st = read_listing(merged, &result)) return st;
  // Only objects some contributor holds may be catalogued.
  std::map<uint32_t, bool> known;
  for (const DirEntries& e : entries)
    for (const auto& [name, entry] : e) known[entry.dbid] = true;
  const DirEntries& now = entries.back();
  std::vector<std::string> removed;
  std::vector<std::pair<std::string, uint32_t>> added;
  for (const auto& [name, entry] : now) {
    auto it = result.find(name);
    if (it == result.end() || it->second != entry.dbid) removed.push_back(name);
  }
  for (const auto& [name, dbid] : result) {
    if (!known.count(dbid)) {
      vob__say("The merged directory names an object no contributor holds.\n");
      return VOB_ST_FAIL;
    }
    auto it = now.find(name);
    if (it == now.end() || it->second.dbid != dbid) added.emplace_back(name, dbid);
  }
  if (removed.empty() && added.empty()) return 0;
  vob_event_info_t event;
  if (int st = vob_event_info_get_curr(h, nullptr, &event)) return st;
  int st = vob__call(h, 2, [&](db_handle_t* d) {
    db_dbid_t ck = 0;
    int st = db_ver_get_ckout(d, target, &ck) == 0 ? 0 : VOB_ST_FAIL;
    for (size_t i = 0; st == 0 && i < removed.size(); i++)
      st = vob__st(db_nsdir_ver_uncatalog_obj(d, target, removed[i].c_str()));
    for (size_t i = 0; st == 0 && i < added.size(); i++)
      st = vob__st(db_nsdir_ver_catalog_obj(d, target, added[i].first.c_str(), added[i].second));
    VOB_FAULT_POINT("vob.dirmerge.changed");
    return st ? st : vob__write_event(d, target, VOB_EVKIND_MODIFY, VOB_OP_NONE, &event);
  });
  if (st == 0) VOB_FAULT_POINT("vob.dirmerge.committed");
  return st;
}

// Whether the element type is a directory type.
bool directory_type(vob_vob_h_t_struct* h, uint32_t eltype) {
  vob_mtype_t m = 0;
  return h && eltype && vob_eltype_get_elem_mtype(h, eltype, &m) == 0 && m == VOB_MTYPE_NSDIR_ELEM;
}

// The merge kind of the element type: 0 text, 1 bytes.  No type (0) is text.
int merge_kind(vob_vob_h_t_struct* h, uint32_t eltype, int* kind) {
  *kind = 0;
  if (!eltype) return 0;
  if (!h) return VOB_BAD_ARG();
  return vob_eltype_get_mergetype(h, eltype, kind);
}

struct Session {
  afd_session_t* s = nullptr;
  ~Session() {
    if (s) afd_destroy_session(s);
  }
};

int open_session(const std::vector<std::string>& paths, int code, const char* op, bool blanks,
                 Session* out) {
  std::vector<char*> names;
  for (const std::string& p : paths) names.push_back(const_cast<char*>(p.c_str()));
  if (afd_create_session(static_cast<int>(names.size()), names.data(), &out->s)) {
    out->s = nullptr;
    return VOB_ST_FAIL;
  }
  if (afd_set_operation_context(out->s, code, op)) return VOB_ST_FAIL;
  if (blanks) afd_set_ignore_blanks(out->s);
  return 0;
}

// The merge's answers: a wrapper that remembers an abort, so that an
// aborted merge is told from a failed one.
bool merge_aborted = false;
bool merge_ask_user = true;
int merge_ask(afd_session_t* s, afd_diff_entry_t* e, int dflt) {
  int a = merge_ask_user ? afd_merge_ask_default(s, e, dflt) : AFD_ANSWER_ABORT;
  if (a == AFD_ANSWER_ABORT) merge_aborted = true;
  return a;
}

int text_merge(const std::vector<std::string>& paths, const std::string& tmp, int query,
               bool blanks, int* aborted) {
  Session s;
  int st = open_session(paths, 2, "merge", blanks, &s);
  if (st != 0) return st;
  int identical = 0;
  if (afd_compare(s.s, &identical)) return VOB_ST_FAIL;
  if (identical) return vob__copy_file(paths[0], tmp, 0644, nullptr) == 0 ? 0 : VOB_ST_FAIL;
  // Abort-on-conflict runs as "ask" with an answer of abort, so every abort
  // passes through merge_ask.
  merge_aborted = false;
  merge_ask_user = query != AFD_MQ_AUTO_ABORT;
  int mode = query == AFD_MQ_AUTO_ABORT ? AFD_MQ_AUTO_ASK : query;
  afd_init_diff_stream(s.s, nullptr, nullptr);
  // tmp is this process's own name beside the output: the merge writes it
  // directly, with no private folder of its own per element.
  afd_merge_report_t* m = afd_merge_init_report_in_place(s.s, tmp.c_str(), mode, merge_ask, 0);
  if (!m) return VOB_ST_FAIL;
  int failed = 0;
  for (;;) {
    int end = 0;
    afd_diff_entry_t e;
    if (afd_get_next_diff(s.s, &end, &e)) failed = 1;
    if (failed || end) break;
    if (afd_merge_queue_diff(m, &e)) failed = 1;
  }
  if (afd_merge_term(m, failed) == 0 && !failed) return 0;
  if (merge_aborted) {
    *aborted = 1;
    return 0;
  }
  return VOB_ST_FAIL;
}

// Bytes: the contributors that differ from the base must all agree; that
// one (or the base, when none differs) is the result.
int byte_merge(const std::vector<std::string>& paths, const std::string& tmp, int* aborted) {
  size_t pick = 0;
  for (size_t i = 1; i < paths.size(); i++) {
    int same = vob__same_bytes(paths[0], paths[i]);
    if (same < 0) return VOB_ST_FAIL;
    if (same) continue;
    if (pick) {
      int agree = vob__same_bytes(paths[pick], paths[i]);
      if (agree < 0) return VOB_ST_FAIL;
      if (!agree) {
        vob__say(
            "Binary contributors \"%s\" and \"%s\" both changed the base; "
            "one of them must be chosen.\n",
            paths[pick].c_str(), paths[i].c_str());
        *aborted = 1;
        return 0;
      }
    }
    pick = i;
  }
  return vob__copy_file(paths[pick], tmp, 0644, nullptr) == 0 ? 0 : VOB_ST_FAIL;
}

}  // namespace

extern "C" {

int vob_utl_compare(vob_vob_h_t_struct* h, uint32_t eltype, int graphical, const char* options,
                    int window_size, int format, int columns, int count, const char* const* pnames,
                    const uint32_t* vers, int* same) {
  (void)graphical;
  (void)window_size;
  if (!same || count < 2 || count > 32 || format < 0 || format > 2) return VOB_BAD_ARG();
  CompareOpts o;
  int st = parse_options(options, &o);
  int kind = 0;
  if (st == 0) st = merge_kind(h, eltype, &kind);
  std::vector<std::string> paths;
  std::vector<EntryListing> listings(directory_type(h, eltype) ? static_cast<size_t>(count) : 0);
  if (!listings.empty()) {
    // Directory versions: their entry lists, compared as text.
    for (int i = 0; i < count && st == 0; i++) {
      if (!vers || !vers[i]) return VOB_BAD_ARG();
      st = list_entries(h, vers[i], &listings[static_cast<size_t>(i)]);
      paths.push_back(listings[static_cast<size_t>(i)].path);
    }
    kind = 0;
  } else if (st == 0) {
    st = contributor_paths(h, count, pnames, vers, &paths);
  }
  if (st != 0) return st;
  if (kind != 0) {
    *same = 1;
    for (int i = 1; i < count && *same; i++) {
      int s = vob__same_bytes(paths[0], paths[static_cast<size_t>(i)]);
      if (s < 0) return VOB_ST_FAIL;
      *same = s;
    }
    return 0;
  }
  Session s;
  st = open_session(paths, 1, "compare", o.blank_ignore, &s);
  if (st != 0) return st;
  int identical = 0;
  if (afd_compare(s.s, &identical)) return VOB_ST_FAIL;
  *same = identical;
  if (identical || o.status_only) return 0;
  auto ro = std::make_unique<diff_report_opts_t>();
  ro->layout = format;
  ro->headers_only = o.headers_only;
  ro->two_files = count == 2;
  ro->width = diff_report_side_width(columns > 0 ? columns : 80);
  afd_init_diff_stream(s.s, nullptr, nullptr);
  for (;;) {
    int end = 0;
    afd_diff_entry_t e;
    if (afd_get_next_diff(s.s, &end, &e)) return VOB_ST_FAIL;
    if (end) break;
    if (diff_report_diff(s.s, &e, ro.get())) return VOB_ST_FAIL;
  }
  fflush(stdout);
  return 0;
}

}  // extern "C"

namespace {

// The merge of a file into its result beside out_pname, named in *made
// when made is given (the caller puts it in place), else renamed over it.
int merge_file(vob_vob_h_t_struct* h, uint32_t eltype, const char* base_pname, uint32_t base_ver,
               const char* out_pname, int query, const char* options, int count,
               const char* const* pnames, const uint32_t* vers, int* aborted, std::string* made) {
  CompareOpts o;
  int st = parse_options(options, &o);
  int kind = 0;
  if (st == 0) st = merge_kind(h, eltype, &kind);
  // The base is file 0; without one the first contributor stands for it.
  std::vector<std::string> paths;
  if (st == 0 && ((base_pname && *base_pname) || base_ver)) {
    const char* bp[1] = {base_pname};
    st = contributor_paths(h, 1, bp, &base_ver, &paths);
  }
  if (st == 0) st = contributor_paths(h, count, pnames, vers, &paths);
  if (st != 0) return st;
  if (paths.size() < 2) return VOB_BAD_ARG();
  if (kind == 2) {
    vob__say("The element type does not allow merges.\n");
    return VOB_ST_FAIL;
  }
  // The result is made beside the output and renamed over it only when the
  // merge is complete: an aborted or failed merge leaves the output as it was.
  std::string out = out_pname;
  std::string tmp = out + ".tvmerge" + std::to_string(getpid());
  unlink(tmp.c_str());
  st = kind == 0 ? text_merge(paths, tmp, query, o.blank_ignore, aborted)
                 : byte_merge(paths, tmp, aborted);
  if (st != 0 || *aborted) {
    unlink(tmp.c_str());
    return st;
  }
  if (made) {
    *made = tmp;
  } else {
    st = vob__install(tmp, out);
  }
  if (st == 0) vob__drop_dead_temps_once(h, out);  // a killed merge's output
  return st;
}

bool merge_args_ok(const char* out_pname, int count, int query, const int* aborted) {
  return aborted && out_pname && *out_pname && count >= 1 && count <= 31 && query >= 0 &&
         query <= AFD_MQ_ASK_NONTRIVIAL;
}

}  // namespace

extern "C" {

int vob_utl_merge(vob_vob_h_t_struct* h, uint32_t eltype, int graphical, const char* base_pname,
                  uint32_t base_ver, const char* out_pname, int query, const char* options,
                  int window_size, int format, int columns, int count, const char* const* pnames,
                  const uint32_t* vers, const char* view_tag, int* aborted) {
  (void)graphical;
  (void)window_size;
  (void)format;
  (void)columns;
  (void)view_tag;
  if (!merge_args_ok(out_pname, count, query, aborted)) return VOB_BAD_ARG();
  *aborted = 0;
  if (directory_type(h, eltype)) {
    if (base_pname && *base_pname && !base_ver) {
      vob__say("The base of a directory merge must be a version.\n");
      return VOB_BAD_ARG();
    }
    return directory_merge(h, base_ver, count, pnames, vers, query, aborted);
  }
  return merge_file(h, eltype, base_pname, base_ver, out_pname, query, options, count, pnames, vers,
                    aborted, nullptr);
}

int vob_utl_merge_beside(vob_vob_h_t_struct* h, uint32_t eltype, const char* base_pname,
                         uint32_t base_ver, const char* out_pname, int query, const char* options,
                         int count, const char* const* pnames, const uint32_t* vers,
                         size_t made_size, char* made, int* aborted) {
  if (!merge_args_ok(out_pname, count, query, aborted) || !made || made_size == 0 ||
      directory_type(h, eltype))
    return VOB_BAD_ARG();
  *aborted = 0;
  *made = '\0';
  std::string name;
  int st = merge_file(h, eltype, base_pname, base_ver, out_pname, query, options, count, pnames,
                      vers, aborted, &name);
  if (st != 0 || *aborted) return st;
  if (name.size() >= made_size) {
    unlink(name.c_str());
    return VOB_BAD_ARG();
  }
  memcpy(made, name.c_str(), name.size() + 1);
  return 0;
}

}  // extern "C"
