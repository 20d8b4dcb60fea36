/*
 * afd_merge.cc - the N-way text merge: turns the difference stream of a
 * session into a merged output file.  Differences that concern the same
 * stretch of the base are collected into a block; a block is resolved
 * automatically when the contributors agree or only one of them changed the
 * base, otherwise each change is asked about, or the merge aborts,
 * depending on the query mode.
 *
 * The output is written to a file inside a private directory (mode 0700)
 * made beside the output path, and linked to the output path only when the
 * merge has succeeded: a failed or aborted merge leaves nothing behind, and
 * an existing file is never replaced.  A caller whose output path is already
 * a private name of its own (a temporary beside its target, renamed into
 * place by the caller) has the output made there directly
 * (afd_merge_init_report_in_place): no directory per merge, and a failed or
 * aborted merge still leaves nothing behind.
 */
#include "afd_internal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "os/file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

/* Merge context; owned by the caller from init to term. */
struct afd_merge_report {
  afd_session_t* session;     /* the comparison session */
  FILE* favoured_stream;      /* favoured file, binary read (prefix and suffix source), or
                               * null: copied from the session's view */
  char* favoured_name;        /* its name */
  afd_merge_ask_fn ask;       /* question function */
  afd_merge_output_fn output; /* output function */
  char* output_path;          /* output path ("" with a caller's output function) */
  FILE* out;                  /* output stream (the private file), or null */
  int query_mode;             /* AFD_MQ_* */
  int32_t block_first;        /* current block: first and last base line */
  int32_t block_last;
  int count;                             /* file count */
  int queued;                            /* entries queued in the current block */
  int favoured;                          /* favoured file index */
  int last_insertion;                    /* the last queued entry was an insertion */
  int adjacent;                          /* the block touches an insertion: no automatic decision */
  afd_diff_entry_t slots[AFD_MAX_FILES]; /* one per contributor; kind -1 when empty */
  std::string temp_dir;                  /* private directory of the partial output */
  std::string temp_file;                 /* the partial output inside it */
  bool in_place;                         /* the output is made at output_path itself */
  /* The output stream's buffer, given to it so that its first write does not
   * ask the file's status to size one. */
  char out_buf[8192];
};

namespace {

bool is_insertion(int kind) {
  return kind == AFD_DIFF_INSERTED || kind == AFD_DIFF_INSERTED_MOVED;
}
bool is_deletion(int kind) {
  return kind == AFD_DIFF_DELETED || kind == AFD_DIFF_DELETED_MOVED;
}

void range_text(char* buf, size_t size, int32_t first, int32_t last) {
  if (first == last)
    imsg_sprintf(buf, size, AFD_CAT, AFD_MSG_LINE, first);
  else
    imsg_sprintf(buf, size, AFD_CAT, AFD_MSG_LINES, first, last);
}

void empty_slots(afd_merge_report_t* m) {
  for (auto& slot : m->slots) slot.kind = -1;
}

void end_block(afd_merge_report_t* m) {
  empty_slots(m);
  m->queued = 0;
  m->last_insertion = 0;
  m->adjacent = 0;
}

/* Writes lines [first, last] of one file of the session to the output. */
int write_lines(afd_merge_report_t* m, int file, int32_t first, int32_t last) {
  for (int32_t line = first; line <= last; ++line) {
    const char* text = afd_get_line_text(m->session, file, static_cast<unsigned>(line));
    if (!text) return 1;
    size_t n = std::strlen(text);
    if (std::fwrite(text, 1, n, m->out) != n) {
      imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_ACCESS, m->output_path, imsg_strerror(errno));
      return 1;
    }
  }
  return 0;
}

int default_output(afd_merge_report_t* m, afd_session_t* s, afd_diff_entry_t* e, int from_base,
                   int automatic) {
  (void)automatic;
  /* Lines go out as stored: conversion is for display only. */
  int active = s->cs_active;
  s->cs_active = 0;
  int r;
  if (from_base) {
    if (e->kind == AFD_DIFF_UNCHANGED && m->favoured == e->file)
      r = write_lines(m, e->file, e->file_first, e->file_last);
    else
      r = write_lines(m, 0, e->base_first, e->base_last);
  } else {
    r = write_lines(m, e->file, e->file_first, e->file_last);
  }
  s->cs_active = active;
  return r;
}

/* Copies bytes [from, from + length) of the favoured file to the output
 * (length -1: to the end of the file). */
