// bldr_class_graph.cpp - the Java class dependency graph of one analysis:
// a node per class of the javac dependency cache, an edge per ordinary
// dependency, depth-first numbering that finds the backedges, the cycle
// search that groups nodes around header nodes, its consistency checks,
// and the Dot and text dumps written for people.
//
// Everything of a graph lives in one memory area made by the caller.
// Traversals never clear marks: each draws a fresh colour from one counter
// that only grows, so a node is visited in a traversal when its mark
// equals that traversal's colour.

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "bldr_int.h"
#include "ks/wild.h"
#include "mmake/bldr_javac.h"

namespace {

const char kProg[] = "bld/bldr_cr";
const char kJavac[] = "javac";
const char kRootName[] = "$START$";
constexpr size_t kPathMax = 1024;
constexpr int NO_SUCH_VISIT_COLOR = -1;

int next_visit_color = 0;
int NOT_IN_ANY_CYCLE_COLOR = NO_SUCH_VISIT_COLOR;
int IN_CYCLE_COLOR = NO_SUCH_VISIT_COLOR;
int ON_WORKLIST_COLOR = NO_SUCH_VISIT_COLOR;
int OFF_WORKLIST_COLOR = NO_SUCH_VISIT_COLOR;
int TENTATIVE_COLOR = NO_SUCH_VISIT_COLOR;

jcn_t* class_graph = nullptr;
stg_area_t graph_area = nullptr;
int next_node_id = 0;
int pre_counter = 1, post_counter = 1;
int forced_java_trace = 0;

int draw_color() {
  return next_visit_color++;
}

void jtrace(int level, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
void jtrace(int level, const char* fmt, ...) {
  if (!bldr_cr_javac_trace(level)) return;
  char buf[4096];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  imsg_print_shared(IMSG_TRACE, kJavac, nullptr, -1, "%s", buf);
}

void no_memory() {
  MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
}

char* area_printf(stg_area_t area, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
char* area_printf(stg_area_t area, const char* fmt, ...) {
  char buf[2048];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return stg_area_strdup(area, buf);
}

const char* leaf_of(const char* pn) {
  const char* s = std::strrchr(pn, '/');
  return s ? s + 1 : pn;
}

// The name of an edge in traces and dumps: a backedge gets a "B" ahead.
const char* edge_name(const jce_t* e) {
  static char buf[2048];
  std::snprintf(buf, sizeof buf, "%s%s", e->is_backedge ? "B" : "", e->label);
  return buf;
}

bool in_a_cycle(const jcn_t* n) {
  return n->visit_color == IN_CYCLE_COLOR;
}
bool is_in_cycle(const jcn_t* n, const jcc_t* k) {
  return k && n->visit_color == IN_CYCLE_COLOR && n->cycle_num == k->cycle_num;
}
bool lies_in(const jce_t* e, const jcc_t* k) {
  return k && e->cycle_color == IN_CYCLE_COLOR && e->cycle_num == k->cycle_num;
}
void mark_in(jce_t* e, const jcc_t* k) {
  e->cycle_color = IN_CYCLE_COLOR;
  e->cycle_num = k->cycle_num;
}

int array_add(void*** array, int* count, stg_area_t area, int first_cap, void* elem) {
  if (!*array) {
    *array =
        static_cast<void**>(stg_array_create(area, static_cast<size_t>(first_cap), sizeof(void*)));
    if (!*array) {
      no_memory();
      return MF_ST_ERROR;
    }
  }
  return bldr_cr_graph_array_add(array, count, elem);
}

jcn_t* make_node(const char* tgt_name, const char* pn) {
  auto* n = static_cast<jcn_t*>(stg_alloc(graph_area, sizeof(jcn_t)));
  if (!n) return nullptr;
  std::memset(n, 0, sizeof *n);
  n->id = next_node_id++;
  n->label = area_printf(graph_area, "N#%d [%s]", n->id, leaf_of(pn));
  n->class_tgt_name = stg_area_strdup(graph_area, tgt_name);
  n->class_abs_pn = stg_area_strdup(graph_area, pn);
  if (!n->label || !n->class_tgt_name || !n->class_abs_pn) return nullptr;
  n->visit_color = n->worklist_color = NO_SUCH_VISIT_COLOR;
  n->cycle_num = n->not_in_cycle_id = -1;
  return n;
}

jce_t* find_edge(const jcn_t* from, const jcn_t* to) {
  for (int i = 0; i < from->outbound.num_edges; ++i)
    if (from->outbound.edges[i]->to == to) return from->outbound.edges[i];
  return nullptr;
}

int add_edge(jcn_t* from, jcn_t* to, jce_t** out) {
  auto* e = static_cast<jce_t*>(stg_alloc(graph_area, sizeof(jce_t)));
  if (!e) {
    no_memory();
    return MF_ST_ERROR;
  }
  std::memset(e, 0, sizeof *e);
  e->label = area_printf(graph_area, "E#%d->%d [%s] (%s)", from->id, to->id,
                         leaf_of(to->class_abs_pn), "");
  if (!e->label) {
    no_memory();
    return MF_ST_ERROR;
  }
  e->cycle_color = e->worklist_color = NO_SUCH_VISIT_COLOR;
  e->cycle_num = e->not_in_cycle_id = -1;
  e->from = from;
  e->to = to;
  int st = array_add(reinterpret_cast<void***>(&from->outbound.edges), &from->outbound.num_edges,
                     graph_area, 2, e);
  if (st == 0)
    st = array_add(reinterpret_cast<void***>(&to->inbound.edges), &to->inbound.num_edges,
                   graph_area, 2, e);
  if (out) *out = e;
  return st;
}

void remove_from(jce_list_t* l, jce_t* e) {
  for (int i = 0; i < l->num_edges; ++i) {
    if (l->edges[i] != e) continue;
    for (int k = i; k + 1 < l->num_edges; ++k) l->edges[k] = l->edges[k + 1];
    --l->num_edges;
    return;
  }
}

void remove_edge(jce_t* e) {
  remove_from(&e->from->outbound, e);
  remove_from(&e->to->inbound, e);
  e->from = e->to = nullptr;
}

// ---- depth-first numbering ----

// Depth-first from root along outbound edges, without recursion, so that
// a long chain of classes cannot exhaust the stack: enter(n) when a node
// is reached, edge(n, e) for each outbound edge in order (true: go to its
// target now), exit(n) after the node's last edge.
template <class Enter, class Edge, class Exit>
void walk(jcn_t* root, Enter enter, Edge edge, Exit exit) {
  struct frame {
    jcn_t* n;
    int i;
  };
  std::vector<frame> stack;
  enter(root);
  stack.push_back({root, 0});
  while (!stack.empty()) {
    jcn_t* n = stack.back().n;
    int i = stack.back().i;
    if (i < n->outbound.num_edges) {
      stack.back().i = i + 1;
      jce_t* e = n->outbound.edges[i];
      if (edge(n, e)) {
        enter(e->to);
        stack.push_back({e->to, 0});
      }
    } else {
      stack.pop_back();
      exit(n);
    }
  }
}

void no_exit(jcn_t*) {}

// The three numbering passes follow the same order, so the depth-first
// tree is the same in all three.
void pre_pass(int color) {
  walk(
      class_graph,
      [&](jcn_t* n) {
        n->visit_color = color;
        n->has_inbound_backedge = n->has_outbound_backedge = 0;
        n->prenum = pre_counter++;
      },
      [&](jcn_t*, jce_t* e) { return e->to->visit_color != color; }, no_exit);
}

void post_pass(int color) {
  walk(
      class_graph,
      [&](jcn_t* n) {
        n->visit_color = color;
        n->has_inbound_backedge = n->has_outbound_backedge = 0;
      },
      [&](jcn_t*, jce_t* e) { return e->to->visit_color != color; },
      [&](jcn_t* n) { n->postnum = post_counter++; });
}

void classify_pass(int color, list_handle_t backedges) {
  walk(
      class_graph, [&](jcn_t* n) { n->visit_color = color; },
      [&](jcn_t* n, jce_t* e) {
        jcn_t* t = e->to;
        e->is_backedge =
            t->visit_color == color && t->prenum < n->prenum && n->postnum < t->postnum;
        if (e->is_backedge) {
          if (backedges) list_append(backedges, e);
          t->has_inbound_backedge = 1;
          n->has_outbound_backedge = 1;
        }
        return t->visit_color != color;
      },
      no_exit);
}

// ---- the cycle search ----

const char* node_status(const jcn_t* n, const jcc_t* k) {
  static char buf[2048];
  if (n->visit_color == NOT_IN_ANY_CYCLE_COLOR)
    std::snprintf(buf, sizeof buf, "Node %s is not in any cycle", n->label);
  else if (is_in_cycle(n, k))
    std::snprintf(buf, sizeof buf, "Node %s is in cycle %s", n->label, k->label);
  else if (n->not_in_cycle_id == k->id)
    std::snprintf(buf, sizeof buf, "Node %s is not in cycle %s", n->label, k->label);
  else if (n->visit_color == TENTATIVE_COLOR)
    std::snprintf(buf, sizeof buf, "Node %s has been visited, but not conclusively", n->label);
  else if (in_a_cycle(n))
    std::snprintf(buf, sizeof buf, "Node %s is in some other cycle (#%d)", n->label, n->cycle_num);
  else
    std::snprintf(buf, sizeof buf, "Node %s has not been visited yet", n->label);
  return buf;
}

struct search {
  stg_area_t area;
  int* num_cycles;
  jcc_t*** cycles;
  std::deque<jce_t*> worklist;
};

int add_node_to_cycle(jcn_t* n, jcc_t* k) {
  jtrace(3, "Added node %s to cycle %s.\n", n->label, k->label);
  if (in_a_cycle(n) && n->cycle_num != k->cycle_num) {
    imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1,
                      "Attempted to add a node (%s) that is in another cycle (%d).  Bug?\n",
                      n->class_abs_pn, n->cycle_num);
    bldr_cr_report_javac_inconsistency("add_node_to_cycle", bldr_cr_cycle_dep_file_pn(k));
  }
  n->visit_color = IN_CYCLE_COLOR;
  n->cycle_num = k->cycle_num;
  if (bldr_cr_javac_trace(2)) {
    for (int i = 0; i < k->member_nodes.num_nodes; ++i) {
      jcn_t* m = k->member_nodes.nodes[i];
      if (m == n)
        imsg_print_shared(IMSG_WARNING, kJavac, nullptr, -1, "Cycle %s already has node %s.\n",
                          k->label, n->label);
      else if (std::strcmp(m->class_abs_pn, n->class_abs_pn) == 0)
        imsg_print_shared(IMSG_WARNING, kJavac, nullptr, -1,
                          "Cycle %s already has clone of node %s.\n", k->label, n->label);
    }
  }
  return array_add(reinterpret_cast<void***>(&k->member_nodes.nodes), &k->member_nodes.num_nodes,
                   graph_area, 4, n);
}

bool touches(const jcn_t* n, const jcc_t* k) {
  if (!n->has_inbound_backedge && !n->has_outbound_backedge) return false;
  if (is_in_cycle(n, k)) return true;
  for (int i = 0; i < n->inbound.num_edges; ++i) {
    const jce_t* e = n->inbound.edges[i];
    if (e->is_backedge && (lies_in(e, k) || is_in_cycle(e->from, k))) return true;
  }
  for (int i = 0; i < n->outbound.num_edges; ++i) {
    const jce_t* e = n->outbound.edges[i];
    if (e->is_backedge && (lies_in(e, k) || is_in_cycle(e->to, k))) return true;
  }
  return false;
}

void mark_backedges(jcn_t* n, jcc_t* k) {
  if (!touches(n, k)) return;
  for (int i = 0; i < n->inbound.num_edges; ++i) {
    jce_t* e = n->inbound.edges[i];
    if (!e->is_backedge || lies_in(e, k)) continue;
    jtrace(3, "Node %s has inbound backedge %s in cycle...\n", n->label, edge_name(e));
    mark_in(e, k);
  }
  for (int i = 0; i < n->outbound.num_edges; ++i) {
    jce_t* e = n->outbound.edges[i];
    if (!e->is_backedge || lies_in(e, k)) continue;
    jtrace(3, "Node %s has outbound backedge %s in cycle...\n", n->label, edge_name(e));
    mark_in(e, k);
  }
}

int scan_outbound(search& s, jcn_t* p, jcc_t* k) {
  for (int i = 0; i < p->outbound.num_edges; ++i) {
    jce_t* e = p->outbound.edges[i];
    jcn_t* t = e->to;
    if (e->cycle_color == IN_CYCLE_COLOR || e->cycle_color == NOT_IN_ANY_CYCLE_COLOR ||
        t->visit_color == NOT_IN_ANY_CYCLE_COLOR)
      continue;
    if (in_a_cycle(p) && in_a_cycle(t) && p->cycle_num == t->cycle_num) {
      e->cycle_color = IN_CYCLE_COLOR;
      e->cycle_num = k ? k->cycle_num : p->cycle_num;
      continue;
    }
    if (e->cycle_color == TENTATIVE_COLOR) continue;
    auto queued = [](int c) { return c == ON_WORKLIST_COLOR || c == OFF_WORKLIST_COLOR; };
    if (!queued(e->worklist_color) && !queued(t->worklist_color)) {
      s.worklist.push_back(e);
      e->worklist_color = t->worklist_color = ON_WORKLIST_COLOR;
    }
    if (in_a_cycle(p) && k) {
      jtrace(3, "Found putative cycle %s exit edge %s.\n", k->label, edge_name(e));
      int st = array_add(reinterpret_cast<void***>(&k->exit_edges.edges), &k->exit_edges.num_edges,
                         graph_area, 2, e);
      if (st != 0) return st;
    }
  }
  return 0;
}

int gather(search& s, jcn_t* p, jce_t* a, jcc_t* k);

int test_path(search& s, jce_t* e, jcc_t* k, bool* holds) {
  jcn_t* r = e->from;
  jcn_t* h = k->member_nodes.nodes[0];
  bool ok = e->cycle_color != NOT_IN_ANY_CYCLE_COLOR && r->visit_color != NOT_IN_ANY_CYCLE_COLOR &&
            !(e->not_in_cycle_id == k->id && !lies_in(e, k)) &&
            !(r->not_in_cycle_id == k->id && !is_in_cycle(r, k));
  if (ok) {
    if (r == h) {
    } else if (r->inbound.num_edges > 0 && is_in_cycle(r, k)) {
    } else if (r->inbound.num_edges > 0 && !(in_a_cycle(r) && r->cycle_num != k->cycle_num)) {
      if (!lies_in(e, k)) e->cycle_color = TENTATIVE_COLOR;
      int st = gather(s, r, e, k);
      if (st != 0) return st;
      ok = is_in_cycle(r, k);
    } else {
      ok = false;
    }
  }
  if (ok) {
    mark_in(e, k);
    jtrace(3, " Yes, edge %s is in cycle %s .\n", edge_name(e), k->label);
  } else {
    jtrace(3, "  %s.\n", node_status(r, k));
    jtrace(3, " No, edge %s is not in cycle %s.\n", edge_name(e), k->label);
  }
  *holds = ok;
  return 0;
}

int gather(search& s, jcn_t* p, jce_t* a, jcc_t* k) {
  jcn_t* q = a->to;
  if (p->visit_color == NOT_IN_ANY_CYCLE_COLOR) {
    jtrace(3, "Node %s known not to be in cycle %s; skipping...\n", p->label, k->label);
    return 0;
  }
  mark_backedges(p, k);
  int st = 0;
  if (!is_in_cycle(p, k)) {
    for (int i = 0; i < p->inbound.num_edges; ++i)
      if (lies_in(p->inbound.edges[i], k)) {
        jtrace(3, "Node %s is reached by cycle along inbound edge %s...\n", p->label,
               edge_name(p->inbound.edges[i]));
        if ((st = add_node_to_cycle(p, k)) != 0) return st;
        break;
      }
  }
  if (!is_in_cycle(p, k)) {
    for (int i = 0; i < p->outbound.num_edges; ++i)
      if (lies_in(p->outbound.edges[i], k)) {
        jtrace(3, "Node %s reaches cycle along outbound edge %s...\n", p->label,
               edge_name(p->outbound.edges[i]));
        if ((st = add_node_to_cycle(p, k)) != 0) return st;
        break;
      }
  }
  if (!in_a_cycle(p)) p->visit_color = TENTATIVE_COLOR;
  for (int i = 0; i < p->inbound.num_edges; ++i) {
    jce_t* e = p->inbound.edges[i];
    if (p->not_in_cycle_id == k->id && !is_in_cycle(p, k)) break;
    if (e->cycle_color == TENTATIVE_COLOR || (e->not_in_cycle_id == k->id && !lies_in(e, k)))
      continue;
    jtrace(3, "Path along %s reaches %s from header?\n", edge_name(e), p->label);
    bool holds = false;
    if ((st = test_path(s, e, k, &holds)) != 0) return st;
    if (holds) {
      if (!is_in_cycle(p, k) && (st = add_node_to_cycle(p, k)) != 0) return st;
      mark_in(a, k);
      if (!is_in_cycle(q, k) && (st = add_node_to_cycle(q, k)) != 0) return st;
    } else {
      e->not_in_cycle_id = k->id;
    }
  }
  if (!in_a_cycle(p)) p->not_in_cycle_id = k->id;
  if (is_in_cycle(p, k)) mark_backedges(p, k);
  return scan_outbound(s, p, k);
}

int make_cycle(search& s, jcn_t* h, jcc_t** out) {
  auto* k = static_cast<jcc_t*>(stg_alloc(s.area, sizeof(jcc_t)));
  if (!k) {
    no_memory();
    return MF_ST_ERROR;
  }
  std::memset(k, 0, sizeof *k);
  k->cycle_num = *s.num_cycles;
  k->label = area_printf(s.area, "C#%d", k->cycle_num);
  if (!k->label) {
    no_memory();
    return MF_ST_ERROR;
  }
  k->id = draw_color();
  int st = array_add(reinterpret_cast<void***>(s.cycles), s.num_cycles, s.area, 1, k);
  if (st != 0) return st;
  jtrace(3, "Found backedge(s) to node %s...\n", h->label);
  jtrace(3, "Created cycle %s...\n", k->label);
  *out = k;
  return add_node_to_cycle(h, k);
}

int examine(search& s, jcn_t* n) {
  if (in_a_cycle(n) || n->visit_color == NOT_IN_ANY_CYCLE_COLOR) return 0;
  TENTATIVE_COLOR = draw_color();
  n->visit_color = TENTATIVE_COLOR;
  jtrace(3, "Examining node %s for cycles...\n", n->label);
  jcc_t* k = nullptr;
  int st = 0;
  if (n->has_inbound_backedge) {
    if ((st = make_cycle(s, n, &k)) != 0) return st;
    mark_backedges(n, k);
    for (int i = 0; i < n->inbound.num_edges; ++i) {
      jce_t* e = n->inbound.edges[i];
      if (in_a_cycle(e->from)) continue;
      jtrace(3, "Gathering cycle %s nodes between header %s and %s...\n", k->label, n->label,
             e->from->label);
      if ((st = gather(s, e->from, e, k)) != 0) return st;
    }
  }
  if ((st = scan_outbound(s, n, k)) != 0) return st;
  if (n->visit_color == TENTATIVE_COLOR && !n->has_inbound_backedge && !n->has_outbound_backedge) {
    n->visit_color = NOT_IN_ANY_CYCLE_COLOR;
    n->cycle_num = -1;
    for (int i = 0; i < n->outbound.num_edges; ++i) {
      n->outbound.edges[i]->cycle_color = NOT_IN_ANY_CYCLE_COLOR;
      n->outbound.edges[i]->cycle_num = -1;
    }
  }
  return 0;
}

// ---- dumps ----

const char* dump_name(const char* dep_file_pn, const char* suffix, const char* ext) {
  static char buf[kPathMax];
  const char* cls = dep_file_pn ? bldr_utl_javac_dep_file_class_pn(dep_file_pn) : nullptr;
  if (!cls) {
    imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1, "Cannot determine %s filename, skipping.\n",
                      ext);
    return nullptr;
  }
  std::string n = cls;
  if (suffix && *suffix) n += std::string(".") + suffix;
  n += ext;
  if (n.size() >= sizeof buf) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_PATH_LONG);
    imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1,
                      "Cannot determine %s filename for %s, skipping.\n", ext, dep_file_pn);
    return nullptr;
  }
  std::memcpy(buf, n.c_str(), n.size() + 1);
  return buf;
}

