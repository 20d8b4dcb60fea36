// xcdump - loads XML contributor files with the compare engine's loader and
// prints every node (class, contributor, kind, properties), the node count
// per file, and with -out writes the first file back through the merge
// output writer.  With -compare or -merge the files (the first is the base)
// are folded into the combined tree, which is printed with each node's
// contributors, difference and merge state, followed by the counters; with
// -merge, -out writes the merge (refused while conflicts are unresolved).
//
//   xcdump [-compare|-merge] [-query|-qall] [-nopos] [-noids] [-noprop]
//          [-hidews] [-enc utf8|utf16|iso|ascii] [-crlf] [-out FILE] [-quiet]
//          FILE...
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "xmlc/combined.h"
#include "xmlc/diffiter.h"
#include "xmlc/itemkinds.h"
#include "xmlc/loader.h"
#include "xmlc/message.h"
#include "xmlc/unistring.h"
#include "xmlc/xmlfile.h"
#include "xcdump_opts.h"

namespace {

int usage() {
  std::fprintf(
      stderr,
      "usage: xcdump [-compare|-merge] [-query|-qall] [-nopos] [-noids] [-noprop]\n"
      "              [-hidews] [-enc utf8|utf16|iso|ascii] [-crlf] [-out FILE] [-quiet] FILE...\n");
  return 2;
}

// Lines are indented two columns per level down to kDeepestIndent; deeper
// lines keep that indentation and name their level, so the listing of a
// deeply nested file grows with its nodes, not with the square of its depth.
constexpr int kDeepestIndent = 40;

std::string indent(int depth) {
  if (depth <= kDeepestIndent) return std::string(static_cast<size_t>(depth) * 2, ' ');
  return std::string(static_cast<size_t>(kDeepestIndent) * 2, ' ') + "[" + std::to_string(depth) +
         "] ";
}

// Printed from an explicit stack: the loader takes nesting far deeper than
// the program's stack could follow.
void print(const XmlTreeNode& top, int top_depth) {
  std::vector<std::pair<const XmlTreeNode*, int>> stack{{&top, top_depth}};
  while (!stack.empty()) {
    const auto [n, depth] = stack.back();
    stack.pop_back();
    std::string line = indent(depth);
    line += xmlc_node_class_name(n->cls);
    line += " {" + std::to_string(n->contributor) + "} " + n->kind->str();
    for (const auto& kv : n->values)
      line += " " + kv.first->str() + "=\"" + kv.second->str() + "\"";
    std::printf("%s\n", line.c_str());
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
      stack.push_back({it->get(), depth + 1});
  }
}

std::string contributor_list(const XmlElemNode& n) {
  std::string s = "{";
  for (int i = 0; i < 8 && n.contributor_at(i); ++i)
    s += (i ? "," : "") + std::to_string(n.contributor_at(i));
  return s + "}";
}

void print_combined(const XmlElemNode& top) {
  std::vector<std::pair<const XmlElemNode*, int>> stack{{&top, 0}};
  while (!stack.empty()) {
    const auto [n, depth] = stack.back();
    stack.pop_back();
    std::string line = indent(depth);
    line += xmlc_node_class_name(n->cls);
    line += " " + contributor_list(*n) + " " + n->item->desc->name->str();
    if (AttributeSet* v = n->item->value_set(n->contributor_at(0)))
      for (const auto& kv : v->entries)
        line += " " + kv.first->str() + "=\"" + kv.second->text() + "\"";
    line += std::string(" [") + xmlc_diff_label(n->diff_state) + "; " +
            xmlc_merge_label(n->merge_state) + "]";
    std::printf("%s\n", line.c_str());
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
      stack.push_back({*it, depth + 1});
  }
}

}  // namespace

int run_combined(const std::vector<std::string>& files, const XmlLoadOptions& opt, int operation,
                 int accept, bool by_position, const std::string& out, bool quiet, bool enc_given) {
  XmlSession& session = XmlSession::instance();
  const int n = static_cast<int>(files.size());
  session.options.contributor_count = n;
  session.options.id_matching = opt.id_matching;
  session.options.id_propagation = opt.id_propagation;
  session.options.match_by_position = by_position;
  session.options.automatic_encoding = !enc_given;
  for (int c = 1; c <= 7; ++c)
    session.options.accept[c] = accept == 1 ? 1 : accept == 2 && c == n ? 1 : 0;
  try {
    for (int i = 0; i < n; ++i) {
      XmlContributorFile record;
      record.id = i + 1;
      record.path = files[static_cast<size_t>(i)];
      CNewXmlContributor b(record, opt);
      if (!b.parse()) return 1;
      if (!b.root) continue;
      b.all_nodes.clear();
      XmlContributorTree tree(std::move(b.root), record.id);
      session.add_contributor(tree);
    }
    if (operation == 4)
      session.compare();
    else
      session.merge(0x1FFFF80, 0);
    CDiffIterator(session, operation == 8).reset(session.root());
    if (!quiet && session.root()) print_combined(*session.root());
    std::printf("counters:");
    for (int k = 0; k <= 9; ++k) std::printf(" %d", session.count(k));
    std::printf("\n");
    if (operation == 8 && !out.empty()) {
      if (session.count(COUNT_UNRESOLVED) != 0) {
        std::fprintf(stderr, "xcdump: %d unresolved differences; nothing written\n",
                     session.count(COUNT_UNRESOLVED));
        return 3;
      }
      CXmlFile f;
      if (!f.open(out)) return 1;
      if (session.root()) session.root()->write(f);
      if (!f.close()) return 1;
    }
  } catch (const CErrorFatal&) {
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  xcdump_options o;
  if (!xcdump_parse_options(argc, argv, &o)) return usage();
  XmlLoadOptions opt;
  opt.id_matching = o.id_matching;
  opt.id_propagation = o.id_propagation;
  opt.drop_blank_text = o.drop_blank_text;
  const std::string& out = o.out;
  const std::vector<std::string>& files = o.files;
  const bool quiet = o.quiet;
  const int operation = o.operation;
  CUniString::settings().output_encoding = o.encoding < 0 ? XMLC_ENC_UTF8 : o.encoding;
  CUniString::settings().line_ending = o.crlf ? 0 : 1;

  if (operation)
    return run_combined(files, opt, operation, o.accept, o.by_position, out, quiet,
                        o.encoding >= 0);
  std::vector<XmlContributorFile> records(files.size());
  std::vector<std::unique_ptr<CNewXmlContributor>> loaded;
  try {
    for (size_t i = 0; i < files.size(); ++i) {
      records[i].id = static_cast<int>(i) + 1;
      records[i].path = files[i];
      auto b = std::make_unique<CNewXmlContributor>(records[i], opt);
      if (!b->parse()) return 1;
      if (!quiet) {
        std::printf("contributor %d: %s (%d nodes, encoding %d, line ending %d)\n", records[i].id,
                    files[i].c_str(), b->node_count, records[i].encoding,
                    records[i].line_ending_format);
        print(*b->root, 1);
      }
      loaded.push_back(std::move(b));
    }
    if (!out.empty()) {
      CXmlFile f;
      if (!f.open(out)) return 1;
      xmlc_write_tree(f, *loaded[0]->root);
      if (!f.close()) return 1;
    }
  } catch (const CErrorFatal&) {
    return 1;
  }
  // The trees are left to the process's end: taking them apart node by
  // node costs about a fifteenth of the load.
  static auto* const kept = new std::vector<std::unique_ptr<CNewXmlContributor>>();
  *kept = std::move(loaded);
  return 0;
}