int copy_favoured(afd_merge_report_t* m, int64_t from, int64_t length) {
  if (!m->favoured_stream) {
    // From the session's view of the file, the bytes it compared.
    const afd_session_t* s = m->session;
    const int64_t size = s->view_size[m->favoured];
    const int64_t start = from < size ? from : size;
    const int64_t end = length < 0 || from + length > size ? size : from + length;
    const size_t n = end > start ? static_cast<size_t>(end - start) : 0;
    if (n > 0 && std::fwrite(s->view[m->favoured] + start, 1, n, m->out) != n) {
      imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_ACCESS, m->output_path, imsg_strerror(errno));
      return 1;
    }
    if (length > 0 && from + length > size) {
      imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_EOF, m->favoured_name);
      return 1;
    }
    return 0;
  }
  if (fseeko(m->favoured_stream, from, SEEK_SET) != 0) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_ACCESS, m->favoured_name, imsg_strerror(errno));
    return 1;
  }
  char buf[65536];
  while (length != 0) {
    size_t want = sizeof buf;
    if (length > 0 && static_cast<int64_t>(want) > length) want = static_cast<size_t>(length);
    size_t got = std::fread(buf, 1, want, m->favoured_stream);
    if (got == 0) {
      if (std::ferror(m->favoured_stream)) {
        imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_ACCESS, m->favoured_name, imsg_strerror(errno));
        return 1;
      }
      if (length > 0) {
        imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_EOF, m->favoured_name);
        return 1;
      }
      break;
    }
    if (std::fwrite(buf, 1, got, m->out) != got) {
      imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_ACCESS, m->output_path, imsg_strerror(errno));
      return 1;
    }
    if (length > 0) length -= static_cast<int64_t>(got);
  }
  return 0;
}

int apply(afd_merge_report_t* m, afd_diff_entry_t* e, int automatic) {
  char range[64];
  switch (e->kind) {
    case AFD_DIFF_UNCHANGED:
      return m->output(m, m->session, e, 1, automatic);
    case AFD_DIFF_CHANGED:
      range_text(range, sizeof range, e->file_first, e->file_last);
      imsg_print(IMSG_OUTPUT, AFD_CAT, AFD_MSG_APPLY_CHANGE, e->file + 1, range);
      return m->output(m, m->session, e, 0, automatic);
    case AFD_DIFF_INSERTED:
    case AFD_DIFF_INSERTED_MOVED:
      range_text(range, sizeof range, e->file_first, e->file_last);
      imsg_print(IMSG_OUTPUT, AFD_CAT, AFD_MSG_APPLY_INSERT, e->file + 1, range);
      return m->output(m, m->session, e, 0, automatic);
    default:
      range_text(range, sizeof range, e->base_first, e->base_last);
      imsg_print(IMSG_OUTPUT, AFD_CAT, AFD_MSG_APPLY_DELETE, e->file + 1, range);
      return 0;
  }
}

/* Two entries make the same change: same kind and base range, as many
 * lines, and (for changes and insertions) the same text. */
bool same_change(afd_merge_report_t* m, const afd_diff_entry_t* a, const afd_diff_entry_t* b) {
  if (a->kind != b->kind || a->base_first != b->base_first || a->base_last != b->base_last)
    return false;
  if (a->file_last - a->file_first != b->file_last - b->file_first) return false;
  if (a->kind != AFD_DIFF_CHANGED && !is_insertion(a->kind)) return true;
  afd_session_t* s = m->session;
  int active = s->cs_active;
  s->cs_active = 0;
  bool same = true;
  for (int32_t k = 0; same && k <= a->file_last - a->file_first; ++k) {
    const char* ta = afd_get_line_text(s, a->file, static_cast<unsigned>(a->file_first + k));
    std::string copy = ta ? ta : "";
    const char* tb = afd_get_line_text(s, b->file, static_cast<unsigned>(b->file_first + k));
    if (!ta || !tb || copy != tb) same = false;
  }
  s->cs_active = active;
  return same;
}

int abort_merge() {
  imsg_print(IMSG_WARNING, AFD_CAT, AFD_MSG_ABORTING);
  return 1;
}

