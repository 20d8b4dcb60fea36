// am_goals.cpp - the end of a run: the goal driver, the special targets
// that frame it (.INIT, .DEINIT, .BEFORE, .AFTER, .PROLOG, .EPILOG), the
// making of makefiles, the interrupt handler, temporary names with the lock
// file that reserves them, removal of temporary targets and the exit.
//
// Temporary names are "<dir>makeNN" + a counter + a suffix; the prefix is
// reserved by the lock file "makeNN0000.lck", created exclusively, so that
// two runs sharing a directory never share a prefix.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "am_int.h"

volatile int am_interrupts = 0;
volatile pid_t am_child_pid = 0;
static volatile int am__held = 0;

void am_on_interrupt(int) {
  am_interrupts = am_interrupts + 1;
  // A child started by a shell line is interrupted too (it may be in its
  // own process group when the signal was sent to altmake alone).
  pid_t c = am_child_pid;
  if (am__held && c > 0) kill(c, SIGINT);
}

bool am_hold_interrupts(bool held) {
  bool was = am__held != 0;
  am__held = held ? 1 : 0;
  return was;
}

void am_check_interrupt() {
  if (!am_interrupts || am__held || !am_g->building || am_g->finished) return;
  signal(SIGINT, SIG_IGN);
  am_g->finished = true;
  am_audit_abandon();
  am_remove_temporaries(16);
  am_exit(16);
}

void am_remove_temporaries(int status) {
  for (target_t* t : am_g->target_order) {
    unsigned cls = am_removal_class(t);
    if (!cls || (cls == 2 && status != 0)) continue;
    bool kept = (t->attr_set & ~t->attr_clear & AM_A_PRECIOUS) ||
                (am_g->mode == AM_MODE_PMCB && (am_g->glob_set & AM_A_PRECIOUS));
    if (cls != 1 && kept) continue;
    if (am_g->mode != AM_MODE_PMCB) chmod(am_path(t).c_str(), 0600);
    unlink(am_path(t).c_str());
    am_set_removal_class(t, 0);
  }
}

static void am__choose_temp_dir() {
  std::string d;
  if (am_g->mode == AM_MODE_PMCB)
    for (const char* v : {"TMP", "TEMP", "WORK"})
      if (const char* e = getenv(v); e && *e) {
        d = e;
        break;
      }
  if (d.empty()) {
    std::string v;
    if (mac_value("MAKE_TMP", &v)) d = am_trim(v);
  }
  if (d.empty()) d = am_g->start_dir;
  if (d.empty()) {
    char buf[4096];
    d = getcwd(buf, sizeof buf) ? buf : ".";
  }
  char last = d.back();
  if (last != '\\' && last != '/' && last != ':') d += '/';
  am_g->temp_dir = d;
  bool short_names = getenv("ALTMAKE_8.3_RSP_FILES") != nullptr;
  for (int n = 0; n < 100; n++) {
    char leaf[32];
    snprintf(leaf, sizeof leaf, short_names ? "make%02d000.lck" : "make%02d0000.lck", n);
    std::string lock = d + leaf;
    int fd = open(lock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    close(fd);
    target_t* t = tgt_lookup(lock, 1, 0);
    am_set_removal_class(t, 1);
    snprintf(leaf, sizeof leaf, "make%02d", n);
    am_g->temp_prefix = d + leaf;
    return;
  }
  am_fatal(AM_M_CANT_LOCK, d.c_str());
}

std::string am_temp_name(int kind, const std::string& suffix, int* fd) {
  if (am_g->temp_prefix.empty()) am__choose_temp_dir();
  std::string suf = kind == 2 ? ".rsp" : kind == 3 ? ".pag" : kind == 4 ? suffix : "";
  bool short_names = getenv("ALTMAKE_8.3_RSP_FILES") != nullptr;
  int top = short_names ? 99 : 999;
  for (int c = 0; c <= top; c++) {
    char num[8];
    snprintf(num, sizeof num, short_names ? "%02d" : "%03d", c);
    std::string name = am_g->temp_prefix + num + suf;
    if (!fd) {
      struct stat st;
      if (lstat(name.c_str(), &st) != 0) return name;
      continue;
    }
    // Created here, never through a link, readable by the owner alone; a
    // name taken meanwhile moves on to the next counter.
    int f = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f >= 0) {
      *fd = f;
      return name;
    }
    if (errno != EEXIST) break;
  }
  am_fatal(AM_M_MAKETMP);
}

int am_run_special(const char* name) {
  target_t* t = am_target_find(name, nullptr);
  if (!t) return 0;
  t->state |= AM_TS_TIME_KNOWN | AM_TS_SEARCHED;
  t->attr_clear |= AM_A_COMPARE;
  t->attr_set &= ~AM_A_COMPARE;
  am_update_target(t, nullptr);
  return 1;
}