// Dump files never follow a link planted at their name.
FILE* open_dump(const char* pn) {
  int fd = open(pn, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
  if (!f) {
    if (fd >= 0) close(fd);
    imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1, "Cannot open %s for writing, skipping.\n",
                      pn);
  }
  return f;
}

void txt_items(FILE* f, const jce_list_t& l, bool inbound) {
  for (int i = 0; i < l.num_edges; ++i) {
    if (i > 0 && i % 12 == 0) std::fprintf(f, "\n\t%s", inbound ? "        " : "         ");
    const jce_t* e = l.edges[i];
    if (inbound)
      std::fprintf(f, " %s#%d", e->is_backedge ? "B" : "N", e->from->id);
    else
      std::fprintf(f, " N#%d", e->to->id);
  }
  std::fputs(" .\n", f);
}

void txt_walk(FILE* f, int color) {
  walk(
      class_graph,
      [&](jcn_t* n) {
        if (n->visit_color == color) return;
        n->visit_color = color;
        std::fprintf(f, "\n%s (%s)\n", n->label, n->class_abs_pn);
        std::fputs("\tinbound:", f);
        txt_items(f, n->inbound, true);
        std::fputs("\toutbound:", f);
        txt_items(f, n->outbound, false);
        std::fprintf(f, "\tprenum: %d\n\tpostnum: %d\n\tcycle: %d\n", n->prenum, n->postnum,
                     n->cycle_num);
      },
      [&](jcn_t*, jce_t* e) {
        if (e->cycle_color == color) return false;
        e->cycle_color = color;
        return true;
      },
      no_exit);
}

