/*
 * diff_report.cc - the report writer of one text difference, in the three
 * layouts of the diff/merge program: the diff layout ("3c3", "< old",
 * "---", "> new"), the serial layout (bracketed headers) and the
 * side-by-side layout (two cells of W columns separated by "|").
 *
 * Side-by-side row, W = side width:
 *   COLUMNS      DESCRIPTION
 *   0 .. W-1     left text, blank padded (or W blanks)
 *   W            " " (text fits), "+" (text cut) or "-" (left side ended)
 *   W+1          "|"
 *   W+2 ..       " " + right text (+ "+" when cut), or "-" for an ended side
 */
#include <afd/afd.h>
#include <afd/diff_layout.h>

#include <cstdarg>
#include <cstdio>
#include <charconv>
#include <cstring>
#include <string>

namespace {

#define DIFF_CAT (_diff_diff_msg_table_adr())

enum {
  M_FILE_SUFFIX = 48,
  M_DIFF_CHANGE = 49,
  M_DIFF_SEP = 50,
  M_DIFF_DELETE = 51,
  M_DIFF_ADD = 52,
  M_SIDE_HEADER = 53,
  M_SIDE_CHANGED = 54,
  M_SIDE_CHANGED_TO = 55,
  M_SIDE_DELETED = 56,
  M_SIDE_AFTER_F = 57,
  M_SIDE_DELETED_MOVED = 58,
  M_SIDE_AFTER_NOW = 59,
  M_SIDE_AFTER_B = 60,
  M_SIDE_INSERTED = 61,
  M_SIDE_AFTER_WAS = 62,
  M_SIDE_INSERTED_MOVED = 63,
  M_CELL_LEFT = 64,
  M_CELL_LEFT_CUT = 65,
  M_CELL_LEFT_END = 66,
  M_CELL_RIGHT = 67,
  M_CELL_RIGHT_CUT = 68,
  M_CELL_RIGHT_END = 69,
  M_SER_OLD = 70,
  M_SER_NEW = 71,
  M_DIFF_OLD = 72,
  M_DIFF_NEW = 73,
  M_SER_CHANGE = 74,
  M_SER_SEP = 75,
  M_SER_DELETE = 76,
  M_SER_DELETE_MOVED = 77,
  M_SER_INSERT = 78,
  M_SER_INSERT_MOVED = 79
};

/* Report output goes to standard output in one buffered stream, unless the
 * message printer's normal output has been redirected. */
void emit(const std::string& text) {
  imsg_redirect_proc_t procs[1] = {nullptr};
  void* ctx = nullptr;
  if (imsg_get_redirect_procs(1, procs, &ctx) >= 1 && procs[0]) {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "%s", text.c_str());
    return;
  }
  std::fwrite(text.data(), 1, text.size(), stdout);
}

/* True when every conversion of the message is "%s" (or "%%"). */
bool strings_only(const char* form) {
  for (const char* p = form; (p = std::strchr(p, '%')) != nullptr; p += 2)
    if (p[1] != 's' && p[1] != '%') return false;
  return true;
}

std::string fmt(int index, ...) {
  /* A message of text and "%s" only is laid out here, as the formatter
   * would: headers and rows are made by the thousand. */
  if (const char* form = imsg_get_text(DIFF_CAT, index); form && strings_only(form)) {
    std::string out;
    va_list ap;
    va_start(ap, index);
    for (const char* p = form; *p;) {
      const char* pc = std::strchr(p, '%');
      if (!pc) {
        out += p;
        break;
      }
      out.append(p, static_cast<size_t>(pc - p));
      if (pc[1] == '%') {
        out += '%';
      } else {
        const char* arg = va_arg(ap, const char*);
        out += arg ? arg : "(null)";
      }
      p = pc + 2;
    }
    va_end(ap);
    return out;
  }
  char buf[4096];
  va_list ap;
  va_start(ap, index);
  int n = imsg_vsprintf(buf, sizeof buf, DIFF_CAT, index, ap);
  va_end(ap);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string big(static_cast<size_t>(n) + 1, '\0');
  va_start(ap, index);
  imsg_vsprintf(big.data(), big.size(), DIFF_CAT, index, ap);
  va_end(ap);
  big.resize(static_cast<size_t>(n));
  return big;
}

std::string range(int32_t first, int32_t last, bool diff_layout) {
  char buf[40]; /* two numbers of at most 11 characters and a separator */
  char* p = std::to_chars(buf, buf + 16, first).ptr;
  if (first != last) {
    *p++ = diff_layout ? ',' : '-';
    p = std::to_chars(p, buf + sizeof buf, last).ptr;
  }
  return std::string(buf, p);
}

