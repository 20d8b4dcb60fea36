// brkd_knob.cpp - the broker's knobs: the built-in table, site values in
// the registry and host values with the restart table in the host file
// (xdr2/brkd.h).
#include <ctype.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "rgy_file.h"
#include "os/file.h"
#include "rgy_service.h"
#include "tbs/product.h"
#include "xdr2/brkd.h"
#include "xdr2/rgy.h"

struct brkd_host_settings {
  std::map<int32_t, std::string> values;  // knob id -> spelling
  std::set<int32_t> restart;              // knob ids
};

namespace {

enum class kind { integer, boolean, choice, text };

struct knob {
  int32_t id;
  const char* name;
  const char* older;  // an older spelling of the name, or null
  kind type;
  const char* choices;  // the words of a choice, blank-separated
  const char* def;      // built-in default, or null for none
  bool site, host, restart;
};

const knob kKnobs[] = {
    {1, "ViewCacheSize", "view_cache_size", kind::integer, nullptr, "1048576", true, true, true},
    {2, "DefaultTextMode", "text_mode", kind::choice, "unix msdos insert_cr strip_cr", "unix", true,
     false, false},
    {3, "SharedDerivedObjects", nullptr, kind::boolean, nullptr, "TRUE", true, false, false},
    {4, "RemoteAdmin", nullptr, kind::boolean, nullptr, "TRUE", true, false, false},
    {5, "InteropMode", "interop", kind::boolean, nullptr, "FALSE", true, true, false},
    {6, "ServerLogLevel", nullptr, kind::integer, nullptr, "1", false, true, true},
    {7, "SiteName", nullptr, kind::text, nullptr, nullptr, true, false, false},
    {8, "DefaultRegion", nullptr, kind::text, nullptr, nullptr, false, true, true},
};
constexpr size_t kLineMax = 1024;
constexpr size_t kFileMax = 64 * 1024;

const knob* by_id(int32_t id) {
  for (const knob& k : kKnobs)
    if (k.id == id) return &k;
  return nullptr;
}

bool same_name(const char* a, const char* b) {
  return a && b && strcasecmp(a, b) == 0;
}

const knob* by_name(const std::string& name) {
  for (const knob& k : kKnobs)
    if (same_name(k.name, name.c_str()) || same_name(k.older, name.c_str())) return &k;
  return nullptr;
}

bool has(const knob& k, int32_t knoblet) {
  return knoblet == BRKD_KNOBLET_DEFAULT ? k.def != nullptr
         : knoblet == BRKD_KNOBLET_SITE  ? k.site
         : knoblet == BRKD_KNOBLET_HOST  ? k.host
                                         : false;
}

// The canonical spelling of a value the knob takes; false when it takes
// none such.
bool canonical(const knob& k, const std::string& in, std::string* out) {
  if (in.empty() || in.size() >= kLineMax) return false;
  for (char c : in)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  switch (k.type) {
    case kind::integer: {
      size_t i = in[0] == '-' ? 1 : 0;
      if (i == in.size() || in.size() > 11) return false;
      for (size_t j = i; j < in.size(); ++j)
        if (!isdigit(static_cast<unsigned char>(in[j]))) return false;
      long long v = strtoll(in.c_str(), nullptr, 10);
      if (v < INT32_MIN || v > INT32_MAX) return false;
      *out = std::to_string(v);
      return true;
    }
    case kind::boolean:
      for (const char* t : {"TRUE", "yes", "on", "1"})
        if (same_name(t, in.c_str())) return *out = "TRUE", true;
      for (const char* f : {"FALSE", "no", "off", "0"})
        if (same_name(f, in.c_str())) return *out = "FALSE", true;
      return false;
    case kind::choice: {
      std::string words = k.choices;
      size_t at = 0;
      while (at < words.size()) {
        size_t sp = words.find(' ', at);
        if (sp == std::string::npos) sp = words.size();
        std::string w = words.substr(at, sp - at);
        if (same_name(w.c_str(), in.c_str())) return *out = w, true;
        at = sp + 1;
      }
      return false;
    }
    case kind::text:
      if (isspace(static_cast<unsigned char>(in.front())) ||
          isspace(static_cast<unsigned char>(in.back())))
        return false;
      *out = in;
      return true;
  }
  return false;
}

int32_t put(const std::string& text, size_t size, char* buf) {
  if (!buf || size == 0 || text.size() >= size) return BRKD_ST_BAD_VALUE;
  memcpy(buf, text.c_str(), text.size() + 1);
  return 0;
}

// ---- the host file ----

std::string host_dir() {
  char path[4096];
  if (tbs_product_etc_dir("", path, sizeof path) != 0) return "";
  std::string dir = path;
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

int32_t parse(const std::string& text, brkd_host_settings* out, std::string* why) {
  if (text.size() > kFileMax) {
    *why = "the file is longer than 64 KiB";
    return BRKD_ST_BAD_VALUE;
  }
  int line_no = 0;
  for (std::string_view piece : os_text_lines(text)) {
    ++line_no;
    std::string line(piece);
    auto fail = [&](const std::string& what) {
      *why = "line " + std::to_string(line_no) + ": " + what;
      return BRKD_ST_BAD_VALUE;
    };
    if (line.size() > kLineMax) return fail("longer than 1024 bytes");
    if (memchr(line.data(), '\0', line.size())) return fail("holds a NUL byte");
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind("value ", 0) == 0) {
      size_t eq = line.find('=');
      if (eq == std::string::npos) return fail("a value line without \"=\"");
      const knob* k = by_name(line.substr(6, eq - 6));
      if (!k || !k->host) return fail("no host knob named \"" + line.substr(6, eq - 6) + "\"");
      std::string v;
      if (!canonical(*k, line.substr(eq + 1), &v)) return fail("a value the knob does not take");
      out->values[k->id] = v;
    } else if (line.rfind("restart ", 0) == 0) {
      const knob* k = by_name(line.substr(8));
      if (!k || !k->host) return fail("no host knob named \"" + line.substr(8) + "\"");
      out->restart.insert(k->id);
    } else {
      return fail("neither a value nor a restart line");
    }
  }
  return 0;
}

std::string format(const brkd_host_settings& s) {
  std::string text = "# Host settings of the broker; written by the product, one line each.\n";
  for (auto& [id, v] : s.values) text += std::string("value ") + by_id(id)->name + "=" + v + "\n";
  for (int32_t id : s.restart) text += std::string("restart ") + by_id(id)->name + "\n";
  return text;
}

int32_t read_host(brkd_host_settings* s) {
  std::string dir = host_dir();
  if (dir.empty()) return RGY_ST_IO;
  std::string text, why;
  struct stat sb;
  bool exists = false;
  int32_t st = rgy::read_file(dir + "/" + BRKD_HOST_FILE, &text, &sb, &exists);
  if (st != 0 || !exists) return st;
  st = parse(text, s, &why);
  if (st != 0) rgy::set_error(std::string(BRKD_HOST_FILE) + ", " + why);
  return st == 0 ? 0 : RGY_ST_BAD_FILE;
}

// Changes the host file under its lock: read, change, write beside and
// rename.  Only the registry's owner or root.
template <typename Change>
int32_t change_host(Change change) {
  if (!rgy::process_privileged()) {
    rgy::set_error("only the registry's owner or root may change this host's settings");
    return RGY_ST_DENIED;
  }
  std::string dir = host_dir();
  if (dir.empty()) return RGY_ST_IO;
  rgy::Lock lock;
  int32_t st = lock.take(dir, BRKD_HOST_FILE);
  if (st != 0) return st;
  brkd_host_settings s;
  st = read_host(&s);
  if (st != 0) return st;
  if (!change(&s)) return 0;
  return rgy::replace_file(dir, BRKD_HOST_FILE, format(s), 0644, nullptr);
}

// ---- site values ----

int32_t get_site(const knob& k, std::string* value, bool* set) {
  char buf[kLineMax + 1];
  int32_t matches = 0;
  int32_t st = rgy_getstring_by_string(RGY_CLASS_SITE, nullptr, nullptr, RGY_F_SETTING, k.name,
                                       RGY_F_VALUE, sizeof buf, buf, &matches);
  if (st == 0) {
    *value = buf;
    *set = true;
    return 0;
  }
  if (st != RGY_ST_NOT_FOUND) return st;
  *set = false;
  if (k.id != 1) return 0;
  // The older form holds knob 1's value in field 20 of an unnamed entry.
  rgy_cursor_t cursor = 0;
  for (;;) {
    rgy_entry_t batch[16];
    int32_t n = 0;
    st = rgy_get_entry(RGY_CLASS_SITE, nullptr, nullptr, &cursor, 16, batch, &n);
    for (int32_t i = 0; i < n; ++i) {
      const char* name = nullptr;
      const char* old = nullptr;
      if (!*set && rgy_getstring_from_entry_const(batch[i], RGY_F_SETTING, &name) != 0 &&
          rgy_getstring_from_entry_const(batch[i], RGY_F_OLD_VALUE, &old) == 0 && old) {
        *value = old;
        *set = true;
      }
      rgy_delete_entry(&batch[i]);
    }
    if (st != 0 || n == 0 || cursor == 0 || *set) break;
  }
  if (cursor) rgy_close_cursor(&cursor);
  return st == RGY_ST_NOT_FOUND ? 0 : st;
}

int32_t set_site(const knob& k, const std::string& value) {
  if (rgy_chk_access(RGY_CLASS_SITE, nullptr, k.name) != 0) return RGY_ST_DENIED;
  rgy_entry_t e = nullptr;
  int32_t st = rgy_create_entry(RGY_CLASS_SITE, nullptr, &e);
  if (st == 0) st = rgy_setstring_in_entry(e, RGY_F_SETTING, k.name);
  if (st == 0) st = rgy_setstring_in_entry(e, RGY_F_VALUE, value.c_str());
  if (st == 0) st = rgy_add_entry(RGY_CLASS_SITE, e);
  if (st == RGY_ST_DUPLICATE) {
    // Replace the old entry, and put it back when the new one cannot go in.
    std::string old;
    bool was = false;
    st = get_site(k, &old, &was);
    if (st == 0) st = rgy_remove_by_string(RGY_CLASS_SITE, nullptr, nullptr, RGY_F_SETTING, k.name);
    if (st == 0) st = rgy_add_entry(RGY_CLASS_SITE, e);
    if (st != 0 && was) {
      rgy_setstring_in_entry(e, RGY_F_VALUE, old.c_str());
      rgy_add_entry(RGY_CLASS_SITE, e);
    }
  }
  rgy_delete_entry(&e);
  return st;
}

}  // namespace

