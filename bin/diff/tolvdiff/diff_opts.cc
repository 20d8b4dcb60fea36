/*
 * diff_opts.cc - the option table of tolvdiff and its walk.
 *
 * The kernel library's table parser matches minimal prefixes, takes and
 * checks values and refuses a second member of an exclusive group; this
 * file words its refusals as tolvdiff always has and handles the options
 * whose order matters (display names for the next file, argument files).
 */
#include "diff_opts.h"

#include <ks/imsg.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fstream>

namespace {

#define DIFF_CAT (_diff_diff_msg_table_adr())

enum { M_NEED_PATH = 33, M_NEED_COLUMNS = 34, M_ACCESS = 41, M_NEED_INT = 82 };

const int kMaxArgfileDepth = 16;
const int kMinColumns = 5;
const int kMaxNumber = 1000000;
const long kMaxArgfileBytes = 1 << 20;

/* Exclusive groups.  -par and -col are one choice of the layout group:
 * both ask for the side-by-side layout. */
enum { G_LAYOUT = 1, G_QUERY = 2, G_OUTPUT = 3 };
const int kSideBySide = CLP_CHOICE(G_LAYOUT, 1);

/* Where the rows store their values; copied into DiffOptions at the end. */
struct Raw {
  int diff = 0, serial = 0, parallel = 0, columns = 80, directory = 0, blank = 0, favor = 0;
  const char *base = nullptr, *out = nullptr, *compare_out = nullptr, *result = nullptr;
  const char* recursive[2] = {nullptr, nullptr};
  int abort = 0, qall = 0, query = 0, qntrivial = 0;
  int headers = 0, status = 0, quiet = 0, help = 0;
};

/* Row numbers, in table order: the hook and the errors refer to them. */
enum Row {
  R_DIFF,
  R_SERIAL,
  R_PARALLEL,
  R_COLUMNS,
  R_DIRECTORY,
  R_BLANK,
  R_FAVOR,
  R_BASE,
  R_OUT,
  R_RECURSIVE,
  R_ARGFILE,
  R_COMPARE_OUT,
  R_FNAME,
  R_RESULT,
  R_ABORT,
  R_QALL,
  R_QUERY,
  R_QNT,
  R_HEADERS,
  R_STATUS,
  R_QUIET,
  R_HELP,
  R_END
};

/* Options in the order they are matched; each name shows its shortest
 * accepted abbreviation outside the brackets. */
std::vector<clp_option_t> rows_for(Raw* r) {
  auto at = [r](auto member) -> void* { return r ? static_cast<void*>(&(r->*member)) : nullptr; };
  std::vector<clp_option_t> rows = {
      {"-dif[f_format]", CLP_KIND_FLAG, at(&Raw::diff), G_LAYOUT, nullptr, "diff layout", 0, 0},
      {"-ser[ial_format]", CLP_KIND_FLAG, at(&Raw::serial), G_LAYOUT, nullptr, "serial layout", 0,
       0},
      {"-par[allel_format]", CLP_KIND_FLAG, at(&Raw::parallel), kSideBySide, nullptr,
       "side-by-side layout (the default)", 0, 0},
      {"-col[umns]", CLP_KIND_INT, at(&Raw::columns), kSideBySide, "n", "side-by-side in n columns",
       kMinColumns, kMaxNumber},
      {"-dir[ectory]", CLP_KIND_FLAG, at(&Raw::directory), 0, nullptr,
       "the files are coded directory listings", 0, 0},
      {"-b[lank_ignore]", CLP_KIND_FLAG, at(&Raw::blank), 0, nullptr, "ignore blanks", 0, 0},
      {"-favor[_contrib]", CLP_KIND_INT, at(&Raw::favor), 0, "n",
       "favoured contributor of a merge (base=1,...)", -kMaxNumber, kMaxNumber},
      {"-bas[e]", CLP_KIND_STRING, at(&Raw::base), 0, "pname", "the base, file 1", 0, 0},
      {"-out", CLP_KIND_STRING, at(&Raw::out), 0, "output-pname", "merge into this new file", 0, 0},
      {"-RECURSIVE", CLP_KIND_PAIR, r ? static_cast<void*>(r->recursive) : nullptr, 0,
       "pname pname", "files removed at the end", 0, 0},
      {"-argfile", CLP_KIND_STRING, nullptr, 0, "pname",
       "read further options and files from this file", 0, 0},
      {"-compare_out", CLP_KIND_STRING, at(&Raw::compare_out), 0, "pname",
       "send all output to this file", 0, 0},
      {"-fname", CLP_KIND_STRING, nullptr, 0, "name", "display name of the next file", 0, 0},
      {"-result", CLP_KIND_STRING, at(&Raw::result), 0, "pname",
       "file removed when the run succeeds", 0, 0},
      {"-abo[rt]", CLP_KIND_FLAG, at(&Raw::abort), G_QUERY, nullptr, "abort instead of asking", 0,
       0},
      {"-qal[l]", CLP_KIND_FLAG, at(&Raw::qall), G_QUERY, nullptr, "ask about every decision", 0,
       0},
      {"-q[uery]", CLP_KIND_FLAG, at(&Raw::query), G_QUERY, nullptr,
       "ask, deciding only the last change", 0, 0},
      {"-qnt[rivial]", CLP_KIND_FLAG, at(&Raw::qntrivial), G_QUERY, nullptr,
       "ask about non-trivial decisions", 0, 0},
      {"-hea[ders_only]", CLP_KIND_FLAG, at(&Raw::headers), G_OUTPUT, nullptr,
       "only difference headers", 0, 0},
      {"-sta[tus_only]", CLP_KIND_FLAG, at(&Raw::status), G_OUTPUT, nullptr,
       "no output, exit status only", 0, 0},
      {"-qui[et]", CLP_KIND_FLAG, at(&Raw::quiet), G_OUTPUT, nullptr,
       "no \"identical\" message, no file headers", 0, 0},
      {"-h[elp]", CLP_KIND_STOP, at(&Raw::help), 0, nullptr, nullptr, 0, 0},
      {nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
  };
  return rows;
}

/* "-dif[f_format]" gives "-diff_format". */
std::string full_name(const char* name) {
  std::string s;
  for (const char* p = name; *p; ++p)
    if (*p != '[' && *p != ']') s += *p;
  return s;
}

/* The name a group member goes by in messages: the first row of its
 * choice, so that -col speaks as -parallel_format. */
std::string choice_name(const clp_option_t* table, int row) {
  int group = table[row].group;
  if (group >> 16)
    for (int r = 0; table[r].name; ++r)
      if (table[r].group == group) return full_name(table[r].name);
  return full_name(table[row].name);
}

/* State of one walk, seen by the hook in command-line order. */
struct Walk {
  Raw raw;
  DiffOptions* o;
  std::vector<std::string> pending; /* -fname names waiting for their file */
  int fname_count = 0;
  int first_of_group[4] = {-1, -1, -1, -1};
  const char* argfile = nullptr;
};

/* The display name of the next file: the oldest -fname not yet taken. */
std::string take_name(Walk* w, const std::string& path) {
  if (w->pending.empty()) return path;
  std::string name = w->pending.front();
  w->pending.erase(w->pending.begin());
  return name;
}

int seen(void* context, const clp_option_t* table, int row, int, const char* value) {
  auto* w = static_cast<Walk*>(context);
  DiffOptions* o = w->o;
  if (row < 0) {
    o->pos_files.push_back(value);
    o->pos_names.push_back(take_name(w, value));
    return CLP_SEEN_GO;
  }
  int group = table[row].group & 0xFFFF;
  if (group > 0 && group < 4 && w->first_of_group[group] < 0) w->first_of_group[group] = row;
  switch (row) {
    case R_BASE:
      o->has_base = true;
      o->base = value;
      o->base_name = take_name(w, o->base);
      break;
    case R_FAVOR:
      o->has_favor = true;
      break;
    case R_FNAME:
      if (++w->fname_count > AFD_MAX_FILES) {
        imsg_print(IMSG_ERROR, nullptr, -1, "Too many -fname options (at most %d).\n",
                   AFD_MAX_FILES);
        diff_usage();
        return CLP_SEEN_REJECT;
      }
      w->pending.push_back(value);
      break;
    case R_ARGFILE:
      /* The file's words replace the rest of the command line. */
      w->argfile = value;
      return CLP_SEEN_END;
    default:
      break;
  }
  return CLP_SEEN_GO;
}

int usage_error(int index, ...) {
  va_list ap;
  va_start(ap, index);
  imsg_vprint(IMSG_ERROR, DIFF_CAT, index, ap);
  va_end(ap);
  diff_usage();
  return 1;
}

/* Splits the text of an argument file into words; quotes group blanks. */
std::vector<std::string> split_words(const std::string& text) {
  std::vector<std::string> words;
  std::string cur;
  bool in_word = false;
  char quote = 0;
  for (char c : text) {
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        cur += c;
      continue;
    }
    if (c == '"' || c == '\'') {
      quote = c;
      in_word = true;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      if (in_word) words.push_back(cur);
      cur.clear();
      in_word = false;
    } else {
      cur += c;
      in_word = true;
    }
  }
  if (in_word) words.push_back(cur);
  return words;
}

/* Reads an argument file's words; false after a message. */
bool read_argfile(const std::string& path, std::vector<std::string>* words) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    imsg_print(IMSG_ERROR, DIFF_CAT, M_ACCESS, path.c_str(), imsg_strerror(errno));
    return false;
  }
  std::string text;
  char buf[4096];
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    text.append(buf, static_cast<size_t>(in.gcount()));
    if (static_cast<long>(text.size()) > kMaxArgfileBytes) {
      imsg_print(IMSG_ERROR, nullptr, -1, "Argument file \"%s\" is too large.\n", path.c_str());
      return false;
    }
  }
  *words = split_words(text);
  return true;
}

