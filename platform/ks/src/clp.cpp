// Command-line parsing: items of one command, matched against name tables
// with minimal prefixes, exclusion brackets and repeat rules.

#include "ks/clp.h"

#include "ks/imsg.h"
#include "os/clock.h"

#include <sys/time.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct clp_hdl {
  // The items.  An argument vector's are its own strings, read in place: a
  // long list of pathnames costs the handle nothing.  A split line's lie end
  // to end in text, each ended by a NUL, made once so pointers handed out
  // stay valid.
  char* const* items = nullptr;
  size_t count = 0;
  std::string text;
  std::vector<char*> split;  // where each of text's items starts
  size_t pos = 0;            // next item to read
  const clp_flag_entry_t* table = nullptr;
  std::vector<int> seen;            // rows of the installed table already matched
  std::deque<std::string> names;    // full names handed out
  const char* last_name = nullptr;  // full name of the last matched row
  const char* command = nullptr;    // full name of the row matched by item 0
  // The value being split by clp_get_next_subarg.
  bool sub_active = false;
  std::deque<std::string> sub_elems;
  size_t sub_pos = 0;
};

namespace {

size_t clp__count(const clp_hdl* h) {
  return h->count;
}

char* clp__item(clp_hdl* h, size_t i) {
  return h->items[i];
}

// The required part of a row name and its optional tail: "-qal[l]" gives
// "-qal" and "l"; a name without brackets is all required.
void clp__split_name(const char* name, std::string& req, std::string& opt) {
  const char* lb = std::strchr(name, '[');
  const char* rb = lb ? std::strchr(lb, ']') : nullptr;
  if (!lb || !rb) {
    req = name;
    opt.clear();
    return;
  }
  req.assign(name, static_cast<size_t>(lb - name));
  opt.assign(lb + 1, static_cast<size_t>(rb - lb - 1));
  req += rb + 1;  // text after "]" is unusual; keep it required
}

bool clp__is_bracket(const clp_flag_entry_t& row) {
  return std::strcmp(row.name, CLP_EXCL_START) == 0 || std::strcmp(row.name, CLP_EXCL_END) == 0;
}

// Index of the exclusion bracket holding row i, or -1.
int clp__bracket_of(const clp_flag_entry_t* table, int i) {
  int open = -1;
  for (int k = 0; k < i; ++k) {
    if (std::strcmp(table[k].name, CLP_EXCL_START) == 0)
      open = k;
    else if (std::strcmp(table[k].name, CLP_EXCL_END) == 0)
      open = -1;
  }
  return open;
}

const char* clp__full_name(clp_hdl* h, const char* name) {
  std::string req, opt;
  clp__split_name(name, req, opt);
  h->names.push_back(req + opt);
  return h->names.back().c_str();
}

struct ClpCmdStack {
  std::vector<std::string> names;
};
thread_local ClpCmdStack clp_cmd_stack;

// Splits line into out's text, then points out's items at them.
bool clp__split_line(const char* line, clp_hdl* out) {
  std::vector<size_t> starts;
  const char* p = line;
  for (;;) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    if (!*p) break;
    std::string item;
    while (*p && *p != ' ' && *p != '\t' && *p != '\n' && *p != '\r') {
      if (*p == '"' || *p == '\'') {
        char q = *p++;
        while (*p && *p != q) {
          if (q == '"' && *p == '\\' && p[1]) ++p;
          item += *p++;
        }
        if (*p != q) return false;  // unclosed quote
        ++p;
      } else if (*p == '\\' && p[1]) {
        item += p[1];
        p += 2;
      } else {
        item += *p++;
      }
    }
    starts.push_back(out->text.size());
    out->text.append(item);
    out->text.push_back('\0');
  }
  out->split.reserve(starts.size());
  for (size_t at : starts) out->split.push_back(&out->text[at]);
  out->items = out->split.data();
  out->count = out->split.size();
  return true;
}

clp_hdl* clp__new(const clp_flag_entry_t* table) {
  auto* h = new (std::nothrow) clp_hdl;
  if (h && table) clp_switch_flags(h, table, nullptr);
  return h;
}

}  // namespace

