/*
** ddiff_merge.cpp: the directory merge.
**
** The difference stream of a session arrives one difference at a time;
** the differences that concern one base entry (or one added name) form a
** group, which is decided as a whole and gives at most a few entries of the
** merged listing. The listing is written to a temporary file beside the
** output path and appears under the output path, which must not exist,
** only when the merge has succeeded: a failed or aborted merge, or a crash,
** leaves nothing under that name.
*/
#include "ddiff_internal.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

enum { DDIFF_QUEUE = 32 };

/* One merge; allocated in its own area, owned by the caller from
** ddiff_merge_init_report to ddiff_merge_term. */
struct ddiff_merge {
  stg_area_t area;                 /* owns this record and the paths */
  ddiff_coded_file_t* writer;      /* the listing being written (temp_path) */
  char* output_path;               /* where the listing appears at the end */
  ddiff_question_fn question;      /* asks about a difference */
  ddiff_output_fn output;          /* announces a decision */
  int query_mode;                  /* DDIFF_MQ_* */
  ddiff_diff_t queue[DDIFF_QUEUE]; /* the current group */
  int queued;                      /* differences in queue */
  ddiff_session_t* session;        /* passed back to the callbacks */
  char* temp_path;                 /* the listing until it is published */
  mode_t mode;                     /* permissions of the published listing */
};

static int ddiff__unexpected(void) {
  imsg_print(IMSG_ERROR, &ddiff__catalog, DDIFF_MSG_UNEXPECTED);
  return 1;
}

/* Creates a new empty file next to path, named path + ".XXXXXX", with the
** given permissions; its name is stored in *temp (area). -1 on failure. */
static int ddiff__make_temp(stg_area_t area, const char* path, mode_t mode, char** temp) {
  size_t len = std::strlen(path);
  auto* name = static_cast<char*>(stg_alloc(area, len + 8));
  if (name == nullptr) {
    errno = ENOMEM;
    return -1;
  }
  std::memcpy(name, path, len);
  std::memcpy(name + len, ".XXXXXX", 8);
  int fd = ::mkostemp(name, O_CLOEXEC);
  if (fd < 0) return -1;
  if (::fchmod(fd, mode) != 0) {
    int err = errno;
    ::close(fd);
    ::unlink(name);
    errno = err;
    return -1;
  }
  *temp = name;
  return fd;
}

static void ddiff__remove(const char* path) {
  if (::unlink(path) != 0 && errno != ENOENT)
    ddiff__tbs_msg(DDIFF_TBS_REMOVE, path, std::strerror(errno));
}

ddiff_merge_t* ddiff_merge_init_report(ddiff_session_t* session, const char* output_path,
                                       int query_mode, ddiff_question_fn question,
                                       ddiff_output_fn output) {
  if (question == nullptr || output == nullptr) {
    imsg_print(IMSG_ERROR, &ddiff__catalog, DDIFF_MSG_NO_CALLBACK);
    return nullptr;
  }
  stg_area_t area = stg_create_area(1024);
  auto* m = area ? static_cast<ddiff_merge_t*>(stg_alloc(area, sizeof(ddiff_merge_t))) : nullptr;
  char* path = m ? stg_area_strdup(area, output_path) : nullptr;
  if (path == nullptr) {
    ddiff__tbs_msg(DDIFF_TBS_NO_MEMORY, nullptr, nullptr);
    stg_free_area(area);
    return nullptr;
  }
  *m = ddiff_merge{};
  m->area = area;
  m->output_path = path;
  m->question = question;
  m->output = output;
  m->query_mode = query_mode;
  m->session = session;
  mode_t mask = ::umask(0);
  ::umask(mask);
  m->mode = 0666 & ~mask;

  /* The output must be new; it is claimed for good only at the end. */
  struct stat st;
  int err = ::lstat(path, &st) == 0 ? EEXIST : errno;
  if (err != ENOENT) {
    ddiff__tbs_msg(DDIFF_TBS_OPEN, path, std::strerror(err));
    stg_free_area(area);
    return nullptr;
  }
  int fd = ddiff__make_temp(area, path, m->mode, &m->temp_path);
  if (fd < 0) {
    ddiff__tbs_msg(DDIFF_TBS_OPEN, path, std::strerror(errno));
    stg_free_area(area);
    return nullptr;
  }
  if (ddiff__open_coded_fd(fd, m->temp_path, area, path, &m->writer) != 0) {
    ddiff__remove(m->temp_path);
    stg_free_area(area);
    return nullptr;
  }
  return m;
}