void dot_head(FILE* f, const char* name) {
  std::fprintf(f, "digraph %s {\n", name);
  std::fputs(
      "        page=\"8.5,11\";\n        size=\"7.5,10.0\";\n        ratio=auto;\n"
      "        concentrate=true;\n",
      f);
  std::fprintf(f, "edge [style=%s];\n", "solid");
  std::fprintf(f, "edge [color=%s];\n", "black");
}

void dot_box(FILE* f, const jcn_t* n) {
  if (std::strcmp(n->class_abs_pn, kRootName) == 0)
    std::fprintf(f, "/* Node%d represents the graph root, not a makefile target */\n", n->id);
  else
    std::fprintf(f, "/* Node%d represents target path %s */\n", n->id, n->class_abs_pn);
  std::fprintf(f, "Node%d [shape=box, style=solid, label=\"%s\"];\n", n->id, n->label);
}

void dot_node(FILE* f, jcn_t* n, int color, int num_cycles, jcc_t** cycles) {
  if (n->visit_color == color) return;
  std::fputs("\n", f);
  std::string src;
  if (n->cycle_num < 0 || n->cycle_num >= num_cycles || !cycles) {
    dot_box(f, n);
    src = "Node" + std::to_string(n->id);
  } else {
    jcc_t* k = cycles[n->cycle_num];
    for (int i = 0; i < k->member_nodes.num_nodes; ++i)
      k->member_nodes.nodes[i]->visit_color = color;
    src = "Cycle" + std::to_string(n->cycle_num);
    std::fprintf(f, "%s [shape=circle, style=dashed, label=\"%s\"];\n", src.c_str(), k->label);
  }
  n->visit_color = color;
  for (int i = 0; i < n->outbound.num_edges; ++i) {
    const jce_t* e = n->outbound.edges[i];
    const jcn_t* t = e->to;
    bool t_cycle = t->cycle_num >= 0 && t->cycle_num < num_cycles && cycles;
    if (t_cycle && t->cycle_num == n->cycle_num) continue;
    if (t_cycle)
      std::fprintf(f, "%s -> Cycle%d;\n", src.c_str(), t->cycle_num);
    else
      std::fprintf(f, "%s -> Node%d%s;\n", src.c_str(), t->id,
                   e->is_backedge ? " [arrowsize=2, label=BE]" : "");
  }
}

