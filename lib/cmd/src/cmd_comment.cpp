// cmd_comment.cpp - the shared comment group of the comment-taking commands.
#include "cmd_comment_int.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cmd_utl_int.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "os/file.h"
#include "os/replace.h"
#include "tbs/log.h"

namespace {

const imsg_catalog_t* tbs_cat() {
  return _tbs_tbs_msg_table_adr();
}

// A comment file larger than this is not a comment.
constexpr size_t kMaxCommentFile = 1u << 20;

// regular_only: anything but a plain file is refused without waiting on it
// (the remembered comment is read on every prompt; a FIFO there would hang).
bool read_whole(const char* path, std::string* out, int* err, bool regular_only = false) {
  out->clear();
  int fd = open(path, O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
  if (fd < 0) {
    *err = errno;
    return false;
  }
  struct stat st;
  if (regular_only && (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    *err = EINVAL;
    close(fd);
    return false;
  }
  int rc = os_read_all(fd, *out, kMaxCommentFile);
  *err = errno;
  close(fd);
  return rc == 0;
}

const char* remembered_path() {
  const char* p = getenv("TOLVANE_CMNT_PN");
  return p && *p ? p : nullptr;
}

}  // namespace

int cmd__comment_begin(const cmd_comment_t* given, const void* entry, cmd__comment* out) {
  *out = cmd__comment();
  int mode = given ? given->mode : CMD_COMMENT_DEFAULT;
  if (mode == CMD_COMMENT_DEFAULT) mode = cmd_utl_comment_default(entry);
  out->mode = mode;
  if (mode == CMD_COMMENT_TEXT) {
    out->text = given && given->text ? given->text : "";
  } else if (mode == CMD_COMMENT_FILE) {
    const char* file = given && given->file ? given->file : "";
    int err = 0;
    if (!read_whole(file, &out->text, &err)) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_OPEN, file, imsg_strerror(err));
      return 1001;
    }
    // A comment is text: a NUL byte would cut it wherever it is stored.
    if (out->text.find('\0') != std::string::npos) {
      imsg_print_shared(IMSG_ERROR, "cmd", tbs_cat(), TBS_MSG_READ, file,
                        "the file holds binary data");
      return 1001;
    }
  }
  return 0;
}

std::string cmd__comment_remembered() {
  std::string text;
  const char* pn = remembered_path();
  int err = 0;
  if (!pn || !read_whole(pn, &text, &err, true) || text.find('\0') != std::string::npos)
    text.clear();
  return text;
}

int cmd__comment_for(cmd__comment* c, const char* each_prompt, const char** comment) {
  *comment = nullptr;
  switch (c->mode) {
    case CMD_COMMENT_TEXT:
    case CMD_COMMENT_FILE:
      *comment = c->text.c_str();
      return 0;
    case CMD_COMMENT_QUERY:
    case CMD_COMMENT_QEACH:
      break;
    default:
      return 0;
  }
  if (c->mode == CMD_COMMENT_QUERY && c->asked) {
    *comment = c->has_answer ? c->answer.c_str() : nullptr;
    return 0;
  }
  std::string dflt = cmd__comment_remembered();
  char general[512] = "";
  const char* prompt = each_prompt;
  if (c->mode == CMD_COMMENT_QUERY) {
    if (imsg_sprintf(general, sizeof general, tbs_cat(), TBS_MSG_COMMENT_ONCE) < 0)
      general[0] = '\0';
    prompt = general;
  }
  char* answer = nullptr;
  if (cmd_utl_prompt_text(prompt ? prompt : "", dflt.empty() ? nullptr : dflt.c_str(), 0, nullptr,
                          &answer) != 0)
    return 1001;  // "Command aborted." is printed by the prompt
  c->asked = true;
  c->has_answer = answer != nullptr;
  c->answer = answer ? answer : "";
  stg_free(answer);
  *comment = c->has_answer ? c->answer.c_str() : nullptr;
  return 0;
}

bool cmd__comment_asks(const cmd__comment* c) {
  return c->mode == CMD_COMMENT_QEACH || (c->mode == CMD_COMMENT_QUERY && !c->asked);
}

void cmd__comment_remember(const char* comment) {
  const char* pn = remembered_path();
  if (!pn || !comment) return;
  std::string path(pn);
  size_t slash = path.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) return;
  // Each writer renames its own temporary over the file, so no lock file
  // is left beside the user's; the last comment wins.
  os_replace_file(dir.c_str(), name.c_str(), comment, strlen(comment), 0600, nullptr, nullptr);
}