int resolve(afd_merge_report_t* m) {
  if (m->queued == 0) return 0;
  int adjacent = m->adjacent;
  m->adjacent = 0;
  bool all_present = true, all_unchanged = true, all_insertions = true, any_insertion = false;
  for (int j = 1; j < m->count; ++j) {
    int k = m->slots[j].kind;
    if (k == -1) {
      all_present = false;
      continue;
    }
    if (k != AFD_DIFF_UNCHANGED) all_unchanged = false;
    if (is_insertion(k))
      any_insertion = true;
    else
      all_insertions = false;
  }
  if (all_present && all_unchanged) {
    int r = m->output(m, m->session, &m->slots[1], 1, 1);
    end_block(m);
    return r;
  }
  /* An automatic choice: every change of the block is the same one. */
  afd_diff_entry_t* choice = nullptr;
  bool agree = true;
  for (int j = 1; j < m->count && agree; ++j) {
    afd_diff_entry_t* e = &m->slots[j];
    if (e->kind == -1) continue;
    if (!all_insertions && !(e->kind == AFD_DIFF_CHANGED || is_deletion(e->kind))) continue;
    if (choice && !same_change(m, choice, e)) agree = false;
    choice = e;
  }
  if (!agree) choice = nullptr;
  if (all_present) adjacent = 0;
  if (choice && !adjacent && m->count > 2 && m->query_mode != AFD_MQ_ASK_ALL &&
      m->query_mode != AFD_MQ_ASK_NONTRIVIAL &&
      (m->query_mode != AFD_MQ_AUTO_LAST || choice->file == m->count - 1)) {
    imsg_print(IMSG_OUTPUT, AFD_CAT, AFD_MSG_AUTOMATIC);
    int r = apply(m, choice, 1);
    end_block(m);
    imsg_print(IMSG_OUTPUT, AFD_CAT, AFD_MSG_SEPARATOR);
    return r;
  }
  if (m->query_mode == AFD_MQ_AUTO_ABORT) {
    imsg_print(IMSG_OUTPUT, AFD_CAT, AFD_MSG_NO_AUTO);
    return abort_merge();
  }
  bool applied = false;
  if (any_insertion) {
    for (int j = 1; j < m->count; ++j) {
      afd_diff_entry_t* e = &m->slots[j];
      if (!is_insertion(e->kind)) continue;
      int answer = m->ask(m->session, e, applied ? AFD_ANSWER_NO : AFD_ANSWER_YES);
      if (answer == AFD_ANSWER_ABORT) return abort_merge();
      if (answer == AFD_ANSWER_YES) {
        if (apply(m, e, 0)) return 1;
        applied = true;
      }
    }
  } else {
    afd_diff_entry_t* last = nullptr;
    for (int j = 1; j < m->count; ++j) {
      afd_diff_entry_t* e = &m->slots[j];
      if (e->kind == -1) continue;
      last = e;
      if (e->kind == AFD_DIFF_UNCHANGED) continue;
      if (is_deletion(e->kind) && applied) continue;
      int answer = m->ask(m->session, e, applied ? AFD_ANSWER_NO : AFD_ANSWER_YES);
      if (answer == AFD_ANSWER_ABORT) return abort_merge();
      if (answer == AFD_ANSWER_YES) {
        if (apply(m, e, 0)) return 1;
        applied = true;
      }
    }
    if (!applied && last) {
      char range[64];
      range_text(range, sizeof range, last->base_first, last->base_last);
      imsg_print(IMSG_OUTPUT, AFD_CAT, AFD_MSG_KEEP_ORIGINAL, range);
      afd_diff_entry_t keep = *last;
      if (m->output(m, m->session, &keep, 1, 0)) return 1;
    }
  }
  end_block(m);
  imsg_print(IMSG_OUTPUT, AFD_CAT, AFD_MSG_SEPARATOR);
  return 0;
}

/* Removes the private directory and what it holds. */
int remove_temp(afd_merge_report_t* m) {
  int r = 0;
  if (!m->temp_file.empty() && unlink(m->temp_file.c_str()) != 0 && errno != ENOENT) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_REMOVE, m->temp_file.c_str(), imsg_strerror(errno));
    r = 1;
  }
  if (!m->temp_dir.empty() && rmdir(m->temp_dir.c_str()) != 0 && errno != ENOENT) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_REMOVE, m->temp_dir.c_str(), imsg_strerror(errno));
    r = 1;
  }
  m->temp_file.clear();
  m->temp_dir.clear();
  return r;
}

/* Puts the finished private file in place under the output path, never
 * replacing a file that appeared there meanwhile. */
