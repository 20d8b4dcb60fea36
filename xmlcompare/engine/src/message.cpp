// message.cpp - message output, fatal and internal errors.

#include "xmlc/message.h"

#include <cstdio>
#include <cstring>

#include "xmlc/strings.h"

using namespace xmlc;

namespace {
const unsigned kCaption = 61350;  // "XML Compare"
}

CErrorFatal::CErrorFatal(unsigned string_id) : text_(xmlc_text(string_id)) {}

int CHeadlessSink::show_box(const std::string& text, const std::string&, unsigned) {
  debug_output(text + "\n");
  return 0;
}

void CHeadlessSink::debug_output(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  std::fwrite(out.data(), 1, out.size(), stderr);
  std::fflush(stderr);
}

CMessageState& CMessage::state() {
  static CMessageState s;
  return s;
}

CMessageSink& CMessage::sink() {
  static CHeadlessSink headless;
  CMessageState& s = state();
  return s.sink ? *s.sink : headless;
}

int CMessage::box(const std::string& text, unsigned style, unsigned caption_id) {
  CMessageState& s = state();
  if (!s.interactive) {
    sink().debug_output(text + "\n");
    return 0;
  }
  std::string shown = text;
  if (s.append_usage) shown += xmlc_text(61657);
  if (s.suppress) {
    s.suppress = false;
    return 1;
  }
  return sink().show_box(shown, xmlc_text(caption_id), style);
}

int CMessage::info(const std::string& text) {
  return box(text, MB_ICONINFORMATION, kCaption);
}
int CMessage::info_id(unsigned id) {
  return info(xmlc_text(id));
}
int CMessage::warning(const std::string& text) {
  return box(text, MB_ICONWARNING, kCaption);
}
int CMessage::warning_id(unsigned id) {
  return warning(xmlc_text(id));
}

void CMessage::fatal(const std::string& text) {
  box(text, MB_ICONERROR, kCaption);
  state().error = true;
  throw CErrorFatal(text);
}

void CMessage::fatal_id(unsigned id) {
  fatal(xmlc_text(id));
}

void CMessage::internal_error(const std::string& name) {
  fatal(xmlc_format(61208, name.c_str()));
}

int CMessage::yes_no_id(unsigned id) {
  return box(xmlc_text(id), MB_ICONQUESTION | MB_YESNO, kCaption);
}

int CMessage::retry_cancel(const std::string& text) {
  return box(text, MB_ICONWARNING | MB_RETRYCANCEL, kCaption);
}

int CMessage::retry_cancel_id(unsigned id) {
  return retry_cancel(xmlc_text(id));
}

int CMessage::info_long() {
  CMessageState& s = state();
  const bool saved = s.append_usage;
  s.append_usage = true;
  const int r = info_id(61658);
  s.append_usage = saved;
  return r;
}

int CMessage::system_error(int code, const std::string& suffix, unsigned style,
                           unsigned caption_id) {
  char buf[2049];
  std::string text;
  // strerror_r of glibc may return a static text instead of filling buf.
  const char* msg = strerror_r(code, buf, sizeof buf);
  if (msg && *msg && std::strncmp(msg, "Unknown error", 13) != 0)
    text.assign(msg, strnlen(msg, 2048));
  else
    text = xmlc_format(61247, static_cast<unsigned>(code));
  text += suffix;
  return box(text, style, caption_id);
}

bool CMessage::prompt_file(bool open, const std::string& title, const std::string& initial,
                           std::string& result) {
  if (!state().interactive) return false;
  return sink().prompt_file(open, title, initial, result);
}

std::string CMessage::contributor_list_text() {
  std::string out;
  const CMessageState& s = state();
  if (!s.contributor_labels) return out;
  for (const std::string& label : s.contributor_labels()) out += "\t" + label + "\r\n";
  return out;
}

bool CMessage::confirm_identical() {
  const std::string text = xmlc_format(61205, contributor_list_text().c_str());
  if (box(text, MB_ICONQUESTION | MB_YESNO, kCaption) == IDYES) return true;
  throw CErrorFatal(61213);
}

void CMessage::fatal_conflicts() {
  fatal(xmlc_format(61211, contributor_list_text().c_str()));
}

int CMessage::report_merge_counts(int counter3, int counter2) {
  return info(xmlc_format(61214, counter3 - counter2, counter2));
}

bool CMessage::open_contributors() {
  if (!state().interactive) return false;
  return sink().open_contributors();
}
