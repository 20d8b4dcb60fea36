// xmlapp.cpp - start-up, the document run, the exit status and saving the
// merge of the XML compare program, without a window.
#include "xmlc/xmlapp.h"

#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "xmlc/combined.h"
#include "xmlc/diffiter.h"
#include "xmlc/engine_options.h"
#include "xmlc/itemkinds.h"
#include "xmlc/loader.h"
#include "xmlc/message.h"
#include "xmlc/strings.h"
#include "xmlc/unistring.h"
#include "xmlc/xmlfile.h"

extern char** environ;

namespace {

// Operations this build cannot finish: they would show the window.
void needs_window(const char* what) {
  std::fprintf(
      stderr,
      "xmlcompare: %s needs the window, which this program does not have; nothing was written\n",
      what);
}

bool is_merge(const CCmdOptions& cmd) {
  return (cmd.operation & XMLC_OP_MERGE) != 0;
}

}  // namespace

// ---- document ----

int CXmlDoc::run() {
  CCmdOptions& cmd = app_.settings.command;
  XmlSession::destroy();
  XmlSession& session = XmlSession::instance();
  saved = changed = false;
  session.options = xmlc_engine_options(app_.contributors, cmd, app_.settings.output);
  XmlLoadOptions load;
  load.id_matching = cmd.id_matching != 0;
  load.id_propagation = cmd.id_propagation != 0;
  load.drop_blank_text = app_.settings.display.whitespace_nodes == 2;
  std::unique_ptr<CNewXmlContributor> loader;
  try {
    for (int i = 0; i < app_.contributors.count(); ++i) {
      CContributor& c = app_.contributors.at(i);
      XmlContributorFile record;
      record.id = c.id;
      record.path = c.path;
      record.label = c.name;
      record.line_ending_format = -1;  // stays so when the file has no line end
      loader = std::make_unique<CNewXmlContributor>(record, load);
      if (!loader->parse()) {
        loader.reset();
        XmlSession::destroy();
        return 0;
      }
      c.encoding = record.encoding;
      c.line_ending = record.line_ending_format;
      if (loader->root) {
        // The loader's list of its nodes is done with: its pages go back
        // before the tree is converted and added, where memory peaks.
        std::vector<XmlTreeNode*>().swap(loader->all_nodes);
        XmlContributorTree tree(std::move(loader->root), record.id);
        session.add_contributor(tree);
      }
      loader.reset();
    }
    if (cmd.operation & XMLC_OP_COMPARE)
      session.compare();
    else if (is_merge(cmd))
      session.merge(0x1FFFF80, 0);
    // The merge points the check, the save and the exit status read.
    if (cmd.operation & (XMLC_OP_COMPARE | XMLC_OP_MERGE))
      CDiffIterator(session, is_merge(cmd)).reset(session.root());
  } catch (const CErrorFatal&) {
    loader.reset();
    XmlSession::destroy();
    throw CErrorFatal(61261);
  }
  if (check()) return 1;
  throw CErrorFatal(61212);
}

int CXmlDoc::check() {
  CCmdOptions& cmd = app_.settings.command;
  XmlSession& s = XmlSession::instance();
  const int interactive = cmd.operation & XMLC_OP_INTERACTIVE;
  const bool merge = is_merge(cmd);
  // Without the window nobody can save later: a merge with nothing left
  // to resolve is written now (or the run reports why it was not).
  auto batch_save = [&] {
    if (interactive || !merge) return;
    if (cmd.output_given)
      save_merge();
    else
      std::fprintf(stderr,
                   "xmlcompare: no output file named (-out or -to); the merge was not written\n");
  };
  if (s.count(COUNT_ALL_DIFFERENCES) == 0) {
    app_.exit_status = 0;
    if (cmd.operation & XMLC_OP_VIEW) return interactive;
    if (cmd.operation & XMLC_OP_COMPARE) return CMessage::confirm_identical() ? 1 : 0;
    if (merge) {
      CMessage::report_merge_counts(s.count(COUNT_DIFFERING_NODES), s.count(COUNT_MERGE_POINTS));
      batch_save();
      return interactive;
    }
    CMessage::internal_error("CXmlDoc::check(identical)");
  }
  if (cmd.operation & XMLC_OP_COMPARE) {
    app_.exit_status = 1;
    return interactive;
  }
  if (merge) {
    if (s.count(COUNT_UNRESOLVED) == 0) {
      app_.exit_status = 0;
      batch_save();
      return interactive;
    }
    app_.exit_status = 1;
    if (cmd.abort) CMessage::fatal_conflicts();
    return 1;
  }
  CMessage::internal_error("CXmlDoc::check(diffs)");
}

bool CXmlDoc::needs_save() const {
  if (!is_merge(app_.settings.command) || !XmlSession::exists()) return false;
  return XmlSession::instance().count(COUNT_MERGE_POINTS) == 0 && (changed || !saved);
}

