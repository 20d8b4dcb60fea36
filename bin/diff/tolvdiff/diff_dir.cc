/*
 * diff_dir.cc - the directory mode of tolvdiff: compares coded directory
 * listings (and with an output path merges them) through the directory
 * comparison library, printing each difference with diff_report_ddiff().
 */
#include "diff_dir.h"

#include <afd/diff_layout.h>
#include <ddiff/ddiff.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

#define DIFF_CAT (_diff_diff_msg_table_adr())

enum {
  M_KIND_UNKNOWN = 0,
  M_OLD_LINK = 11,
  M_NEW_LINK = 12,
  M_LINK_CHANGED = 13,
  M_TYPE_UNKNOWN = 14,
  M_OBJECT_CHANGED = 15,
  M_OLD_OBJECT = 16,
  M_NEW_OBJECT = 17,
  M_REMOVED = 18,
  M_PLAIN = 19,
  M_DELETED = 20,
  M_ADDED_SIDE = 21,
  M_ADDED = 22,
  M_RENAMED_SIDE = 23,
  M_RENAMED_TO_SIDE = 24,
  M_RENAMED = 25,
  M_DIR_SUFFIX = 26,
  M_DIR_FIRST = 27,
  M_DIR_OTHER = 28,
  M_DIRS_IDENTICAL = 29,
  M_ACCESS = 41,
  M_STARS = 43,
  M_CELL_LEFT = 64,
  M_CELL_LEFT_CUT = 65,
  M_CELL_LEFT_END = 66,
  M_CELL_RIGHT = 67,
  M_CELL_RIGHT_CUT = 68,
  M_CELL_RIGHT_END = 69,
  M_SIDE_HEADER = 53,
  M_SER_OLD = 70,
  M_SER_NEW = 71,
  M_SER_SEP = 75
};

std::string fmt(int index, ...) {
  char buf[8192];
  va_list ap;
  va_start(ap, index);
  int n = imsg_vsprintf(buf, sizeof buf, DIFF_CAT, index, ap);
  va_end(ap);
  return n < 0 ? std::string() : std::string(buf);
}

void out(const std::string& text) {
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s", text.c_str());
}

/* Display text of an entry; false (after message 14) for an unknown type. */
bool display(const ddiff_entry_t* e, std::string* text) {
  std::string t = e->name;
  bool link = e->type == DDIFF_TYPE_LINK && e->link_text && e->link_text[0];
  if (e->type == DDIFF_TYPE_FILE || (e->type == DDIFF_TYPE_LINK && !link)) {
    t += " ";
  } else if (e->type == DDIFF_TYPE_DIRECTORY) {
    t += "\\";
  } else if (link) {
    t += " -> ";
    t += e->link_text;
  } else {
    imsg_print(IMSG_ERROR, DIFF_CAT, M_TYPE_UNKNOWN, e->name);
    return false;
  }
  if (e->time >= 0) {
    time_t when = static_cast<time_t>(e->time);
    struct tm tm;
    char date[64];
    if (localtime_r(&when, &tm) && std::strftime(date, sizeof date, "%d-%b-%y.%H:%M", &tm) > 0) {
      t += " ";
      t += date;
    }
  }
  if (e->description && std::strcmp(e->description, "unknown") != 0) {
    t += " ";
    t += e->description;
  }
  t += "\n";
  *text = t;
  return true;
}

int copy_to_new(const std::string& from, const std::string& to) {
  FILE* in = std::fopen(from.c_str(), "rb");
  if (!in) {
    imsg_print(IMSG_ERROR, DIFF_CAT, M_ACCESS, from.c_str(), imsg_strerror(errno));
    return 1;
  }
  int fd = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  FILE* o = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (!o) {
    imsg_print(IMSG_ERROR, DIFF_CAT, M_ACCESS, to.c_str(), imsg_strerror(errno));
    if (fd >= 0) close(fd);
    std::fclose(in);
    return 1;
  }
  char buf[65536];
  size_t n;
  int r = 0;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0)
    if (std::fwrite(buf, 1, n, o) != n) r = 1;
  if (std::ferror(in)) r = 1;
  std::fclose(in);
  if (std::fclose(o) != 0) r = 1;
  if (r) {
    imsg_print(IMSG_ERROR, DIFF_CAT, M_ACCESS, to.c_str(), imsg_strerror(errno));
    unlink(to.c_str());
  }
  return r;
}

}  // namespace