int publish(afd_merge_report_t* m) {
  if (link(m->temp_file.c_str(), m->output_path) == 0) return 0;
  int err = errno;
  if (err == EEXIST) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_OPEN, m->output_path, imsg_strerror(err));
    return 1;
  }
  /* File systems without hard links: copy into a newly created file. */
  int in = open(m->temp_file.c_str(), O_RDONLY | O_CLOEXEC);
  int out = open(m->output_path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (in < 0 || out < 0) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_OPEN, m->output_path, imsg_strerror(errno));
    if (in >= 0) close(in);
    if (out >= 0) close(out);
    return 1;
  }
  int r = os_copy_fd(in, out, nullptr) != 0 ? 1 : 0;
  if (r) imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_WRITE, m->output_path, imsg_strerror(errno));
  close(in);
  if (close(out) != 0) r = 1;
  if (r) unlink(m->output_path);
  return r;
}

void free_context(afd_merge_report_t* m) {
  if (m->favoured_stream) std::fclose(m->favoured_stream);
  if (m->out) std::fclose(m->out);
  std::free(m->favoured_name);
  std::free(m->output_path);
  delete m;
}

}  // namespace

extern "C" int afd_merge_ask_default(afd_session_t* session, afd_diff_entry_t* e, int dflt) {
  (void)session;
  int index;
  if (e->kind == AFD_DIFF_CHANGED)
    index = AFD_MSG_ASK_CHANGE;
  else if (is_insertion(e->kind))
    index = AFD_MSG_ASK_INSERT;
  else if (is_deletion(e->kind))
    index = AFD_MSG_ASK_DELETE;
  else
    return AFD_ANSWER_YES;
  char question[256];
  imsg_sprintf(question, sizeof question, AFD_CAT, index, e->file + 1);
  if (!isatty(STDIN_FILENO)) {
    /* Nobody can answer: taking the default would decide a conflict silently. */
    imsg_print(IMSG_ERROR, nullptr, -1,
               "%s(standard input is not a terminal: no answer possible)\n", question);
    return AFD_ANSWER_ABORT;
  }
  return imsg_prompt_yes_no(0, question, IMSG_ANSWER_ABORT | IMSG_ANSWER_YES | IMSG_ANSWER_NO,
                            static_cast<unsigned long>(dflt));
}

namespace {

afd_merge_report_t* new_report(afd_session_t* s, const char* output_path, int query_mode,
                               afd_merge_ask_fn ask, afd_merge_output_fn output, int favoured) {
  auto* m = new (std::nothrow) afd_merge_report_t();
  if (!m) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NO_MEMORY, imsg_strerror(ENOMEM));
    return nullptr;
  }
  m->session = s;
  m->count = s->count;
  m->query_mode = query_mode;
  m->favoured = (favoured >= 0 && favoured < s->count) ? favoured : 0;
  m->ask = ask ? ask : afd_merge_ask_default;
  m->output = output ? output : default_output;
  empty_slots(m);
  const char* fav = s->files[m->favoured].name;
  m->favoured_name = strdup(fav);
  m->output_path = strdup(output ? "" : (output_path ? output_path : ""));
  if (!m->favoured_name || !m->output_path) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NO_MEMORY, imsg_strerror(ENOMEM));
    free_context(m);
    return nullptr;
  }
  // A file the session holds a view of (read from the file, not a text given
  // in memory) is copied from that view: no second open and read of it.
  const bool viewed = s->view[m->favoured] && !s->given[m->favoured];
  if (!viewed && !(m->favoured_stream = std::fopen(fav, "rb"))) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_OPEN, fav, imsg_strerror(errno));
    free_context(m);
    return nullptr;
  }
  return m;
}

/* The unchanged text before the first difference, and the block start. */
afd_merge_report_t* start_output(afd_merge_report_t* m) {
  afd_session_t* s = m->session;
  if (m->out) setvbuf(m->out, m->out_buf, _IOFBF, sizeof m->out_buf);
  if (m->out && copy_favoured(m, 0, static_cast<int64_t>(s->prefix_bytes[m->favoured]))) {
    if (m->in_place) unlink(m->output_path);
    remove_temp(m);
    free_context(m);
    return nullptr;
  }
  m->block_first = m->block_last = s->prefix_lines;
  return m;
}

}  // namespace

