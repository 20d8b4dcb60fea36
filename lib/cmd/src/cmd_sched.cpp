// cmd_sched.cpp - schedule: shows and changes this host's jobs, the
// scheduler's access list and its running jobs.
#include "cmd/cmd_admin_args.h"
#include "cmd_host_int.h"
#include "cmd_rgy_int.h"

#include "ks/date_fmt.h"
#include "os/file.h"
#include "xdr2/sched.h"

#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

extern char** environ;

namespace {

using namespace cmd_rgy;
using cmd_host::status_text;

void err(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void err(const char* fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  imsg_print(IMSG_ERROR, nullptr, -1, "%s", buf);
}

std::string why(int32_t st) {
  std::string text = status_text(st);
  const char* detail = sched_last_error();
  if (detail && *detail) text += std::string(" (") + detail + ")";
  return text;
}

void newline() {
  imsg_print_shared(IMSG_OUTPUT, "cmd", tbs_cat(), TBS_MSG_NEWLINE);
}

bool ask(const char* question, bool default_yes) {
  return imsg_prompt_yes_no(0, question, IMSG_ANSWER_YES | IMSG_ANSWER_NO,
                            default_yes ? IMSG_ANSWER_YES : IMSG_ANSWER_NO) == IMSG_ANSWER_YES;
}

std::string date_text(int64_t t) {
  char buf[40] = "";
  date_fmt_token_date_time(t, sizeof buf, buf);
  return buf;
}

// Holds the scheduler handle and frees it on every exit.
struct Handle {
  sched_handle_t h = nullptr;
  ~Handle() { sched_free_handle(&h); }
};
struct JobHandle {
  sched_job_t j = nullptr;
  ~JobHandle() { sched_job_free_handle(&j); }
};
struct RunHandle {
  sched_rjob_t r = nullptr;
  ~RunHandle() { sched_rjob_free_handle(&r); }
};
struct Completion {
  sched_completion_t* c = nullptr;
  ~Completion() { sched_free_job_completion_info(&c); }
};
struct Props {
  sched_job_props_t* p = nullptr;
  ~Props() { sched_free_job_properties(&p); }
};

int print_schedule(sched_handle_t h) {
  int32_t n = 0;
  sched_job_rec_t* jobs = nullptr;
  int32_t st = sched_get_jobs(h, &n, &jobs);
  if (st) return err("Unable to get schedule: %s.\n", why(st).c_str()), st;
  for (int32_t i = 0; i < n; ++i) {
    if (i) newline();
    if (sched_utl_print_job_props(h, &jobs[i]) != 0) {
      char id[16];
      sched_job_id_to_str(jobs[i].id, id, sizeof id);
      err("Problem with properties of job (%s) \"%s\".\n", id, jobs[i].name);
    }
  }
  sched_free_jobs(&jobs);
  return 0;
}

int print_acl(sched_handle_t h) {
  char* text = nullptr;
  int32_t st = sched_get_acl(h, &text);
  if (st) return err("Unable to get scheduler ACL: %s.\n", why(st).c_str()), st;
  imsg_print(IMSG_OUTPUT, nullptr, -1, "# Scheduler ACL:\n%s", text);
  free(text);
  return 0;
}

int lookup(sched_handle_t h, const std::string& name, sched_job_t* job) {
  int32_t st = sched_job_lookup_by_name(h, name.c_str(), job);
  if (st) err("Unable to lookup job \"%s\": %s.\n", name.c_str(), why(st).c_str());
  return st;
}

// A predefined job goes after a warning under -force, or after a yes.
bool may_delete_predefined(const char* name, bool force) {
  if (force) {
    imsg_print(IMSG_WARNING, nullptr, -1, "Deleting predefined job \"%s\".\n", name);
    return true;
  }
  std::string q =
      std::string("Deleting predefined job \"") + name + "\" can impact Tolvane.  Continue?";
  return ask(q.c_str(), false);
}

int set_schedule(sched_handle_t h, const char* file, bool force, bool editing) {
  int32_t count = 0;
  sched_job_def_t* defs = nullptr;
  int32_t st = sched_utl_parse_job_properties(file, &count, &defs);
  if (st) return err("%s.\n", why(st).c_str()), st;
  struct Free {
    sched_job_def_t** d;
    int32_t n;
    ~Free() { sched_utl_free_job_defs(d, n); }
  } free_defs{&defs, count};
  if (!editing && !force && !ask("Replace the entire schedule?", false)) return 0;
  // Every change needs the right; asking first keeps a refused caller from
  // seeing half a schedule replaced.
  st = sched_check_acc(h, SCHED_ACC_SCHEDULE);
  if (st) return err("Unable to set schedule: %s.\n", why(st).c_str()), st;
  std::vector<int32_t> kept;
  for (int32_t i = 0; i < count; ++i) {
    sched_job_def_t& d = defs[i];
    JobHandle found;
    if (!d.id) {
      st = sched_job_lookup_by_name(h, d.name, &found.j);
      if (st == 0) {
        d.id = sched_job_get_id(found.j);
      } else if (st != SCHED_ST_NOT_FOUND) {
        return err("Unable to lookup job \"%s\": %s.\n", d.name, why(st).c_str()), st;
      }
    } else if ((st = sched_job_lookup_by_id(h, d.id, &found.j)) != 0) {
      return err("Unable to lookup job \"%s\": %s.\n", d.name, why(st).c_str()), st;
    }
    if (d.kind == SCHED_KIND_SEQUENTIAL && !d.follows_id) {
      if (!d.follows_name || !*d.follows_name) {
        std::string text = std::string("Sequential job \"") + d.name +
                           "\" is missing has a NULL \"follows job name\".\n";
        tbs_log_int_error("cmd", text.c_str(), __FILE__, __LINE__);
        return kFailed;
      }
      JobHandle pred;
      if ((st = lookup(h, d.follows_name, &pred.j)) != 0) return st;
      d.follows_id = sched_job_get_id(pred.j);
    }
    st = sched_utl_validate_job_rw_properties(h, d.id, &d);
    if (st) {
      err("Problem in job \"%s\" definition.\nIgnoring job definition.\n", d.name);
      err("%s.\n", why(st).c_str());
      return st;
    }
    int32_t detail = 0;
    if (found.j) {
      Props old;
      if (sched_job_get_properties(h, found.j, &old.p) == 0 &&
          old.p->kind == SCHED_KIND_SEQUENTIAL && d.kind != SCHED_KIND_SEQUENTIAL)
        imsg_print(IMSG_WARNING, nullptr, -1,
                   "Job \"%s\" is no longer a sequential job. \nIf there are any sequential jobs "
                   "following it they will \ncontinue to follow it unless you manually change "
                   "their schedule.\n",
                   d.name);
      st = sched_job_set_properties(h, found.j, &d, &detail);
      if (st) {
        if (st == SCHED_ST_BAD && detail)
          err("Unable to modify job \"%s\": %s (0x%x).\n", d.name, why(st).c_str(), detail);
        else
          err("Unable to modify job \"%s\": %s.\n", d.name, why(st).c_str());
        return st;
      }
      kept.push_back(d.id);
    } else {
      int32_t id = 0;
      st = sched_job_create(h, &d, &id, &detail);
      if (st) {
        if (st == SCHED_ST_BAD && detail)
          err("Unable to create job \"%s\": %s (0x%x).\n", d.name, why(st).c_str(), detail);
        else
          err("Unable to create job \"%s\": %s.\n", d.name, why(st).c_str());
        return st;
      }
      kept.push_back(id);
    }
  }
  // Jobs no definition names go.
  int32_t n = 0;
  sched_job_rec_t* jobs = nullptr;
  st = sched_get_jobs(h, &n, &jobs);
  if (st) return err("Unable to get schedule: %s.\n", why(st).c_str()), st;
  int rc = 0;
  for (int32_t i = 0; i < n && rc == 0; ++i) {
    bool named = false;
    for (int32_t id : kept) named = named || id == jobs[i].id;
    if (named) continue;
    if (jobs[i].predefined && !may_delete_predefined(jobs[i].name, force)) continue;
    JobHandle j;
    st = sched_job_lookup_by_id(h, jobs[i].id, &j.j);
    if (st == 0) st = sched_job_delete(h, j.j, 1);
    if (st) {
      char id[16];
      sched_job_id_to_str(jobs[i].id, id, sizeof id);
      err("Unable to delete job \"%s\" (%s): %s.\n", jobs[i].name, id, why(st).c_str());
      rc = st;
    }
  }
  sched_free_jobs(&jobs);
  return rc;
}

int set_acl(sched_handle_t h, const char* file, bool force, bool editing) {
  std::string text;
  int fd = os_open(file, O_RDONLY | O_NONBLOCK, 0);
  struct stat sb;
  if (fd < 0 || fstat(fd, &sb) != 0 || !S_ISREG(sb.st_mode) || os_read_all(fd, text, 1 << 20)) {
    imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_READ, file,
                      strerror(errno ? errno : EINVAL));
    if (fd >= 0) close(fd);
    return kFailed;
  }
  close(fd);
  char problem[512] = "";
  if (sched_acl_check_text(text.data(), text.size(), problem, sizeof problem) != 0) {
    err("Unable to set scheduler ACL: %s (%s).\n", tbs_strerror(SCHED_ST_BAD), problem);
    return SCHED_ST_BAD;
  }
  if (!editing && !force && !ask("Replace the ACL?", false)) return 0;
  int32_t st = sched_set_acl(h, text.data(), text.size());
  if (st) err("Unable to set scheduler ACL: %s.\n", why(st).c_str());
  return st;
}

// Message output into a file while the current schedule or ACL is printed
// for the editor.
struct Capture {
  static void sink(int, const char* text, void* ctx) { *static_cast<std::string*>(ctx) += text; }
  std::string text;
  Capture() { imsg_set_sink(sink, &text); }
  ~Capture() { imsg_set_sink(nullptr, nullptr); }
};

std::vector<std::string> editor_argv(const std::string& file) {
  const char* e = nullptr;
  for (const char* name : {"WINEDITOR", "VISUAL", "EDITOR"})
    if (!e || !*e) e = getenv(name);
  std::string cmd = e && *e ? e : "vi";
  // Words of the variable, then the file as its own argument: no shell.
  std::vector<std::string> argv;
  size_t at = 0;
  while (at < cmd.size()) {
    size_t b = cmd.find_first_not_of(" \t", at);
    if (b == std::string::npos) break;
    size_t end = cmd.find_first_of(" \t", b);
    if (end == std::string::npos) end = cmd.size();
    argv.push_back(cmd.substr(b, end - b));
    at = end;
  }
  argv.push_back(file);
  return argv;
}

int edit(sched_handle_t h, bool acl, bool force) {
  int32_t st = sched_check_acc(h, acl ? SCHED_ACC_ACL : SCHED_ACC_SCHEDULE);
  if (st == SCHED_ST_DENIED)
    return err(acl ? "Unable to edit scheduler ACL: %s.\n" : "Unable to edit schedule: %s.\n",
               why(st).c_str()),
           st;
  if (st) return err("Unable to check scheduler access rights: %s.\n", why(st).c_str()), st;
  char dir[4096] = "/tmp";
  if (const char* t = getenv("TMPDIR"); t && *t && strlen(t) < 4000)
    snprintf(dir, sizeof dir, "%s", t);
  std::string path = std::string(dir) + "/tvsched.XXXXXX";
  int fd = mkstemp(path.data());
  if (fd < 0) return err("Cannot create temp file: %s.\n", strerror(errno)), errno;
  struct Remove {
    std::string p;
    ~Remove() { unlink(p.c_str()); }
  } remove{path};
  {
    Capture cap;
    st = acl ? print_acl(h) : print_schedule(h);
    if (st) {
      close(fd);
      return st;
    }
    if (os_write_full(fd, cap.text.data(), cap.text.size()) < 0) {
      int e = errno;
      close(fd);
      imsg_set_sink(nullptr, nullptr);
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_WRITE, path.c_str(), strerror(e));
      return kFailed;
    }
  }
  close(fd);
  std::vector<std::string> words = editor_argv(path);
  for (;;) {
    std::vector<char*> av;
    for (auto& w : words) av.push_back(w.data());
    av.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, av[0], nullptr, nullptr, av.data(), environ) != 0) {
      err("Unable to run editor \"%s\".\n", words[0].c_str());
      return kFailed;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code != 0)
      imsg_print(IMSG_WARNING, nullptr, -1, "Running editor \"%s\" resulted in exit status: %d.\n",
                 words[0].c_str(), code);
    if (!ask(acl ? "Replace the ACL?" : "Replace the entire schedule?", true)) return 0;
    st = acl ? set_acl(h, path.c_str(), force, true) : set_schedule(h, path.c_str(), force, true);
    if (st == 0) return 0;
    if (!ask(acl ? "Errors trying to set the scheduler ACL - edit ACL? "
                 : "Errors trying to set the schedule - edit schedule? ",
             true))
      return st;
  }
}