void ddiff_merge_change_mq(ddiff_merge_t* merge, int query_mode) {
  merge->query_mode = query_mode;
}

/* A difference must carry the entries its kind names. */
static bool ddiff__valid(const ddiff_diff_t* d) {
  switch (d->kind) {
    case DDIFF_UNCHANGED:
    case DDIFF_RENAMED:
    case DDIFF_REPLACED:
      return d->a != nullptr && d->b != nullptr && d->dir >= 1;
    case DDIFF_ADDED:
      return d->b != nullptr && d->dir >= 1;
    case DDIFF_REMOVED:
      return d->a != nullptr && d->dir >= 1;
    default:
      return false;
  }
}

int ddiff_merge_queue_diff(ddiff_merge_t* m, const ddiff_diff_t* diff) {
  if (!ddiff__valid(diff)) return ddiff__unexpected();
  if (m->queued > 0) {
    const ddiff_diff_t& first = m->queue[0];
    const ddiff_diff_t& last = m->queue[m->queued - 1];
    bool is_add = diff->kind == DDIFF_ADDED;
    bool starts_new =
        diff->dir == 1 || diff->dir <= last.dir || (is_add && first.kind != DDIFF_ADDED) ||
        (is_add && first.kind == DDIFF_ADDED && std::strcmp(diff->b->name, first.b->name) != 0);
    if (starts_new || m->queued == DDIFF_QUEUE) {
      if (decide_now(m) != 0) return 1;
    }
  }
  m->queue[m->queued++] = *diff;
  return 0;
}

static int ddiff__write(ddiff_merge_t* m, const ddiff_entry_t* e) {
  if (e == nullptr) return 0;
  return ddiff_write_coded_file(m->writer, e);
}

/* Writes diff's base entry and announces that the original was kept. */
static int ddiff__keep_base(ddiff_merge_t* m, const ddiff_diff_t* diff, int automatic) {
  if (ddiff__write(m, diff->a) != 0) return 1;
  ddiff_diff_t kept = *diff;
  kept.kind = DDIFF_UNCHANGED;
  return m->output(m, m->session, &kept, 1, automatic) != 0 ? 1 : 0;
}

static int ddiff__abort(void) {
  imsg_print(IMSG_WARNING, &ddiff__catalog, DDIFF_MSG_ABORTING);
  return 1;
}

int apply_unchanged(ddiff_merge_t* m) {
  if (m->queued == 0) return 0;
  return ddiff__keep_base(m, &m->queue[0], 1);
}

int single_change(ddiff_merge_t* m, const ddiff_diff_t* diff) {
  if (m->query_mode == DDIFF_MQ_ASK_ALL) {
    int answer = m->question(m->session, diff, DDIFF_ANSWER_YES);
    if (answer == DDIFF_ANSWER_NO) return ddiff__keep_base(m, diff, 0);
    if (answer == DDIFF_ANSWER_ABORT) return ddiff__abort();
    if (answer != DDIFF_ANSWER_YES) return ddiff__unexpected();
  }
  if (ddiff__write(m, diff->b) != 0) return 1;
  return m->output(m, m->session, diff, 0, 1) != 0 ? 1 : 0;
}

/* Asks about every queued difference of one kind; *accepted tracks whether
** anything of the group was taken. *asked is set when one was asked. */
static int ddiff__ask_kind(ddiff_merge_t* m, int kind, bool* accepted, bool* asked) {
  for (int i = 0; i < m->queued; ++i) {
    const ddiff_diff_t* d = &m->queue[i];
    if (d->kind != kind) continue;
    *asked = true;
    int answer = m->question(m->session, d, *accepted ? DDIFF_ANSWER_NO : DDIFF_ANSWER_YES);
    if (answer == DDIFF_ANSWER_NO) continue;
    if (answer == DDIFF_ANSWER_ABORT) return ddiff__abort();
    if (answer != DDIFF_ANSWER_YES) return ddiff__unexpected();
    if (ddiff__write(m, d->b) != 0) return 1;
    if (m->output(m, m->session, d, 0, 0) != 0) return 1;
    *accepted = true;
  }
  return 0;
}