void dot_walk(FILE* f, int color, int num_cycles, jcc_t** cycles) {
  walk(
      class_graph, [&](jcn_t* n) { dot_node(f, n, color, num_cycles, cycles); },
      [&](jcn_t*, jce_t* e) {
        if (e->cycle_color == color) return false;
        e->cycle_color = color;
        return true;
      },
      no_exit);
}

void outbound_walk(int color) {
  walk(
      class_graph,
      [&](jcn_t* n) {
        n->visit_color = color;
        jtrace(3, "Node %s outbound list:\n", n->label);
        for (int i = 0; i < n->outbound.num_edges; ++i)
          jtrace(3, "  %s\n", edge_name(n->outbound.edges[i]));
      },
      [&](jcn_t*, jce_t* e) { return !e->is_backedge && e->to->visit_color != color; }, no_exit);
}

// Every node reachable from the root, once.
template <class Fn>
void each_node(int color, Fn fn) {
  walk(
      class_graph,
      [&](jcn_t* n) {
        n->visit_color = color;
        fn(n);
      },
      [&](jcn_t*, jce_t* e) { return e->to->visit_color != color; }, no_exit);
}

void destroy_walk(int color) {
  std::vector<jcn_t*> todo = {class_graph};
  while (!todo.empty()) {
    jcn_t* n = todo.back();
    todo.pop_back();
    if (n->visit_color == color) continue;
    n->visit_color = color;
    n->class_tgt_name = n->class_abs_pn = nullptr;
    for (int i = 0; i < n->inbound.num_edges; ++i)
      if (n->inbound.edges[i]->from) todo.push_back(n->inbound.edges[i]->from);
    n->inbound.num_edges = 0;
    for (int i = 0; i < n->outbound.num_edges; ++i)
      if (n->outbound.edges[i]->to) todo.push_back(n->outbound.edges[i]->to);
    n->outbound.num_edges = 0;
  }
}

}  // namespace

