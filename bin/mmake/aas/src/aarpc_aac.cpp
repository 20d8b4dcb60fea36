// aarpc_aac.cpp - the Ant audit client: starts tolvaas on two pipes (only
// the server's ends cross the exec), waits for its heartbeat against a
// deadline, and turns each call into one request and its response.

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "aas/aarpc.h"

namespace {

struct Client {
  bool initialized = false;
  int to = -1, from = -1;
  pid_t pid = -1;
  aarpc_reader_t* reader = nullptr;
  char* text = nullptr;
  size_t size = 0;
  aarpc_parsed_t parsed{};
  std::string path;  // the last path or tag handed out
};
Client g;

enum { BH = 0, BN = 1, BPD = 2, BQ = 3, KEEPAF = 4, PN = 5, RES = 6, SW = 8, TV = 9, VSH = 10 };
enum { INC = 11, INCCWD = 12, VARDEFS = 13, SCUR = 14, COUNT = 15 };

unsigned long timeout_secs() {
  const char* t = aarpc_getenv("TVANE_AAS_START_TIMEOUT");
  unsigned long v = 10;
  if (t && *t) {
    long s = 0;
    if (std::sscanf(t, "%ld", &s) != 1)
      aarpc_error(
          "Failed attempting to scan a printable representation of an unsigned "
          "integer.\n");
    else
      v = s < 0 ? 0 : static_cast<unsigned long>(s);
  }
  return v;
}

std::string upper(const char* s) {
  std::string u = s;
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

aarpc_arg_t clause(int kind, int type, uint32_t a = 0, uint32_t b = 0, const char* text = nullptr,
                   uintptr_t token = 0) {
  aarpc_arg_t x{};
  x.kind = kind;
  x.type = type;
  x.u[0] = a;
  x.u[1] = b;
  x.token = token;
  if (text) std::snprintf(x.text, sizeof x.text, "%s", text);
  return x;
}

int receive(int64_t deadline) {
  int st = aarpc_read_message(g.reader, &g.text, &g.size, deadline, "response");
  if (st == 0) aarpc_error("The connection to the %s has been lost.\n", aarpc_peer_long_name());
  return st;
}

// Sends one request and reads its response into g.parsed: 1, or 0.
int call(int kind, const std::vector<aarpc_arg_t>& args) {
  std::string name = upper(aarpc_lookup_rpc_name_from_kind(kind));
  if (!g.initialized) {
    aarpc_error("Can't send %s; this module has not been initialized.\n", name.c_str());
    return 0;
  }
  aarpc_trace(1, "Sending a %s to the AAS...\n", name.c_str());
  char buf[4096];
  size_t n = aarpc_compose(0, kind, args.data(), static_cast<int>(args.size()), buf, sizeof buf);
  if (n == 0 || !aarpc_write_message(g.to, buf)) return 0;
  if (kind == 12) return 1;
  if (receive(0) != 1 || !aarpc_parse_response(g.text, &g.parsed)) return 0;
  if (g.parsed.kind != aarpc_response_of_rpc(kind)) {
    aarpc_error("Response to %s returned unexpected reply: %s\n", name.c_str(),
                aarpc_lookup_response_name_from_kind(g.parsed.kind));
    return 0;
  }
  return g.parsed.res ? 1 : 0;
}

const aarpc_arg_t* got(int kind) {
  for (int i = 0; i < g.parsed.count; ++i)
    if (g.parsed.args[i].kind == kind) return &g.parsed.args[i];
  return nullptr;
}

}  // namespace

extern "C" {

int aarpc_aac_initialize(const char* program_name) {
  if (g.initialized) {
    aarpc_error("This module has already been initialized.\n");
    return 0;
  }
  aarpc_set_identity(AARPC_ID_CLIENT);
  if (!program_name) {
    aarpc_error("NULL program name supplied.\n");
    return 0;
  }
  if (std::strlen(program_name) >= 1024) {
    aarpc_error("Provided program_name is too large to record.\n");
    return 0;
  }
  aarpc_set_program_name(program_name);
  aarpc_trace(2, "Initializing AARPC for the AAC...\n");
  if (!aarpc_check_tables()) return 0;
  aarpc_initialize_getenv();
  // A server gone away shows as a failed write, not as this signal.
  signal(SIGPIPE, SIG_IGN);
  int p1[2], p2[2];
  aarpc_trace(2, "Creating pipes to connect the AAC and AAS...\n");
  if (pipe2(p1, O_CLOEXEC) != 0) {
    aarpc_error("Failed to create RPC pipe for the %s, cannot audit builds: errcode = %d\n",
                "Ant Audit Client", errno);
    return 0;
  }
  if (pipe2(p2, O_CLOEXEC) != 0) {
    aarpc_error("Failed to create RPC pipe for the %s, cannot audit builds: errcode = %d\n",
                "Ant Audit Client", errno);
    close(p1[0]);
    close(p1[1]);
    return 0;
  }
  std::string path = "tolvaas";
  if (const char* o = aarpc_getenv("TVANE_AAS_PATH")) {
    aarpc_trace(0, "%s was used to override default AAS path.\n", "TVANE_AAS_PATH");
    aarpc_trace(0, "  Default path: %s\n", path.c_str());
    aarpc_trace(0, "  Override path: %s\n", o);
    path = o;
  }
  auto close_all = [&] {
    for (int fd : {p1[0], p1[1], p2[0], p2[1]}) close(fd);
  };
  if (path.size() >= 1024) {
    aarpc_error("Path too long for supplied buffer: %s\n", path.c_str());
    aarpc_error("Cannot determine pathname of the %s, cannot start server.\n",
                aarpc_peer_long_name());
    close_all();
    return 0;
  }
  char h[4][32];
  int fds[4] = {p1[0], p1[1], p2[0], p2[1]};
  for (int i = 0; i < 4; ++i) {
    if (!aarpc_convert_pointer_to_string(static_cast<uintptr_t>(fds[i]), h[i], sizeof h[i])) {
      // The calling process goes on without audits.
      aarpc_error("Failed assembling command-line of %s server, cannot audit builds.\n", "tolvaas");
      close_all();
      return 0;
    }
  }
  aarpc_trace(2, "AAS command-line: %s %s %s %s %s\n", path.c_str(), h[0], h[1], h[2], h[3]);
  pid_t pid = fork();
  if (pid == 0) {
    // Only the server's ends cross the exec.
    fcntl(p1[0], F_SETFD, 0);
    fcntl(p2[1], F_SETFD, 0);
    execlp(path.c_str(), path.c_str(), h[0], h[1], h[2], h[3], static_cast<char*>(nullptr));
    _exit(127);
  }
  if (pid < 0) {
    aarpc_error("Failed spawning %s server, cannot audit builds: errcode=%d.\n", "tolvaas", errno);
    close_all();
    return 0;
  }
  close(p1[0]);
  close(p2[1]);
  g.pid = pid;
  g.to = p1[1];
  g.from = p2[0];
  g.reader = aarpc_reader_new(g.from);
  aarpc_trace(2, "AAS started.\n");
  unsigned long secs = timeout_secs();
  aarpc_trace(2, "Set AAS start timer running, for duration of %d seconds...\n",
              static_cast<int>(secs));
  int st = receive(aarpc_now_ms() + static_cast<int64_t>(secs) * 1000 + (secs == 0));
  if (st == -1)
    aarpc_error("Timed out waiting %d seconds for the %s to start.\n", static_cast<int>(secs),
                aarpc_peer_long_name());
  bool ok = st == 1 && aarpc_parse_response(g.text, &g.parsed);
  if (ok && g.parsed.kind != 0) {
    aarpc_error("Initial response returned unexpected reply: %s\n",
                aarpc_lookup_response_name_from_kind(g.parsed.kind));
    ok = false;
  }
  if (!ok) {
    // A server that did not start properly is of no use: it goes, and
    // the pipes with it, so that a later initialize starts afresh.
    kill(g.pid, SIGTERM);
    waitpid(g.pid, nullptr, 0);
    close(g.to);
    close(g.from);
    aarpc_reader_free(g.reader);
    g = Client{};
    return 0;
  }
  aarpc_trace(2, "Received heartbeat from the AAS.\n");
  g.initialized = true;
  return 1;
}

int aarpc_aac_query_context(uintptr_t* vsh, const char** view_tag) {
  if (!call(0, {})) return 0;
  const aarpc_arg_t* v = got(VSH);
  if (!v) {
    aarpc_error("Response to %s did not return a view server handle.\n", "QUERY_CONTEXT");
    return 0;
  }
  *vsh = v->token;
  const aarpc_arg_t* sw = got(SW);
  g.path = sw ? sw->text : "";
  if (view_tag) *view_tag = sw ? g.path.c_str() : nullptr;
  return 1;
}

int aarpc_aac_set_view_build_session(uintptr_t vsh, uint32_t* session, uint32_t* target) {
  if (!call(1, {clause(VSH, AARPC_T_POINTER, 0, 0, nullptr, vsh)})) return 0;
  const aarpc_arg_t* bh = got(BH);
  if (!bh) {
    aarpc_error("Response to %s did not return a build handle.\n", "SET_VIEW_BUILD_SESSION");
    return 0;
  }
  *session = bh->u[0];
  *target = bh->u[1];
  return 1;
}

int aarpc_aac_release_view_build_session(uintptr_t vsh, uint32_t session, uint32_t target) {
  return call(2, {clause(VSH, AARPC_T_POINTER, 0, 0, nullptr, vsh),
                  clause(BH, AARPC_T_BHANDLE, session, target)});
}

int aarpc_aac_set_view_bhandle(uintptr_t vsh, uint32_t session, uint32_t target) {
  return call(3, {clause(VSH, AARPC_T_POINTER, 0, 0, nullptr, vsh),
                  clause(BH, AARPC_T_BHANDLE, session, target)});
}

int aarpc_aac_get_view_build_ref_time(uintptr_t vsh, uint32_t* sec, uint32_t* usec) {
  if (!call(4, {clause(VSH, AARPC_T_POINTER, 0, 0, nullptr, vsh)})) return 0;
  const aarpc_arg_t* tv = got(TV);
  if (!tv) {
    aarpc_error("Response to %s did not return a reference time.\n", "GET_VIEW_BUILD_REF_TIME");
    return 0;
  }
  *sec = tv->u[0];
  *usec = tv->u[1];
  return 1;
}

int aarpc_aac_get_audit_file_pathname(uintptr_t vsh, const char** path) {
  if (!call(5, {clause(VSH, AARPC_T_POINTER, 0, 0, nullptr, vsh)})) return 0;
  const aarpc_arg_t* pn = got(PN);
  if (!pn) {
    aarpc_error("Response to %s did not return an audit file.\n", "GET_AUDIT_FILE_PATHNAME");
    return 0;
  }
  g.path = pn->text;
  *path = g.path.c_str();
  return 1;
}

int aarpc_aac_query_vob_lock(uintptr_t vsh, const char* path) {
  return call(6, {clause(VSH, AARPC_T_POINTER, 0, 0, nullptr, vsh),
                  clause(PN, AARPC_T_PATHNAME, 0, 0, path)});
}

int aarpc_aac_reset_variable_definitions(void) {
  return call(7, {});
}

int aarpc_aac_process_audit_file(uintptr_t vsh, const char* audit_file, int keep,
                                 const char* build_name, const char* build_qualifier,
                                 const char* primary_dep, int incremental, const char* inc_cwd,
                                 const char* const* vardefs) {
  if (vardefs && vardefs[0] && *vardefs[0]) {
    if (!call(7, {})) return 0;
    for (const char* const* d = vardefs; *d; ++d)
      if (!call(8, {clause(VARDEFS, AARPC_T_STRING, 0, 0, *d)})) return 0;
  }
  std::vector<aarpc_arg_t> a = {clause(VSH, AARPC_T_POINTER, 0, 0, nullptr, vsh),
                                clause(PN, AARPC_T_PATHNAME, 0, 0, audit_file)};
  if (keep) a.push_back(clause(KEEPAF, AARPC_T_BOOLEAN, 1));
  a.push_back(clause(BN, AARPC_T_STRING, 0, 0, build_name));
  a.push_back(clause(BQ, AARPC_T_STRING, 0, 0, build_qualifier));
  if (primary_dep && *primary_dep) a.push_back(clause(BPD, AARPC_T_PATHNAME, 0, 0, primary_dep));
  a.push_back(clause(INC, AARPC_T_BOOLEAN, incremental ? 1 : 0));
  if (incremental) a.push_back(clause(INCCWD, AARPC_T_PATHNAME, 0, 0, inc_cwd ? inc_cwd : ""));
  return call(9, a);
}

int aarpc_aac_get_salutables_list(uintptr_t vsh, const char* filter, char*** list) {
  *list = nullptr;
  bool filtered = filter && *filter;
  std::vector<aarpc_arg_t> a = {clause(VSH, AARPC_T_POINTER, 0, 0, nullptr, vsh)};
  if (filtered) {
    aarpc_trace(2, "Optional filename_to_match: %s\n", filter);
    a.push_back(clause(PN, AARPC_T_PATHNAME, 0, 0, filter));
  }
  if (!call(10, a)) return 0;
  const aarpc_arg_t* count = got(COUNT);
  const aarpc_arg_t* pn = got(PN);
  const aarpc_arg_t* cur = got(SCUR);
  if (!count || !pn || !cur) {
    aarpc_error("Response to %s did not return a salute %s.\n", "GET_FIRST_SALUTE_PATH",
                count ? "path" : "count");
    return 0;
  }
  std::vector<std::string> paths;
  std::string path = pn->text;
  uint32_t scur = cur->u[0];
  // Each path asks for the next until an empty one ends the list; the
  // count only sizes it, so a peer's count never bounds a write.
  for (size_t guard = 0; guard <= count->u[0] + 1u; ++guard) {
    paths.push_back(path);
    if (path.empty()) break;
    std::vector<aarpc_arg_t> n = {clause(VSH, AARPC_T_POINTER, 0, 0, nullptr, vsh)};
    if (filtered) n.push_back(clause(PN, AARPC_T_PATHNAME, 0, 0, filter));
    n.push_back(clause(SCUR, AARPC_T_UINT32, scur));
    if (!call(11, n) || !got(PN) || !got(SCUR)) return 0;
    path = got(PN)->text;
    scur = got(SCUR)->u[0];
  }
  if (paths.empty() || !paths.back().empty()) paths.push_back("");
  char** out = static_cast<char**>(std::calloc(paths.size(), sizeof(char*)));
  if (!out) {
    aarpc_error("Failed to malloc %d bytes for salutables list\n",
                static_cast<int>(paths.size() * sizeof(char*)));
    return 0;
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    out[i] = strdup(paths[i].c_str());
    if (!out[i]) {
      aarpc_error("Failed to malloc %d bytes for a copy of salutable path: %s\n",
                  static_cast<int>(paths[i].size() + 1), paths[i].c_str());
      for (size_t j = 0; j < i; ++j) std::free(out[j]);
      std::free(out);
      return 0;
    }
  }
  *list = out;
  return 1;
}

int aarpc_aac_exit(uintptr_t vsh) {
  return call(12, {clause(VSH, AARPC_T_POINTER, 0, 0, nullptr, vsh)});
}

int aarpc_aac_finalize(uintptr_t vsh) {
  if (!g.initialized) {
    aarpc_error("Can't finalize; this module has not been initialized.\n");
    return 0;
  }
  aarpc_trace(2, "Finalizing AARPC for the AAC...\n");
  int ok = aarpc_aac_exit(vsh);
  g.initialized = false;
  if (aarpc_i_should_trace(1)) aarpc_printenv();
  aarpc_finalize_getenv();
  close(g.to);
  close(g.from);
  g.to = g.from = -1;
  aarpc_reader_free(g.reader);
  g.reader = nullptr;
  std::free(g.text);
  g.text = nullptr;
  g.size = 0;
  if (g.pid > 0) waitpid(g.pid, nullptr, 0);
  g.pid = -1;
  return ok;
}

}  // extern "C"
