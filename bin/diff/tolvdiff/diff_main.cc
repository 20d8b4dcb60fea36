/*
 * diff_main.cc - the diff/merge program tolvdiff.
 *
 * Compares 2 to 32 text files (or coded directory listings with
 * -directory) and prints their differences in the diff, serial or
 * side-by-side layout; with -out it merges them into a new file.  Started
 * as "compare" or "merge" (installed as "tolvcompare" and "tolvmerge") it
 * is the compare or merge method of the type managers: a merge then needs
 * -out, a compare refuses it, and the messages about files that are not
 * text speak of the object's type.
 *
 * Exit status: 0 when the files are identical or a merge succeeded, 1 when
 * a comparison found differences or anything failed.
 */
#include <afd/afd.h>

#include "diff_dir.h"
#include "diff_opts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/file.h"

#include <cerrno>
#include <cstdarg>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

#define DIFF_CAT (_diff_diff_msg_table_adr())

enum {
  M_FILES_IDENTICAL = 30,
  M_TOO_FEW = 37,
  M_MERGE_NEEDS_OUT = 38,
  M_COMPARE_NO_OUT = 39,
  M_OUT_EXISTS = 40,
  M_ACCESS = 41,
  M_NO_BASE = 42,
  M_STARS = 43,
  M_FILE_FIRST = 44,
  M_FILE_OTHER = 45,
  M_REMOVE = 46,
  M_CTRL_C = 47,
  M_FAVOR_RANGE = 83,
  M_FAVOR_MERGE = 84,
  M_TOO_MANY = 86
};

/* The parsed options and the files in the order they are compared. */
struct Options : DiffOptions {
  std::vector<std::string> files; /* all files in order (base first) */
  std::vector<std::string> names; /* display names, parallel to files */
};

struct Program {
  std::string app;     /* leaf of argv[0] */
  int op_code = 0;     /* 1 when started as compare or merge */
  std::string op_name; /* "compare", "merge", or the program's name */
  bool as_compare = false, as_merge = false;
};

int usage_error(int index, ...) {
  va_list ap;
  va_start(ap, index);
  imsg_vprint(IMSG_ERROR, index < 0 ? nullptr : DIFF_CAT, index, ap);
  va_end(ap);
  diff_usage();
  return 1;
}

/* 0 identical, 1 different, -1 failure (message printed). */
int compare_bytes(const std::string& a, const std::string& b) {
  FILE* fa = std::fopen(a.c_str(), "rb");
  if (!fa) {
    imsg_print(IMSG_ERROR, DIFF_CAT, M_ACCESS, a.c_str(), imsg_strerror(errno));
    return -1;
  }
  FILE* fb = std::fopen(b.c_str(), "rb");
  if (!fb) {
    imsg_print(IMSG_ERROR, DIFF_CAT, M_ACCESS, b.c_str(), imsg_strerror(errno));
    std::fclose(fa);
    return -1;
  }
  std::vector<char> ba(65536), bb(65536);
  int r = 0;
  for (;;) {
    size_t na = std::fread(ba.data(), 1, ba.size(), fa);
    size_t nb = std::fread(bb.data(), 1, bb.size(), fb);
    if (std::ferror(fa) || std::ferror(fb)) {
      const std::string& bad = std::ferror(fa) ? a : b;
      imsg_print(IMSG_ERROR, DIFF_CAT, M_ACCESS, bad.c_str(), imsg_strerror(errno));
      r = -1;
      break;
    }
    if (na != nb || std::memcmp(ba.data(), bb.data(), na) != 0) {
      r = 1;
      break;
    }
    if (na == 0) break;
  }
  std::fclose(fa);
  std::fclose(fb);
  return r;
}

/* Copies a file to a new output file (never replacing one). */
int copy_to_new(const std::string& from, const std::string& to) {
  int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    imsg_print(IMSG_ERROR, DIFF_CAT, M_ACCESS, from.c_str(), imsg_strerror(errno));
    return 1;
  }
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    imsg_print(IMSG_ERROR, DIFF_CAT, M_ACCESS, to.c_str(), imsg_strerror(errno));
    close(in);
    return 1;
  }
  int r = 0;
  int write_failed = 0;
  if (os_copy_fd(in, out, &write_failed) != 0) {
    imsg_print(IMSG_ERROR, DIFF_CAT, M_ACCESS, write_failed ? to.c_str() : from.c_str(),
               imsg_strerror(errno));
    r = 1;
  }
  close(in);
  if (close(out) != 0 && !r) {
    imsg_print(IMSG_ERROR, DIFF_CAT, M_ACCESS, to.c_str(), imsg_strerror(errno));
    r = 1;
  }
  if (r) unlink(to.c_str());
  return r;
}