struct jcn_hash {
  std::unordered_map<std::string, jcn_t*> map;
};

extern "C" {

int bldr_cr_javac_trace(int level) {
  return forced_java_trace || mf_trace_gate(kJavac, level);
}

void bldr_cr_set_forced_java_trace(int on) {
  forced_java_trace = on;
}

jcn_hash_t* bldr_cr_new_node_hash(void) {
  auto* h = new (std::nothrow) jcn_hash;
  if (h) h->map.reserve(20);
  return h;
}

void bldr_cr_free_node_hash(jcn_hash_t** h) {
  if (!h) return;
  delete *h;
  *h = nullptr;
}

jcn_t* bldr_cr_class_graph_root(void) {
  return class_graph;
}

int bldr_cr_graph_array_add(void*** array, int* count, void* elem) {
  size_t cap = stg_array_capacity(*array);
  if (static_cast<size_t>(*count) >= cap) {
    size_t want =
        cap * 2 > static_cast<size_t>(*count) + 1 ? cap * 2 : static_cast<size_t>(*count) + 1;
    void* grown = stg_array_grow(*array, want);
    if (!grown) {
      no_memory();
      return MF_ST_ERROR;
    }
    *array = static_cast<void**>(grown);
  }
  (*array)[(*count)++] = elem;
  return 0;
}

int bldr_cr_build_class_graph(stg_area_t area, jcn_hash_t* hash) {
  graph_area = area;
  next_node_id = 0;
  class_graph = make_node(kRootName, kRootName);
  if (!class_graph) {
    no_memory();
    return MF_ST_ERROR;
  }
  jcn_t* root = class_graph;
  javac_dep_cache_entry_t* entry = nullptr;
  for (int cur = bldr_utl_next_in_javac_dep_cache(0, &entry); entry;
       cur = bldr_utl_next_in_javac_dep_cache(cur, &entry)) {
    const char* cls = bldr_utl_javac_dep_file_class_pn(entry->dep_file_pn);
    if (!cls) return MF_ST_ERROR;
    char class_pn[kPathMax];
    if (std::strlen(cls) >= sizeof class_pn) {
      MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_PATH_LONG);
      return MF_ST_ERROR;
    }
    std::strcpy(class_pn, cls);
    jcn_t*& node = hash->map[class_pn];
    if (!node && !(node = make_node(entry->my_class_tgt_name, class_pn))) {
      no_memory();
      return MF_ST_ERROR;
    }
    jcn_t* cn = node;
    for (size_t i = 0; i < list_count(entry->dep_list); ++i) {
      auto* d = static_cast<javac_dep_t*>(list_nth(entry->dep_list, i));
      if (d->conservative || d->cotarget || !d->path || !*d->path) continue;
      jcn_t*& dn_ref = hash->map[d->path];
      if (!dn_ref && !(dn_ref = make_node(d->name, d->path))) {
        no_memory();
        return MF_ST_ERROR;
      }
      jcn_t* dn = dn_ref;
      jce_t* e = find_edge(cn, dn);
      if (!e) {
        int st = add_edge(cn, dn, &e);
        if (st != 0) return st;
      }
      if (jce_t* re = find_edge(root, dn)) {
        list_handle_t scratch = list_create(nullptr, 0);
        int st = bldr_cr_find_backedges(scratch);
        list_destroy(&scratch);
        if (st != 0) return st;
        if (!e->is_backedge) remove_edge(re);
      }
    }
    // An edge from the class to itself does not hang it anywhere: the
    // node still needs the root's edge to be reached by the traversals.
    bool hung = false;
    for (int i = 0; i < cn->inbound.num_edges && !hung; ++i)
      hung = cn->inbound.edges[i]->from != cn;
    if (!hung && !find_edge(root, cn)) {
      int st = add_edge(root, cn, nullptr);
      if (st != 0) return st;
    }
  }
  return 0;
}