/* Words a refused walk; returns the exit status. */
int refusal(const Walk& w, const clp_option_t* table, const clp_parse_t& how, char* const* items) {
  switch (how.status) {
    case CLP_PARSE_UNKNOWN:
      imsg_print(IMSG_ERROR, nullptr, -1, "Unrecognized option \"%s\".\n", items[how.index]);
      diff_usage();
      return 1;
    case CLP_PARSE_NEEDS_VALUE:
      return usage_error(M_NEED_PATH);
    case CLP_PARSE_BAD_NUMBER:
      /* Fewer columns leave no room for two sides and their separator. */
      if (how.row == R_COLUMNS) return usage_error(M_NEED_COLUMNS, items[how.index + 1]);
      return usage_error(M_NEED_INT);
    case CLP_PARSE_EXCLUSIVE: {
      int first = w.first_of_group[table[how.row].group & 0xFFFF];
      if (first < 0) first = how.row;
      imsg_print(IMSG_ERROR, nullptr, -1, "Options \"%s\" and \"%s\" may not be given together.\n",
                 choice_name(table, first).c_str(), choice_name(table, how.row).c_str());
      diff_usage();
      return 1;
    }
    case CLP_PARSE_REJECTED:  // the hook has spoken
      return 1;
    default:
      imsg_print(IMSG_ERROR, nullptr, -1, "%s\n", imsg_strerror(ENOMEM));
      return 1;
  }
}

