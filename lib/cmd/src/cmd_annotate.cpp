// cmd_annotate.cpp - annotate: a text version's lines, each preceded by a
// column that names the version which brought it, under a list of the
// versions involved.
//
// The repository library writes the line-by-line attribution into a
// temporary file of our own (mkstemp, 0600, removed on every path); the
// listing goes to standard output or to a file written beside its target
// and renamed, so an interrupted run never leaves half a listing.
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "cmd/cmd_annotate.h"
#include "cmd/cmd_elem_args.h"
#include "cmd/cmd_utl.h"
#include "cmd_event_int.h"
#include "cmd_utl_int.h"
#include "ks/clp.h"
#include "ks/fileutl.h"
#include "ks/strfmt.h"
#include "tbs/log.h"
#include "tbs/vpath.h"
#include "vob/vob_ver.h"

namespace {

constexpr int kFailed = CMD_ST_FAIL;
constexpr size_t kPiece = 1023;
constexpr int kFmtSize = 153600;

enum {
  MSG_CANNOT_PERFORM = 260,
  MSG_BAD_DATA = 500,
  MSG_UNKNOWN_VERSION = 501,
  MSG_WRITTEN = 502,
  MSG_CHECKED_OUT = 503,
  MSG_HEADER_SHORT = 511,
  MSG_HEADER_LONG = 512,
  MSG_HEADER_DEFAULT = 513,
  MSG_LINE_SHORT = 514,
  MSG_LINE_LONG = 515,
  MSG_LINE_DEFAULT = 516,
  MSG_UNRELATED = 517,
  MSG_SUFFIX = 520,
  MSG_DEL_SHORT = 522,
  MSG_DEL_LONG = 523,
  MSG_DEL_DEFAULT = 524
};

bool kept_char(char c) {
  return c == '\t' || c == '\n' || c == '|' || c == '#';
}

// Every character but tab, line end, "|" and "#" becomes fill; a
// multi-byte character counts once.
std::string blanked(const std::string& text, char fill) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    out.push_back(kept_char(c) ? c : fill);
  }
  return out;
}

// Tabs to the next multiple of 8 columns; col carries across pieces.
void expand_tabs(const char* p, size_t n, size_t* col, std::string* out) {
  for (size_t i = 0; i < n; i++) {
    char c = p[i];
    if (c == '\t') {
      size_t to = (*col / 8 + 1) * 8;
      out->append(to - *col, ' ');
      *col = to;
    } else if (c == '\n') {
      out->push_back(c);
      *col = 0;
    } else {
      out->push_back(c);
      if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++*col;
    }
  }
}

// A catalog format: each "%%" is one "%".
std::string catalog_format(int index) {
  std::string t = cmd__msg_text(index), out;
  for (size_t i = 0; i < t.size(); i++) {
    out.push_back(t[i]);
    if (t[i] == '%' && i + 1 < t.size() && t[i + 1] == '%') i++;
  }
  return out;
}

// ---- the data reader ----

// One piece of at most 1023 bytes of a line; eol when it ends the line.
bool read_piece(FILE* in, std::string* piece, bool* eol) {
  piece->clear();
  *eol = false;
  int c;
  while (piece->size() < kPiece && (c = getc(in)) != EOF) {
    piece->push_back(static_cast<char>(c));
    if (c == '\n') {
      *eol = true;
      break;
    }
  }
  return !piece->empty();
}

struct Parsed {
  char tag = 0;
  std::string id, id2;
  size_t text_at = 0;
};

// "TAG ID[,ID2] " at the start of the line's first piece.
bool parse_head(const std::string& p, Parsed* out) {
  if (p.size() < 3 || p[1] != ' ') return false;
  out->tag = p[0];
  size_t i = 2, start = i;
  while (i < p.size() && p[i] != ' ' && p[i] != ',' && p[i] != '\n') i++;
  if (i == start || i >= p.size() || p[i] == '\n') return false;
  out->id.assign(p, start, i - start);
  if (p[i] == ',') {
    start = ++i;
    while (i < p.size() && p[i] != ' ' && p[i] != '\n') i++;
    if (i == start || i >= p.size() || p[i] != ' ') return false;
    out->id2.assign(p, start, i - start);
  }
  out->text_at = i + 1;
  return true;
}