extern "C" afd_merge_report_t* afd_merge_init_report(afd_session_t* s, char* output_path,
                                                     int query_mode, afd_merge_ask_fn ask,
                                                     afd_merge_output_fn output, int favoured) {
  afd_merge_report_t* m = new_report(s, output_path, query_mode, ask, output, favoured);
  if (!m) return nullptr;
  if (!output) {
    struct stat st;
    if (m->output_path[0] == '\0' || lstat(m->output_path, &st) == 0) {
      imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_OPEN, m->output_path,
                 imsg_strerror(m->output_path[0] ? EEXIST : ENOENT));
      free_context(m);
      return nullptr;
    }
    std::string dir = m->output_path;
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    std::string tmpl = dir + "/.tolvdiff-merge-XXXXXX";
    int fd = -1;
    if (mkdtemp(tmpl.data())) {
      m->temp_dir = tmpl;
      m->temp_file = tmpl + "/output";
      fd = open(m->temp_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    if (fd < 0 || !(m->out = fdopen(fd, "wb"))) {
      imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_OPEN, m->output_path, imsg_strerror(errno));
      if (fd >= 0) close(fd);
      remove_temp(m);
      free_context(m);
      return nullptr;
    }
  }
  return start_output(m);
}

extern "C" afd_merge_report_t* afd_merge_init_report_in_place(afd_session_t* s,
                                                              const char* private_path,
                                                              int query_mode, afd_merge_ask_fn ask,
                                                              int favoured) {
  afd_merge_report_t* m = new_report(s, private_path, query_mode, ask, nullptr, favoured);
  if (!m) return nullptr;
  if (m->output_path[0] == '\0') {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_OPEN, m->output_path, imsg_strerror(ENOENT));
    free_context(m);
    return nullptr;
  }
  /* Made exclusively ("x", O_EXCL, which follows no link): a file that is
   * there already (or a link planted there) is never written through.  The
   * stream is opened by name, which spares fdopen's look at the flags. */
  if (!(m->out = std::fopen(m->output_path, "wbxe"))) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_OPEN, m->output_path, imsg_strerror(errno));
    free_context(m);
    return nullptr;
  }
  m->in_place = true;
  return start_output(m);
}

extern "C" int afd_merge_change_mq(afd_merge_report_t* m, int query_mode) {
  m->query_mode = query_mode;
  return 0;
}

extern "C" int afd_merge_queue_diff(afd_merge_report_t* m, afd_diff_entry_t* e) {
  int k = e->kind;
  int j = e->file;
  if (j < 1 || j >= m->count || k < 0 || k > 5) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_UNKNOWN_KIND, m->favoured_name);
    return 1;
  }
  if (m->last_insertion && k == AFD_DIFF_CHANGED && e->base_first == m->block_last + 1)
    m->adjacent = 1;
  bool adjacent_after = false;
  if (is_insertion(k) && m->queued > 0 && !m->last_insertion && e->base_first == m->block_last) {
    for (int i = 1; i < m->count; ++i)
      if (i != j && m->slots[i].kind != -1 && m->slots[i].kind != AFD_DIFF_UNCHANGED)
        adjacent_after = true;
  }
  if (e->base_first != m->block_first) {
    if (resolve(m)) return 1;
    m->block_first = m->block_last = e->base_first;
  } else if (m->queued > 0 && ((!is_insertion(k) && m->last_insertion) ||
                               (is_insertion(k) && !m->last_insertion) || m->slots[j].kind != -1)) {
    if (resolve(m)) return 1;
  }
  m->slots[j] = *e;
  ++m->queued;
  m->last_insertion = is_insertion(k);
  if (static_cast<uint32_t>(e->base_last) > static_cast<uint32_t>(m->block_last))
    m->block_last = e->base_last;
  if (adjacent_after) m->adjacent = 1;
  return 0;
}

extern "C" int afd_merge_term(afd_merge_report_t* m, int failed) {
  if (!m) return 1;
  afd_session_t* s = m->session;
  if (!failed) {
    failed = resolve(m);
    if (!failed && m->out) {
      const afd_file_t* f = &s->files[m->favoured];
      failed =
          copy_favoured(m, f->file_size - static_cast<int64_t>(s->suffix_bytes[m->favoured]), -1);
    }
  }
  if (m->out) {
    int closed = std::fclose(m->out);
    m->out = nullptr;
    if (closed != 0 && !failed) {
      imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_WRITE, m->output_path, imsg_strerror(errno));
      failed = 1;
    }
    if (m->in_place) {
      if (failed) unlink(m->output_path);
    } else {
      if (!failed) failed = publish(m);
      if (remove_temp(m)) failed = 1;
    }
  }
  free_context(m);
  return failed ? 1 : 0;
}
