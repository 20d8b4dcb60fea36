// cmd_site.cpp - lssite and setsite: the site-wide values of the broker's
// knobs, and the registry's site entries that no knob knows.
#include "cmd/cmd_admin_args.h"
#include "cmd_rgy_int.h"

#include "xdr2/brkd.h"

#include <string.h>

#include <string>

namespace {

using namespace cmd_rgy;

constexpr size_t kNameMax = 1024;
constexpr size_t kValueMax = 1025;

void read_failed(const char* name, int32_t st) {
  imsg_print(IMSG_ERROR, nullptr, -1, "Failed to read site-wide default \"%s\": %s.\n", name,
             rgy_why(st).c_str());
}

void unknown_setting(const char* name) {
  imsg_print(IMSG_ERROR, nullptr, -1,
             "No site-wide default named \"%s\" is known.\n(\"tolvtool lssite -inquire\" will "
             "show all supported site-wide defaults.)\n",
             name);
}

// Shows one setting: its site value behind "* ", else with show_default
// its built-in default behind two blanks.
int show_setting(const char* name, int32_t id, bool show_default) {
  char value[kValueMax];
  int32_t set = 0;
  int32_t st = brkd_knoblet_get_value_spelling(id, BRKD_KNOBLET_SITE, &set, sizeof value, value);
  if (st != 0) return read_failed(name, st), st;
  if (set) {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "* %s=%s\n", name, value);
    return 0;
  }
  if (!show_default) return 0;
  st = brkd_knoblet_get_value_spelling(id, BRKD_KNOBLET_DEFAULT, &set, sizeof value, value);
  if (st != 0) return read_failed(name, st), st;
  // A setting with neither value shows its name alone.
  if (set)
    imsg_print(IMSG_OUTPUT, nullptr, -1, "  %s=%s\n", name, value);
  else
    imsg_print(IMSG_OUTPUT, nullptr, -1, "  %s=\n", name);
  return 0;
}

int lssite(cmd_lssite_args_t* a) {
  if (!a) return kFailed;
  if (a->setting) {
    int32_t id = 0;
    if (brkd_knob_id_by_name(a->setting, &id) != 0) {
      unknown_setting(a->setting);
      return kMissing;
    }
    const char* name = nullptr;
    brkd_knob_name(id, &name);
    return show_setting(name, id, true);
  }
  int32_t id = 0;
  while (brkd_knob_next_with_knoblet(BRKD_KNOBLET_SITE, &id) == 0) {
    const char* name = nullptr;
    int32_t st = brkd_knob_name(id, &name);
    if (st != 0) return read_failed("??", st), st;
    st = show_setting(name, id, a->inquire != 0);
    if (st != 0) return st;
  }
  // Registry entries of settings no knob knows: the first is shown.
  rgy_cursor_t cursor = 0;
  int32_t result = 0;
  bool done = false;
  while (!done) {
    rgy_entry_t e = nullptr;
    int32_t n = 0;
    int32_t st = rgy_get_entry(RGY_CLASS_SITE, nullptr, nullptr, &cursor, 1, &e, &n);
    if (st == kMissing || n == 0) break;
    if (st != 0) {
      read_failed("", st);
      result = st;
      break;
    }
    std::string name = field(e, RGY_F_SETTING), value = field(e, RGY_F_VALUE);
    if (name.empty() && !field(e, RGY_F_OLD_VALUE).empty()) {
      const char* first = nullptr;
      brkd_knob_name(1, &first);
      name = str(first);
      value = field(e, RGY_F_OLD_VALUE);
    }
    rgy_delete_entry(&e);
    int32_t known = 0;
    if (!name.empty() && brkd_knob_id_by_name(name.c_str(), &known) != 0) {
      imsg_print(IMSG_OUTPUT, nullptr, -1, "? %s=%s\n", name.c_str(), value.c_str());
      done = true;
    }
    if (cursor == 0) break;
  }
  if (cursor) rgy_close_cursor(&cursor);
  return result;
}

std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return "";
  size_t e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

int setsite(cmd_setsite_args_t* a) {
  if (!a || !a->setting) return shared(TBS_MSG_MISSING_OPERAND), kFailed;
  std::string text = a->setting;
  size_t eq = text.find('=');
  if (eq == std::string::npos) return shared(TBS_MSG_MISSING_OPERAND), kFailed;
  std::string raw_name = text.substr(0, eq);
  if (raw_name.size() > kNameMax) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Set-wide default name \"%s\" is too long.\n",
               raw_name.c_str());
    return kFailed;
  }
  std::string name = trim(raw_name), value = trim(text.substr(eq + 1));
  int32_t id = 0;
  if (brkd_knob_id_by_name_and_knoblet(name.c_str(), BRKD_KNOBLET_SITE, &id) != 0) {
    unknown_setting(name.c_str());
    return kMissing;
  }
  // A site-wide change is the registry owner's or root's: the process's
  // identity decides; the password is never printed.
  int32_t st = rgy_chk_access(RGY_CLASS_SITE, nullptr, name.c_str());
  if (st != 0) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Could not set site-wide default %s: %s\n", name.c_str(),
               rgy_why(st).c_str());
    return st;
  }
  const char* canon = nullptr;
  brkd_knob_name(id, &canon);
  char old[kValueMax];
  int32_t was = 0;
  st = brkd_knoblet_get_value_spelling(id, BRKD_KNOBLET_SITE, &was, sizeof old, old);
  if (st != 0) return read_failed(canon, st), st;
  if (!value.empty()) {
    st = brkd_knoblet_set_value_from_spelling(
        id, BRKD_KNOBLET_SITE, value.c_str(),
        reinterpret_cast<const void*>(static_cast<intptr_t>(a->scope)));
    if (st != 0) {
      imsg_print(IMSG_ERROR, nullptr, -1, "Could not set site-wide default %s: %s\n", canon,
                 rgy_why(st).c_str());
      return st;
    }
    char now[kValueMax];
    int32_t set = 0;
    if (brkd_knoblet_get_value_spelling(id, BRKD_KNOBLET_SITE, &set, sizeof now, now) != 0)
      snprintf(now, sizeof now, "%s", value.c_str());
    if (was)
      imsg_print(IMSG_OUTPUT, nullptr, -1, "Set site-wide default %s=%s (was \"%s\").\n", canon,
                 now, old);
    else
      imsg_print(IMSG_OUTPUT, nullptr, -1, "Set site-wide default %s=%s.\n", canon, now);
    return 0;
  }
  if (!was) {
    imsg_print(IMSG_OUTPUT, nullptr, -1, "Site-wide default %s was not previously set.\n", canon);
    return 0;
  }
  st = brkd_knoblet_unset_value(id, BRKD_KNOBLET_SITE, nullptr);
  if (st != 0) {
    imsg_print(IMSG_ERROR, nullptr, -1, "Could not unset site-wide default %s: %s\n", canon,
               rgy_why(st).c_str());
    return st;
  }
  imsg_print(IMSG_OUTPUT, nullptr, -1, "Unset site-wide default %s (was \"%s\").\n", canon, old);
  return 0;
}

}  // namespace

extern "C" {

int cmd_lssite(cmd_lssite_args_t* args) {
  return named_command("lssite", [&] { return lssite(args); });
}

int cmd_setsite(cmd_setsite_args_t* args) {
  return named_command("setsite", [&] { return setsite(args); });
}

}  // extern "C"