struct Copier {
  FILE* in;
  const char* in_name;
  FILE* out;
  const char* out_name;
  int flags;
  cmd_annotate_lookup_fn lookup;
  void* ctx;
  std::string prev_id;
  bool write_failed = false;

  bool put(const std::string& s) {
    if (write_failed) return false;
    if (!s.empty() && fwrite(s.data(), 1, s.size(), out) != s.size()) {
      cmd__common(IMSG_ERROR, TBS_MSG_WRITE, out_name, strerror(errno ? errno : EIO));
      write_failed = true;
    }
    return !write_failed;
  }

  // The rest of a line whose first piece was p, as it stands.
  bool copy_rest(std::string* piece, bool eol, std::string* raw) {
    while (!eol) {
      if (!read_piece(in, piece, &eol)) break;
      raw->append(*piece);
    }
    return true;
  }

  bool bad_line(std::string first, bool eol, int msg, const char* arg) {
    std::string raw = first, piece;
    copy_rest(&piece, eol, &raw);
    cmd__msgk(IMSG_ERROR, msg, arg);
    prev_id.clear();
    if (raw.empty() || raw.back() != '\n') raw.push_back('\n');
    return put("??? | " + raw);
  }

  // One line; false when a write failed.
  bool line(const std::string& first, bool eol) {
    Parsed p;
    const bool tagged = flags & (CMD_ANN_RM | CMD_ANN_ALL);
    bool ok = parse_head(first, &p) &&
              (p.tag == 'I' || (tagged && (p.tag == 'D' || p.tag == 'U'))) &&
              (p.tag == 'D' || p.id2.empty());
    if (!ok) return bad_line(first, eol, MSG_BAD_DATA, in_name);
    std::string line_no_eol = first.substr(0, first.find('\n'));
    const cmd_annotate_texts_t* t = lookup(ctx, p.id.c_str());
    const cmd_annotate_texts_t* deleter = nullptr;
    if (t && !p.id2.empty()) deleter = lookup(ctx, p.id2.c_str());
    if (!t || (!p.id2.empty() && !deleter))
      return bad_line(first, eol, MSG_UNKNOWN_VERSION, line_no_eol.c_str());
    if (p.tag == 'U' && !(flags & CMD_ANN_ALL)) {
      std::string rest, piece;
      copy_rest(&piece, eol, &rest);
      return true;
    }
    std::string o = p.id == prev_id ? (t->cont ? t->cont : "") : (t->line ? t->line : "");
    prev_id = p.id;
    if (tagged) {
      if (p.tag == 'I') {
        o += t->del_blank ? t->del_blank : "";
      } else if (p.tag == 'U') {
        o += t->unrelated ? t->unrelated : "";
      } else if (deleter) {
        o += deleter->del ? deleter->del : "";
      } else {
        // A copy: the version's own text stays as it is for later lines.
        o += blanked(t->del ? t->del : "", '-');
      }
    }
    size_t col = 0;
    bool more = !eol;
    std::string piece = first;
    if (flags & CMD_ANN_DUMP) {
      o += first;
    } else {
      expand_tabs(first.data() + p.text_at, first.size() - p.text_at, &col, &o);
    }
    if (!put(o)) return false;
    while (more) {
      if (!read_piece(in, &piece, &eol)) break;
      more = !eol;
      o.clear();
      if (flags & CMD_ANN_DUMP)
        o = piece;
      else
        expand_tabs(piece.data(), piece.size(), &col, &o);
      if (!put(o)) return false;
    }
    return true;
  }

  int run() {
    std::string first;
    bool eol = false;
    while (read_piece(in, &first, &eol))
      if (!line(first, eol)) return kFailed;
    if (ferror(in)) {
      cmd__common(IMSG_ERROR, TBS_MSG_READ, in_name, strerror(errno ? errno : EIO));
      return kFailed;
    }
    return 0;
  }
};

// ---- the command ----