int print_tasks(sched_handle_t h) {
  int32_t n = 0;
  sched_task_rec_t* tasks = nullptr;
  int32_t st = sched_get_tasks(h, &n, &tasks);
  if (st) return err("Unable to get task info: %s.\n", why(st).c_str()), st;
  for (int32_t i = 0; i < n; ++i) {
    if (i) newline();
    if (sched_utl_print_task_properties(h, &tasks[i]) != 0) break;
  }
  sched_free_tasks(&tasks);
  return 0;
}

// The job an operand names: an id, or a name that may stand in quotes.
int find_job(sched_handle_t h, const char* operand, sched_job_t* job) {
  std::string text = str(operand);
  int32_t st;
  if (sched_job_is_id_str(text.c_str())) {
    int32_t id = 0;
    sched_job_id_from_str(text.c_str(), &id);
    st = sched_job_lookup_by_id(h, id, job);
  } else {
    if (!text.empty() && text[0] == '"') {
      if (text.size() < 2 || text.back() != '"') {
        err("Quoted job name string missing terminating quote character.\n");
        return kFailed;
      }
      text = text.substr(1, text.size() - 2);
    }
    st = sched_job_lookup_by_name(h, text.c_str(), job);
  }
  if (st) err("Unable to lookup job \"%s\": %s.\n", text.c_str(), why(st).c_str());
  return st;
}

