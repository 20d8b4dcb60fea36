// cmd_comment_int.h - the comment group that every comment-taking command
// shares (checkout, checkin, reserve, unreserve, mkelem, mkdir, mkbranch,
// mkvob, ln, mv): the mode settled once, a comment file read before any
// operand, the prompts of -cq and -cqe, and the remembered last comment.
#pragma once

#include <string>

#include "cmd/cmd_args.h"

struct cmd__comment {
  int mode = CMD_COMMENT_NONE;  // settled: never CMD_COMMENT_DEFAULT
  std::string text;             // -c text or the comment file's content
  bool asked = false;           // -cq: the one question has been asked
  std::string answer;           // -cq: its answer, shared by every element
  bool has_answer = false;
};

// Settles the mode of `given` (its default from the command's entry point
// `entry`, e.g. &cmd_checkout) and reads a -cfile whole.  0, or 1001 after
// a message when the file cannot be read or holds binary data.
int cmd__comment_begin(const cmd_comment_t* given, const void* entry, cmd__comment* out);

// The last comment kept in the file named by TOLVANE_CMNT_PN: the default
// that comment prompts offer ("" when none, unreadable or binary).
std::string cmd__comment_remembered();

// The comment of one element.  -cq asks once with the general prompt and
// reuses the answer; -cqe asks with `each_prompt` (the command's own
// per-element question, already formatted).  The prompt offers the text of
// the file named by TOLVANE_CMNT_PN as its default.  *comment is null when
// there is none, else valid while c lives.  0, or 1001 after "Command
// aborted." when the prompt was aborted.
int cmd__comment_for(cmd__comment* c, const char* each_prompt, const char** comment);

// Whether the next cmd__comment_for of c asks the user.
bool cmd__comment_asks(const cmd__comment* c);

// Keeps the comment of an operation that was recorded with one in the file
// named by TOLVANE_CMNT_PN, so the next prompt offers it.  Written beside
// and renamed; a failure to write it is not the operation's failure.
void cmd__comment_remember(const char* comment);
