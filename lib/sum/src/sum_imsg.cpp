// sum_imsg.cpp - message capture and presentation.

#include "sum/sum_imsg.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sum/sum_trace.h"

namespace {

// Whether a redirector that still holds messages shows them on destruction:
// decided from IMSG_LOST_OUTPUT at the first destruction, -1 until then.
int s_lost_output = -1;

}  // namespace

SUM_Imsg::SUM_Imsg() {
  SUM_Trace t("SUM_Imsg::SUM_Imsg");
}

SUM_Imsg::SUM_Imsg(const SUM_Imsg& other) : m_text(other.m_text) {
  SUM_Trace t("SUM_Imsg::(copy)");
}

SUM_Imsg& SUM_Imsg::operator=(const SUM_Imsg& other) {
  SUM_Trace t("SUM_Imsg::operator=");
  if (&other != this) m_text = other.m_text;
  return *this;
}

SUM_Imsg::~SUM_Imsg() {
  SUM_Trace t("SUM_Imsg::~SUM_Imsg");
}

void SUM_Imsg::Format(const imsg_message_table_t* catalog, int index, ...) {
  char local[65536];
  local[sizeof local - 1] = '\0';
  va_list ap, again;
  va_start(ap, index);
  va_copy(again, ap);
  int n = imsg_vsprintf(local, sizeof local, catalog, index, ap);
  if (n >= static_cast<int>(sizeof local)) {
    std::vector<char> big(static_cast<size_t>(n) + 1);
    imsg_vsprintf(big.data(), big.size(), catalog, index, again);
    m_text = big.data();
  } else {
    m_text = n < 0 ? "" : local;
  }
  va_end(again);
  va_end(ap);
}

SUM_ImsgPresenter::SUM_ImsgPresenter() {
  SUM_Trace t("SUM_ImsgPresenter::SUM_ImsgPresenter");
}
SUM_ImsgPresenter::~SUM_ImsgPresenter() {
  SUM_Trace t("SUM_ImsgPresenter::~SUM_ImsgPresenter");
}

int SUM_ImsgPresenter::ok(const char* text) const {
  SUM_Trace t("SUM_ImsgPresenter::ok");
  imsg_print(IMSG_OUTPUT, nullptr, -1, "%s", text ? text : "");
  return 0;
}

int SUM_ImsgPresenter::warn(const char* text) const {
  SUM_Trace t("SUM_ImsgPresenter::warn");
  imsg_print(IMSG_WARNING, nullptr, -1, "%s", text ? text : "");
  return 0;
}

int SUM_ImsgPresenter::error(const char* text) const {
  SUM_Trace t("SUM_ImsgPresenter::error");
  imsg_print(IMSG_ERROR, nullptr, -1, "%s", text ? text : "");
  return 0;
}

int SUM_ImsgPresenter::prompt_yes_no(int flags, const char* question, unsigned long allowed,
                                     unsigned long dflt, unsigned long& answer) const {
  SUM_Trace t("SUM_ImsgPresenter::prompt_yes_no");
  answer = static_cast<unsigned long>(imsg_prompt_yes_no(flags, question, allowed, dflt));
  return 0;
}

int operator==(const ImsgWithType& a, const ImsgWithType& b) {
  return (a.text == b.text && a.type == b.type) ? 1 : 0;
}

template <int Type>
void SUM_ImsgRedirector::capture(void* ctx, const char* text) {
  static_cast<SUM_ImsgRedirector*>(ctx)->add(text ? text : "", Type);
}

// The table has one context for all its procedures, and ours is this
// redirector: the kinds that pass through go to the saved procedure with the
// saved context, which that procedure expects.
template <int Kind>
void SUM_ImsgRedirector::pass(void* ctx, const char* text) {
  static_cast<SUM_ImsgRedirector*>(ctx)->SUM_ImsgRedirector::skip(text, Kind);
}

SUM_ImsgRedirector::SUM_ImsgRedirector() {
  imsg_get_redirect_procs(IMSG_NUM_KINDS, m_saved, &m_saved_ctx);
  m_installed[IMSG_HEADING] = m_saved[IMSG_HEADING] ? &pass<IMSG_HEADING> : nullptr;
  m_installed[IMSG_KIND3] = m_saved[IMSG_KIND3] ? &pass<IMSG_KIND3> : nullptr;
  m_installed[IMSG_TRACE] = m_saved[IMSG_TRACE] ? &pass<IMSG_TRACE> : nullptr;
  m_installed[IMSG_KIND9] = m_saved[IMSG_KIND9] ? &pass<IMSG_KIND9> : nullptr;
  m_installed[IMSG_KIND10] = m_saved[IMSG_KIND10] ? &pass<IMSG_KIND10> : nullptr;
  m_installed[IMSG_OUTPUT] = m_installed[IMSG_FRAGMENT] = &capture<0>;
  m_installed[IMSG_WARNING] = m_installed[IMSG_NOTE] = &capture<4>;
  m_installed[IMSG_ERROR] = m_installed[IMSG_FOLLOWUP] = &capture<6>;
  imsg_set_redirect_procs(m_installed, IMSG_NUM_KINDS, this);
}

SUM_ImsgRedirector::~SUM_ImsgRedirector() {
  imsg_set_redirect_procs(m_saved, IMSG_NUM_KINDS, m_saved_ctx);
  if (s_lost_output < 0) {
    const char* v = std::getenv("IMSG_LOST_OUTPUT");
    s_lost_output = (v && *v) ? 1 : 0;
  }
  if (s_lost_output == 1 && m_messages && m_messages->length() > 0) {
    std::fputs("Notice: some imsg output may not have been displayed:\n", stdout);
    for (unsigned i = 0; i < m_messages->length(); ++i)
      std::printf("%s\n", static_cast<const char*>((*m_messages)[i].text));
    std::fflush(stdout);
  }
  delete m_messages;
}

void SUM_ImsgRedirector::add(const char* text, int type) {
  if (!m_messages) m_messages = new ImsgWithTypeList;
  m_messages->append(ImsgWithType(text, type));
  m_has_warnings = (type == 4) ? 1 : 0;
  m_has_errors = (type == 6) ? 1 : 0;
}

int SUM_ImsgRedirector::count() const {
  return m_messages ? static_cast<int>(m_messages->length()) : 0;
}

SUM_String SUM_ImsgRedirector::messages() const {
  if (!m_messages) return SUM_String();
  std::string all;
  for (unsigned i = 0; i < m_messages->length(); ++i)
    all += static_cast<const char*>((*m_messages)[i].text);
  return SUM_String(all.c_str(), static_cast<int>(all.size()));
}

void SUM_ImsgRedirector::clear() {
  if (m_messages) m_messages->clear();
  m_has_warnings = 0;
  m_has_errors = 0;
}

void SUM_ImsgRedirector::skip(const char* text, int kind) {
  if (kind < 0 || kind >= IMSG_NUM_KINDS) return;
  if (m_saved[kind])
    m_saved[kind](m_saved_ctx, text ? text : "");
  else
    imsg_default_output(kind, text ? text : "");
}

const char* SUM_ImsgRedirector::message(int i) const {
  if (!m_messages || i < 0 || static_cast<unsigned>(i) >= m_messages->length()) return nullptr;
  return (*m_messages)[static_cast<unsigned>(i)].text;
}

int SUM_ImsgRedirector::type(int i) const {
  if (!m_messages || i < 0 || static_cast<unsigned>(i) >= m_messages->length()) return -1;
  return (*m_messages)[static_cast<unsigned>(i)].type;
}