/* Settles what the rows stored into the options the program reads. */
void settle(const Raw& r, DiffOptions* o) {
  o->layout = r.diff ? DIFF_LAYOUT_DIFF : r.serial ? DIFF_LAYOUT_SERIAL : DIFF_LAYOUT_SIDE;
  o->columns = r.columns;
  o->directory = r.directory;
  o->blank = r.blank;
  o->favor = r.favor;
  if (r.out) {
    o->has_out = true;
    o->out = r.out;
  }
  if (r.recursive[0]) {
    o->has_recursive = true;
    o->rec1 = r.recursive[0];
    o->rec2 = r.recursive[1];
  }
  if (r.compare_out) o->compare_out = r.compare_out;
  if (r.result) o->result = r.result;
  if (r.abort) {
    o->text_mode = AFD_MQ_AUTO_ABORT;
    o->dir_mode = 2;
  } else if (r.qall || r.query || r.qntrivial) {
    o->text_mode = r.qall ? AFD_MQ_ASK_ALL : r.query ? AFD_MQ_AUTO_LAST : AFD_MQ_ASK_NONTRIVIAL;
    o->dir_mode = 1;
  }
  o->headers_only = r.headers;
  o->status_only = r.status;
  o->quiet = r.quiet;
}

}  // namespace

