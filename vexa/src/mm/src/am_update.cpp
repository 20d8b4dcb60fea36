// am_update.cpp - the update engine: brings one target and, recursively,
// everything it depends on up to date by the time rule, searching the
// inference rules (with chains through intermediate targets) for a source
// when a target needs one.
//
// Under a build session (am_audit.cpp) the session's configuration lookup
// replaces the time rule for the targets it can look up.
#include <cstring>

#include <ctime>

#include "am_int.h"

unsigned am_removal_class(const target_t* t) {
  return (t->state >> AM_TS_REMOVAL_SHIFT) & 3u;
}

void am_set_removal_class(target_t* t, unsigned cls) {
  t->state = (t->state & ~(3u << AM_TS_REMOVAL_SHIFT)) | ((cls & 3u) << AM_TS_REMOVAL_SHIFT);
}

namespace {

bool am__cm_on() {
  return !am_g->f_cm_off;
}

uint32_t am__eff(const target_t* t) {
  return t->attr_set & ~t->attr_clear;
}

bool am__nocompare(const target_t* t) {
  return (t->attr_clear & AM_A_COMPARE) != 0;
}

std::string am__display(const target_t* t) {
  if ((t->state & AM_TS_LIB_MEMBER) && t->archive) return t->archive->name + "(" + t->name + ")";
  return t->name;
}

std::string am__group_names(target_t* t) {
  std::string r = am__display(t);
  for (target_t* g = t->group_next; g && g != t; g = g->group_next) r += " + " + am__display(g);
  return r;
}

// The padded name of a trace line (towards column 52).
// A trace line's name and its time column: the name is padded towards
// column 52 (after the depth bars and the mark), then the target's time as
// local date and time, or "-" while it has none.
std::string am__trace_name(const target_t* t) {
  std::string r = am__display(t);
  size_t used =
      static_cast<size_t>(am_g->update_depth > 1 ? am_g->update_depth - 1 : 0) * 4 + 1 + r.size();
  r.append(used < 52 ? 52 - used : 1, ' ');
  char when[32] = "-";
  time_t tt = static_cast<time_t>(t->time);
  struct tm tm;
  if (t->time > 0 && localtime_r(&tt, &tm)) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
  return r + when + "\n";
}

[[noreturn]] void am__query_stop() {
  am_finish(1);
}

// The special targets that are never looked up.
bool am__special_name(const std::string& n) {
  static const char* const kNames[] = {".AFTER",      ".BEFORE",   ".DEINIT",  ".INIT",
                                       ".KEEP_STATE", ".PVCS_GET", ".RCS_GET", ".SA_GET",
                                       ".SCCS_GET",   ".SS_GET",   ".TLIB_GET"};
  for (const char* k : kNames)
    if (am_ieq(n, k)) return true;
  return false;
}

void am__need_rebuild(target_t* t, bool lookup) {
  if (lookup) return;
  if (am_g->f_query && !(am__eff(t) & AM_A_MAKE)) am__query_stop();
  t->state |= AM_TS_OUT_OF_DATE;
}

bool am__source_exists(const std::string& name, target_t** known) {
  *known = am_target_find(name, nullptr);
  if (*known && (*known)->script) return true;
  if (*known && ((*known)->state & AM_TS_TIME_KNOWN)) return true;
  target_t* f = path_find(name);
  if (f) {
    *known = f;
    return true;
  }
  if (am_file_time(name)) return true;
  return false;
}

// A rule that makes several targets at once: its targets for t's stem form
// a ring, headed by the first of the rule's list.  A target already in a
// group keeps that group.
void am__rule_group(target_t* t, target_t* rule) {
  if (!(rule->state & AM_TS_MULTI_RULE) || t->group_next) return;
  for (const am_rule_entry_t& e : am_g->rule_store) {
    if (e.rule != rule) continue;
    std::string stem;
    bool found = false;
    for (const am_pattern_t* p : e.targets) {
      if (p->pct == std::string::npos) {
        found = am_fname_compare(p->text, t->name) == 0;
      } else {
        int n = am_pattern_stem(t->name, p->text, p->pct);
        if (n >= 0 && n != 32767)
          stem = t->name.substr(p->pct, static_cast<size_t>(n)), found = true;
      }
      if (found) break;
    }
    if (!found) return;
    std::vector<target_t*> ring;
    for (const am_pattern_t* p : e.targets) {
      std::string name = rule_subst(p->text, stem);
      target_t* g = am_fname_compare(name, t->name) == 0 ? t : tgt_lookup(name, 1, 0);
      if (g->group_next) return;
      bool dup = false;
      for (target_t* x : ring) dup = dup || x == g;
      if (!dup) ring.push_back(g);
    }
    if (ring.size() < 2) return;
    ring[0]->state |= AM_TS_GROUP_HEAD;
    for (size_t k = 0; k < ring.size(); k++) {
      if (ring[k] != t) am_locate_target(ring[k]);
      ring[k]->group_next = ring[(k + 1) % ring.size()];
    }
    return;
  }
}

void am__link_source(target_t* t, target_t* s, target_t* rule) {
  if (am_g->f_debug_run) {
    bool ti = t->state & AM_TS_CHAIN_INTERMEDIATE, si = s->state & AM_TS_CHAIN_INTERMEDIATE;
    if (s->state & AM_TS_CANDIDATE_TAKEN)
      am_trace_msg(AM_M_ALREADY_HAVE, t->name.c_str(), s->name.c_str());
    else
      am_trace_msg(ti && si ? AM_M_ADD_CC
                   : ti     ? AM_M_ADD_C_
                   : si     ? AM_M_ADD__C
                            : AM_M_ADD,
                   t->name.c_str(), s->name.c_str());
  }
  s->state |= AM_TS_CANDIDATE_TAKEN;
  t->infer_src = s;
  if (rule->script && !t->script) {
    if (am_g->f_debug_run) {
      am_trace_msg(AM_M_USE_LINES_FROM);
      printf("%s\n", rule->name.c_str());
    }
    t->script = rule->script;
    uint32_t set = t->attr_set, clear = t->attr_clear;
    t->attr_set = set | (rule->attr_set & ~clear);
    t->attr_clear = clear | (rule->attr_clear & ~set);
  }
  if (am_colon_kind(t) == 0) t->state = (t->state & ~AM_TS_COLON_MASK) | (1u << AM_TS_COLON_SHIFT);
  am__rule_group(t, rule);
}

// One level of the inference search for `name`; `depth` counts the chain.
// Returns the source target (created when needed) and its rule.
target_t* am__search(const std::string& name, target_t* t, bool chain, int depth,
                     target_t** rule_out, const std::string& only) {
  std::vector<am_candidate_t> cands = rule_candidates(name, true);
  for (const auto& c : cands) {
    if (c.source.empty()) continue;
    std::string src = rule_subst(c.source, c.stem);
    if (!only.empty() && am_fname_compare(src, only) != 0) continue;
    if (am_fname_compare(src, name) == 0) continue;
    target_t* known = nullptr;
    if (am__source_exists(src, &known)) {
      *rule_out = c.rule;
      return known ? known : tgt_lookup(src, 1, 0);
    }
  }
  if (!chain || depth >= 8) return nullptr;
  for (const auto& c : cands) {
    if (c.source.empty() || (c.rule->attr_clear & AM_A_CHAIN)) continue;
    std::string src = rule_subst(c.source, c.stem);
    if (am_fname_compare(src, name) == 0) continue;
    target_t* existing = am_target_find(src, nullptr);
    if (existing && (existing->state & AM_TS_INFERRING)) continue;
    c.rule->state |= AM_TS_INFERRING;
    target_t* sub_rule = nullptr;
    target_t* sub = am__search(src, t, chain, depth + 1, &sub_rule, std::string());
    c.rule->state &= ~AM_TS_INFERRING;
    if (!sub) continue;
    target_t* mid = tgt_lookup(src, 1, 0);
    mid->state |= AM_TS_CHAIN_INTERMEDIATE;
    if (!am__cm_on()) am_set_removal_class(mid, 3);
    am_locate_target(mid);
    am__link_source(mid, sub, sub_rule);
    *rule_out = c.rule;
    return mid;
  }
  return nullptr;
}

}  // namespace