/* The text of one line, with a newline even when the file's last line
 * lacks one (so the layout stays intact). */
bool line_text(afd_session_t* s, int file, int32_t line, std::string* out) {
  const char* t = afd_get_line_text(s, file, static_cast<unsigned>(line));
  if (!t) return false;
  out->assign(t);
  if (out->empty() || out->back() != '\n') out->push_back('\n');
  return true;
}

/* Prints lines [first, last] of a file with message `index` ("< %s" ...). */
bool print_lines(afd_session_t* s, int file, int32_t first, int32_t last, int index) {
  /* A message that is a plain prefix and the line ("< %s") is laid out
   * here, as the formatter would, without a formatting call per line. */
  const char* form = imsg_get_text(DIFF_CAT, index);
  const size_t form_length = form ? std::strlen(form) : 0;
  const bool prefix_only = form_length >= 2 && std::strcmp(form + form_length - 2, "%s") == 0 &&
                           !std::memchr(form, '%', form_length - 2);
  std::string text, out;
  for (int32_t line = first; line <= last; ++line) {
    if (!line_text(s, file, line, &text)) return false;
    if (prefix_only) {
      out.append(form, form_length - 2);
      out += text;
    } else {
      out += fmt(index, text.c_str());
    }
    if (out.size() > 65536) {
      emit(out);
      out.clear();
    }
  }
  emit(out);
  return true;
}

enum Cell { TEXT, MARKER, BLANK };

std::string left_cell(Cell c, const std::string& raw, int w) {
  std::string blanks(static_cast<size_t>(w), ' ');
  if (c == MARKER) return fmt(M_CELL_LEFT_END, blanks.c_str());
  if (c == BLANK) return fmt(M_CELL_LEFT, blanks.c_str());
  bool cut = false;
  std::string t = afd_layout_cell(raw, w, &cut);
  t.append(static_cast<size_t>(w) - t.size(), ' ');
  return fmt(cut ? M_CELL_LEFT_CUT : M_CELL_LEFT, t.c_str());
}

std::string right_cell(Cell c, const std::string& raw, int w) {
  if (c == MARKER) return fmt(M_CELL_RIGHT_END);
  if (c == BLANK) return "\n";
  bool cut = false;
  std::string t = afd_layout_cell(raw, w, &cut);
  return fmt(cut ? M_CELL_RIGHT_CUT : M_CELL_RIGHT, t.c_str());
}

bool side_rows(afd_session_t* s, const afd_diff_entry_t* e, int w) {
  int j = e->file;
  int32_t nb = 0, nf = 0;
  bool change = e->kind == AFD_DIFF_CHANGED;
  bool insertion = e->kind == AFD_DIFF_INSERTED || e->kind == AFD_DIFF_INSERTED_MOVED;
  if (change || !insertion) nb = e->base_last - e->base_first + 1;
  if (change || insertion) nf = e->file_last - e->file_first + 1;
  std::string out, left, right;
  int32_t rows = change ? (nb > nf ? nb : nf) + 1 : (insertion ? nf : nb) + 1;
  for (int32_t i = 0; i < rows; ++i) {
    Cell lc, rc;
    left.clear();
    right.clear();
    if (change) {
      lc = i < nb ? TEXT : i == nb ? MARKER : BLANK;
      rc = i < nf ? TEXT : i == nf ? MARKER : BLANK;
    } else if (insertion) {
      lc = (i == 0 && nf > 0) ? MARKER : BLANK;
      rc = i < nf ? TEXT : MARKER;
    } else {
      lc = i < nb ? TEXT : MARKER;
      rc = (i == 0 && nb > 0) ? MARKER : BLANK;
    }
    if (lc == TEXT && !line_text(s, 0, e->base_first + i, &left)) return false;
    std::string l = left_cell(lc, left, w);
    if (rc == TEXT && !line_text(s, j, e->file_first + i, &right)) return false;
    out += l;
    out += right_cell(rc, right, w);
    if (out.size() > 65536) {
      emit(out);
      out.clear();
    }
  }
  emit(out);
  return true;
}

}  // namespace

extern "C" int diff_report_side_width(int columns) {
  int w = (columns - 3) / 2;
  w -= w % 2;
  if (w > 127) w = 127;
  if (w <= 38) w = 38;
  return w;
}

