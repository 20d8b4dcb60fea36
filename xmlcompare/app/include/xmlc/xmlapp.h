// xmlapp.h - the XML compare program: its command line, its document (one
// compare, merge or view run and the saving of the merge) and the
// application that owns the settings, the contributor list and the exit
// status.  This build has no window: every operation that would show one
// ends with a clear line on standard error.
#ifndef XMLC_XMLAPP_H
#define XMLC_XMLAPP_H

#include <string>
#include <vector>

#include "xmlc/contributors.h"
#include "xmlc/settings.h"

class CXmlApp;

// Reads the command line into the application's settings and list.  Every
// error is a fatal error (CErrorFatal).
class CXmlCmdLineInfo {
 public:
  enum Pending { kNone, kBase, kOutput, kTo, kIgnored, kDisplayName, kAnnotated, kEncoding };

  explicit CXmlCmdLineInfo(CXmlApp& app) : app_(app) {}
  // The program file's title may name the operation; `more` says whether
  // arguments follow (without them the end check runs here).
  void parse_program_name(const std::string& argv0, bool more);
  // `param` without its leading dash when `is_flag`.
  void ParseParam(const std::string& param, bool is_flag, bool is_last);
  void finish();

  // The output encoding of a name (first 11 characters, any case), -1 when
  // unknown.
  static int encoding(const std::string& name);

  int pending = kNone;
  std::string last_switch;

 private:
  void on_switch(const std::string& text);
  void on_argument(const std::string& text);
  CXmlApp& app_;
  unsigned group_seen_ = 0;  // bit g: a switch of exclusive group g was given
};

class CXmlDoc {
 public:
  explicit CXmlDoc(CXmlApp& app) : app_(app) {}
  // Nonzero when the window is wanted; otherwise CErrorFatal.
  int run();
  // Sets the exit status from the counters; the interactive bit or the
  // decision of the table.
  int check();
  bool needs_save() const;
  int save_merge();
  int choose_line_endings();
  int choose_encoding();
  int choose_output_file();
  // 0 a supported declared encoding (now current), 1 an unsupported one
  // (reported), 2 none declared.
  int declared_encoding();
  void delete_contents();

  bool saved = false;
  bool changed = false;

 private:
  CXmlApp& app_;
};

class CXmlApp {
 public:
  CXmlApp();
  ~CXmlApp();
  CXmlApp(const CXmlApp&) = delete;
  CXmlApp& operator=(const CXmlApp&) = delete;

  // The whole program: start-up, the operation, exit; the exit status.
  int main(const std::vector<std::string>& args);

  // Reads args (args[0] is the program file) into the settings and the
  // list; CErrorFatal on the first error.
  void parse_command_line(const std::vector<std::string>& args);
  // Start-up up to the operation; false ends the program.
  bool init_instance(const std::vector<std::string>& args);
  int exit_instance();
  // 1 when the operation ran and its window would be shown.
  int run();
  void apply_accept_mode();

  // Starts `program` with `argv` (argv[0] included), no shell involved.
  // When waiting, the exit code; else 0; -1 when it could not start or did
  // not exit normally.
  static int start_process(const std::string& program, const std::vector<std::string>& argv,
                           const std::string& dir, bool wait);
  // The view-source program on `path`, not waited for.
  int view_source(const std::string& path);
  // Hands the operation to the text diff-merge program; with `wait` its
  // exit code 0 ends the program with status 0.
  int run_as_text(bool wait);
  // The text diff-merge program beside this one.
  std::string text_merge_program() const;

  CSettings settings;
  CContributorArray contributors;
  CXmlDoc doc{*this};
  int exit_status = 1;
  // Set by a process that ends right after main(): the session, a large
  // merge's millions of small objects, is left to the process's end rather
  // than taken apart piece by piece.
  bool keep_session_at_exit = false;
  std::string registry_key;
  std::string program_path;  // this program's file, for finding its peers
};

// The status-bar texts of the document: empty when the pane shows nothing.
std::string xmlc_differences_text(const CCmdOptions& cmd, int differences, int merge_points);
std::string xmlc_unresolved_text(const CCmdOptions& cmd, int unresolved_points);

#endif  // XMLC_XMLAPP_H
