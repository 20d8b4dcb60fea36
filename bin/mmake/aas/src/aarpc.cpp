// aarpc.cpp - the Ant audit protocol's tables, parser, composer, value
// conversions and output, shared by the client library and tolvaas.

#include <cerrno>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "aas/aarpc.h"

namespace {

struct Clause {
  int kind;
  int type;
  bool required;
};
struct Kind {
  int number;
  const char* name;
  int count;
  Clause clauses[AARPC_MAX_RPC_CLAUSES];
};

enum { BH, BN, BPD, BQ, KEEPAF, PN, RES, SESS, SW, TV, VSH, INC, INCCWD, VARDEFS, SCUR, COUNT };
const char* const kClauseNames[] = {"bh", "bn", "bpd", "bq",  "keepaf", "pn",      "res",  "sess",
                                    "sw", "tv", "vsh", "inc", "inccwd", "vardefs", "scur", "count"};
const char* const kTypeNames[] = {"boolean", "uint32",  "string", "pathname",
                                  "timeval", "bhandle", "pointer"};

const Kind kRpcs[] = {
    {0, "query_context", 0, {}},
    {1, "set_view_build_session", 1, {{VSH, AARPC_T_POINTER, true}}},
    {2,
     "release_view_build_session",
     2,
     {{VSH, AARPC_T_POINTER, true}, {BH, AARPC_T_BHANDLE, true}}},
    {3, "set_view_bhandle", 2, {{VSH, AARPC_T_POINTER, true}, {BH, AARPC_T_BHANDLE, true}}},
    {4, "get_view_build_ref_time", 1, {{VSH, AARPC_T_POINTER, true}}},
    {5, "get_audit_file_pathname", 1, {{VSH, AARPC_T_POINTER, true}}},
    {6, "query_vob_lock", 2, {{VSH, AARPC_T_POINTER, true}, {PN, AARPC_T_PATHNAME, true}}},
    {7, "reset_variable_definitions", 0, {}},
    {8, "add_variable_definition", 1, {{VARDEFS, AARPC_T_STRING, true}}},
    {9,
     "process_audit_file",
     8,
     {{VSH, AARPC_T_POINTER, true},
      {PN, AARPC_T_PATHNAME, true},
      {KEEPAF, AARPC_T_BOOLEAN, false},
      {BN, AARPC_T_STRING, true},
      {BQ, AARPC_T_STRING, true},
      {BPD, AARPC_T_PATHNAME, false},
      {INC, AARPC_T_BOOLEAN, true},
      {INCCWD, AARPC_T_PATHNAME, false}}},
    {10, "get_first_salute_path", 2, {{VSH, AARPC_T_POINTER, true}, {PN, AARPC_T_PATHNAME, false}}},
    {11,
     "get_next_salute_path",
     3,
     {{VSH, AARPC_T_POINTER, true}, {PN, AARPC_T_PATHNAME, false}, {SCUR, AARPC_T_UINT32, true}}},
    {12, "exit", 1, {{VSH, AARPC_T_POINTER, true}}},
};
const Kind kResponses[] = {
    {0, "heartbeat", 0, {}},
    {1,
     "reply_query_context",
     3,
     {{RES, AARPC_T_BOOLEAN, true}, {VSH, AARPC_T_POINTER, true}, {SW, AARPC_T_STRING, false}}},
    {2,
     "reply_set_view_build_session",
     2,
     {{RES, AARPC_T_BOOLEAN, true}, {BH, AARPC_T_BHANDLE, true}}},
    {3, "reply_release_view_build_session", 1, {{RES, AARPC_T_BOOLEAN, true}}},
    {4, "reply_set_view_bhandle", 1, {{RES, AARPC_T_BOOLEAN, true}}},
    {5,
     "reply_get_view_build_ref_time",
     2,
     {{RES, AARPC_T_BOOLEAN, true}, {TV, AARPC_T_TIMEVAL, true}}},
    {6,
     "reply_get_audit_file_pathname",
     2,
     {{RES, AARPC_T_BOOLEAN, true}, {PN, AARPC_T_PATHNAME, true}}},
    {7, "reply_query_vob_lock", 1, {{RES, AARPC_T_BOOLEAN, true}}},
    {8, "reply_reset_variable_definitions", 1, {{RES, AARPC_T_BOOLEAN, true}}},
    {9, "reply_add_variable_definition", 1, {{RES, AARPC_T_BOOLEAN, true}}},
    {10, "reply_process_audit_file", 1, {{RES, AARPC_T_BOOLEAN, true}}},
    {11,
     "reply_get_first_salute_path",
     4,
     {{RES, AARPC_T_BOOLEAN, true},
      {COUNT, AARPC_T_UINT32, true},
      {PN, AARPC_T_PATHNAME, true},
      {SCUR, AARPC_T_UINT32, true}}},
    {12,
     "reply_get_next_salute_path",
     3,
     {{RES, AARPC_T_BOOLEAN, true}, {PN, AARPC_T_PATHNAME, true}, {SCUR, AARPC_T_UINT32, true}}},
};
const int kRpcToResponse[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

struct Identity {
  const char* short_name;
  const char* long_name;
  const char* subsys;
};
const Identity kIds[] = {{"AARPC", "Ant Audit RPC utilities", "aarpc"},
                         {"AAClient", "Ant Audit Client", "aac"},
                         {"AAServer", "Ant Audit Server", "aas"}};
int g_id = AARPC_ID_UTILITIES;
std::string g_program;
std::map<std::string, std::string>* g_env = nullptr;

void vout(const char* what, const char* fmt, va_list ap) {
  std::fprintf(stderr,
               "Ombrex Quintor %s - %s:  %s: ", g_program.empty() ? "?AARPC?" : g_program.c_str(),
               what, kIds[g_id].long_name);
  std::vfprintf(stderr, fmt, ap);
  std::fflush(stderr);
}

// Reads a name up to a space, "=", "/" or ">".
const char* read_name(const char* p, char* name, const char* whole) {
  size_t n = std::strcspn(p, " =/>");
  if (n == 0) {
    aarpc_error("Cannot parse a name from: %s\n", whole);
    return nullptr;
  }
  if (n > AARPC_MAX_NAME) {
    aarpc_error("Provided name buffer is too small for parsed name: %s\n", whole);
    return nullptr;
  }
  std::memcpy(name, p, n);
  name[n] = '\0';
  return p + n;
}

const char* skip(const char* p) {
  while (*p == ' ') ++p;
  return p;
}

bool convert(aarpc_arg_t* a, const char* value, const char* clause, const char* whole, bool rpc) {
  unsigned long v = 0;
  switch (a->type) {
    case AARPC_T_BOOLEAN: {
      int b = 0;
      if (!aarpc_convert_string_to_boolean(value, clause, &b)) return false;
      a->u[0] = static_cast<uint32_t>(b);
      return true;
    }
    case AARPC_T_UINT32:
      if (!aarpc_convert_string_to_uint(value, clause, &v)) return false;
      a->u[0] = static_cast<uint32_t>(v);
      return true;
    case AARPC_T_STRING:
    case AARPC_T_PATHNAME:
      std::snprintf(a->text, sizeof a->text, "%s", value);
      return true;
    case AARPC_T_TIMEVAL:
      return aarpc_convert_string_to_timeval(value, &a->u[0], &a->u[1]) != 0;
    case AARPC_T_BHANDLE:
      return aarpc_convert_string_to_bhandle(value, &a->u[0], &a->u[1]) != 0;
    case AARPC_T_POINTER:
      return aarpc_convert_string_to_pointer(value, &a->token) != 0;
  }
  (void)rpc;
  aarpc_error("Argument type %d not handled for value %s (internal error): %s\n", a->type, value,
              whole);
  return false;
}

int parse(const char* text, aarpc_parsed_t* out, bool rpc) {
  const char* word = rpc ? "RPC" : "response";
  const char* Word = rpc ? "RPC" : "Response";
  if (!text) {
    aarpc_error("NULL %s text provided to parse\n", word);
    return 0;
  }
  if (!out) {
    aarpc_error("NULL parse structure provided for %s\n", word);
    return 0;
  }
  std::memset(out, 0, sizeof *out);
  out->kind = AARPC_NO_KIND;
  if (*text != '<') return 0;
  const char* p = skip(text + 1);
  char name[AARPC_MAX_NAME + 1];
  if (!(p = read_name(p, name, text))) {
    aarpc_error("No %s parseable from: %s\n", word, text);
    return 0;
  }
  const Kind* table = rpc ? kRpcs : kResponses;
  int n = rpc ? 13 : 13;
  const Kind* k = nullptr;
  for (int i = 0; i < n; ++i)
    if (std::strcmp(table[i].name, name) == 0) k = &table[i];
  if (!k) {
    aarpc_error("Not a recognized %s kind: %s\n", word, text);
    return 0;
  }
  int max = rpc ? AARPC_MAX_RPC_CLAUSES : AARPC_MAX_RESPONSE_CLAUSES;
  bool seen[AARPC_MAX_RPC_CLAUSES] = {};
  for (;;) {
    p = skip(p);
    if (!*p) {
      aarpc_error("Syntax error in text (unexpected end-of-string): %s\n", text);
      return 0;
    }
    if (p[0] == '/' && p[1] == '>') break;
    char cname[AARPC_MAX_NAME + 1];
    if (!(p = read_name(p, cname, text))) {
      aarpc_error("Unable to parse %s clause from text: %s\n", word, text);
      return 0;
    }
    p = skip(p);
    if (*p != '=') {
      aarpc_error("Malformed response clause from text (missing '='): %s\n", text);
      return 0;
    }
    p = skip(p + 1);
    char value[AARPC_MAX_VALUE + 1];
    size_t len;
    if (*p == '"') {
      const char* end = std::strchr(p + 1, '"');
      if (!end) {
        aarpc_error("Malformed quoted clause (no matching end quote): %s\n", text);
        return 0;
      }
      len = static_cast<size_t>(end - p - 1);
      if (len > AARPC_MAX_VALUE) {
        aarpc_error("Provided clause value buffer is too small for parsed value: %s\n", text);
        return 0;
      }
      std::memcpy(value, p + 1, len);
      p = end + 1;
    } else {
      len = std::strcspn(p, " />");
      if (len == 0) {
        aarpc_error("Cannot parse a clause value from: %s\n", text);
        return 0;
      }
      if (len > AARPC_MAX_VALUE) {
        aarpc_error("Provided clause value buffer is too small for parsed value: %s\n", text);
        return 0;
      }
      std::memcpy(value, p, len);
      p += len;
    }
    value[len] = '\0';
    int ck = AARPC_NO_CLAUSE;
    for (int i = 0; i < 16; ++i)
      if (std::strcmp(kClauseNames[i], cname) == 0) ck = i;
    if (ck == AARPC_NO_CLAUSE) {
      aarpc_error("Not a recognized %s clause kind: %s\n", word, text);
      return 0;
    }
    int slot = -1;
    for (int i = 0; i < k->count; ++i)
      if (k->clauses[i].kind == ck) slot = i;
    if (slot < 0) {
      aarpc_error("%s %s does not support the %s clause: %s\n", Word, k->name, cname, text);
      return 0;
    }
    if (out->count >= max) {
      aarpc_error("Too many %s clauses for %s %s: %s\n", word, word, k->name, text);
      return 0;
    }
    aarpc_arg_t* a = &out->args[out->count];
    a->kind = ck;
    a->type = k->clauses[slot].type;
    if (!convert(a, value, cname, text, rpc)) {
      aarpc_error("Malformed %s clause value from text: %s\n", word, text);
      return 0;
    }
    if (ck == RES) out->res = static_cast<int>(a->u[0]);
    seen[slot] = true;
    ++out->count;
  }
  for (int i = 0; i < k->count; ++i)
    if (k->clauses[i].required && !seen[i]) {
      aarpc_error("%s %s requires a %s clause, not seen here: %s\n", Word, k->name,
                  kClauseNames[k->clauses[i].kind], text);
      return 0;
    }
  out->kind = k->number;
  return 1;
}

bool split_pair(const char* text, uint32_t* a, uint32_t* b, const char* what) {
  if (std::strlen(text) >= 100) {
    aarpc_error("Internal buffer too small for printable representation of %s: %s.\n", what, text);
    return false;
  }
  const char* comma = std::strchr(text, ',');
  if (!comma) {
    aarpc_error("Malformed %s argument: %s\n", what, text);
    return false;
  }
  std::string left(text, static_cast<size_t>(comma - text));
  unsigned long x = *a, y = *b;
  if (!aarpc_convert_string_to_uint(left.c_str(), what, &x) ||
      !aarpc_convert_string_to_uint(comma + 1, what, &y)) {
    aarpc_error("Malformed %s argument: %s\n", what, text);
    return false;
  }
  *a = static_cast<uint32_t>(x);
  *b = static_cast<uint32_t>(y);
  return true;
}

int pair_to_string(uint32_t a, uint32_t b, char* buf, size_t size, const char* what) {
  char x[32], y[32];
  std::snprintf(x, sizeof x, "%lu", static_cast<unsigned long>(a));
  std::snprintf(y, sizeof y, "%lu", static_cast<unsigned long>(b));
  if (!buf || std::strlen(x) + 1 + std::strlen(y) + 1 > size) {
    aarpc_error("Supplied buffer too small for printable representation of %s: %s%s%s.\n", what, x,
                ",", y);
    return 0;
  }
  std::snprintf(buf, size, "%s%s%s", x, ",", y);
  return 1;
}

}  // namespace

extern "C" {

int aarpc_parse_rpc(const char* text, aarpc_parsed_t* out) {
  return parse(text, out, true);
}
int aarpc_parse_response(const char* text, aarpc_parsed_t* out) {
  return parse(text, out, false);
}

const char* aarpc_lookup_rpc_name_from_kind(int kind) {
  return kind >= 0 && kind <= 12 ? kRpcs[kind].name : nullptr;
}
const char* aarpc_lookup_response_name_from_kind(int kind) {
  return kind >= 0 && kind <= 12 ? kResponses[kind].name : nullptr;
}
const char* aarpc_lookup_arg_name_from_kind(int kind) {
  return kind >= 0 && kind <= 15 ? kClauseNames[kind] : nullptr;
}
int aarpc_response_of_rpc(int kind) {
  return kind >= 0 && kind <= 12 ? kRpcToResponse[kind] : AARPC_NO_KIND;
}

int aarpc_check_tables(void) {
  for (int i = 0; i < 13; ++i) {
    if (kRpcs[i].number != i) {
      aarpc_error("RPC table incorrectly initialized at index %d\n", i);
      return 0;
    }
    if (kResponses[i].number != i) {
      aarpc_error("Response table incorrectly initialized at index %d\n", i);
      return 0;
    }
  }
  return 1;
}

size_t aarpc_compose(int response, int kind, const aarpc_arg_t* args, int count, char* buf,
                     size_t size) {
  const char* name =
      response ? aarpc_lookup_response_name_from_kind(kind) : aarpc_lookup_rpc_name_from_kind(kind);
  if (!name || !buf) return 0;
  std::string t = std::string("<") + name;
  for (int i = 0; i < count; ++i) {
    const aarpc_arg_t& a = args[i];
    const char* cn = aarpc_lookup_arg_name_from_kind(a.kind);
    if (!cn) return 0;
    char v[64] = "";
    t += std::string(" ") + cn + "=";
    switch (a.type) {
      case AARPC_T_BOOLEAN:
        aarpc_convert_boolean_to_string(static_cast<int>(a.u[0]), v, sizeof v);
        t += v;
        break;
      case AARPC_T_UINT32:
        aarpc_convert_uint_to_string(a.u[0], v, sizeof v);
        t += v;
        break;
      case AARPC_T_STRING:
      case AARPC_T_PATHNAME:
        t += std::string("\"") + a.text + "\"";
        break;
      case AARPC_T_TIMEVAL:
      case AARPC_T_BHANDLE:
        pair_to_string(a.u[0], a.u[1], v, sizeof v, "bhandle");
        t += v;
        break;
      case AARPC_T_POINTER:
        aarpc_convert_pointer_to_string(a.token, v, sizeof v);
        t += v;
        break;
      default:
        return 0;
    }
  }
  t += "/>";
  // The sender checks its own text: nothing goes out that does not parse.
  aarpc_parsed_t* check = new aarpc_parsed_t;
  int ok = parse(t.c_str(), check, !response);
  delete check;
  if (!ok || t.size() + 1 > size) return 0;
  std::memcpy(buf, t.c_str(), t.size() + 1);
  return t.size();
}

int aarpc_convert_boolean_to_string(int value, char* buf, size_t size) {
  if (!buf || size < 2) {
    aarpc_error("Supplied buffer too small for printable representation of boolean: %s.\n",
                value ? "T" : "F");
    return 0;
  }
  std::snprintf(buf, size, "%s", value ? "T" : "F");
  return 1;
}

int aarpc_convert_string_to_boolean(const char* text, const char* clause, int* value) {
  if (text && std::strcmp(text, "T") == 0) {
    *value = 1;
    return 1;
  }
  if (text && std::strcmp(text, "F") == 0) {
    *value = 0;
    return 1;
  }
  aarpc_error("Type boolean requires value of 'T' or 'F' for clause %s: %s\n", clause ? clause : "",
              text ? text : "");
  return 0;
}

int aarpc_convert_uint_to_string(unsigned long value, char* buf, size_t size) {
  char tmp[32];
  int n = std::snprintf(tmp, sizeof tmp, "%lu", value);
  if (n < 0) {
    aarpc_error(
        "Failed attempting to obtain a printable representation of an unsigned "
        "integer.\n");
    return 0;
  }
  if (!buf || static_cast<size_t>(n) + 1 > size) {
    aarpc_error("Supplied buffer too small for printable representation of unsigned int: %s.\n",
                tmp);
    return 0;
  }
  std::memcpy(buf, tmp, static_cast<size_t>(n) + 1);
  return 1;
}

// As the run time's "%lu" scan: only a text that ends before anything
// else is refused; one that holds no number leaves the value as it was.
int aarpc_convert_string_to_uint(const char* text, const char* clause, unsigned long* value) {
  unsigned long v = 0;
  int n = text ? std::sscanf(text, "%lu", &v) : EOF;
  if (n == EOF) {
    aarpc_error("Error converting value to unsigned long for clause %s: %s\n", clause ? clause : "",
                text ? text : "");
    return 0;
  }
  if (n == 1) *value = v;
  return 1;
}

int aarpc_convert_bhandle_to_string(uint32_t session, uint32_t target, char* buf, size_t size) {
  return pair_to_string(session, target, buf, size, "bhandle");
}
int aarpc_convert_string_to_bhandle(const char* text, uint32_t* session, uint32_t* target) {
  return text && split_pair(text, session, target, "bhandle");
}
int aarpc_convert_timeval_to_string(uint32_t sec, uint32_t usec, char* buf, size_t size) {
  return pair_to_string(sec, usec, buf, size, "timeval");
}
int aarpc_convert_string_to_timeval(const char* text, uint32_t* sec, uint32_t* usec) {
  return text && split_pair(text, sec, usec, "timeval");
}

// A pointer value is a token the server issued; it travels in "%p" form
// but is only ever compared, never dereferenced.
int aarpc_convert_pointer_to_string(uintptr_t token, char* buf, size_t size) {
  char tmp[32];
  int n = std::snprintf(tmp, sizeof tmp, "0x%" PRIxPTR, token);
  if (n < 0) {
    aarpc_error("Failed attempting to obtain a printable representation of a pointer.\n");
    return 0;
  }
  if (!buf || static_cast<size_t>(n) + 1 > size) {
    aarpc_error("Supplied buffer too small for printable representation of pointer: %s.\n", tmp);
    return 0;
  }
  std::memcpy(buf, tmp, static_cast<size_t>(n) + 1);
  return 1;
}

int aarpc_convert_string_to_pointer(const char* text, uintptr_t* token) {
  if (text && std::strcmp(text, "(nil)") == 0) {
    *token = 0;
    return 1;
  }
  const char* p = text ? text : "";
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = *p ? std::strtoull(p, &end, 16) : 0;
  if (!*p || *end || errno != 0 || *p == '-' || *p == '+' || *p == ' ') {
    aarpc_error("Malformed pointer argument: %s\n", text ? text : "");
    return 0;
  }
  *token = static_cast<uintptr_t>(v);
  return 1;
}

int aarpc_set_identity(int identity) {
  if (identity < 0 || identity > 2) {
    aarpc_error("Invalid caller identity, cannot set: %d\n", identity);
    return 0;
  }
  g_id = identity;
  return 1;
}

void aarpc_set_program_name(const char* name) {
  g_program = name ? std::string(name).substr(0, 1023) : "";
}

const char* aarpc_peer_long_name(void) {
  return g_id == AARPC_ID_CLIENT   ? kIds[2].long_name
         : g_id == AARPC_ID_SERVER ? kIds[1].long_name
                                   : kIds[0].long_name;
}

void aarpc_error(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vout("Error", fmt, ap);
  va_end(ap);
}

void aarpc_warn(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vout("Warning", fmt, ap);
  va_end(ap);
}

int aarpc_i_should_trace(int level) {
  if (level <= 0) return 1;
  const char* subs = std::getenv("TRACE_SUBSYS");
  const char* verb = std::getenv("TRACE_VERBOSITY");
  if (!subs || !verb) return 0;
  bool named = false;
  std::string all = subs;
  size_t at = 0;
  while (at <= all.size()) {
    size_t colon = all.find(':', at);
    std::string one = all.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    if (one == kIds[g_id].subsys) named = true;
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return named && std::atoi(verb) >= level;
}

void aarpc_trace(int level, const char* fmt, ...) {
  if (!aarpc_i_should_trace(level)) return;
  std::fprintf(stderr, ">> %s: ", kIds[g_id].short_name);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fflush(stderr);
}

void aarpc_initialize_getenv(void) {
  delete g_env;
  g_env = new std::map<std::string, std::string>;
}

const char* aarpc_getenv(const char* name) {
  if (!name) {
    aarpc_error("NULL environment variable name passed.");
    return nullptr;
  }
  const char* v = std::getenv(name);
  if (v && g_env) (*g_env)[name] = v;
  return v;
}

void aarpc_printenv(void) {
  if (!g_env) return;
  aarpc_trace(0, "\n");
  aarpc_trace(0, "#  -- Active Ant-related environment variables ---\n");
  for (const auto& [k, v] : *g_env) aarpc_trace(0, "#\t%s=%s\n", k.c_str(), v.c_str());
}

void aarpc_finalize_getenv(void) {
  delete g_env;
  g_env = nullptr;
}

}  // extern "C"