int conflict_merge(ddiff_merge_t* m) {
  const ddiff_diff_t* first = &m->queue[0];
  bool same_kind = true;
  bool same_object = true;
  bool same_name = true;
  bool all_added = true;
  for (int i = 0; i < m->queued; ++i) {
    const ddiff_diff_t* d = &m->queue[i];
    same_kind = same_kind && d->kind == first->kind;
    bool both = d->b != nullptr && first->b != nullptr;
    same_object = same_object && both && std::strcmp(d->b->oid, first->b->oid) == 0;
    same_name = same_name && both && std::strcmp(d->b->name, first->b->name) == 0;
    all_added = all_added && d->kind == DDIFF_ADDED;
  }
  if (same_kind) {
    /* Every directory made the same change: one object added or put in
    ** place, one removal, or one object renamed to one new name. */
    bool alike = first->kind == DDIFF_REMOVED ||
                 ((first->kind == DDIFF_ADDED || first->kind == DDIFF_REPLACED) && same_object) ||
                 (first->kind == DDIFF_RENAMED && same_object && same_name);
    if (alike) return single_change(m, first);
  }
  if (m->query_mode == DDIFF_MQ_AUTO_OR_ABORT) {
    imsg_print(IMSG_ERROR, &ddiff__catalog, DDIFF_MSG_NO_AUTO);
    imsg_print(IMSG_ERROR, &ddiff__catalog, DDIFF_MSG_ABORTING);
    return 1;
  }
  bool accepted = false;
  bool asked = false;
  if (ddiff__ask_kind(m, DDIFF_ADDED, &accepted, &asked) != 0) return 1;
  if (asked) return 0;
  if (ddiff__ask_kind(m, DDIFF_REPLACED, &accepted, &asked) != 0) return 1;
  if (ddiff__ask_kind(m, DDIFF_RENAMED, &accepted, &asked) != 0) return 1;
  if (accepted) return 0;
  if (ddiff__ask_kind(m, DDIFF_REMOVED, &accepted, &asked) != 0) return 1;
  if (!accepted && !all_added) return ddiff__keep_base(m, first, 0);
  return 0;
}

int decide_now(ddiff_merge_t* m) {
  if (m->queued == 0) return 0;
  int changes = 0;
  const ddiff_diff_t* change = nullptr;
  for (int i = 0; i < m->queued; ++i) {
    if (m->queue[i].kind != DDIFF_UNCHANGED) {
      ++changes;
      if (change == nullptr) change = &m->queue[i];
    }
  }
  int rc;
  if (changes == 0)
    rc = apply_unchanged(m);
  else if (changes == 1)
    rc = single_change(m, change);
  else
    rc = conflict_merge(m);
  m->queued = 0;
  return rc;
}

/* Scans the listing for an entry whose name an earlier entry already has.
** 0: none, 2: found, 1: failure (message printed). */
static int ddiff__has_duplicates(const char* path) {
  stg_area_t area = stg_create_area(1024);
  if (area == nullptr) {
    ddiff__tbs_msg(DDIFF_TBS_NO_MEMORY, nullptr, nullptr);
    return 1;
  }
  ddiff_coded_file_t* file = nullptr;
  char* name = nullptr;
  int rc = 0;
  if (ddiff_open_coded_file(path, area, 0, &name, &file) != 0) {
    stg_free_area(area);
    return 1;
  }
  try {
    std::unordered_set<std::string> seen;
    for (;;) {
      int status = 0;
      ddiff_entry_t* e = ddiff_read_coded_file(file, area, &status);
      if (status == 2) break;
      if (status != 0) {
        rc = 1;
        break;
      }
      if (!seen.insert(e->name).second) {
        rc = 2;
        break;
      }
    }
  } catch (const std::bad_alloc&) {
    ddiff__tbs_msg(DDIFF_TBS_NO_MEMORY, nullptr, nullptr);
    rc = 1;
  }
  ddiff_close_coded_file(file);
  stg_free_area(area);
  return rc;
}