target_t* am_find_inferred_source(target_t* t) {
  if (am_g->f_debug_run) am_trace_msg(AM_M_CHECK_RULES);
  bool chain = !(t->attr_clear & AM_A_CHAIN);
  t->state |= AM_TS_INFERRING;
  target_t* rule = nullptr;
  target_t* s = nullptr;
  // A dependency that a rule can take as its source is tried first.
  for (dep_node_t* d = t->deps; d && !s; d = d->next)
    s = am__search(t->name, t, false, 0, &rule, d->tgt->name);
  if (!s) s = am__search(t->name, t, chain, 0, &rule, std::string());
  t->state &= ~AM_TS_INFERRING;
  if (!s) {
    if (am_g->f_debug_run) am_trace_msg(AM_M_NO_INFERRED);
    return nullptr;
  }
  am__link_source(t, s, rule);
  return s;
}

void am_remake_intermediates(target_t* t, target_t* except) {
  for (dep_node_t* d = t->deps; d; d = d->next) {
    target_t* x = d->tgt;
    if (x == except || !(x->state & AM_TS_VISITED) || !(x->state & AM_TS_CHAIN_INTERMEDIATE))
      continue;
    x->state &= ~AM_TS_VISITED;
    x->time = 0;
    if (am_g->f_debug_run) am_trace_msg(AM_M_REMAKE, x->name.c_str());
    am_update_target(x, t);
  }
  if (t->infer_src && t->infer_src != except && (t->infer_src->state & AM_TS_CHAIN_INTERMEDIATE) &&
      (t->infer_src->state & AM_TS_VISITED)) {
    target_t* x = t->infer_src;
    x->state &= ~AM_TS_VISITED;
    x->time = 0;
    if (am_g->f_debug_run) am_trace_msg(AM_M_REMAKE, x->name.c_str());
    am_update_target(x, t);
  }
}

