// loader.h - reading one contributor's XML file into its tree.
//
// The file is fed to the parser in blocks of 2048 bytes; every parse event
// becomes a node for the contributor.  A file that cannot be opened is a
// warning and parse() returns 0; a parse error is reported (61222) and ends
// the operation with CErrorFatal.
#ifndef XMLC_LOADER_H
#define XMLC_LOADER_H

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "xmlc/xmltree.h"

// Progress of long operations: the splash window of the windowed program,
// or nothing.
class CProgressSink {
 public:
  virtual ~CProgressSink() = default;
  virtual void status(const std::string& text) { (void)text; }
  virtual void progress(unsigned percent) { (void)percent; }
  virtual void close() {}
};

// Drops everything, unless tracing is on: then texts go to standard error.
class CHeadlessProgress : public CProgressSink {
 public:
  void status(const std::string& text) override;
  static bool& tracing();
};

struct XmlLoadOptions {
  bool id_matching = true;       // "Use ID attributes to match nodes"
  bool id_propagation = true;    // "Use ID attributes to match subtrees"
  bool drop_blank_text = false;  // whitespace display "none visible"
};

// The records a loader needs of its contributor; the loader fills the last
// two.
struct XmlContributorFile {
  int id = 1;  // 1 to 7
  std::string path;
  std::string label;           // empty: the path is shown
  int encoding = 1;            // 0 UTF-16 byte-order mark, else 1
  int line_ending_format = 0;  // 0 CR LF, 1 LF
  const std::string& display_name() const { return label.empty() ? path : label; }
};

class NewContributor {
 public:
  virtual ~NewContributor() = default;
  virtual XmlTreeNode* root_node() { return nullptr; }
  int node_count = 0;
  std::unique_ptr<XmlTreeNode> root;
};

class CNewXmlContributor : public NewContributor {
 public:
  CNewXmlContributor(XmlContributorFile& contributor, XmlLoadOptions options = {},
                     CProgressSink* progress = nullptr);
  // 1 when read, 0 when the file could not be opened.
  int parse();
  XmlTreeNode* root_node() override { return root.get(); }

  XmlContributorFile& contributor;
  XmlLoadOptions options;
  std::vector<XmlTreeNode*> all_nodes;  // document order, after parsing
  std::vector<XmlTreeNode*> open_elements;
  std::unique_ptr<XmlTreeNode> parsed_root;

 private:
  CProgressSink* progress_;
};

// The 61222 report text for a parse error (61267 when no position).
std::string xmlc_parse_error_text(const std::string& name, int code, int line, int column,
                                  bool position_known);

#endif  // XMLC_LOADER_H