int double_check(ddiff_merge_t* m) {
  for (;;) {
    int rc = ddiff__has_duplicates(m->temp_path);
    if (rc == 0) return 0;
    if (rc == 1) return 1;
    if (recreate_rename_outfile(m) != 0) return 1;
  }
}

int recreate_rename_outfile(ddiff_merge_t* m) {
  stg_area_t area = stg_create_area(1024);
  if (area == nullptr) {
    ddiff__tbs_msg(DDIFF_TBS_NO_MEMORY, nullptr, nullptr);
    return 1;
  }
  char* temp = nullptr;
  int fd = ddiff__make_temp(area, m->output_path, m->mode, &temp);
  if (fd < 0) {
    ddiff__tbs_msg(DDIFF_TBS_TEMP_FILE, std::strerror(errno), nullptr);
    stg_free_area(area);
    return 1;
  }
  ddiff_coded_file_t* in = nullptr;
  ddiff_coded_file_t* out = nullptr;
  char* name = nullptr;
  int rc = ddiff_open_coded_file(m->temp_path, area, 0, &name, &in);
  if (rc == 0) {
    rc = ddiff__open_coded_fd(fd, temp, area, name, &out);
  } else {
    ::close(fd);
  }
  try {
    std::unordered_set<std::string> seen;
    while (rc == 0) {
      int status = 0;
      ddiff_entry_t* e = ddiff_read_coded_file(in, area, &status);
      if (status == 2) break;
      if (status != 0) {
        rc = 1;
        break;
      }
      if (seen.count(e->name) != 0) {
        std::string renamed = std::string(e->name) + "." + e->oid;
        char* copy = stg_area_strdup(area, renamed.c_str());
        if (copy == nullptr) {
          ddiff__tbs_msg(DDIFF_TBS_NO_MEMORY, nullptr, nullptr);
          rc = 1;
          break;
        }
        imsg_print(IMSG_WARNING, &ddiff__catalog, DDIFF_MSG_NAME_CONFLICT, e->name, copy);
        e->name = copy;
      }
      seen.insert(e->name);
      rc = ddiff_write_coded_file(out, e);
    }
  } catch (const std::bad_alloc&) {
    ddiff__tbs_msg(DDIFF_TBS_NO_MEMORY, nullptr, nullptr);
    rc = 1;
  }
  if (in != nullptr) ddiff_close_coded_file(in);
  if (out != nullptr && ddiff_close_coded_file(out) != 0) rc = 1;
  /* The renamed copy takes the place of the listing in one step. */
  if (rc == 0 && ::rename(temp, m->temp_path) != 0) {
    ddiff__tbs_msg(DDIFF_TBS_REMOVE, m->temp_path, std::strerror(errno));
    rc = 1;
  }
  if (rc != 0) ddiff__remove(temp);
  stg_free_area(area);
  return rc;
}

/* Gives the finished listing its name, never over an existing file. */
static int ddiff__publish(ddiff_merge_t* m) {
  if (::renameat2(AT_FDCWD, m->temp_path, AT_FDCWD, m->output_path, RENAME_NOREPLACE) == 0)
    return 0;
  if (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP) {
    if (::link(m->temp_path, m->output_path) == 0) {
      ddiff__remove(m->temp_path);
      return 0;
    }
  }
  ddiff__tbs_msg(DDIFF_TBS_OPEN, m->output_path, std::strerror(errno));
  return 1;
}

int ddiff_merge_term(ddiff_merge_t* m, int failed) {
  int rc = failed ? 1 : 0;
  if (rc == 0) rc = decide_now(m);
  if (m->writer != nullptr) {
    if (ddiff_close_coded_file(m->writer) != 0) rc = 1;
    m->writer = nullptr;
  }
  if (rc == 0) rc = double_check(m);
  if (rc == 0) rc = ddiff__publish(m);
  if (rc != 0) ddiff__remove(m->temp_path);
  stg_free_area(m->area);
  return rc;
}