int bldr_cr_find_backedges(list_handle_t backedges) {
  PFM_ASSERT(class_graph != nullptr && "class_graph != NULL");
  pre_counter = post_counter = 1;
  pre_pass(draw_color());
  post_pass(draw_color());
  classify_pass(draw_color(), backedges);
  return 0;
}

int bldr_cr_require_cycles(stg_area_t area, int* num_cycles, jcc_t*** cycles) {
  PFM_ASSERT(class_graph != nullptr && "class_graph != NULL");
  NOT_IN_ANY_CYCLE_COLOR = draw_color();
  IN_CYCLE_COLOR = draw_color();
  ON_WORKLIST_COLOR = draw_color();
  OFF_WORKLIST_COLOR = draw_color();
  *num_cycles = 0;
  search s{area, num_cycles, cycles, {}};
  int st = examine(s, class_graph);
  while (st == 0 && !s.worklist.empty()) {
    jce_t* e = s.worklist.front();
    s.worklist.pop_front();
    e->worklist_color = OFF_WORKLIST_COLOR;
    if (e->cycle_color == IN_CYCLE_COLOR) continue;
    e->cycle_color = NOT_IN_ANY_CYCLE_COLOR;
    e->cycle_num = -1;
    st = examine(s, e->to);
  }
  if (st != 0) return st;
  // Backedges were found, so some node heads a cycle.
  if (*num_cycles < 1) {
    MF_INT_ERROR(kProg, _tbs_tbs_msg_table_adr(), TBS_MSG_INT_ERROR);
    return MF_ST_ERROR;
  }
  for (int c = 0; c < *num_cycles; ++c) {
    jcc_t* k = (*cycles)[c];
    for (int i = 0; i < k->exit_edges.num_edges;) {
      jce_t* e = k->exit_edges.edges[i];
      if (e->to->cycle_num == k->cycle_num) {
        for (int j = i; j + 1 < k->exit_edges.num_edges; ++j)
          k->exit_edges.edges[j] = k->exit_edges.edges[j + 1];
        --k->exit_edges.num_edges;
        jtrace(3, "Putative cycle %s exit edge %s not a true exit; removed it.\n", k->label,
               edge_name(e));
        mark_in(e, k);
        continue;
      }
      ++i;
    }
  }
  if (bldr_cr_javac_trace(3))
    bldr_cr_dump_class_graph_dot(bldr_cr_cycle_dep_file_pn((*cycles)[*num_cycles - 1]),
                                 "post_require_cycles", *num_cycles, *cycles);
  return 0;
}