struct VersionTexts {
  std::string line, cont, del, del_blank, unrelated;
  cmd_annotate_texts_t view{};
};

struct Formats {
  std::string header, line, del, elide;
};

struct Run {
  explicit Run(cmd_annotate_args_t* args) : a(args) {}
  cmd_annotate_args_t* a;
  char* buf = nullptr;  // the formatter's buffer
  std::unordered_map<std::string, VersionTexts> table;

  ~Run() {
    if (buf) strfmt_gbuf_free(buf);
  }

  static const cmd_annotate_texts_t* find(void* ctx, const char* id) {
    auto* r = static_cast<Run*>(ctx);
    auto it = r->table.find(id);
    return it == r->table.end() ? nullptr : &it->second.view;
  }

  Formats formats() const {
    int form = a->format.form;
    Formats f;
    auto pick = [&](const char* given, int s, int l, int d) {
      if (given && *given) return std::string(given);
      return catalog_format(form == CMD_FORMAT_SHORT ? s : form == CMD_FORMAT_LONG ? l : d);
    };
    f.header = pick(a->header_fmt, MSG_HEADER_SHORT, MSG_HEADER_LONG, MSG_HEADER_DEFAULT);
    f.line = pick(a->line_fmt, MSG_LINE_SHORT, MSG_LINE_LONG, MSG_LINE_DEFAULT);
    f.del = pick(a->rm_fmt, MSG_DEL_SHORT, MSG_DEL_LONG, MSG_DEL_DEFAULT);
    f.elide = a->elide_fmt ? a->elide_fmt : "";
    return f;
  }

  int render(vob_vob_h_t_struct* vob, uint32_t ver, const std::string& pname, cmd_event_rec_t* ev,
             const std::string& fmt, std::string* out) {
    if (!buf && !(buf = strfmt_gbuf_alloc(kFmtSize))) return CMD_ST_NO_MEMORY;
    buf[0] = '\0';
    int st = cmd_utl_format_event(vob, ver, 0, pname.c_str(), nullptr, nullptr, 0, 0, ev,
                                  fmt.c_str(), kFmtSize, &buf);
    if (st == 0) *out = buf;
    return st;
  }
};

struct Version {
  uint32_t ver;
  cmd_event_rec_t ev;
};

int versions_of(cmd_annotate_args_t* a, vob_vob_h_t_struct* vob, uint32_t ver, uint32_t elem,
                stg_area_t area, std::vector<Version>* out) {
  if (!a->all) {
    for (uint32_t v = ver; v;) {
      vob_event_t stored{};
      int st = vob_obj_find_event(vob, v, VOB_EVKIND_CREATE, area, &stored);
      // A checked-in version is introduced by its checkin.
      if (st == CMD_ST_NOT_FOUND)
        st = vob_obj_find_event(vob, v, VOB_EVKIND_CHECKIN, area, &stored);
      if (st != 0) return st;
      Version x{v, {}};
      cmd_event_from_stored(&stored, area, &x.ev);
      out->push_back(x);
      uint32_t pred = 0;
      if (vob_ver_get_pred_ver(vob, v, &pred) != 0) break;
      v = pred;
    }
    return 0;
  }
  vob_cursor_h_t_struct* cursor = nullptr;
  vob_event_rec_t recs[50];
  std::set<uint32_t> seen;
  for (;;) {
    int n = 0;
    int st = vob_elem_next_events(vob, elem, &cursor, 50, recs, &n);
    if (st != 0 || n == 0) {
      if (cursor) vob_ob_cursor_close(vob, &cursor);
      return st == CMD_ST_NOT_FOUND ? 0 : st;
    }
    for (int i = 0; i < n; i++) {
      const vob_event_rec_t& r = recs[i];
      bool introduces = r.kind == VOB_EVKIND_CREATE || r.kind == VOB_EVKIND_CHECKIN;
      if (!introduces || !cmd_mtype_is_version(r.mtype)) continue;
      // Events come newest first, so the kind next to a checkin says nothing
      // of its version; only a version still checked out is not yet one.
      vob_ckout_info_t co{};
      if (vob_ver_get_ckout_info(vob, r.obj, &co) == 0 && co.ver == r.obj) continue;
      if (!seen.insert(r.obj).second) continue;
      vob_event_t stored{};
      if (vob_event_get_info(vob, r.event, area, &stored) != 0) continue;
      Version x{r.obj, {}};
      cmd_event_from_stored(&stored, area, &x.ev);
      out->push_back(x);
    }
    if (!cursor) return 0;
  }
}