int print_last(sched_handle_t h, sched_job_t job) {
  Props p;
  int32_t st = sched_job_get_properties(h, job, &p.p);
  if (st) return err("Unable to get job properties: %s.\n", why(st).c_str()), st;
  sched_utl_print_completion_info(0, p.p->has_last ? &p.p->last : nullptr);
  return 0;
}

// Polls for -wait and -status; wait polls until the run has ended, a
// check every 2 seconds (seen sooner when it ends sooner).
int wait_or_status(sched_handle_t h, sched_job_t job, bool wait) {
  RunHandle run;
  int32_t st = sched_rjob_get_handle(h, job, &run.r);
  if (st == SCHED_ST_NOT_FOUND) {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "Job is not currently running.\n");
    newline();
    return print_last(h, job);
  }
  if (st) return err("Unable to get handle to running job: %s.\n", why(st).c_str()), st;
  Completion seen;
  for (int poll = 0;; ++poll) {
    Completion c;
    st = sched_rjob_get_completion_info(h, run.r, &c.c);
    if (st) break;  // the run is gone: its stored completion below
    if (c.c->ended || c.c->signalled) {
      std::swap(seen.c, c.c);
      break;
    }
    if (poll == 0)
      imsg_print(IMSG_OUTPUT, nullptr, -1, "Still running (job %s started on %s)...\n", c.c->lead,
                 date_text(c.c->start).c_str());
    else
      imsg_print(IMSG_OUTPUT, nullptr, -1, "Still running...\n");
    if (!wait) break;
    for (int tick = 0; tick < 40; ++tick) {
      struct timespec ts = {0, 50 * 1000 * 1000};
      nanosleep(&ts, nullptr);
      Completion again;
      if (sched_rjob_get_completion_info(h, run.r, &again.c) != 0 || again.c->ended ||
          again.c->signalled)
        break;
    }
  }
  newline();
  if (seen.c) {
    sched_utl_print_completion_info(1, seen.c);
    return 0;
  }
  return print_last(h, job);
}

