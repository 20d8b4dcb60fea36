// imsg_prompt.cpp - asking the user for a text (ks/imsg.h).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "ks/imsg.h"

extern "C" {

int imsg_prompt_text(const char* prompt, const char* dflt, int mode, char** text) {
  if (!text) return 1;
  *text = nullptr;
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
