// message.h - every message of the XML compare program, fatal errors and
// internal errors.
//
// A message either goes to a message box (through the sink the windowed
// program installs) or, when the program runs without its window, to the
// debugger output; the headless sink writes that output to standard error.
// A fatal error is shown first and then thrown as CErrorFatal, which the
// document catches to abandon the current run.
#ifndef XMLC_MESSAGE_H
#define XMLC_MESSAGE_H

#include <functional>
#include <string>
#include <vector>

namespace xmlc {
// Message box styles and the buttons a box answers with.
enum : unsigned {
  MB_OK = 0x0,
  MB_YESNO = 0x4,
  MB_RETRYCANCEL = 0x5,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40
};
enum : int { IDOK = 1, IDCANCEL = 2, IDRETRY = 4, IDYES = 6, IDNO = 7 };
}  // namespace xmlc

// Ends an operation after its message has been shown.
class CErrorFatal {
 public:
  explicit CErrorFatal(std::string text) : text_(std::move(text)) {}
  explicit CErrorFatal(unsigned string_id);
  virtual ~CErrorFatal() = default;
  virtual const std::string& text() const { return text_; }

 private:
  std::string text_;
};

// Where messages go.  The windowed program installs a sink that shows
// boxes and dialogs; the headless sink answers as a program without window.
class CMessageSink {
 public:
  virtual ~CMessageSink() = default;
  // Shows a message box; the pressed button.
  virtual int show_box(const std::string& text, const std::string& caption, unsigned style) = 0;
  virtual void debug_output(const std::string& text) = 0;
  // A file dialog; true and the chosen path on OK.
  virtual bool prompt_file(bool open, const std::string& title, const std::string& initial,
                           std::string& result) {
    (void)open, (void)title, (void)initial, (void)result;
    return false;
  }
  // The Open Contributors dialog; true on OK.
  virtual bool open_contributors() { return false; }
};

// Standard error as the debugger output, with "\r\n" printed as "\n";
// every box is answered as without window (0).
class CHeadlessSink : public CMessageSink {
 public:
  int show_box(const std::string& text, const std::string& caption, unsigned style) override;
  void debug_output(const std::string& text) override;
};

// The application's state that messages read and set.
struct CMessageState {
  bool interactive = false;   // the program shows its window
  bool error = false;         // set by every fatal error
  bool suppress = false;      // one-shot: the next message is skipped
  bool append_usage = false;  // messages carry the usage text
  void* owner = nullptr;      // owner window of boxes while a window is modal
  // Labels of the application's contributors (label, else path), in order.
  std::function<std::vector<std::string>()> contributor_labels;
  CMessageSink* sink = nullptr;  // null: the headless sink
};

class CMessage {
 public:
  virtual ~CMessage() = default;

  static CMessageState& state();
  static CMessageSink& sink();

  // The pressed button; 1 when suppressed, 0 without window.
  static int box(const std::string& text, unsigned style, unsigned caption_id);

  static int info(const std::string& text);
  static int info_id(unsigned id);
  static int warning(const std::string& text);
  static int warning_id(unsigned id);
  [[noreturn]] static void fatal(const std::string& text);
  [[noreturn]] static void fatal_id(unsigned id);
  // String 61208 naming the operation ("Class::operation"), as a fatal error.
  [[noreturn]] static void internal_error(const std::string& name);
  static int yes_no_id(unsigned id);
  static int retry_cancel(const std::string& text);
  static int retry_cancel_id(unsigned id);
  // String 61658 followed by the usage text, as information.
  static int info_long();
  // The system's text for an error number (61247 when it has none), then
  // the suffix.
  static int system_error(int code, const std::string& suffix, unsigned style, unsigned caption_id);
  static bool prompt_file(bool open, const std::string& title, const std::string& initial,
                          std::string& result);
  // A tab, each contributor's label and CR LF, per contributor.
  static std::string contributor_list_text();
  // True on Yes; throws CErrorFatal 61213 (shown nowhere) otherwise.
  static bool confirm_identical();
  [[noreturn]] static void fatal_conflicts();
  // Counter 3 minus counter 2 resolved, counter 2 left.
  static int report_merge_counts(int counter3, int counter2);
  static bool open_contributors();
};

#endif  // XMLC_MESSAGE_H