int one_job(sched_handle_t h, cmd_scheduler_args_t* a) {
  JobHandle job;
  int32_t st = find_job(h, a->argument, &job.j);
  if (st) return st;
  switch (a->operation) {
    case CMD_SCHED_GET_JOB: {
      Props p;
      st = sched_job_get_properties(h, job.j, &p.p);
      if (st) return err("Unable to get job properties: %s.\n", why(st).c_str()), st;
      sched_job_rec_t rec{};
      snprintf(rec.name, sizeof rec.name, "%s", p.p->name);
      rec.id = p.p->id;
      st = sched_utl_print_job_props(h, &rec);
      if (st) err("Unable to get job properties: %s.\n", why(st).c_str());
      return st;
    }
    case CMD_SCHED_RUN: {
      RunHandle run;
      st = sched_rjob_run_job(h, job.j, &run.r);
      if (st) return err("Unable to run job: %s.\n", why(st).c_str()), st;
      Completion c;
      st = sched_rjob_get_completion_info(h, run.r, &c.c);
      if (st) return err("Unable to get job completion info: %s.\n", why(st).c_str()), st;
      imsg_print(IMSG_OUTPUT, nullptr, -1, "Job %s started on %s.\n", c.c->lead,
                 date_text(c.c->start).c_str());
      return 0;
    }
    case CMD_SCHED_KILL: {
      RunHandle run;
      st = sched_rjob_get_handle(h, job.j, &run.r);
      if (st == SCHED_ST_NOT_FOUND) {
        imsg_print(IMSG_OUTPUT, nullptr, -1, "Job is not currently running.\n");
        return 0;
      }
      if (st) return err("Unable to get handle to running job: %s.\n", why(st).c_str()), st;
      if (!a->force && !ask("Send termination signal to the job?", false)) return 0;
      st = sched_rjob_terminate(h, run.r);
      if (st) return err("Unable to send termination signal: %s.\n", why(st).c_str()), st;
      imsg_print(IMSG_OUTPUT, nullptr, -1, "Job termination signal sent.\n");
      return 0;
    }
    case CMD_SCHED_WAIT:
    case CMD_SCHED_STATUS:
      return wait_or_status(h, job.j, a->operation == CMD_SCHED_WAIT);
    case CMD_SCHED_DELETE: {
      Props p;
      st = sched_job_get_properties(h, job.j, &p.p);
      if (st) return err("Unable to get job properties: %s.\n", why(st).c_str()), st;
      if (p.p->predefined) {
        if (!may_delete_predefined(p.p->name, a->force)) return 0;
      } else if (!a->force && !ask("Delete the job?", false)) {
        return 0;
      }
      st = sched_job_delete(h, job.j, 0);
      if (st == SCHED_ST_BUSY) {
        imsg_print(IMSG_OUTPUT, nullptr, -1, "Attempting to terminate running job.\n");
        st = sched_job_delete(h, job.j, 1);
        if (st == SCHED_ST_BUSY) return err("Unable to delete job: Job is still running.\n"), st;
      }
      if (st) return err("Unable to delete job: %s.\n", why(st).c_str()), st;
      imsg_print(IMSG_OUTPUT, nullptr, -1, "Job deleted.\n");
      return 0;
    }
  }
  return kBadArg;
}