int CXmlDoc::save_merge() {
  if (!is_merge(app_.settings.command)) return 0;
  XmlSession& s = XmlSession::instance();
  if (s.count(COUNT_MERGE_POINTS) != 0) {
    CMessage::warning_id(61215);
    return 0;
  }
  if (!choose_line_endings() || !choose_encoding() || !choose_output_file()) return 0;
  CXmlFile f;
  if (!f.open(app_.settings.command.output.path)) return 0;
  if (s.root()) s.root()->write(f);
  if (!f.close()) return 0;
  changed = false;
  saved = true;
  return 1;
}

int CXmlDoc::choose_line_endings() {
  COutputOptions& out = app_.settings.output;
  int format = out.line_ending;
  if (out.automatic_line_ending) {
    // A file without any line end has no format and agrees with all.
    int first = -1;
    for (int i = 0; i < app_.contributors.count(); ++i) {
      const int f = app_.contributors.at(i).line_ending;
      if (f < 0) continue;
      if (first >= 0 && f != first) {
        CMessage::retry_cancel_id(61653);
        return 0;
      }
      if (first < 0) first = f;
    }
    if (first >= 0) format = first;
  }
  CUniString::settings().line_ending = format;
  return 1;
}

int CXmlDoc::choose_encoding() {
  COutputOptions& out = app_.settings.output;
  if (!out.automatic_encoding) {
    CUniString::settings().output_encoding = out.encoding;
    return 1;
  }
  switch (declared_encoding()) {
    case 0:
      return 1;
    case 1:
      return 0;
    case 2:
      break;
    default:
      CMessage::internal_error("CXmlDoc::set_encoding");
  }
  if (!app_.contributors.identical(1)) {
    CMessage::retry_cancel_id(61652);
    return 0;
  }
  CUniString::settings().output_encoding = app_.contributors.at(0).encoding;
  return 1;
}

int CXmlDoc::choose_output_file() {
  CCmdOptions& cmd = app_.settings.command;
  if (cmd.output_given) {
    if (!CXmlFile::exists(cmd.output.path)) return 1;
    return CMessage::yes_no_id(61383) == xmlc::IDYES ? 1 : 0;
  }
  std::string path;
  if (!CMessage::prompt_file(false, xmlc_text(61359), cmd.output.path, path)) return 0;
  cmd.set_output_file(&path);
  return 1;
}

int CXmlDoc::declared_encoding() {
  XmlSession& s = XmlSession::instance();
  const XmlElemNode* decl = s.root() ? s.root()->first_child() : nullptr;
  if (!decl || !decl->in_output() || decl->item->desc->name != s.well_known(XmlWellKnown::xml))
    return 2;
  StringTableEntry* value = s.well_known(XmlWellKnown::value);
  for (const XmlElemNode* attr : decl->children) {
    if (attr->cls != XmlNodeClass::attr_name || !attr->in_output()) continue;
    if (attr->merged_text(value) != "encoding") continue;
    std::string name;
    for (const XmlElemNode* v : attr->children)
      if (v->in_output()) {
        name = v->merged_text(value);
        break;
      }
    static const struct {
      const char* name;
      int code;
    } known[] = {
        {"UTF-16", 0}, {"UTF-8", 1}, {"ISO-8859-1", 2}, {"US-ASCII", 3}, {"WINDOWS-1252", 5}};
    for (const auto& k : known)
      if (strcasecmp(name.c_str(), k.name) == 0) {
        CUniString::settings().output_encoding = k.code;
        return 0;
      }
    CMessage::retry_cancel(xmlc_format(61654, name.c_str()));
    return 1;
  }
  return 2;
}

void CXmlDoc::delete_contents() {
  if (is_merge(app_.settings.command) && !app_.settings.command.keep_exit_status) {
    const bool left = XmlSession::exists() && XmlSession::instance().count(COUNT_MERGE_POINTS) != 0;
    app_.exit_status = !saved || left ? 1 : 0;
  }
  if (!app_.keep_session_at_exit) XmlSession::destroy();
}

// ---- application ----

CXmlApp::CXmlApp() = default;
CXmlApp::~CXmlApp() = default;

void CXmlApp::apply_accept_mode() {
  const int mode = settings.command.auto_merge_mode;
  for (int i = 0; i < contributors.count(); ++i)
    contributors.at(i).accept_automatic = mode == 1 || (mode == 2 && i == contributors.count() - 1);
}

void CXmlApp::parse_command_line(const std::vector<std::string>& args) {
  program_path = args.empty() ? std::string() : args[0];
  CXmlCmdLineInfo info(*this);
  info.parse_program_name(program_path, args.size() > 1);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" is a file name, as usual for programs here.
    const bool flag = a.size() > 1 && a[0] == '-';
    info.ParseParam(flag ? a.substr(1) : a, flag, i + 1 == args.size());
  }
}

