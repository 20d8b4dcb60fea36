// tolvaas - the Ant audit server: started by the audit client with its
// pipes, it says heartbeat and then answers one request at a time until
// exit, over the view of its working directory.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "aas/aarpc.h"
#include "bldr_audit.h"
#include "ks/imsg.h"
#include "ks/sys.h"
#include "mmake/bld.h"
#include "view/audit_file.h"
#include "view/view.h"
#include "view/view_bld.h"

namespace {

const char* const kAas[] = {
    "Fatal start error, expected %d command line arguments, exiting.\n",
    "Fatal start error, failed to unpack pipe descriptor from command-line: %s\n",
    "Fatal start error, failed to connect to Ant, exiting.\n",
    "Fatal start error, failed to send heartbeat to Ant, exiting.\n",
    "Failed to fetch RPC from Ant, exiting.\n",
    "Ant sent an RPC kind that is unknown, exiting.\n",
    "Failed attempting to send Ant a response to the %s RPC.\n",
    "Failed attempting to get RPC argument count of the %s RPC.\n",
    "Failed attempting to get the %s argument of the %s RPC.\n",
    "Argument %s seen multiple times for the %s RPC.\n",
    "Ant failed to send a useable view server handle with the %s RPC.\n",
    "Ant failed to send a useable view bhandle with the %s RPC.\n",
    "Ant failed to send a useable pathname with the %s RPC.\n",
    "Ant failed to send a useable build name with the %s RPC.\n",
    "Ant failed to send a useable build qualifier with the %s RPC.\n",
    "Ant failed to send a useable build primary dependency with the %s RPC.\n",
    "Failed to create CR shared tables, cannot process the audit of %s.\n",
    "Failed to create a config record for the audit of %s.\n",
    "Failed to parse RPC received from Ant, exiting: %s\n",
    "Failed to get current working directory.\n",
    "Subsequent attempts to process an audit file may fail.\n",
    "Failed to set current working directory to %s: %s\n",
    "As a result, this audit will not be processed as an incremental build.\n",
    "Failed to restore original working directory %s: %s\n",
    "Subsequent attempts to process an audit file may fail.\n",
    "Audit of %s cannot be processed as an incremental build.\n",
    "As a result, this object may not be connected in the tree of config records for all "
    "builds.\n",
    "Failed to create CR name tables, cannot process the audit of %s.\n",
    "Failed to find a salutable (derived object) in the audit of %s??\n",
    "Failed to compute absolute pathname of file %s, accessed in the audit of %s??\n",
    "Ant failed to send a useable salute cursor with the %s RPC.\n",
    "Ant failed to send a useable incremental build working directory with the %s RPC.\n",
};

const imsg_catalog_t* cat() {
  static const imsg_catalog_t c = {"mmake_bin", "aas", 0, 32, kAas, nullptr};
  return &c;
}

struct Server {
  int in = -1, out = -1;
  aarpc_reader_t* reader = nullptr;
  view_handle_t* view = nullptr;
  // The view handle travels as an opaque token of our own making: a value
  // from the peer is compared with it, never used as an address.
  uintptr_t token = 0;
  std::string view_tag;
  std::vector<std::string> vardefs;
  // Audit files this server named: only these are read and removed, so a
  // request can never make it delete another file.
  std::set<std::string> issued;
  // The new DOs of the last audit processed, for the salute paths.
  std::vector<std::string> last_dos;
  std::string last_build;
};

std::string upper(const char* s) {
  std::string u = s ? s : "";
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

const aarpc_arg_t* arg(const aarpc_parsed_t& p, int kind) {
  for (int i = 0; i < p.count; ++i)
    if (p.args[i].kind == kind) return &p.args[i];
  return nullptr;
}

aarpc_arg_t make(int kind, int type, uint32_t a = 0, uint32_t b = 0, const char* text = nullptr,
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

enum { BH = 0, BN = 1, BPD = 2, BQ = 3, KEEPAF = 4, PN = 5, RES = 6, SW = 8, TV = 9, VSH = 10 };
enum { INC = 11, INCCWD = 12, VARDEFS = 13, SCUR = 14, COUNT = 15 };

bool reply(Server& s, int rpc, const std::vector<aarpc_arg_t>& args) {
  int kind = aarpc_response_of_rpc(rpc);
  char buf[4096];
  size_t n = aarpc_compose(1, kind, args.data(), static_cast<int>(args.size()), buf, sizeof buf);
  if (n == 0 || !aarpc_write_message(s.out, buf)) {
    imsg_print(IMSG_ERROR, cat(), 6, upper(aarpc_lookup_rpc_name_from_kind(rpc)).c_str());
    return false;
  }
  return true;
}

bool res_only(Server& s, int rpc, bool ok) {
  return reply(s, rpc, {make(RES, AARPC_T_BOOLEAN, ok)});
}

// The view-server handle of a request: only the token this server issued.
bool vsh_ok(Server& s, const aarpc_parsed_t& p, const std::string& name) {
  const aarpc_arg_t* v = arg(p, VSH);
  if (!v || !s.view || v->token != s.token) {
    imsg_print(IMSG_ERROR, cat(), 10, name.c_str());
    return false;
  }
  return true;
}

void query_context(Server& s) {
  aarpc_trace(2, "Handling QUERY_CONTEXT RPC...\n");
  char tag[256] = "";
  bool ok =
      view_cdview_view_info(tag, sizeof tag, nullptr, 0, nullptr, 0, nullptr, 0, nullptr) == 0;
  if (ok) aarpc_trace(2, "Have a cd-view, tagname = %s\n", tag);
  if (ok && !s.view) ok = view_get_handle_by_tag(tag, 0, &s.view) == 0 && s.view;
  if (!ok) {
    aarpc_trace(2, "Have neither a dynamic set-view nor a cd-view, cannot audit.\n");
    reply(s, 0, {make(RES, AARPC_T_BOOLEAN, 0), make(VSH, AARPC_T_POINTER)});
    return;
  }
  if (!s.token) {
    std::random_device rd;
    while (!s.token) s.token = (static_cast<uintptr_t>(rd()) << 16) ^ rd();
  }
  s.view_tag = tag;
  aarpc_trace(2, "QUERY_CONTEXT succeeded, sending response...\n");
  reply(s, 0, {make(RES, AARPC_T_BOOLEAN, 1), make(VSH, AARPC_T_POINTER, 0, 0, nullptr, s.token)});
}

// One request; false ends the server (exit).
bool handle(Server& s, const aarpc_parsed_t& p) {
  std::string name = upper(aarpc_lookup_rpc_name_from_kind(p.kind));
  if (p.kind != 0) aarpc_trace(2, "Handling %s RPC...\n", name.c_str());
  switch (p.kind) {
    case 0:
      query_context(s);
      return true;
    case 1: {
      uint32_t session = 0;
      bool ok = vsh_ok(s, p, name) && view_bld_session_flags(s.view, "", 0, &session) == 0;
      view_bhandle_t bh{session, 666};
      if (ok) view_set_bhandle(s.view, &bh);
      reply(s, p.kind,
            {make(RES, AARPC_T_BOOLEAN, ok),
             make(BH, AARPC_T_BHANDLE, ok ? session : 0, ok ? 666 : 0)});
      return true;
    }
    case 2:
    case 3: {
      const aarpc_arg_t* bh = arg(p, BH);
      bool ok = vsh_ok(s, p, name);
      if (ok && !bh) {
        imsg_print(IMSG_ERROR, cat(), 11, name.c_str());
        ok = false;
      }
      if (ok && p.kind == 2 && view_bld_session_free(s.view, bh->u[0]) != 0) {
        aarpc_trace(2, "Failed to free the build session, cannot audit.\n");
        ok = false;
      }
      if (ok && p.kind == 3) {
        view_bhandle_t h{bh->u[0], bh->u[1]};
        ok = view_set_bhandle(s.view, &h) == 0;
      }
      res_only(s, p.kind, ok);
      return true;
    }
    case 4: {
      int64_t t = 0;
      bool ok = vsh_ok(s, p, name) && view_bld_get_ref_time(s.view, &t) == 0;
      if (!ok) aarpc_trace(2, "Failed to obtain reference time of dynamic view, cannot audit.\n");
      reply(s, p.kind,
            {make(RES, AARPC_T_BOOLEAN, ok),
             make(TV, AARPC_T_TIMEVAL, ok ? static_cast<uint32_t>(t) : 0, 0)});
      return true;
    }
    case 5: {
      std::string path, err;
      bool ok = vsh_ok(s, p, name);
      if (ok) {
        const char* dir = bldr_utl_get_audit_tmpdir(1, 0, 0);
        char host[256] = "";
        gethostname(host, sizeof host - 1);
        unsigned seq = 0;
        ok = dir && view::audit::create_file(dir, host, getpid(), &seq, &path, nullptr, &err) == 0;
        if (!ok) aarpc_trace(2, "Failed to compute unique audit file path, cannot audit.\n");
        if (ok) s.issued.insert(path);
      }
      reply(s, p.kind,
            {make(RES, AARPC_T_BOOLEAN, ok),
             make(PN, AARPC_T_PATHNAME, 0, 0, ok ? path.c_str() : "error")});
      return true;
    }
    case 6: {
      bool ok = vsh_ok(s, p, name);
      const aarpc_arg_t* pn = arg(p, PN);
      if (ok && !pn) {
        imsg_print(IMSG_ERROR, cat(), 12, name.c_str());
        ok = false;
      }
      if (ok) bldr_utl_wait4_unlocked_vobs(pn->text);
      res_only(s, p.kind, ok);
      return true;
    }
    case 7:
      s.vardefs.clear();
      res_only(s, p.kind, true);
      return true;
    case 8:
      s.vardefs.push_back(arg(p, VARDEFS)->text);
      res_only(s, p.kind, true);
      return true;
    case 9: {
      bool ok = vsh_ok(s, p, name);
      const aarpc_arg_t* pn = arg(p, PN);
      const aarpc_arg_t* bn = arg(p, BN);
      const aarpc_arg_t* bq = arg(p, BQ);
      const aarpc_arg_t* inc = arg(p, INC);
      const aarpc_arg_t* inccwd = arg(p, INCCWD);
      const aarpc_arg_t* bpd = arg(p, BPD);
      const aarpc_arg_t* keepaf = arg(p, KEEPAF);
      if (ok && pn && !s.issued.count(pn->text)) pn = nullptr;
      if (ok && !pn) imsg_print(IMSG_ERROR, cat(), 12, name.c_str());
      if (ok && pn && !bn) imsg_print(IMSG_ERROR, cat(), 13, name.c_str());
      if (ok && pn && bn && !bq) imsg_print(IMSG_ERROR, cat(), 14, name.c_str());
      ok = ok && pn && bn && bq;
      std::string orig;
      if (ok && inc && inc->u[0]) {
        if (!inccwd) {
          imsg_print(IMSG_ERROR, cat(), 31, name.c_str());
          ok = false;
        } else {
          aarpc_trace(2, "Incremental build CWD must be set: %s\n", inccwd->text);
          char here[4096];
          if (getcwd(here, sizeof here)) {
            orig = here;
            aarpc_trace(2, "Preserving original CWD: %s\n", here);
          } else {
            imsg_print(IMSG_WARNING, cat(), 19);
            imsg_print(IMSG_NOTE, cat(), 20);
          }
          if (chdir(inccwd->text) != 0) {
            imsg_print(IMSG_WARNING, cat(), 21, inccwd->text, std::strerror(errno));
            imsg_print(IMSG_WARNING, cat(), 22);
            orig.clear();
          }
        }
      }
      if (ok) {
        aarpc_trace(4, "Creating CR and DOs...\n");
        bldr_audit_rec_t in;
        in.script = bq->text;
        if (bpd && *bpd->text) in.declared.emplace_back(bpd->text);
        in.vars = s.vardefs;
        s.last_dos.clear();
        s.last_build = bn->text;
        in.made = &s.last_dos;
        in.keep_file = keepaf && keepaf->u[0];
        int st = bldr_audit_record(bldr_audit_adopt(pn->text, bn->text), 0, 0, bn->text, in);
        if (st != 0) {
          imsg_print(IMSG_ERROR, cat(), 17, bn->text);
          ok = false;
        } else {
          aarpc_trace(2, "%s audit file: %s\n", in.keep_file ? "Keeping" : "Deleting", pn->text);
          if (!in.keep_file) s.issued.erase(pn->text);
        }
      }
      // Back to where the server was on every path, so that a failed
      // audit never moves the later ones.
      if (!orig.empty()) {
        aarpc_trace(2, "Restoring original CWD: %s\n", orig.c_str());
        if (chdir(orig.c_str()) != 0) {
          imsg_print(IMSG_WARNING, cat(), 23, orig.c_str(), std::strerror(errno));
          imsg_print(IMSG_WARNING, cat(), 24);
        }
      }
      res_only(s, p.kind, ok);
      return true;
    }
    case 10:
    case 11: {
      bool ok = vsh_ok(s, p, name);
      if (ok && p.kind == 11 && !arg(p, SCUR)) {
        imsg_print(IMSG_ERROR, cat(), 30, name.c_str());
        ok = false;
      }
      const aarpc_arg_t* filter = arg(p, PN);
      std::string f = filter ? filter->text : "";
      if (ok && !f.empty()) aarpc_trace(2, "Optional filter applied: %s\n", f.c_str());
      auto matches = [&](const std::string& pn) {
        return f.empty() || pn == f ||
               (pn.size() > f.size() && pn.compare(pn.size() - f.size(), f.size(), f) == 0);
      };
      uint32_t cur = p.kind == 11 && arg(p, SCUR) ? arg(p, SCUR)->u[0] : 0;
      if (p.kind == 10) {
        uint32_t count = 0, first = 0;
        for (size_t i = 0; ok && i < s.last_dos.size(); ++i)
          if (matches(s.last_dos[i]) && count++ == 0) first = static_cast<uint32_t>(i);
        if (ok && s.last_dos.empty()) {
          aarpc_trace(2, "GET_FIRST_SALUTE_PATH finds no cached CR to walk, punting...\n");
        } else if (ok && count == 0) {
          imsg_print(IMSG_ERROR, cat(), 28, s.last_build.c_str());
          ok = false;
        }
        reply(s, p.kind,
              {make(RES, AARPC_T_BOOLEAN, ok), make(COUNT, AARPC_T_UINT32, count),
               make(PN, AARPC_T_PATHNAME, 0, 0, ok && count ? s.last_dos[first].c_str() : ""),
               make(SCUR, AARPC_T_UINT32, ok && count ? first + 1 : 0)});
      } else {
        size_t i = cur;
        while (ok && i < s.last_dos.size() && !matches(s.last_dos[i])) ++i;
        bool found = ok && i < s.last_dos.size();
        if (ok && s.last_dos.empty()) ok = false;
        reply(s, p.kind,
              {make(RES, AARPC_T_BOOLEAN, ok),
               make(PN, AARPC_T_PATHNAME, 0, 0, found ? s.last_dos[i].c_str() : ""),
               make(SCUR, AARPC_T_UINT32,
                    found ? static_cast<uint32_t>(i + 1)
                    : ok  ? cur
                          : 0)});
      }
      return true;
    }
    case 12:
      vsh_ok(s, p, name);
      return false;
  }
  imsg_print(IMSG_ERROR, cat(), 5);
  return false;
}

// The client's own ends are named but not inherited: only the server's
// ends must be open here.
bool unpack(const char* text, int* fd, bool ours) {
  uintptr_t v = 0;
  if (!aarpc_convert_string_to_pointer(text, &v) || v > 0x7fffffff) return false;
  *fd = static_cast<int>(v);
  return !ours || fcntl(*fd, F_GETFD) != -1;
}

}  // namespace

int main(int argc, char** argv) {
  ks_system_init();
  // A client gone away is a failed write, reported, not a silent death.
  signal(SIGPIPE, SIG_IGN);
  const char* leaf = argv[0] ? std::strrchr(argv[0], '/') : nullptr;
  const char* app = leaf ? leaf + 1 : (argv[0] && *argv[0] ? argv[0] : "AntAuditServer");
  imsg_set_app_name(app);
  aarpc_set_program_name(app);
  aarpc_set_identity(AARPC_ID_SERVER);
  if (argc >= 2 && (strcasecmp(argv[1], "-Ver") == 0 || strcasecmp(argv[1], "-Version") == 0 ||
                    strcasecmp(argv[1], "-VerAll") == 0)) {
    std::printf("%-*s %s (%s)\n", 33, app, TOLVANE_VERSION, __DATE__);
    return 1;
  }
  if (argc != 5) {
    imsg_print(IMSG_ERROR, cat(), 0, 5);
    return 1;
  }
  Server s;
  int fds[4];
  const char* names[] = {"AAC pipe read end", "AAC pipe write end", "AAS pipe read end",
                         "AAS pipe write end"};
  for (int i = 0; i < 4; ++i) {
    if (!unpack(argv[i + 1], &fds[i], i == 0 || i == 3)) {
      imsg_print(IMSG_ERROR, cat(), 1, names[i]);
      return 1;
    }
  }
  // Requests come on pipe 1's read end, responses go to pipe 2's write
  // end; the client's own ends were not inherited.
  s.in = fds[0];
  s.out = fds[3];
  aarpc_initialize_getenv();
  if (!aarpc_check_tables()) {
    imsg_print(IMSG_ERROR, cat(), 2);
    return 1;
  }
  if (const char* w = aarpc_getenv("TVANE_AAS_START_WAIT")) {
    int secs = std::atoi(w);
    if (secs > 0) {
      aarpc_trace(1, "Sleeping for %d seconds as directed...\n", secs);
      sleep(static_cast<unsigned>(secs));
    }
  }
  aarpc_trace(2, "AAS has initialized the RPC interface.\n");
  s.reader = aarpc_reader_new(s.in);
  if (!aarpc_write_message(s.out, "<heartbeat/>")) {
    imsg_print(IMSG_ERROR, cat(), 3);
    return 1;
  }
  char* text = nullptr;
  size_t size = 0;
  int status = 0;
  aarpc_parsed_t* p = new aarpc_parsed_t;
  for (;;) {
    if (aarpc_read_message(s.reader, &text, &size, 0, "RPC") != 1) {
      imsg_print(IMSG_ERROR, cat(), 4);
      status = 1;
      break;
    }
    if (!aarpc_parse_rpc(text, p)) {
      imsg_print(IMSG_ERROR, cat(), 18, text);
      status = 1;
      break;
    }
    if (!handle(s, *p)) break;
  }
  delete p;
  if (aarpc_i_should_trace(1)) aarpc_printenv();
  aarpc_finalize_getenv();
  std::free(text);
  aarpc_reader_free(s.reader);
  if (s.view) view_free_handle(s.view);
  close(s.in);
  close(s.out);
  return status;
}