extern "C" {

// Matched in place, as clp__split_name splits the name: every table walk of
// every command calls it once a row.
int clp_match(const char* word, const char* name) {
  if (!word || !name) return 0;
  const char* lb = std::strchr(name, '[');
  const char* rb = lb ? std::strchr(lb, ']') : nullptr;
  if (!lb || !rb) return std::strcmp(word, name) == 0;
  // Required: the text before "[" and any after "]"; then a prefix of the
  // bracketed tail.
  size_t head = static_cast<size_t>(lb - name), tail = std::strlen(rb + 1);
  size_t opt = static_cast<size_t>(rb - lb - 1), wl = std::strlen(word);
  if (wl < head + tail || std::memcmp(word, name, head) != 0 ||
      std::memcmp(word + head, rb + 1, tail) != 0)
    return 0;
  size_t rest = wl - head - tail;
  return rest <= opt && std::memcmp(word + head + tail, lb + 1, rest) == 0;
}

int cl_match(const char* word, const char* name) {
  return clp_match(word, name);
}

clp_hdl_t* clp_create_hdl_using_string(const char* line, const clp_flag_entry_t* table,
                                       stg_area_t) {
  if (!line) return nullptr;
  clp_hdl* h = clp__new(table);
  if (h && !clp__split_line(line, h)) {
    delete h;
    return nullptr;
  }
  return h;
}

clp_hdl_t* clp_create_hdl_using_argv(int count, char* const* vector, const clp_flag_entry_t* table,
                                     stg_area_t) {
  if (count < 0 || (count > 0 && !vector)) return nullptr;
  for (int i = 0; i < count; ++i)
    if (!vector[i]) return nullptr;
  clp_hdl* h = clp__new(table);
  if (!h) return nullptr;
  h->items = vector;
  h->count = static_cast<size_t>(count);
  return h;
}

void clp_destroy_hdl(clp_hdl_t** hdl) {
  if (!hdl) return;
  delete *hdl;
  *hdl = nullptr;
}

int clp_switch_flags(clp_hdl_t* h, const clp_flag_entry_t* table, stg_area_t) {
  if (!h || !table) return 1;
  h->table = table;
  h->seen.clear();
  return 0;
}

int clp_get_next_flag_value(clp_hdl_t* h, int mode, int* value) {
  if (!h || !h->table) return CLP_ERROR;
  h->sub_active = false;
  if (h->pos >= clp__count(h)) return CLP_NONE;
  const char* item = clp__item(h, h->pos);
  const clp_flag_entry_t* t = h->table;
  int hit = -1;
  for (int i = 0; t[i].name; ++i) {
    if (clp__is_bracket(t[i])) continue;
    if (clp_match(item, t[i].name)) {
      hit = i;
      break;
    }
  }
  bool dash = item[0] == '-' && item[1] != '\0';
  if (hit < 0) {
    if (!dash) return CLP_NONE;
    if (mode == 0) {
      imsg_print(IMSG_ERROR, nullptr, -1, "Unrecognized option \"%s\"\n", item);
      ++h->pos;
    }
    return CLP_ERROR;
  }
  // A repeat of a one-time option, or a second option of one bracket.
  const char* clash = nullptr;
  int bracket = clp__bracket_of(t, hit);
  for (int s : h->seen) {
    if (s == hit && !(t[hit].flags & CLP_FLAG_REPEAT)) {
      clash = t[s].name;
      break;
    }
    if (s != hit && bracket >= 0 && clp__bracket_of(t, s) == bracket) {
      clash = t[s].name;
      break;
    }
  }
  if (clash) {
    if (mode == 0) {
      const char* mine = clp__full_name(h, t[hit].name);
      const char* other = clp__full_name(h, clash);
      if (std::strcmp(mine, other) == 0)
        imsg_print(IMSG_ERROR, nullptr, -1, "Option \"%s\" may be given only once\n", mine);
      else
        imsg_print(IMSG_ERROR, nullptr, -1, "Options \"%s\" and \"%s\" cannot be used together\n",
                   other, mine);
      ++h->pos;
    }
    return CLP_ERROR;
  }
  h->seen.push_back(hit);
  h->last_name = clp__full_name(h, t[hit].name);
  if (h->pos == 0) h->command = h->last_name;
  ++h->pos;
  if (value) *value = t[hit].value;
  return CLP_OK;
}

int clp_get_next_arg(clp_hdl_t* h, char** out) {
  if (out) *out = nullptr;
  if (!h) return CLP_ERROR;
  h->sub_active = false;
  if (h->pos >= clp__count(h)) return CLP_NONE;
  if (out) *out = clp__item(h, h->pos);
  ++h->pos;
  return CLP_OK;
}

int clp_get_next_subarg(clp_hdl_t* h, char** out) {
  if (out) *out = nullptr;
  if (!h) return CLP_ERROR;
  if (!h->sub_active) {
    if (h->pos >= clp__count(h)) return CLP_NONE;
    const std::string_view v(clp__item(h, h->pos++));
    // Elements of earlier values stay in the deque: the caller may
    // still hold them (a repeated option adds to one list).
    h->sub_pos = h->sub_elems.size();
    size_t start = 0;
    for (;;) {
      size_t comma = v.find(',', start);
      h->sub_elems.emplace_back(
          v.substr(start, comma == std::string_view::npos ? comma : comma - start));
      if (comma == std::string_view::npos) break;
      start = comma + 1;
    }
    h->sub_active = true;
  }
  if (h->sub_pos < h->sub_elems.size() && out) *out = h->sub_elems[h->sub_pos].data();
  if (h->sub_pos < h->sub_elems.size()) ++h->sub_pos;
  return CLP_OK;
}

size_t clp_items_left(const clp_hdl_t* h) {
  return h && h->pos < h->count ? h->count - h->pos : 0;
}

int clp_unget_arg(clp_hdl_t* h) {
  if (!h || h->pos == 0) return 1;
  --h->pos;
  h->sub_active = false;
  return 0;
}

int clp_get_last_flag_name(clp_hdl_t* h, int, size_t size, char* buffer) {
  if (!h || !h->last_name || !buffer || size == 0) return 1;
  size_t n = std::strlen(h->last_name);
  if (n >= size) {
    std::memcpy(buffer, h->last_name, size - 1);
    buffer[size - 1] = '\0';
    return 1;
  }
  std::memcpy(buffer, h->last_name, n + 1);
  return 0;
}

int clp_get_command_name(clp_hdl_t* h, char** out) {
  if (out) *out = nullptr;
  if (!h || clp__count(h) == 0) return 1;
  if (out) *out = h->command ? const_cast<char*>(h->command) : clp__item(h, 0);
  return 0;
}

void clp_get_starttime(uint32_t start[2]) {
  struct timeval tv;
  os_clock_timeval(&tv);
  start[0] = static_cast<uint32_t>(tv.tv_sec);
  start[1] = static_cast<uint32_t>(tv.tv_usec);
}

void clp_exit_log_command(clp_hdl_t* h, const uint32_t start[2]) {
  if (!imsg_should_trace("clp", 1)) return;
  uint32_t now[2];
  clp_get_starttime(now);
  int64_t us = (static_cast<int64_t>(now[0]) - start[0]) * 1000000 +
               (static_cast<int64_t>(now[1]) - start[1]);
  char* name = nullptr;
  if (clp_get_command_name(h, &name) != 0) name = const_cast<char*>("");
  imsg_print(IMSG_TRACE, nullptr, -1, "clp: command \"%s\" ended after %lld us\n", name,
             static_cast<long long>(us));
}

void clp_push_cmd(const char* name) {
  clp_cmd_stack.names.emplace_back(name ? name : "");
}

void clp_pop_cmd(void) {
  if (!clp_cmd_stack.names.empty()) clp_cmd_stack.names.pop_back();
}

const char* clp_current_cmd(void) {
  return clp_cmd_stack.names.empty() ? nullptr : clp_cmd_stack.names.back().c_str();
}

// ---- Declarative option tables ----

void clp_list_free(clp_list_t* list) {
  if (!list) return;
  for (int i = 0; i < list->count; ++i) std::free(const_cast<char*>(list->items[i]));
  std::free(list->items);
  list->items = nullptr;
  list->count = 0;
}

}  // extern "C": the helpers below speak C++ strings