extern "C" int diff_report_ddiff(ddiff_session_t* session, ddiff_diff_t* d, diff_report_opts_t* o) {
  if (d->kind == DDIFF_UNCHANGED) return 0;
  if (d->kind < DDIFF_UNCHANGED || d->kind > DDIFF_REPLACED) {
    imsg_print(IMSG_ERROR, DIFF_CAT, M_KIND_UNKNOWN, d->kind);
    return 1;
  }
  bool two = ddiff_session_dir_count(session) == 2;
  std::string bs, ds;
  if (!two) {
    bs = fmt(M_DIR_SUFFIX, 1);
    ds = fmt(M_DIR_SUFFIX, d->dir + 1);
  }
  std::string old_text, new_text;
  if (d->a && d->kind != DDIFF_ADDED && !display(d->a, &old_text)) return 1;
  if (d->b && d->kind != DDIFF_REMOVED && !display(d->b, &new_text)) return 1;
  bool has_old = d->kind != DDIFF_ADDED, has_new = d->kind != DDIFF_REMOVED;
  bool link_change = d->kind == DDIFF_REPLACED && d->a && d->b && d->a->type == DDIFF_TYPE_LINK &&
                     d->b->type == DDIFF_TYPE_LINK && d->a->link_text && d->b->link_text &&
                     std::strcmp(d->a->link_text, d->b->link_text) != 0;
  if (o->layout == DIFF_LAYOUT_SIDE) {
    std::string l, r;
    switch (d->kind) {
      case DDIFF_RENAMED:
        l = fmt(M_RENAMED_SIDE, bs.c_str());
        r = fmt(M_RENAMED_TO_SIDE, ds.c_str());
        break;
      case DDIFF_ADDED:
        if (!two) l = fmt(M_PLAIN, bs.c_str());
        r = fmt(M_ADDED_SIDE, ds.c_str());
        break;
      case DDIFF_REMOVED:
        l = fmt(M_REMOVED, bs.c_str());
        if (!two) r = fmt(M_PLAIN, ds.c_str());
        break;
      default:
        l = fmt(link_change ? M_OLD_LINK : M_OLD_OBJECT, bs.c_str());
        r = fmt(link_change ? M_NEW_LINK : M_NEW_OBJECT, ds.c_str());
        break;
    }
    int w = o->width;
    std::string row =
        fmt(M_SIDE_HEADER, afd_layout_centred(l, w).c_str(), afd_layout_centred(r, w).c_str());
    if (!o->headers_only) {
      bool cut = false;
      if (has_old) {
        std::string t = afd_layout_cell(old_text, w, &cut);
        t.append(static_cast<size_t>(w) - t.size(), ' ');
        row += fmt(cut ? M_CELL_LEFT_CUT : M_CELL_LEFT, t.c_str());
      } else {
        row += fmt(M_CELL_LEFT_END, std::string(static_cast<size_t>(w), ' ').c_str());
      }
      if (has_new) {
        std::string t = afd_layout_cell(new_text, w, &cut);
        row += fmt(cut ? M_CELL_RIGHT_CUT : M_CELL_RIGHT, t.c_str());
      } else {
        row += fmt(M_CELL_RIGHT_END);
      }
    }
    out(row);
    return 0;
  }
  std::string h;
  switch (d->kind) {
    case DDIFF_RENAMED:
      h = fmt(M_RENAMED, bs.c_str(), ds.c_str());
      break;
    case DDIFF_ADDED:
      h = fmt(M_ADDED, bs.c_str(), ds.c_str());
      break;
    case DDIFF_REMOVED:
      h = fmt(M_DELETED, bs.c_str(), ds.c_str());
      break;
    default:
      h = fmt(link_change ? M_LINK_CHANGED : M_OBJECT_CHANGED, bs.c_str(), ds.c_str());
      break;
  }
  if (!o->headers_only) {
    if (has_old) h += fmt(M_SER_OLD, old_text.c_str());
    if (has_old && has_new) h += fmt(M_SER_SEP);
    if (has_new) h += fmt(M_SER_NEW, new_text.c_str());
  }
  out(h);
  return 0;
}

void diff_dir_print_banner() {
  ddiff_print_verid();
}

int diff_run_directory(const DiffDirRequest& req, diff_report_opts_t* opts) {
  std::vector<char*> paths;
  for (const std::string& f : req.files) paths.push_back(const_cast<char*>(f.c_str()));
  ddiff_session_t* s = nullptr;
  char** names = nullptr;
  if (ddiff_create_session(static_cast<int>(paths.size()), paths.data(), &names, &s)) return 1;
  std::unique_ptr<ddiff_session_t, int (*)(ddiff_session_t*)> guard(s, ddiff_destroy_session);
  int identical = 0;
  if (ddiff_compare(s, &identical)) return 1;
  bool merge = !req.out.empty();
  if (identical) {
    if (opts->layout != DIFF_LAYOUT_DIFF && !req.quiet && !req.status_only)
      imsg_print(IMSG_OUTPUT, DIFF_CAT, M_DIRS_IDENTICAL);
    if (merge && !req.status_only) return copy_to_new(req.files[0], req.out);
    return 0;
  }
  if (req.status_only) return 1;
  if (opts->layout != DIFF_LAYOUT_DIFF && !req.quiet) {
    imsg_print(IMSG_OUTPUT, DIFF_CAT, M_STARS);
    imsg_print(IMSG_OUTPUT, DIFF_CAT, M_DIR_FIRST, 1, names[0]);
    for (size_t i = 1; i < paths.size(); ++i)
      imsg_print(IMSG_OUTPUT, DIFF_CAT, M_DIR_OTHER, static_cast<int>(i + 1), names[i]);
    imsg_print(IMSG_OUTPUT, DIFF_CAT, M_STARS);
  }
  if (ddiff_init_diff_stream(s)) return 1;
  ddiff_merge_t* m = nullptr;
  if (merge) {
    m = ddiff_merge_init_report(s, req.out.c_str(), req.query_mode, ddiff_console_question,
                                ddiff_console_output);
    if (!m) return 1;
  }
  int status = 0;
  for (;;) {
    int end = 0;
    ddiff_diff_t d;
    if (ddiff_get_next_diff(s, &end, &d)) {
      status = 1;
      break;
    }
    if (end) break;
    if (m && ddiff_merge_queue_diff(m, &d)) {
      status = 1;
      break;
    }
    if (diff_report_ddiff(s, &d, opts)) {
      status = 1;
      break;
    }
  }
  if (m) {
    if (ddiff_merge_term(m, status != 0)) status = 1;
    return status;
  }
  return 1;
}