std::vector<clp_option_t> diff_option_rows() {
  return rows_for(nullptr);
}

int diff_parse_options(DiffOptions* out, const std::vector<std::string>& given) {
  std::vector<std::string> items = given;
  for (int depth = 0;; ++depth) {
    DiffOptions o;
    Walk w;
    w.o = &o;
    std::vector<clp_option_t> table = rows_for(&w.raw);
    std::vector<char*> vector;
    for (std::string& s : items) vector.push_back(s.data());
    clp_list_t operands{};
    clp_parse_t how{CLP_PARSE_NO_DASHDASH, -1, CLP_PARSED, 0, -1};
    int st = clp_parse_options_seen(static_cast<int>(vector.size()), vector.data(), table.data(),
                                    &operands, &how, seen, &w, nullptr, 0);
    clp_list_free(&operands);
    if (st) return refusal(w, table.data(), how, vector.data());
    if (w.raw.help) {
      diff_usage();
      return 0;
    }
    if (w.argfile) {
      std::string path = w.argfile;
      if (depth >= kMaxArgfileDepth) {
        imsg_print(IMSG_ERROR, nullptr, -1, "Argument files nest too deeply at \"%s\".\n",
                   path.c_str());
        return 1;
      }
      std::vector<std::string> words;
      if (!read_argfile(path, &words)) return 1;
      /* Walk again over what came before with the file's words after
       * it, so that groups and names span both. */
      items.resize(static_cast<size_t>(how.index));
      items.insert(items.end(), words.begin(), words.end());
      continue;
    }
    settle(w.raw, &o);
    *out = std::move(o);
    return -1;
  }
}

std::string diff_usage_text() {
  /* The arrangement of the text; each {name} is a row, written with its
   * minimal prefix and its value's name. */
  static const char kLayout[] =
      "Usage:\n"
      "  Compare files:\n"
      "    tolvdiff [ {-diff_format} | {-serial_format} | {-columns} ]\n"
      "              [ {-headers_only} | {-quiet} | {-status_only} ] [ {-blank_ignore} ]\n"
      "              pname1 pname2 ...\n"
      "\n"
      "  Merge files:\n"
      "    tolvdiff {-out} [ {-base} ]\n"
      "              [ {-query} | {-qall} | {-qntrivial} | {-abort} ]\n"
      "              [ {-diff_format} | {-serial_format} | {-columns} ]\n"
      "              [ {-headers_only} | {-quiet} | {-status_only} ][ {-blank_ignore} ]\n"
      "              [ {-favor_contrib} (base=1,...) ] pname1 pname2 ...\n";
  std::vector<clp_option_t> rows = diff_option_rows();
  std::string text;
  for (const char* p = kLayout; *p;) {
    const char* close = *p == '{' ? std::strchr(p, '}') : nullptr;
    if (!close) {
      text += *p++;
      continue;
    }
    std::string word(p + 1, close);
    p = close + 1;
    const clp_option_t* row = nullptr;
    for (const clp_option_t& r : rows)
      if (r.name && clp_match(word.c_str(), r.name)) {
        row = &r;
        break;
      }
    if (!row) {
      text += "{" + word + "}";  // a layout naming no row; the tests catch it
      continue;
    }
    for (const char* n = row->name; *n; ++n)
      if (*n == '[')
        text += '/';
      else if (*n != ']')
        text += *n;
    if (row->arg) text += std::string(" ") + row->arg;
  }
  return text;
}

void diff_usage() {
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s", diff_usage_text().c_str());
}