namespace {

bool clp__list_add(clp_list_t* list, const char* text, size_t len) {
  char* copy = static_cast<char*>(std::malloc(len + 1));
  if (!copy) return false;
  std::memcpy(copy, text, len);
  copy[len] = '\0';
  auto* grown = static_cast<const char**>(
      std::realloc(list->items, sizeof(char*) * static_cast<size_t>(list->count + 1)));
  if (!grown) {
    std::free(copy);
    return false;
  }
  list->items = grown;
  list->items[list->count++] = copy;
  return true;
}

std::string clp__opt_full(const char* name) {
  std::string req, opt;
  clp__split_name(name, req, opt);
  return req + opt;
}

// A group value is the group in its low 16 bits and the choice above them.
int clp__group_id(int group) {
  return group & 0xFFFF;
}
int clp__choice(int group) {
  return group >> 16;
}

// Kinds that take the next item (or two) as their value.
bool clp__takes_value(clp_kind_t kind) {
  return kind != CLP_KIND_FLAG && kind != CLP_KIND_STOP && kind != CLP_KIND_SET;
}

int clp__fail(char* error, size_t size, const char* fmt, const std::string& a,
              const std::string& b = std::string()) {
  if (error && size) std::snprintf(error, size, fmt, a.c_str(), b.c_str());
  return 1;
}

}  // namespace

