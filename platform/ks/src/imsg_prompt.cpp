// imsg_prompt.cpp - asking the user for a text (ks/imsg.h).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "ks/imsg.h"

namespace {

struct Script {
  std::mutex mu;
  bool on = false;
  std::deque<std::string> answers;
  std::string transcript;
};

Script& script() {
  static Script s;
  return s;
}

}  // namespace

// Writes the error lines imsg_hold_errors keeps (imsg.cpp).
void imsg__flush_held_errors();

// The next scripted answer: 1 with *answer set, 0 at the end of a script, -1
// when no script is set (the terminal answers).
int imsg__scripted_answer(const char* shown, std::string* answer) {
  Script& s = script();
  std::lock_guard<std::mutex> lk(s.mu);
  if (!s.on) return -1;
  s.transcript += shown ? shown : "";
  s.transcript += "\n";
  if (s.answers.empty()) return 0;
  *answer = s.answers.front();
  s.answers.pop_front();
  return 1;
}

namespace {

// The entries of a choice line, split at the commas between them.
bool read_items(const char* path, std::vector<std::string>* items, std::string* raw) {
  FILE* f = path ? fopen(path, "rb") : nullptr;
  if (!f) return false;
  std::string text;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  *raw = text;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    items->push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return true;
}

// The numbers of an answer, at most one unless multiple; none for a text
// that holds anything else.
std::vector<int> parse_choice(const std::string& answer, int multiple, size_t limit) {
  std::vector<int> out;
  size_t i = 0;
  while (i < answer.size()) {
    char c = answer[i];
    if (c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c < '0' || c > '9') return {};
    long v = 0;
    while (i < answer.size() && answer[i] >= '0' && answer[i] <= '9') {
      v = v * 10 + (answer[i] - '0');
      if (v > 1000000) return {};
      ++i;
    }
    if (v < 1 || static_cast<size_t>(v) > limit) return {};
    out.push_back(static_cast<int>(v));
  }
  if (!multiple && out.size() > 1) out.erase(out.begin() + 1, out.end());
  return out;
}

}  // namespace

extern "C" {

void imsg_set_scripted_answers(const char* const* answers, int count) {
  Script& s = script();
  std::lock_guard<std::mutex> lk(s.mu);
  s.answers.clear();
  s.transcript.clear();
  s.on = count > 0;
  for (int i = 0; i < count; ++i) s.answers.emplace_back(answers[i] ? answers[i] : "");
}

const char* imsg_scripted_transcript(void) {
  Script& s = script();
  std::lock_guard<std::mutex> lk(s.mu);
  return s.transcript.c_str();
}

int imsg_prompt_txt_list(const char* prompt, const char* item_file, int multiple, int** selection) {
  if (!selection) return 1;
  *selection = nullptr;
  std::vector<std::string> items;
  std::string raw;
  if (!read_items(item_file, &items, &raw)) return 1;
  std::string shown = prompt ? prompt : "";
  for (const auto& item : items) shown += "\n  " + item;
  // A script's transcript keeps the choice line as the file holds it.
  std::string answer;
  if (!raw.empty() && raw.back() == '\n') raw.pop_back();
  std::string recorded = std::string(prompt ? prompt : "") + "\n" + raw;
  int scripted = imsg__scripted_answer(recorded.c_str(), &answer);
  if (scripted == 0) return 0;
  if (scripted < 0) {
    imsg__flush_held_errors();
    fflush(stdout);
    fprintf(stderr, "%s\n%s ", shown.c_str(), multiple ? "Choice(s):" : "Choice:");
    fflush(stderr);
    char buf[1024];
    if (!fgets(buf, sizeof buf, stdin)) return 0;
    answer = buf;
  }
  std::vector<int> chosen = parse_choice(answer, multiple, items.size());
  if (chosen.empty()) return 0;
  int* out = static_cast<int*>(malloc((chosen.size() + 1) * sizeof(int)));
  if (!out) return 1;
  for (size_t i = 0; i < chosen.size(); ++i) out[i] = chosen[i];
  out[chosen.size()] = 0;
  *selection = out;
  return IMSG_PROMPT_LIST_CHOSEN;
}

int imsg_prompt_text(const char* prompt, const char* dflt, int mode, char** text) {
  if (!text) return 1;
  *text = nullptr;
  imsg__flush_held_errors();
  fflush(stdout);
  if (prompt) fputs(prompt, stderr);
  if (dflt && *dflt) fprintf(stderr, "\n(default: \"%s\")", dflt);
  fputs((mode & IMSG_PROMPT_ONE_LINE) ? " " : "\nEnter text (end with \".\" alone): ", stderr);
  fflush(stderr);
  std::string answer;
  bool any = false, ended = false;
  char buf[1024];
  std::string line;
  for (;;) {
    line.clear();
    bool got = false;
    while (fgets(buf, sizeof buf, stdin)) {
      got = true;
      line += buf;
      if (!line.empty() && line.back() == '\n') break;
    }
    if (!got) {
      ended = true;
      break;
    }
    any = true;
    if (line == ".\n" || line == ".") break;
    answer += line;
    if (mode & IMSG_PROMPT_ONE_LINE) break;
  }
  if (ended && !any) return 1;
  if (answer.empty()) {
    if (dflt && *dflt)
      answer = dflt;
    else
      return 0;
  }
  *text = static_cast<char*>(malloc(answer.size() + 1));
  if (!*text) return 1;
  memcpy(*text, answer.c_str(), answer.size() + 1);
  return 0;
}

}  // extern "C"