void bldr_cr_check_cycle(const char* dep_file_pn, jcc_t* k) {
  if (!class_graph || !k) return;
  int count = 0;
  each_node(draw_color(), [&](jcn_t* n) { count += n->cycle_num == k->cycle_num; });
  if (count != k->member_nodes.num_nodes) {
    imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1,
                      "Cycle %s apparently has %d nodes, but claims %d of them.\n", k->label, count,
                      k->member_nodes.num_nodes);
    bldr_cr_report_javac_inconsistency("sanity2", dep_file_pn);
  }
  each_node(draw_color(), [&](jcn_t* n) {
    if (n->has_inbound_backedge && n->cycle_num == -1) {
      imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1,
                        "Node %s has backedge(s), but claims not to be in a cycle.\n", n->label);
      bldr_cr_report_javac_inconsistency("sanity1", dep_file_pn);
    }
  });
}

void bldr_cr_check_cycles(jcc_t** cycles, int num_cycles) {
  if (num_cycles < 1) return;
  for (int c = 0; c < num_cycles; ++c) {
    std::string pn = bldr_cr_cycle_dep_file_pn(cycles[c]);
    bldr_cr_check_cycle(pn.c_str(), cycles[c]);
  }
  int color = draw_color();
  std::unordered_set<std::string> paths;
  paths.reserve(64);
  for (int c = 0; c < num_cycles; ++c) {
    std::string pn = bldr_cr_cycle_dep_file_pn(cycles[c]);
    for (int i = 0; i < cycles[c]->member_nodes.num_nodes; ++i) {
      jcn_t* m = cycles[c]->member_nodes.nodes[i];
      if (m->visit_color == color) {
        imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1,
                          "Two cycles with same member node.  Bug?\n");
        bldr_cr_report_javac_inconsistency("inter_cycle1", pn.c_str());
      }
      m->visit_color = color;
      if (!paths.insert(m->class_abs_pn).second) {
        imsg_print_shared(IMSG_ERROR, kProg, nullptr, -1,
                          "Two cycles with same member path.  Bug?\n");
        bldr_cr_report_javac_inconsistency("inter_cycle2", pn.c_str());
      }
    }
  }
}