extern "C" {

int clp_parse_options(int count, char* const* vector, const clp_option_t* table,
                      clp_list_t* operands, char* error, size_t size) {
  return clp_parse_options_ex(count, vector, table, operands, nullptr, error, size);
}

namespace {

int clp__stop(clp_parse_t* how, clp_parse_status_t status, int index, int row) {
  how->status = status;
  how->index = index;
  how->row = row;
  return status == CLP_PARSED ? 0 : 1;
}

}  // namespace

int clp_parse_options_ex(int count, char* const* vector, const clp_option_t* table,
                         clp_list_t* operands, clp_parse_t* how, char* error, size_t size) {
  return clp_parse_options_seen(count, vector, table, operands, how, nullptr, nullptr, error, size);
}

int clp_option_row(const clp_option_t* table, const char* item) {
  if (!table || !item) return -1;
  for (int r = 0; table[r].name; ++r)
    if (clp_match(item, table[r].name)) return r;
  return -1;
}

int clp_parse_options_seen(int count, char* const* vector, const clp_option_t* table,
                           clp_list_t* operands, clp_parse_t* how, clp_seen_t seen, void* context,
                           char* error, size_t size) {
  clp_parse_t defaults{0, -1, CLP_PARSED, 0, -1};
  if (!how) how = &defaults;
  const int flags = how->flags;
  if (error && size) error[0] = '\0';
  std::vector<std::pair<int, int>> claimed;  // {group, row} of options seen so far
  std::vector<bool> given;
  for (int r = 0; table[r].name; ++r) given.push_back(false);
  int taken = 0;  // operands so far
  bool options_done = false;
  for (int i = 0; i < count; ++i) {
    const char* item = vector[i];
    bool dash = item[0] == '-' && (item[1] != '\0' || (flags & CLP_PARSE_LONE_DASH_OPTION));
    if (!options_done && !(flags & CLP_PARSE_NO_DASHDASH) && std::strcmp(item, "--") == 0) {
      options_done = true;
      continue;
    }
    const int hit = options_done || !dash ? -1 : clp_option_row(table, item);
    if (hit < 0 && dash && !options_done && !(flags & CLP_PARSE_UNKNOWN_OPERAND)) {
      clp__fail(error, size, "unrecognized option \"%s\"", item);
      return clp__stop(how, CLP_PARSE_UNKNOWN, i, -1);
    }
    if (hit < 0) {
      if (!operands || (how->max_operands >= 0 && taken >= how->max_operands)) {
        clp__fail(error, size, "unexpected argument \"%s\"", item);
        return clp__stop(how, CLP_PARSE_OPERAND, i, -1);
      }
      if (!clp__list_add(operands, item, std::strlen(item))) {
        clp__fail(error, size, "out of memory%s", "");
        return clp__stop(how, CLP_PARSE_NO_MEMORY, i, -1);
      }
      ++taken;
      if (flags & CLP_PARSE_STOP_AT_OPERAND) options_done = true;
      if (seen) {
        int go = seen(context, table, -1, i, item);
        if (go == CLP_SEEN_END) return clp__stop(how, CLP_PARSED, i, -1);
        if (go != CLP_SEEN_GO) return clp__stop(how, CLP_PARSE_REJECTED, i, -1);
      }
      continue;
    }
    const clp_option_t& row = table[hit];
    std::string full = clp__opt_full(row.name);
    given[static_cast<size_t>(hit)] = true;
    if (row.group > 0) {
      const int id = clp__group_id(row.group), choice = clp__choice(row.group);
      for (auto& c : claimed)
        if (clp__group_id(c.first) == id && c.second != hit &&
            (choice == 0 || clp__choice(c.first) != choice)) {
          clp__fail(error, size, "options \"%s\" and \"%s\" cannot be used together",
                    clp__opt_full(table[c.second].name), full);
          return clp__stop(how, CLP_PARSE_EXCLUSIVE, i, hit);
        }
      claimed.emplace_back(row.group, hit);
    }
    // Tells the program of the option once it is stored.
    auto told = [&](int at, const char* value) -> int {
      if (!seen) return CLP_SEEN_GO;
      int go = seen(context, table, hit, at, value);
      return go == CLP_SEEN_GO || go == CLP_SEEN_END ? go : CLP_SEEN_REJECT;
    };
    if (!clp__takes_value(row.kind)) {
      if (row.target) *static_cast<int*>(row.target) = row.kind == CLP_KIND_SET ? row.min : 1;
      int go = told(i, nullptr);
      if (go == CLP_SEEN_REJECT) return clp__stop(how, CLP_PARSE_REJECTED, i, hit);
      if (row.kind == CLP_KIND_STOP || go == CLP_SEEN_END)
        return clp__stop(how, CLP_PARSED, i, hit);
      continue;
    }
    const int values = row.kind == CLP_KIND_PAIR ? 2 : 1;
    if (i + values >= count) {
      clp__fail(error, size, "option \"%s\" needs a value", full);
      return clp__stop(how, CLP_PARSE_NEEDS_VALUE, i, hit);
    }
    const int at = i;
    const char* val = vector[++i];
    switch (row.kind) {
      case CLP_KIND_PAIR:
        if (row.target) {
          static_cast<const char**>(row.target)[0] = val;
          static_cast<const char**>(row.target)[1] = vector[i + 1];
        }
        ++i;
        break;
      case CLP_KIND_STRING:
        if (row.target) *static_cast<const char**>(row.target) = val;
        break;
      case CLP_KIND_INT: {
        errno = 0;
        char* end = nullptr;
        long n = std::strtol(val, &end, 10);
        if (errno || end == val || *end || n < INT_MIN || n > INT_MAX ||
            ((row.min || row.max) && (n < row.min || n > row.max))) {
          clp__fail(error, size, "option \"%s\": bad number \"%s\"", full, val);
          return clp__stop(how, CLP_PARSE_BAD_NUMBER, i - 1, hit);
        }
        if (row.target) *static_cast<int*>(row.target) = static_cast<int>(n);
        break;
      }
      case CLP_KIND_LIST:
      case CLP_KIND_APPEND: {
        auto* list = static_cast<clp_list_t*>(row.target);
        const char* p = val;
        for (;;) {
          const char* comma = row.kind == CLP_KIND_LIST ? std::strchr(p, ',') : nullptr;
          size_t len = comma ? static_cast<size_t>(comma - p) : std::strlen(p);
          if (list && !clp__list_add(list, p, len)) {
            clp__fail(error, size, "out of memory%s", "");
            return clp__stop(how, CLP_PARSE_NO_MEMORY, i - 1, hit);
          }
          if (!comma) break;
          p = comma + 1;
        }
        break;
      }
      case CLP_KIND_FLAG:
      case CLP_KIND_STOP:
      case CLP_KIND_SET:
        break;
    }
    int go = told(at, val);
    if (go == CLP_SEEN_END) return clp__stop(how, CLP_PARSED, at, hit);
    if (go == CLP_SEEN_REJECT) return clp__stop(how, CLP_PARSE_REJECTED, at, hit);
  }
  for (int r = 0; table[r].name; ++r)
    if (table[r].group == CLP_REQUIRED && !given[static_cast<size_t>(r)]) {
      clp__fail(error, size, "option \"%s\" is required", clp__opt_full(table[r].name));
      return clp__stop(how, CLP_PARSE_MISSING, count, r);
    }
  return clp__stop(how, CLP_PARSED, count, -1);
}

}  // extern "C"