bool CXmlApp::init_instance(const std::vector<std::string>& args) {
  CMessageState& ms = CMessage::state();
  ms.interactive = false;
  ms.contributor_labels = [this] {
    std::vector<std::string> labels;
    for (int i = 0; i < contributors.count(); ++i)
      labels.push_back(contributors.at(i).display_name());
    return labels;
  };
  try {
    registry_key = xmlc_program_key();
    settings.load_all(registry_key);
    try {
      parse_command_line(args);
    } catch (const CErrorFatal&) {
      // Errors of the command line are followed by the usage.
      CMessage::sink().debug_output(xmlc_text(61657) + "\n");
      throw;
    }
    apply_accept_mode();
    CMessage::state().interactive = false;
    if (settings.command.operation & XMLC_OP_INTERACTIVE) {
      needs_window(settings.command.operation == 3 ? "viewing (or choosing contributors)"
                                                   : "an interactive operation");
      return false;
    }
    // The frame's start: an operation whose list does not suffice ends
    // here when nobody can be asked for contributors.
    if (!contributors.validate(settings.command)) {
      const int op = settings.command.operation;
      const int least = op & XMLC_OP_VIEW ? 1 : 2;
      if (contributors.count() < least || ((op & XMLC_OP_VIEW) && contributors.count() > 1))
        std::fprintf(stderr, "xmlcompare: the operation needs %s contributor files\n",
                     op & XMLC_OP_VIEW    ? "exactly one"
                     : op & XMLC_OP_MERGE ? "two to seven"
                                          : "two to seven");
      return false;
    }
    return run() != 0;
  } catch (const CErrorFatal&) {
    return false;
  }
}

int CXmlApp::run() {
  XmlSession::instance();
  if (!settings.command.check(settings.display)) return 0;
  try {
    doc.run();
    if (is_merge(settings.command)) {
      // Unresolved differences: the window would open for manual work.
      needs_window("a merge with unresolved differences");
    } else {
      needs_window("showing the operation");
    }
    return 1;
  } catch (const CErrorFatal&) {
    return 0;
  }
}

int CXmlApp::exit_instance() {
  doc.delete_contents();
  if (!registry_key.empty()) settings.save_all(registry_key);
  return exit_status;
}

int CXmlApp::main(const std::vector<std::string>& args) {
  if (init_instance(args) && is_merge(settings.command)) {
    // The window would stay open: the merge is neither saved nor done.
    doc.delete_contents();
    exit_status = 1;
  }
  return exit_instance();
}

int CXmlApp::start_process(const std::string& program, const std::vector<std::string>& argv,
                           const std::string& dir, bool wait) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    std::string line;
    for (const std::string& a : argv) line += (line.empty() ? "" : " ") + a;
    CMessage::system_error(rc, xmlc_format(61246, program.c_str(), line.c_str(), dir.c_str()),
                           xmlc::MB_ICONWARNING, 61361);
    return -1;
  }
  if (!wait) return 0;  // the child is reaped when this program ends
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int CXmlApp::view_source(const std::string& path) {
  const std::string& viewer = settings.command.view_source;
  return start_process(viewer, {viewer, path}, "", false);
}

std::string CXmlApp::text_merge_program() const {
  const size_t slash = program_path.find_last_of('/');
  return (slash == std::string::npos ? std::string(".") : program_path.substr(0, slash)) +
         "/tolvdiffmrg";
}

int CXmlApp::run_as_text(bool wait) {
  CCmdOptions& cmd = settings.command;
  const bool merge = is_merge(cmd);
  if (merge && !cmd.output_given) {
    CMessage::info_id(61662);
    std::string path;
    if (!CMessage::prompt_file(false, xmlc_text(61359), cmd.output.path, path)) return 0;
    cmd.set_output_file(&path);
  }
  const std::string program = text_merge_program();
  std::vector<std::string> argv{program};
  if (merge) argv.insert(argv.end(), {"-out", cmd.output.path});
  for (int i = 0; i < contributors.count(); ++i) {
    const CContributor& c = contributors.at(i);
    if (merge && i == 0) argv.push_back("-base");
    argv.insert(argv.end(), {c.path, "-fname", c.display_name()});
  }
  char cwd[4096];
  const std::string dir = getcwd(cwd, sizeof cwd) ? cwd : ".";
  const int code = start_process(program, argv, dir, wait);
  if (wait && code == 0) {
    exit_status = 0;
    cmd.keep_exit_status = 1;
  }
  return code;
}

std::string xmlc_differences_text(const CCmdOptions& cmd, int differences, int merge_points) {
  if (cmd.operation & XMLC_OP_MERGE) return xmlc_format(61353, merge_points);
  if (cmd.operation & XMLC_OP_COMPARE) return xmlc_format(61353, differences);
  return "";
}

std::string xmlc_unresolved_text(const CCmdOptions& cmd, int unresolved_points) {
  return cmd.operation & XMLC_OP_MERGE ? xmlc_format(61354, unresolved_points) : "";
}
