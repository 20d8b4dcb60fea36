// sum_imsg.h - message capture and presentation over the kernel message
// layer's table of 11 output procedures (one per message kind 0..10).
//
//   SUM_Imsg             one formatted catalog message as text
//   SUM_ImsgPresenter    how the method model shows a message or asks a
//                        yes/no question; a graphical client may derive
//   SUM_ImsgRedirector   captures output (kinds 0, 1), warnings (4, 5) and
//                        errors (6, 7) while it lives; headings and trace
//                        lines (2, 3, 8, 9, 10) pass through
#pragma once

#include "ks/imsg.h"
#include "sum/sum_list.h"
#include "sum/sum_string.h"

class SUM_Imsg {
 public:
  SUM_Imsg();
  SUM_Imsg(const SUM_Imsg& other);
  SUM_Imsg& operator=(const SUM_Imsg& other);
  virtual ~SUM_Imsg();

  // Formats message `index` of `catalog`; the text is measured first, so a
  // message of any length is kept whole.
  void Format(const imsg_message_table_t* catalog, int index, ...);
  const char* str() const { return m_text; }
  SUM_String string() const { return m_text; }

 private:
  SUM_String m_text;
};

class SUM_ImsgPresenter {
 public:
  SUM_ImsgPresenter();
  virtual ~SUM_ImsgPresenter();
  // The text is printed as it is (never read as a format); each returns 0.
  virtual int ok(const char* text) const;
  virtual int warn(const char* text) const;
  virtual int error(const char* text) const;
  // Asks the kernel layer; answer receives its answer bit (4 yes, 8 no).
  virtual int prompt_yes_no(int flags, const char* question, unsigned long allowed,
                            unsigned long dflt, unsigned long& answer) const;
};

// One captured message: the text exactly as printed and its type
// (0 output, 4 warning, 6 error).
class ImsgWithType {
 public:
  ImsgWithType() = default;
  ImsgWithType(const char* text, int type) : text(text), type(type) {}
  SUM_String text;
  int type = 0;
};
int operator==(const ImsgWithType& a, const ImsgWithType& b);

SUM_DECLARE_LIST(ImsgWithTypeList, ImsgWithType);

class SUM_ImsgRedirector {
 public:
  SUM_ImsgRedirector();
  virtual ~SUM_ImsgRedirector();
  // A copy would share and free the captured list twice, and restore the
  // procedure table out of order.
  SUM_ImsgRedirector(const SUM_ImsgRedirector&) = delete;
  SUM_ImsgRedirector& operator=(const SUM_ImsgRedirector&) = delete;

  virtual SUM_String messages() const;
  virtual int count() const;
  virtual void clear();
  virtual void add(const char* text, int type);
  // Prints text through the procedure of `kind` that was current before
  // this redirector; it is not captured.
  virtual void skip(const char* text, int kind);

  const char* message(int i) const;
  int type(int i) const;
  int has_warnings() const { return m_has_warnings; }
  int has_errors() const { return m_has_errors; }

 private:
  template <int Type>
  static void capture(void* ctx, const char* text);
  template <int Kind>
  static void pass(void* ctx, const char* text);

  ImsgWithTypeList* m_messages = nullptr;  // owned; null until the first capture
  imsg_redirect_proc_t m_installed[IMSG_NUM_KINDS] = {};
  imsg_redirect_proc_t m_saved[IMSG_NUM_KINDS] = {};
  void* m_saved_ctx = nullptr;
  int m_has_warnings = 0;
  int m_has_errors = 0;
};