int run_text(const Program& p, const Options& o, diff_report_opts_t* ro) {
  bool merge = o.has_out;
  size_t n = o.files.size();
  if (n == 2 && !merge) {
    int same = compare_bytes(o.files[0], o.files[1]);
    if (same < 0) return 1;
    if (same == 0) {
      if (o.layout != DIFF_LAYOUT_DIFF && !o.quiet && !o.status_only)
        imsg_print(IMSG_OUTPUT, DIFF_CAT, M_FILES_IDENTICAL);
      return 0;
    }
    if (o.status_only && !o.blank) return 1;
  }
  std::vector<char*> paths;
  for (const std::string& f : o.files) paths.push_back(const_cast<char*>(f.c_str()));
  afd_session_t* s = nullptr;
  if (afd_create_session(static_cast<int>(n), paths.data(), &s)) return 1;
  std::unique_ptr<afd_session_t, int (*)(afd_session_t*)> guard(s, afd_destroy_session);
  if (afd_set_operation_context(s, p.op_code, p.op_name.c_str())) return 1;
  if (o.blank) afd_set_ignore_blanks(s);
  int identical = 0;
  if (afd_compare(s, &identical)) return 1;
  if (identical) {
    if (o.layout != DIFF_LAYOUT_DIFF && !o.quiet && !o.status_only)
      imsg_print(IMSG_OUTPUT, DIFF_CAT, M_FILES_IDENTICAL);
    if (merge && !o.status_only) return copy_to_new(o.files[0], o.out);
    return 0;
  }
  if (o.status_only) return 1;
  if (o.layout != DIFF_LAYOUT_DIFF && !o.quiet) {
    imsg_print(IMSG_OUTPUT, DIFF_CAT, M_STARS);
    imsg_print(IMSG_OUTPUT, DIFF_CAT, M_FILE_FIRST, 1, o.names[0].c_str());
    for (size_t i = 1; i < n; ++i)
      imsg_print(IMSG_OUTPUT, DIFF_CAT, M_FILE_OTHER, static_cast<int>(i + 1), o.names[i].c_str());
    imsg_print(IMSG_OUTPUT, DIFF_CAT, M_STARS);
  }
  afd_init_diff_stream(s, nullptr, nullptr);
  afd_merge_report_t* m = nullptr;
  if (merge) {
    m = afd_merge_init_report(s, const_cast<char*>(o.out.c_str()), o.text_mode, nullptr, nullptr,
                              o.favor > 0 ? o.favor - 1 : 0);
    if (!m) return 1;
  }
  int status = 0;
  for (;;) {
    int end = 0;
    afd_diff_entry_t e;
    if (afd_get_next_diff(s, &end, &e)) {
      status = 1;
      break;
    }
    if (end) break;
    if (m && afd_merge_queue_diff(m, &e)) {
      status = 1;
      break;
    }
    if (diff_report_diff(s, &e, ro)) {
      status = 1;
      break;
    }
  }
  std::fflush(stdout);
  if (m) {
    if (afd_merge_term(m, status != 0)) status = 1;
    return status;
  }
  return 1;
}

int remove_file(const std::string& path) {
  if (unlink(path.c_str()) != 0) {
    imsg_print(IMSG_WARNING, DIFF_CAT, M_REMOVE, path.c_str(), imsg_strerror(errno));
    return 1;
  }
  return 0;
}