// The name an operand's listing takes: the operand itself, or for a name
// through a version namespace ("f.c@@/main/2", "d@@/main/3/f.c") the
// element's last name in the directory the operand starts in, since
// nothing can be written inside a namespace.
std::string listing_base(const std::string& op, const std::string& elem_part) {
  const size_t mark = op.find(TBS_VER_EXT_MARK);
  if (mark == std::string::npos) return op;
  std::string e = elem_part;
  while (e.size() > 1 && e.back() == '/') e.pop_back();
  const size_t slash = e.rfind('/');
  std::string leaf = slash == std::string::npos ? e : e.substr(slash + 1);
  const std::string head = op.substr(0, mark);
  const size_t hs = head.rfind('/');
  return (hs == std::string::npos ? std::string() : head.substr(0, hs + 1)) + leaf;
}

// The pathname the listing goes to ("" for standard output).
std::string output_pname(const cmd_annotate_args_t* a, const std::string& op,
                         const std::string& elem_part) {
  if (a->out && strcmp(a->out, "-") == 0) return "";
  std::string suffix = cmd__msg_text(MSG_SUFFIX);
  const std::string base = listing_base(op, elem_part);
  if (!a->out) return base + suffix;
  struct stat sb;
  if (stat(a->out, &sb) == 0 && S_ISDIR(sb.st_mode)) {
    char dir[1024], leaf[256];
    std::string l = base;
    if (fileutl_strip_leaf(base.c_str(), dir, sizeof dir, leaf, sizeof leaf) == 0) l = leaf;
    std::string d = a->out;
    if (d.back() != '/') d += '/';
    return d + l + suffix;
  }
  return a->out;
}

// The listing's file: a temporary one beside the target, renamed at the end.
struct Output {
  std::string target, tmp;
  FILE* fp = nullptr;
  bool to_stdout = false;

  int open(const std::string& pname) {
    if (pname.empty()) {
      to_stdout = true;
      fflush(stdout);
      fp = stdout;
      return 0;
    }
    target = pname;
    tmp = pname + ".XXXXXX";
    int fd = mkstemp(tmp.data());
    // The listing is an ordinary file: the mode a plain create would give.
    mode_t mask = umask(0);
    umask(mask);
    if (fd >= 0 && fchmod(fd, 0666 & ~mask) != 0) {
      close(fd);
      unlink(tmp.c_str());
      fd = -1;
    }
    if (fd < 0 || !(fp = fdopen(fd, "w"))) {
      int e = errno;
      if (fd >= 0) {
        close(fd);
        unlink(tmp.c_str());
      }
      tmp.clear();
      cmd__common(IMSG_ERROR, TBS_MSG_OPEN, pname.c_str(), strerror(e));
      return kFailed;
    }
    return 0;
  }
  const char* name() const { return to_stdout ? "stdout" : target.c_str(); }
  // keep: the partial listing stays (under the target's name).
  int close_out(bool ok, bool keep) {
    if (to_stdout) {
      fflush(stdout);
      return ok ? 0 : kFailed;
    }
    if (!fp) return kFailed;
    int e = 0;
    if (fflush(fp) != 0 || fsync(fileno(fp)) != 0) e = errno;
    fclose(fp);
    fp = nullptr;
    if (ok && e) cmd__common(IMSG_ERROR, TBS_MSG_WRITE, target.c_str(), strerror(e));
    ok = ok && !e;
    if ((ok || keep) && rename(tmp.c_str(), target.c_str()) != 0) {
      cmd__common(IMSG_ERROR, TBS_MSG_WRITE, target.c_str(), strerror(errno));
      ok = false;
    }
    unlink(tmp.c_str());
    return ok ? 0 : kFailed;
  }
};