void am_restat_group(target_t* t) {
  target_t* g = t;
  do {
    // Under -n the script did not run: the target counts as made now, so
    // that the plan goes on to what depends on it (no need to look).
    int64_t tm = am_g->f_noexecute && !g->colon_next ? am_now() : am_file_time(am_path(g));
    if (!tm) tm = g->colon_next ? 0 : am_now();
    g->time = tm;
    if (am_g->f_noexecute || tm) g->state |= AM_TS_TIME_KNOWN;
    g = g->group_next;
  } while (g && g != t);
}

void am_reread_group(target_t* t, bool announce) {
  target_t* g = t;
  do {
    std::string old = am_path(g);
    g->state &= ~AM_TS_SEARCHED;
    am_locate_target(g);
    if (!g->time) {
      g->time = am_now();
      if (am_g->f_noexecute) g->state |= AM_TS_TIME_KNOWN;
    }
    if (announce && am_g->f_debug_run) {
      am_trace_msg(AM_M_REREAD, g->name.c_str());
      if (am_path(g) != old) am_trace_msg(AM_M_NEW_LOCATION, am_path(g).c_str());
    }
    g = g->group_next;
  } while (g && g != t);
}

int64_t am_update_target(target_t* t, target_t* parent) {
  am_check_interrupt();
  int saved_debug = am_g->f_debug_run, saved_noexec = am_g->f_noexecute;
  if (am_g->mode == AM_MODE_NMAKE) {
    am_g->f_debug_run = (t->state & AM_TS_DEBUG_RUN) != 0;
    am_g->f_noexecute = (t->state & AM_TS_NO_EXECUTE) != 0;
  }
  target_t* saved_target = am_g->cur_target;
  target_t* saved_source = am_g->cur_source;
  int saved_depth = am_g->update_depth;
  am_g->cur_target = t;
  struct restore_t {
    int d, n, depth;
    target_t *tg, *src;
    ~restore_t() {
      am_g->f_debug_run = d;
      am_g->f_noexecute = n;
      am_g->update_depth = depth;
      am_g->cur_target = tg;
      am_g->cur_source = src;
    }
  } restore{saved_debug, saved_noexec, saved_depth, saved_target, saved_source};

  if ((t->state & AM_TS_VISITED) && !am_g->f_remake) {
    if (am_g->f_debug_run) am_trace_corner(2, 0), printf("%s", am__trace_name(t).c_str());
    return t->time;
  }
  t->state |= AM_TS_VISITED;
  if (t->state & AM_TS_CHAIN_INTERMEDIATE) {
    t->time = parent && !(parent->state & AM_TS_OUT_OF_DATE) ? parent->time : 0;
  } else {
    target_t* g = t;
    do {
      am_locate_target(g);
      g = g->group_next;
    } while (g && g != t);
  }
  if (t->state & AM_TS_LIB_MEMBER) {
    if (am_file_test(t->name, 'd')) {
      t->state &= ~AM_TS_LIB_MEMBER;
    } else if (t->archive) {
      int64_t had = t->time;
      am_member_time(t);
      if (had) t->time = had;
    }
  }
  if (am_g->f_debug_run) {
    am_g->update_depth++;
    am_trace_corner(0, 0);
    printf("%s", am__trace_name(t).c_str());
  }
  if (!am__cm_on() && am_g->f_autodepend && t->time && t->name.size() >= 4 &&
      am_ieq(t->name.substr(t->name.size() - 4), ".obj"))
    am_read_autodeps(t);
  unsigned ck = am_colon_kind(t);
  bool has_script = t->script != nullptr;
  bool infer;
  if (am_g->mode == AM_MODE_NMAKE)
    infer = !(ck == 2 && !has_script);
  else if (ck == 2)
    infer = false;
  else if (t->attr_set & AM_A_INFER)
    infer = true;
  else
    infer = !(t->attr_clear & AM_A_INFER) && !has_script;
  // Configuration lookup decides for t unless .NOCONFIG_REC is on it.
  const bool lookup_on = am__cm_on() && am_audit_session() && !(t->attr_clear & AM_A_CONFIG_REC);
  bool rebuild = false, always = false;
  if (am__eff(t) & AM_A_ALWAYS) {
    rebuild = always = true;
    am__need_rebuild(t, false);
  }
  if (!infer && ck <= 1 && !t->deps && !has_script) t->state |= AM_TS_PLAIN_SOURCE;
  // Under configuration management the further entries of a '::' chain
  // are decided with the first: their dependencies are made here too.
  for (target_t* e = t; e; e = am__cm_on() ? e->colon_next : nullptr) {
    if (e != t) e->state |= AM_TS_VISITED;
    for (dep_node_t* d = e->deps; d; d = d->next) {
      target_t* dt = d->tgt;
      int64_t dtime = am_update_target(dt, t);
      if (!rebuild && dtime > t->time && !am__nocompare(dt)) {
        rebuild = true;
        am__need_rebuild(t, lookup_on);
        if (!lookup_on) am_remake_intermediates(t, dt);
      }
    }
  }
  target_t* s = t->infer_src;
  if (!s && infer) s = am_find_inferred_source(t);
  if (!infer && !s && am_g->f_debug_run) am_trace_msg(AM_M_NO_INFERENCE_CHECK);
  if (s) {
    // The taken mark only records the link; the source is always brought
    // up to date, so that a changed source rebuilds its target.
    if (am_g->f_debug_run) am_trace_msg(AM_M_MAKE_INFERRED, s->name.c_str());
    int64_t stime = am_update_target(s, t);
    if (!rebuild && stime > t->time && !am__nocompare(s)) {
      rebuild = true;
      am__need_rebuild(t, lookup_on);
      if (!lookup_on) am_remake_intermediates(t, s);
    }
  }
  if (!t->deps && t->time == 0) rebuild = true;
  if (t->state & AM_TS_FAILED) {
    if (parent) {
      am_prog_prefix();
      am_msg_to(stderr, AM_M_UNMADE, am__display(t).c_str());
    }
    return t->time;
  }
  if (ck <= 1 && !t->script) {
    for (const auto& c : rule_candidates(t->name, false)) {
      if (!c.rule->script) continue;
      if (am_g->f_debug_run) am_trace_msg(AM_M_USE_LINES, c.rule->name.c_str());
      t->script = c.rule->script;
      t->attr_set |= am__eff(c.rule) & ~t->attr_clear;
      if (ck == 0) t->state = (t->state & ~AM_TS_COLON_MASK) | (c.rule->state & AM_TS_COLON_MASK);
      break;
    }
  }
  // The build session: every target is registered and defined; where the
  // lookup can answer, its answer replaces the time rule.
  bool looked_up = false;
  if (am__cm_on() && am_audit_session()) {
    if (!lookup_on) {
      am_audit_register(t);
      am_audit_define(t, s);
    } else if (am_colon_kind(t) != 0) {
      // A target that only a rule makes has the rule's line kind by now.
      if (am_g->f_debug_run) printf("*** Registering target \"%s\"\n", t->name.c_str());
      bool handle = am_audit_register(t);
      am_audit_define(t, s);
      if (handle) {
        looked_up = true;
        rebuild = true;
        if (!always && !am__special_name(t->name)) {
          int r = am_audit_lookup(t);
          rebuild = r == 1;
          if (r == 2) am_g->goal_made = true;
        }
        if (rebuild && am_g->f_query && !(am__eff(t) & AM_A_MAKE)) am__query_stop();
        if (am_g->f_debug_run)
          printf(rebuild ? "*** MUST REBUILD target \"%s\"\n"
                         : "*** AVOIDED REBUILD for target \"%s\"\n",
                 t->name.c_str());
        if (!rebuild) {
          // A reused or winked-in object: its time is the file's now.
          t->state &= ~AM_TS_OUT_OF_DATE;
          am_restat_group(t);
        }
      }
    } else if (am_g->f_debug_run) {
      printf("*** \"%s\" is a source \n", t->name.c_str());
    }
  }
  if (rebuild) {
    if (am_g->f_debug_run) {
      am_trace_msg(AM_M_UPDATE);
      printf("%s%s\n", am__group_names(t).c_str(),
             always ? am_msg_text(AM_M_ALWAYS_SET).c_str() : "");
    }
    if (am_g->f_query && !(am__eff(t) & AM_A_MAKE)) am__query_stop();
    am_g->cur_source = s ? s : t->deps ? t->deps->tgt : nullptr;
    if (t->script || am__cm_on()) {
      int r = am_rebuild_target(t, am__eff(t), lookup_on);
      if (r == 1)
        am_g->f_remake ? am_reread_group(t, true) : am_restat_group(t);
      else if (r == 4)
        am_restat_group(t);
      else if (r == 2 || r == 3)
        am_reread_group(t, r == 2);
      if (r >= 1 && r <= 3 && !am__nocompare(t)) am_g->goal_made = true;
    }
    // Under configuration management the empty rebuild gave a missing
    // script-less target the current time, so it is never unknown.
    if (t->script) {
      // made above
    } else if (ck == 2 || (ck == 1 && !(t->state & AM_TS_PLAIN_SOURCE)) || t->time) {
      int64_t latest = 0;
      bool any = false;
      for (dep_node_t* d = t->deps; d; d = d->next)
        if (!am__nocompare(d->tgt)) {
          any = true;
          if (d->tgt->time > latest) latest = d->tgt->time;
        }
      t->time = any ? latest : am_now();
    } else if (!am_g->making_makefile) {
      am_prog_prefix();
      if (am_g->f_keepworking) {
        am_msg_to(stderr, AM_M_DONT_KNOW_KW, am__display(t).c_str());
        am_mark_failed(t);
      } else {
        am_msg_to(stderr, AM_M_DONT_KNOW_STOP, am__display(t).c_str());
        am_finish(1);
      }
    }
    if (!am_g->f_noexecute && !am_g->touch_mode && (am__eff(t) & AM_A_LIBRARY))
      for (dep_node_t* d = t->deps; d; d = d->next)
        if ((d->tgt->state & AM_TS_LIB_MEMBER) && d->tgt->script) am_set_removal_class(d->tgt, 2);
    // The rebuilt group is up to date now (the lookup said its own word).
    if (am_g->f_debug_run && !looked_up) {
      am_trace_msg(0);
      printf("   %s%s", am__group_names(t).c_str(),
             am_msg_text(t->group_next ? AM_M_ARE_UP_TO_DATE : AM_M_IS_UP_TO_DATE).c_str());
    }
  }
  if ((t->state & AM_TS_LIB_MEMBER) && t->archive && !(t->state & AM_TS_MEMBER_FOUND) &&
      t->archive->time >= t->time) {
    if (am_g->f_debug_run) am_trace_msg(AM_M_LIB_FORCE, t->name.c_str(), t->archive->name.c_str());
    t->time = t->archive->time + 2;
  }
  if (am_g->f_debug_run) {
    am_trace_corner(1, 0);
    printf("%s", am__trace_name(t).c_str());
  }
  if (!am__cm_on() && t->colon_next) {
    target_t* n = t->colon_next;
    n->state |= t->state & (AM_TS_SEARCHED | AM_TS_TIME_KNOWN);
    am_set_path(n, am_path(t));
    n->time = t->time;
    if (am_g->f_debug_run) am_trace_msg(AM_M_COLON_NEXT, t->name.c_str());
    return am_update_target(n, parent);
  }
  return t->time;
}