extern "C" {

int32_t brkd_knob_id_by_name(const char* name, int32_t* id) {
  if (!name || !id) return BRKD_ST_BAD_VALUE;
  const knob* k = by_name(name);
  if (!k) return BRKD_ST_NO_KNOB;
  *id = k->id;
  return 0;
}

int32_t brkd_knob_id_by_name_and_knoblet(const char* name, int32_t knoblet, int32_t* id) {
  if (!name || !id) return BRKD_ST_BAD_VALUE;
  const knob* k = by_name(name);
  if (!k || !has(*k, knoblet)) return BRKD_ST_NO_KNOB;
  *id = k->id;
  return 0;
}

int32_t brkd_knob_name(int32_t id, const char** name) {
  const knob* k = by_id(id);
  if (!name) return BRKD_ST_BAD_VALUE;
  if (!k) return BRKD_ST_NO_KNOB;
  *name = k->name;
  return 0;
}

int32_t brkd_knob_has_knoblet(int32_t id, int32_t knoblet) {
  const knob* k = by_id(id);
  return k && has(*k, knoblet) ? 1 : 0;
}

int32_t brkd_knob_next_with_knoblet(int32_t knoblet, int32_t* id) {
  if (!id) return BRKD_ST_BAD_VALUE;
  for (const knob& k : kKnobs)
    if (k.id > *id && has(k, knoblet)) {
      *id = k.id;
      return 0;
    }
  return BRKD_ST_NO_KNOB;
}

int32_t brkd_knoblet_get_value_spelling(int32_t id, int32_t knoblet, int32_t* is_set, size_t size,
                                        char* buf) {
  const knob* k = by_id(id);
  if (!is_set || !buf || size == 0) return BRKD_ST_BAD_VALUE;
  if (!k || knoblet < BRKD_KNOBLET_DEFAULT || knoblet > BRKD_KNOBLET_HOST) return BRKD_ST_NO_KNOB;
  *is_set = 0;
  buf[0] = '\0';
  std::string value;
  bool set = false;
  if (knoblet == BRKD_KNOBLET_DEFAULT) {
    set = k->def != nullptr;
    value = k->def ? k->def : "";
  } else if (knoblet == BRKD_KNOBLET_SITE) {
    if (!k->site) return BRKD_ST_NO_KNOB;
    int32_t st = get_site(*k, &value, &set);
    if (st != 0) return st;
  } else {
    if (!k->host) return BRKD_ST_NO_KNOB;
    brkd_host_settings s;
    int32_t st = read_host(&s);
    if (st != 0) return st;
    auto it = s.values.find(k->id);
    set = it != s.values.end();
    if (set) value = it->second;
  }
  if (!set) return 0;
  *is_set = 1;
  return put(value, size, buf);
}

int32_t brkd_knoblet_set_value_from_spelling(int32_t id, int32_t knoblet, const char* spelling,
                                             const void*) {
  const knob* k = by_id(id);
  if (!k || !has(*k, knoblet) || knoblet == BRKD_KNOBLET_DEFAULT) return BRKD_ST_NO_KNOB;
  std::string v;
  if (!spelling || !canonical(*k, spelling, &v)) {
    rgy::set_error(std::string("\"") + (spelling ? spelling : "") + "\" is not a value of " +
                   k->name);
    return BRKD_ST_BAD_VALUE;
  }
  if (knoblet == BRKD_KNOBLET_SITE) return set_site(*k, v);
  return change_host([&](brkd_host_settings* s) {
    auto it = s->values.find(k->id);
    if (it != s->values.end() && it->second == v) return false;
    s->values[k->id] = v;
    if (k->restart) s->restart.insert(k->id);
    return true;
  });
}

int32_t brkd_knoblet_unset_value(int32_t id, int32_t knoblet, const void*) {
  const knob* k = by_id(id);
  if (!k || !has(*k, knoblet) || knoblet == BRKD_KNOBLET_DEFAULT) return BRKD_ST_NO_KNOB;
  if (knoblet == BRKD_KNOBLET_SITE) {
    if (rgy_chk_access(RGY_CLASS_SITE, nullptr, k->name) != 0) return RGY_ST_DENIED;
    int32_t st = rgy_remove_by_string(RGY_CLASS_SITE, nullptr, nullptr, RGY_F_SETTING, k->name);
    return st == RGY_ST_NOT_FOUND ? 0 : st;
  }
  return change_host([&](brkd_host_settings* s) {
    if (!s->values.erase(k->id)) return false;
    if (k->restart) s->restart.insert(k->id);
    return true;
  });
}

int32_t brkd_restart_table(const char*** names, int32_t* count) {
  if (!names || !count) return BRKD_ST_BAD_VALUE;
  *names = nullptr;
  *count = 0;
  brkd_host_settings s;
  int32_t st = read_host(&s);
  if (st != 0) return st;
  if (s.restart.empty()) return 0;
  *names = static_cast<const char**>(calloc(s.restart.size(), sizeof(const char*)));
  if (!*names) return 1062;
  for (int32_t id : s.restart) (*names)[(*count)++] = by_id(id)->name;
  return 0;
}

int32_t brkd_restart_table_clear(void) {
  return change_host([](brkd_host_settings* s) {
    if (s->restart.empty()) return false;
    s->restart.clear();
    return true;
  });
}

int32_t brkd_host_settings_parse(const char* text, size_t size, brkd_host_settings_t** out,
                                 char* why, size_t why_size) {
  if (!out || (!text && size)) return BRKD_ST_BAD_VALUE;
  *out = nullptr;
  auto* s = new brkd_host_settings;
  std::string reason;
  int32_t st = parse(std::string(text ? text : "", size), s, &reason);
  if (st != 0) {
    delete s;
    if (why && why_size) snprintf(why, why_size, "%s", reason.c_str());
    return st;
  }
  *out = s;
  return 0;
}

char* brkd_host_settings_format(const brkd_host_settings_t* settings) {
  if (!settings) return nullptr;
  return strdup(format(*settings).c_str());
}

void brkd_host_settings_free(brkd_host_settings_t* settings) {
  delete settings;
}

}  // extern "C"