void am_run_init_target() {
  if (am_g->init_done || am_g->in_epilog) return;
  am_g->init_done = true;
  target_t* tg = am_g->cur_target;
  target_t* src = am_g->cur_source;
  am_run_special(".INIT");
  am_g->cur_target = tg;
  am_g->cur_source = src;
}

void am_run_prolog() {
  am_g->building = true;
  if (am_g->mode == AM_MODE_PMCB || !am_run_special(".BEFORE")) am_run_special(".PROLOG");
  am_g->prolog_done = true;
}

void am_make_makefile(const std::string& name0) {
  if (name0 == "-" || am_ieq(name0, "con")) return;
  std::string name = name0;
  if (!am_file_time(name) && am_extension(name).empty()) {
    std::string mak = name + ".mak";
    if (am_file_time(mak) || (!am_target_find(name, nullptr) && am_target_find(mak, nullptr)))
      name = mak;
  }
  am_search_lists_from_macros();
  if (am_g->f_debug_run) am_msg(33, name.c_str());
  bool was = am_g->making_makefile;
  am_g->making_makefile = true;
  target_t* t = tgt_lookup(name, 1, 0);
  am_update_target(t, nullptr);
  am_g->making_makefile = was;
  if (am_g->f_debug_run) am_msg(34, name.c_str());
}

[[noreturn]] void am_finish(int status) {
  if (am_g->finished) {
    am_remove_temporaries(status);
    am_exit(status);
  }
  signal(SIGINT, SIG_IGN);
  // A script cut short by the end of the run is no build: its audit goes
  // first, so that the epilog's lines neither join it nor record it.
  am_audit_abandon();
  if (am_g->prolog_done && !am_g->in_epilog) {
    am_g->in_epilog = true;
    am_g->keep_status = status;
    am_g->update_depth = 0;
    try {
      if (am_g->init_done) am_run_special(".DEINIT");
      if (am_g->mode == AM_MODE_PMCB || !am_run_special(".AFTER")) am_run_special(".EPILOG");
    } catch (am_exit_t& e) {
      // A fatal message in the epilog ends the run without running it again.
      status = e.status;
    }
  }
  am_g->finished = true;
  am_remove_temporaries(status);
  if (am_g->mode == AM_MODE_PMCB && !am_g->f_pmcb_quiet && status == 0) am_msg(AM_M_BUILD_COMPLETE);
  fflush(stdout);
  fflush(stderr);
  am_exit(status);
}

[[noreturn]] void am_make_goals() {
  am_g->building = true;
  if (am_g->f_debug_run) am_msg(AM_M_TRACING);
  std::vector<std::string> names;
  std::vector<bool> cmdline;
  for (const auto& g : am_g->goals) names.push_back(g), cmdline.push_back(true);
  if (names.empty() && am_g->default_goal) {
    names.push_back(am_g->default_goal->name);
    cmdline.push_back(false);
    for (target_t* x : am_g->default_goals_extra)
      names.push_back(x->name), cmdline.push_back(false);
  }
  if (names.empty()) am_fatal(AM_M_NOTHING);
  int status = 0;
  for (const auto& name : names) {
    am_g->goal_made = false;
    target_t* t;
    size_t open = name.find('('), close = name.rfind(')');
    if (open != std::string::npos && close != std::string::npos && close > open + 1) {
      target_t* lib = tgt_lookup(name.substr(0, open), 1, 0);
      lib->attr_set |= AM_A_LIBRARY;
      lib->attr_clear &= ~AM_A_LIBRARY;
      target_t* mem = tgt_lookup(name.substr(open + 1, close - open - 1), 1, 0);
      mem->state |= AM_TS_LIB_MEMBER;
      mem->archive = lib;
      am_dep_append(lib, mem, true);
      am_update_target(lib, nullptr);
      mem->archive = nullptr;
      t = lib;
    } else {
      t = am_target_find(name, nullptr);
      if (!t) {
        t = tgt_lookup(name, 1, 0);
        am_locate_target(t);
        if (am_path(t) != t->name)
          if (target_t* at = am_target_find(am_path(t), nullptr)) t = at;
      }
      am_update_target(t, nullptr);
    }
    if (t->state & AM_TS_FAILED) {
      am_prog_prefix();
      am_msg_to(stderr, AM_M_UNMADE, am_path(t).c_str());
      status |= 1;
    } else if (!am_g->goal_made && !(t->attr_clear & AM_A_COMPARE) && !am_g->f_query) {
      bool scripted = t->script != nullptr;
      if ((t->state & AM_TS_PLAIN_SOURCE) || (am_g->mode == AM_MODE_PMCB && !am_g->f_pmcb_quiet) ||
          (scripted && (t->deps || t->infer_src)))  // an inferred source counts too
        am_msg(AM_M_UP_TO_DATE, t->name.c_str());
    }
  }
  am_finish(status);
}