extern "C" int diff_report_diff(afd_session_t* s, afd_diff_entry_t* e, diff_report_opts_t* o) {
  int k = e->kind;
  if (k == AFD_DIFF_UNCHANGED) return 0;
  if (k < 0 || k > 5) {
    imsg_print(IMSG_ERROR, DIFF_CAT, 0, k);
    return 1;
  }
  bool dl = o->layout == DIFF_LAYOUT_DIFF;
  std::string B = range(e->base_first, e->base_last, dl);
  std::string F = range(e->file_first, e->file_last, dl);
  std::string O = range(e->other_first, e->other_last, dl);
  int b0 = e->base_first, f0 = e->file_first;
  std::string bs, fs;
  if (!o->two_files) {
    bs = fmt(M_FILE_SUFFIX, 1);
    fs = fmt(M_FILE_SUFFIX, e->file + 1);
  }
  bool ins = k == AFD_DIFF_INSERTED || k == AFD_DIFF_INSERTED_MOVED;
  if (o->layout == DIFF_LAYOUT_SIDE) {
    std::string l, r;
    switch (k) {
      case AFD_DIFF_CHANGED:
        l = fmt(M_SIDE_CHANGED, B.c_str(), bs.c_str());
        r = fmt(M_SIDE_CHANGED_TO, F.c_str(), fs.c_str());
        break;
      case AFD_DIFF_INSERTED:
        l = fmt(M_SIDE_AFTER_B, b0, bs.c_str());
        r = fmt(M_SIDE_INSERTED, F.c_str(), fs.c_str());
        break;
      case AFD_DIFF_DELETED:
        l = fmt(M_SIDE_DELETED, B.c_str(), bs.c_str());
        r = fmt(M_SIDE_AFTER_F, f0, fs.c_str());
        break;
      case AFD_DIFF_INSERTED_MOVED:
        l = fmt(M_SIDE_AFTER_WAS, b0, O.c_str(), bs.c_str());
        r = fmt(M_SIDE_INSERTED_MOVED, F.c_str(), fs.c_str());
        break;
      default:
        l = fmt(M_SIDE_DELETED_MOVED, B.c_str(), bs.c_str());
        r = fmt(M_SIDE_AFTER_NOW, f0, O.c_str(), fs.c_str());
        break;
    }
    int w = o->width;
    emit(fmt(M_SIDE_HEADER, afd_layout_centred(l, w).c_str(), afd_layout_centred(r, w).c_str()));
    if (o->headers_only) return 0;
    return side_rows(s, e, w) ? 0 : 1;
  }
  std::string h;
  if (dl) {
    if (k == AFD_DIFF_CHANGED)
      h = fmt(M_DIFF_CHANGE, B.c_str(), F.c_str(), fs.c_str());
    else if (ins)
      h = fmt(M_DIFF_ADD, b0, F.c_str(), fs.c_str());
    else
      h = fmt(M_DIFF_DELETE, B.c_str(), f0, fs.c_str());
  } else {
    switch (k) {
      case AFD_DIFF_CHANGED:
        h = fmt(M_SER_CHANGE, B.c_str(), bs.c_str(), F.c_str(), fs.c_str());
        break;
      case AFD_DIFF_INSERTED:
        h = fmt(M_SER_INSERT, b0, bs.c_str(), F.c_str(), fs.c_str());
        break;
      case AFD_DIFF_DELETED:
        h = fmt(M_SER_DELETE, B.c_str(), bs.c_str(), f0, fs.c_str());
        break;
      case AFD_DIFF_INSERTED_MOVED:
        h = fmt(M_SER_INSERT_MOVED, b0, bs.c_str(), F.c_str(), O.c_str(), fs.c_str());
        break;
      default:
        h = fmt(M_SER_DELETE_MOVED, B.c_str(), bs.c_str(), f0, O.c_str(), fs.c_str());
        break;
    }
  }
  emit(h);
  if (o->headers_only) return 0;
  int old_msg = dl ? M_DIFF_OLD : M_SER_OLD;
  int new_msg = dl ? M_DIFF_NEW : M_SER_NEW;
  bool ok = true;
  if (k == AFD_DIFF_CHANGED) {
    ok = print_lines(s, 0, e->base_first, e->base_last, old_msg);
    if (ok) emit(fmt(dl ? M_DIFF_SEP : M_SER_SEP));
    ok = ok && print_lines(s, e->file, e->file_first, e->file_last, new_msg);
  } else if (ins) {
    ok = print_lines(s, e->file, e->file_first, e->file_last, new_msg);
  } else {
    ok = print_lines(s, 0, e->base_first, e->base_last, old_msg);
  }
  return ok ? 0 : 1;
}
