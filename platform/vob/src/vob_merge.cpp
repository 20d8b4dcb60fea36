// vob_merge.cpp - comparing and merging contributors: files or versions'
// data.  Text element types go through the text comparison engine (line
// matching, the difference report, the N-way merge); other types are
// compared byte by byte and merged by choosing the one contributor that
// changed the base.  Directory versions are compared by their entries.
#include <afd/afd.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
  std::istringstream in(options ? options : "");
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

// 1 when the files hold the same bytes, 0 when not, -1 when one is unreadable.
int same_bytes(const std::string& a, const std::string& b) {
  std::unique_ptr<FILE, int (*)(FILE*)> fa(fopen(a.c_str(), "rb"), fclose);
  std::unique_ptr<FILE, int (*)(FILE*)> fb(fopen(b.c_str(), "rb"), fclose);
  if (!fa || !fb) {
    vob__say("Unable to read \"%s\": %s.\n", (fa ? b : a).c_str(), strerror(errno));
    return -1;
  }
  char x[65536], y[65536];
  for (;;) {
    size_t n = fread(x, 1, sizeof x, fa.get()), m = fread(y, 1, sizeof y, fb.get());
    if (n != m || std::memcmp(x, y, n) != 0) return 0;
    if (n == 0) return ferror(fa.get()) || ferror(fb.get()) ? -1 : 1;
  }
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
  afd_merge_report_t* m =
      afd_merge_init_report(s.s, const_cast<char*>(tmp.c_str()), mode, merge_ask, nullptr, 0);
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
    int same = same_bytes(paths[0], paths[i]);
    if (same < 0) return VOB_ST_FAIL;
    if (same) continue;
    if (pick) {
      int agree = same_bytes(paths[pick], paths[i]);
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
      int s = same_bytes(paths[0], paths[static_cast<size_t>(i)]);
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

int vob_utl_merge(vob_vob_h_t_struct* h, uint32_t eltype, int graphical, const char* base_pname,
                  uint32_t base_ver, const char* out_pname, int query, const char* options,
                  int window_size, int format, int columns, int count, const char* const* pnames,
                  const uint32_t* vers, const char* view_tag, int* aborted) {
  (void)graphical;
  (void)window_size;
  (void)format;
  (void)columns;
  (void)view_tag;
  if (!aborted || !out_pname || !*out_pname || count < 1 || count > 31 || query < 0 ||
      query > AFD_MQ_ASK_NONTRIVIAL)
    return VOB_BAD_ARG();
  *aborted = 0;
  // A directory merge would catalog and remove entries of the checked-out
  // version and the copy area with them; until it does, it is refused
  // before anything changes.
  if (directory_type(h, eltype)) {
    vob__say("Merges of directory versions are not available in this build.\n");
    return VOB_ST_FAIL;
  }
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
  return vob__install(tmp, out);
}

}  // extern "C"