struct TempFile {
  std::string path;
  ~TempFile() {
    if (!path.empty()) unlink(path.c_str());
  }
  int make() {
    const char* dir = getenv("TMPDIR");
    path = std::string(dir && *dir ? dir : "/tmp") + "/tolvann.XXXXXX";
    int fd = mkstemp(path.data());
    if (fd < 0) {
      cmd__common(IMSG_ERROR, TBS_MSG_OPEN, path.c_str(), strerror(errno));
      path.clear();
      return kFailed;
    }
    close(fd);
    return 0;
  }
};

bool tracing() {
  return imsg_get_desired_verbosity() > 1 && imsg_should_trace("cmd_annotate", 2);
}

int make_texts(Run& r, const Formats& f, vob_vob_h_t_struct* vob, const Version& v,
               const std::string& pname) {
  cmd_event_rec_t ev = v.ev;
  VersionTexts t;
  if (int st = r.render(vob, v.ver, pname, &ev, f.line, &t.line)) return st;
  if (tracing()) imsg_print(IMSG_TRACE, nullptr, -1, "Annotation is \"%s\"\n", t.line.c_str());
  if (r.a->force) {
    t.cont = t.line;
  } else if (!f.elide.empty()) {
    if (int st = r.render(vob, v.ver, pname, &ev, f.elide, &t.cont)) return st;
  } else {
    t.cont = blanked(t.line, ' ');
    size_t mid = t.cont.size() / 2;
    if (mid < t.cont.size() && t.cont[mid] == ' ') t.cont[mid] = '.';
  }
  if (r.a->rm || r.a->all) {
    std::string del;
    if (int st = r.render(vob, v.ver, pname, &ev, f.del, &del)) return st;
    size_t col = 0;
    expand_tabs(del.data(), del.size(), &col, &t.del);
    t.del_blank = blanked(t.del, ' ');
    t.unrelated = t.del_blank;
    std::string word = cmd__msg_text(MSG_UNRELATED);
    size_t room = t.del_blank.size() > 4 ? t.del_blank.size() - 3 : 1;
    word = word.substr(0, room);
    t.unrelated.replace(0, std::min(word.size(), t.unrelated.size()), word);
  }
  tbs_oid_t oid;
  if (int st = vob_obj_get_oid(vob, v.ver, &oid)) return st;
  char id[TBS_OID_STR_SIZE];
  tbs_oid_to_str(&oid, id, sizeof id);
  VersionTexts& slot = r.table[id];
  slot = std::move(t);
  slot.view = {slot.line.c_str(), slot.cont.c_str(), slot.del.c_str(), slot.del_blank.c_str(),
               slot.unrelated.c_str()};
  return 0;
}