int run(cmd_scheduler_args_t* a) {
  Handle h;
  int32_t st = sched_get_handle(a->host, &h.h);
  if (st) {
    if (a->host && *a->host)
      err("Unable to access schedule on host \"%s\": %s.\n", a->host, why(st).c_str());
    else
      err("Unable to access schedule on local host: %s.\n", why(st).c_str());
    return st;
  }
  switch (a->operation) {
    case CMD_SCHED_EDIT:
      return edit(h.h, false, a->force);
    case CMD_SCHED_GET:
      return print_schedule(h.h);
    case CMD_SCHED_SET:
      return set_schedule(h.h, a->argument, a->force, false);
    case CMD_SCHED_EDIT_ACL:
      return edit(h.h, true, a->force);
    case CMD_SCHED_GET_ACL:
      return print_acl(h.h);
    case CMD_SCHED_SET_ACL:
      return set_acl(h.h, a->argument, a->force, false);
    case CMD_SCHED_GET_TASKS:
      return print_tasks(h.h);
    case CMD_SCHED_GET_JOB:
    case CMD_SCHED_RUN:
    case CMD_SCHED_KILL:
    case CMD_SCHED_WAIT:
    case CMD_SCHED_STATUS:
    case CMD_SCHED_DELETE:
      return one_job(h.h, a);
  }
  err("Unrecognized scheduler operation \"%u\".\n", static_cast<unsigned>(a->operation));
  return kBadArg;
}

}  // namespace

extern "C" int cmd_scheduler(cmd_scheduler_args_t* a) {
  if (!a) return kBadArg;
  return named_command("schedule", [&] { return run(a); });
}
