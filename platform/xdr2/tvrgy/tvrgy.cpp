// tvrgy - shows and edits the registry store of this host.
//
//   tvrgy dump CLASS                  every entry of a class, field by field
//   tvrgy add CLASS FILE|-            adds the entries of a fixture: one entry
//                                     per line, tab-separated field=value pairs
//                                     as in the class files ("#" lines skipped)
//   tvrgy remove CLASS FIELD TEXT [REGION]
//                                     removes the entries whose field equals TEXT
//   tvrgy passwd                      sets the tag-registry password, read from
//                                     standard input (without echo on a terminal)
//
// CLASS is a number (0 1 2 3 4 7 8) or a file name of the store (view_object,
// view_tag, vob_object, vob_tag, region, site, stgloc).  Exit status 0 when
// everything succeeded, 1 when a registry call failed, 2 for a usage error.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <termios.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "rgy_store.h"
#include "tvrgy_cmdline.h"
#include "xdr2/rgy.h"

namespace {

const char* field_name(int32_t f) {
  switch (f) {
    case RGY_F_GPATH:
      return "global path";
    case RGY_F_HOST:
      return "host";
    case RGY_F_HPATH:
      return "host path";
    case RGY_F_ACCESS:
      return "access";
    case RGY_F_MOUNT_OPTS:
      return "mount options";
    case RGY_F_SETTING:
      return "setting";
    case RGY_F_REGION:
      return "region";
    case RGY_F_NAME:
      return "name";
    case RGY_F_COMMENT:
      return "comment";
    case RGY_F_VALUE:
      return "value";
    case RGY_F_VIEW_UUID:
      return "view uuid";
    case RGY_F_FAMILY_UUID:
      return "family uuid";
    case RGY_F_REPLICA_UUID:
      return "replica uuid";
    case RGY_F_KEYWORDS:
      return "attributes";
    case RGY_F_EXPORT_ID:
      return "export id";
    case RGY_F_OLD_VALUE:
      return "old value";
    case RGY_F_STG_KIND:
      return "storage kind";
    case RGY_F_OWNER:
      return "owner";
    default:
      return "field";
  }
}

int fail(const char* what, int32_t st) {
  fprintf(stderr, "tvrgy: %s: %s", what, rgy_status_text(st));
  if (*rgy_last_error()) fprintf(stderr, " (%s)", rgy_last_error());
  fputc('\n', stderr);
  return 1;
}

int32_t print_field(int32_t field, const char* text, void*) {
  // The escaped form keeps one field on one line.
  rgy_entry_s e;
  std::string why;
  rgy::entry_set(&e, field, text, &why);
  std::string line = rgy::format_entry(e);
  printf("  %2d %-14s %s\n", field, field_name(field), line.substr(line.find('=') + 1).c_str());
  return 0;
}

int dump(int32_t cls) {
  rgy_cursor_t cursor = 0;
  rgy_entry_t batch[50];
  int32_t n = 0, number = 0;
  int32_t st;
  do {
    st = rgy_get_entry(cls, nullptr, nullptr, &cursor, 50, batch, &n);
    if (st) break;
    for (int32_t i = 0; i < n; i++) {
      printf("entry %d\n", ++number);
      rgy_entry_walk(batch[i], print_field, nullptr);
      rgy_delete_entry(&batch[i]);
    }
  } while (cursor != 0);
  rgy_close_cursor(&cursor);
  if (st) return fail("dump", st);
  printf("%d %s entr%s\n", number, rgy::class_info(cls)->file, number == 1 ? "y" : "ies");
  return 0;
}

int add(int32_t cls, const char* file) {
  std::stringstream text;
  if (strcmp(file, "-") == 0) {
    text << std::cin.rdbuf();
  } else {
    std::ifstream in(file);
    if (!in) {
      fprintf(stderr, "tvrgy: cannot read %s\n", file);
      return 1;
    }
    text << in.rdbuf();
  }
  uint64_t gen;
  std::vector<rgy_entry_s> entries;
  std::string why;
  if (rgy::parse_class(cls, "generation=0\n" + text.str(), &gen, &entries, &why) != 0) {
    // The fixture's lines are one after the added first line.
    size_t at = why.find("line ");
    if (at != std::string::npos) {
      long line = strtol(why.c_str() + at + 5, nullptr, 10) - 1;
      why = "line " + std::to_string(line) + why.substr(why.find(':'));
    }
    fprintf(stderr, "tvrgy: %s: %s\n", file, why.c_str());
    return 1;
  }
  int rc = 0;
  for (size_t i = 0; i < entries.size(); i++) {
    int32_t st = rgy_add_entry(cls, &entries[i]);
    if (st) rc = fail(("entry " + std::to_string(i + 1)).c_str(), st);
  }
  if (rc == 0) printf("added %zu entr%s\n", entries.size(), entries.size() == 1 ? "y" : "ies");
  return rc;
}

int remove(int32_t cls, int32_t field, const char* text, const char* region) {
  int32_t st = rgy_remove_by_string(cls, nullptr, region, field, text);
  if (st) return fail("remove", st);
  printf("removed\n");
  return 0;
}

// One line of standard input, without echo when it is a terminal.
bool read_secret(const char* prompt, std::string* out) {
  const bool tty = isatty(STDIN_FILENO);
  struct termios old, quiet;
  if (tty) {
    fputs(prompt, stderr);
    tcgetattr(STDIN_FILENO, &old);
    quiet = old;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  bool ok = static_cast<bool>(std::getline(std::cin, *out));
  if (tty) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
    fputc('\n', stderr);
  }
  if (!out->empty() && out->back() == '\r') out->pop_back();
  return ok;
}

int passwd() {
  std::string first, again;
  if (!read_secret("New registry password: ", &first)) {
    fprintf(stderr, "tvrgy: no password given\n");
    return 1;
  }
  if (isatty(STDIN_FILENO)) {
    if (!read_secret("Again: ", &again) || again != first) {
      fprintf(stderr, "tvrgy: the passwords differ; nothing changed\n");
      return 1;
    }
  }
  int32_t st = rgy_set_tag_password(first.c_str());
  std::fill(first.begin(), first.end(), '\0');
  std::fill(again.begin(), again.end(), '\0');
  if (st) return fail("passwd", st);
  printf("registry password set\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  tvrgy_command cmd;
  if (int rc = tvrgy_parse_command(argc, argv, &cmd)) return rc;
  switch (cmd.op) {
    case TVRGY_DUMP:
      return dump(cmd.cls);
    case TVRGY_ADD:
      return add(cmd.cls, cmd.file.c_str());
    case TVRGY_REMOVE:
      return remove(cmd.cls, cmd.field, cmd.text.c_str(),
                    cmd.has_region ? cmd.region.c_str() : nullptr);
    case TVRGY_PASSWD:
      return passwd();
  }
  return 2;
}