int annotate_one(Run& r, const char* op) {
  cmd_annotate_args_t* a = r.a;
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t ver = 0, elem = 0;
  vob_mtype_t kind = 0;
  char pbuf[1024] = "";
  if (cmd_resolve_obj_long(op, 0, 1, &vob, &ver, &elem, &kind, sizeof pbuf, pbuf) != 0)
    return kFailed;
  // Versions are named after the operand as typed, its own version
  // extension cut off.
  std::string pname = cmd__xpn_elem_part(op, vob, ver, kind);
  if (!cmd_mtype_is_version(kind)) {
    const char* word = nullptr;
    if (cmd_event_get_kind_str(vob, ver, kind, &word) != 0 || !word) word = "object";
    cmd__msgk(IMSG_ERROR, MSG_CANNOT_PERFORM, word, op);
    return kFailed;
  }
  vob_ckout_info_t co{};
  if (vob_ver_get_ckout_info(vob, ver, &co) == 0 && co.ver == ver) {
    if (a->nco) {
      uint32_t pred = co.pred;
      if (!pred && vob_ver_get_pred_ver(vob, ver, &pred) != 0) return kFailed;
      ver = pred;
    } else if (!a->ndata) {
      cmd__msgk(IMSG_ERROR, MSG_CHECKED_OUT, op);
      return kFailed;
    }
  }
  if (!elem && vob_ver_get_elem(vob, ver, &elem) != 0) return kFailed;
  Formats f = r.formats();
  Output out;
  if (out.open(output_pname(a, op, pname)) != 0) return kFailed;
  stg_area_t area = stg_create_area(0);
  TempFile data;
  int st = area ? 0 : CMD_ST_NO_MEMORY;
  Copier copier{nullptr, nullptr, out.fp, out.name(), 0, &Run::find, &r, {}, false};
  if (st == 0 && !a->nheader) {
    char abs[1024];
    std::string head = fileutl_absobjpn(op, abs, sizeof abs) == 0 ? abs : op;
    copier.put(head + "\n" + std::string(15, '-') + "\n");
  }
  std::vector<Version> vers;
  if (st == 0) st = versions_of(a, vob, ver, elem, area, &vers);
  r.table.clear();
  for (size_t i = 0; st == 0 && i < vers.size() && !copier.write_failed; i++) {
    if (!a->nheader) {
      cmd_event_rec_t ev = vers[i].ev;
      std::string h;
      st = r.render(vob, vers[i].ver, pname, &ev, f.header, &h);
      if (st == 0) copier.put(h);
    }
    if (st == 0 && !a->ndata) st = make_texts(r, f, vob, vers[i], pname);
  }
  if (st == 0 && !a->ndata && !copier.write_failed) {
    st = data.make();
    int mode = a->all ? VOB_ANN_ALL : a->rm ? VOB_ANN_DELETED : VOB_ANN_PLAIN;
    if (st == 0) {
      st = vob_ver_write_annotated_data(vob, ver, mode, data.path.c_str());
      // A version without line-by-line history (a directory, binary data).
      if (st == CMD_ST_BAD_ARG) {
        const char* word = nullptr;
        if (cmd_event_get_kind_str(vob, ver, kind, &word) != 0 || !word) word = "object";
        cmd__msgk(IMSG_ERROR, MSG_CANNOT_PERFORM, word, op);
      }
    }
    if (st == 0 && !a->nheader) {
      std::string dashes(49, '-');
      copier.put(dashes + "\n" + dashes + "\n");
    }
    FILE* in = st == 0 ? fopen(data.path.c_str(), "r") : nullptr;
    if (st == 0 && !in) {
      cmd__common(IMSG_ERROR, TBS_MSG_OPEN, data.path.c_str(), strerror(errno));
      st = kFailed;
    }
    if (in) {
      copier.in = in;
      copier.in_name = data.path.c_str();
      copier.flags =
          (a->rm ? CMD_ANN_RM : 0) | (a->all ? CMD_ANN_ALL : 0) | (a->dump ? CMD_ANN_DUMP : 0);
      st = copier.run();
      fclose(in);
    }
  }
  if (area) stg_free_area(area);
  bool ok = st == 0 && !copier.write_failed;
  int rc = out.close_out(ok, a->dump != 0);
  if (rc == 0 && !out.to_stdout) cmd__msgk(IMSG_OUTPUT, MSG_WRITTEN, out.target.c_str());
  return rc;
}

int annotate_run(cmd_annotate_args_t* a) {
  Run r(a);
  int result = 0;
  for (int i = 0; i < a->pnames.count; i++)
    if (annotate_one(r, a->pnames.vec[i]) != 0) result = kFailed;
  return result;
}

}  // namespace

extern "C" {

int cmd_annotate_copy_data(FILE* in, const char* in_name, FILE* out, const char* out_name,
                           int flags, cmd_annotate_lookup_fn lookup, void* ctx) {
  if (!in || !out || !lookup)
    return CMD_INT_ERROR("cmd_annotate_copy_data", "lib/cmd/cmd_annotate");
  Copier c{in,   in_name ? in_name : "", out, out_name ? out_name : "", flags, lookup, ctx, {},
           false};
  return c.run();
}

int cmd_annotate(cmd_annotate_args_t* args) {
  if (!args) return CMD_INT_ERROR("cmd_annotate", "lib/cmd/cmd_annotate");
  clp_push_cmd("cmd_annotate");
  int rc = annotate_run(args);
  vob_ob_end_reads();
  clp_pop_cmd();
  return rc;
}

}  // extern "C"