namespace {

// The usage line of `program` with its rows, then the rows' help lines.
std::string clp__usage_text(const std::string& program, const clp_option_t* table,
                            const char* operands) {
  std::string text = "usage: " + program;
  // Members of one exclusion group print together as [-a | -b].
  for (int r = 0; table[r].name; ++r) {
    const clp_option_t& row = table[r];
    if (row.kind == CLP_KIND_STOP) continue;
    std::string item = row.name;
    if (clp__takes_value(row.kind)) item += std::string(" ") + (row.arg ? row.arg : "value");
    if (row.group == CLP_REQUIRED) {
      text += " " + item;
      continue;
    }
    const int id = clp__group_id(row.group);
    bool prev_same =
        row.group > 0 && r > 0 && table[r - 1].group > 0 && clp__group_id(table[r - 1].group) == id;
    bool next_same = row.group > 0 && table[r + 1].name && table[r + 1].group > 0 &&
                     clp__group_id(table[r + 1].group) == id;
    text += prev_same ? " | " + item : " [" + item;
    if (!next_same) text += "]";
  }
  if (operands && *operands) text += std::string(" ") + operands;
  text += "\n";
  for (int r = 0; table[r].name; ++r) {
    if (!table[r].help) continue;
    std::string left = std::string("  ") + table[r].name;
    if (clp__takes_value(table[r].kind))
      left += std::string(" ") + (table[r].arg ? table[r].arg : "value");
    if (left.size() < 24)
      left.resize(24, ' ');
    else
      left += "  ";
    text += left + table[r].help + "\n";
  }
  return text;
}

size_t clp__give(const std::string& text, char* buffer, size_t size) {
  if (buffer && size) {
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return text.size();
}

const clp_option_t clp__no_rows[] = {{nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0}};

}  // namespace

extern "C" {

size_t clp_usage(const char* program, const clp_option_t* table, const char* operands, char* buffer,
                 size_t size) {
  return clp__give(clp__usage_text(program ? program : "", table, operands), buffer, size);
}

int clp_parse_operation(int count, char* const* vector, const clp_operation_t* ops,
                        clp_list_t* operands, clp_parse_t* how, char* error, size_t size) {
  clp_parse_t defaults{0, -1, CLP_PARSED, 0, -1};
  if (!how) how = &defaults;
  if (error && size) error[0] = '\0';
  int op = -1;
  for (int r = 0; count > 0 && ops[r].name && op < 0; ++r)
    if (clp_match(vector[0], ops[r].name)) op = r;
  if (op < 0) {
    if (count > 0)
      clp__fail(error, size, "unknown operation \"%s\"", vector[0]);
    else
      clp__fail(error, size, "no operation given%s", "");
    clp__stop(how, CLP_PARSE_NO_OPERATION, 0, -1);
    return -1;
  }
  const clp_operation_t& o = ops[op];
  clp_list_t scratch{};
  clp_list_t* given = operands ? operands : &scratch;
  const int before = given->count;
  clp_parse_t walk = *how;
  walk.max_operands = o.max_operands;
  // Without rows every item is an operand, whatever it looks like.
  if (!o.options) walk.flags |= CLP_PARSE_NO_DASHDASH | CLP_PARSE_UNKNOWN_OPERAND;
  int bad = clp_parse_options_ex(count - 1, vector + 1, o.options ? o.options : clp__no_rows, given,
                                 &walk, error, size);
  const int taken = given->count - before;
  clp_list_free(&scratch);
  walk.index += 1;
  *how = {how->flags, how->max_operands, walk.status, walk.index, walk.row};
  if (bad) return -1;
  if (taken < o.min_operands) {
    clp__fail(error, size, "operation \"%s\" needs more operands", clp__opt_full(o.name));
    clp__stop(how, CLP_PARSE_FEW_OPERANDS, count, -1);
    return -1;
  }
  return op;
}

size_t clp_usage_operations(const char* program, const clp_operation_t* ops, char* buffer,
                            size_t size) {
  std::string text;
  for (int r = 0; ops[r].name; ++r) {
    std::string line =
        clp__usage_text(std::string(program ? program : "") + " " + ops[r].name,
                        ops[r].options ? ops[r].options : clp__no_rows, ops[r].operands);
    if (r > 0) line.replace(0, std::strlen("usage: "), std::strlen("usage: "), ' ');
    text += line;
  }
  return clp__give(text, buffer, size);
}

}  // extern "C"