void bldr_cr_dump_class_graph_dot(const char* dep_file_pn, const char* suffix, int num_cycles,
                                  jcc_t** cycles) {
  if (!class_graph) return;
  const char* n = dump_name(dep_file_pn, suffix, ".dot");
  if (!n) return;
  std::string name = n;
  imsg_print_shared(IMSG_TRACE, kJavac, nullptr, -1,
                    "Dumping the dependency graph in Dot format to %s ...\n", name.c_str());
  FILE* f = open_dump(name.c_str());
  if (!f) return;
  std::fputs("/* dot input file generated by tolvmake */\n", f);
  dot_head(f, "ALL");
  dot_walk(f, draw_color(), num_cycles, cycles);
  std::fputs("}\n", f);
  std::string dep = dep_file_pn;
  for (int c = 0; c < num_cycles && cycles; ++c) {
    jcc_t* k = cycles[c];
    std::string cname = "Cycle" + std::to_string(c);
    std::fputs("\n", f);
    dot_head(f, ("CYCLE" + std::to_string(c)).c_str());
    std::fprintf(f, "%s [shape=circle, style=dashed, label=\"%s\"];\n", cname.c_str(), k->label);
    for (int i = 0; i < k->member_nodes.num_nodes; ++i)
      std::fprintf(f, "%s -> Node%d [color=grey];\n", cname.c_str(), k->member_nodes.nodes[i]->id);
    std::fputs("\n", f);
    for (int i = 0; i < k->member_nodes.num_nodes; ++i) dot_box(f, k->member_nodes.nodes[i]);
    for (int i = 0; i < k->member_nodes.num_nodes; ++i) {
      const jcn_t* m = k->member_nodes.nodes[i];
      for (int j = 0; j < m->outbound.num_edges; ++j) {
        const jce_t* e = m->outbound.edges[j];
        if (e->cycle_num != c) continue;
        std::fprintf(f, "Node%d -> Node%d%s;\n", m->id, e->to->id,
                     e->is_backedge ? " [arrowsize=2, label=BE]" : "");
      }
    }
    std::fputs("}\n", f);
    bldr_cr_check_cycle(dep.c_str(), k);
  }
  std::fclose(f);
}

void bldr_cr_dump_class_graph_txt(const char* dep_file_pn, const char* suffix) {
  if (!class_graph) return;
  const char* n = dump_name(dep_file_pn, suffix, ".txt");
  if (!n) return;
  std::string name = n;
  imsg_print_shared(IMSG_TRACE, kJavac, nullptr, -1,
                    "Dumping the dependency graph in text format to %s ...\n", name.c_str());
  FILE* f = open_dump(name.c_str());
  if (!f) return;
  txt_walk(f, draw_color());
  std::fclose(f);
}

void bldr_cr_trace_outbound_lists(void) {
  if (class_graph) outbound_walk(draw_color());
}

const char* bldr_cr_cycle_dep_file_pn(const jcc_t* cycle) {
  static char buf[kPathMax];
  char cwd[kPathMax];
  std::string dir;
  if (getcwd(cwd, sizeof cwd)) {
    dir = cwd;
  } else if (const char* t = bldr_utl_get_audit_tmpdir(0, 0, 0)) {
    dir = t;
  }
  std::snprintf(buf, sizeof buf, "%s/%s.class.dep", dir.c_str(), cycle ? cycle->label : "C#?");
  return buf;
}

int bldr_cr_javac_ev_matches(const char* dep_file_pn, const char* value) {
  if (!value || !*value || !dep_file_pn) return 0;
  std::string patt = std::string("*") + value + "*";
  if (patt.size() >= kPathMax) return 0;
  char compiled[2 * kPathMax + 16];
  if (wild_compile_pattern(patt.c_str(), compiled, sizeof compiled) < 0) return 0;
  const char* tgt = bldr_utl_javac_dep_file_target_pn(dep_file_pn);
  return tgt && wild_match(compiled, tgt, 0) == 1;
}

void bldr_cr_report_javac_inconsistency(const char* component, const char* dep_file_pn) {
  imsg_print_shared(IMSG_FOLLOWUP, kProg, nullptr, -1,
                    ".JAVAC has incorrectly handled the audited class dependencies.\n");
  imsg_print_shared(IMSG_FOLLOWUP, kProg, nullptr, -1,
                    "This may result in unnecessary rebuilds in the future.\n");
  imsg_print_shared(IMSG_FOLLOWUP, kProg, nullptr, -1,
                    "Please report this to Tolvane Support, along with the following file.\n");
  std::string pn = dep_file_pn ? dep_file_pn : "";
  bldr_cr_dump_class_graph_txt(pn.c_str(), component);
}

void bldr_cr_destroy_class_graph(stg_area_t* area) {
  int color = draw_color();
  if (class_graph) destroy_walk(color);
  class_graph = nullptr;
  graph_area = nullptr;
  if (area && *area) stg_delete_area(area);
}

}  // extern "C"