int finish(const Options& o, int status) {
  std::fflush(stdout);
  if (o.has_recursive) {
    if (status == 0) remove_file(o.rec2);
    remove_file(o.rec1);
    imsg_print(IMSG_OUTPUT, DIFF_CAT, M_CTRL_C);
    std::fflush(stdout);
    /* Keeps the window of a recursive invocation open until interrupted. */
    unsigned left = 32000;
    while (left > 0) left = sleep(left);
  }
  if (!o.result.empty() && status == 0) remove_file(o.result);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  Program p;
  const char* leaf = std::strrchr(argv[0], '/');
  p.app = leaf ? leaf + 1 : argv[0];
  if (p.app == "compare" || p.app == "tolvcompare") {
    p.as_compare = true;
    p.op_code = 1;
    p.op_name = "compare";
  } else if (p.app == "merge" || p.app == "tolvmerge") {
    p.as_merge = true;
    p.op_code = 1;
    p.op_name = "merge";
  } else {
    p.op_name = p.app;
  }
  imsg_set_app_name(p.app.c_str());

  if (argc > 1 && (strcasecmp(argv[1], "-Ver") == 0 || strcasecmp(argv[1], "-Version") == 0)) {
    afd_print_banner("tolvdiff");
    return 0;
  }
  if (argc > 1 && strcasecmp(argv[1], "-VerAll") == 0) {
    afd_print_banner("tolvdiff");
    afd_print_banner("libafd");
    diff_dir_print_banner();
    return 0;
  }

  Options o;
  std::vector<std::string> args(argv + 1, argv + argc);
  int r = diff_parse_options(&o, args);
  if (r >= 0) return r;
  if (o.has_base) {
    o.files.push_back(o.base);
    o.names.push_back(o.base_name);
  }
  o.files.insert(o.files.end(), o.pos_files.begin(), o.pos_files.end());
  o.names.insert(o.names.end(), o.pos_names.begin(), o.pos_names.end());
  if (o.files.size() > AFD_MAX_FILES) {
    /* Dropping a contributor would silently lose its changes from a merge. */
    return usage_error(M_TOO_MANY, AFD_MAX_FILES);
  }
  if (o.files.size() < 2) return usage_error(M_TOO_FEW);
  if (p.as_merge && !o.has_out) return usage_error(M_MERGE_NEEDS_OUT);
  if (p.as_compare && o.has_out) return usage_error(M_COMPARE_NO_OUT);
  bool merge = o.has_out;
  struct stat st;
  if (merge && !o.status_only && lstat(o.out.c_str(), &st) == 0) {
    imsg_print(IMSG_ERROR, DIFF_CAT, M_OUT_EXISTS, o.out.c_str());
    return 1;
  }
  if (o.has_favor) {
    if (!merge || !o.blank) return usage_error(M_FAVOR_MERGE);
    if (o.favor - 1 < 0 || o.favor - 1 >= static_cast<int>(o.files.size()))
      return usage_error(M_FAVOR_RANGE);
  }
  if (!o.compare_out.empty()) {
    std::fflush(stdout);
    if (!std::freopen(o.compare_out.c_str(), "w", stdout)) {
      int err = errno;
      std::fprintf(stderr, "%s: Error: Unable to open \"%s\": %s\n", p.app.c_str(),
                   o.compare_out.c_str(), imsg_strerror(err));
      return 1;
    }
    if (!std::freopen("/dev/null", "w", stderr) || dup2(fileno(stdout), fileno(stderr)) < 0) {
      std::printf("%s: Error: Unable to redirect standard error: %s\n", p.app.c_str(),
                  imsg_strerror(errno));
      return 1;
    }
    setvbuf(stderr, nullptr, _IONBF, 0);
  }
  for (const std::string& f : o.files) {
    int fd = open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      imsg_print(IMSG_ERROR, DIFF_CAT, M_ACCESS, f.c_str(), imsg_strerror(errno));
      return 1;
    }
    close(fd);
  }
  if (merge && !o.has_base) {
    if (o.text_mode != AFD_MQ_AUTO_ABORT) o.text_mode = AFD_MQ_ASK_ALL;
    if (o.dir_mode != 2) o.dir_mode = 1;
    imsg_print(IMSG_WARNING, DIFF_CAT, M_NO_BASE);
  }
  auto ro = std::make_unique<diff_report_opts_t>();
  ro->layout = o.layout;
  ro->headers_only = o.headers_only;
  ro->two_files = o.files.size() == 2;
  ro->width = diff_report_side_width(o.columns);

  int status;
  if (o.directory) {
    DiffDirRequest req;
    req.files = o.files;
    req.out = o.has_out ? o.out : std::string();
    req.query_mode = o.dir_mode;
    req.quiet = o.quiet;
    req.status_only = o.status_only;
    status = diff_run_directory(req, ro.get());
  } else {
    status = run_text(p, o, ro.get());
  }
  return finish(o, status);
}
