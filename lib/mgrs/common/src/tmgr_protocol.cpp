/*
 * tmgr_protocol.cpp - operation by program name, positional arguments and
 * exit statuses, shared by the type managers.
 */
#include <tmgr/tmgr_protocol.h>

#include <string.h>

#include <string>

#include "ks/verid.h"

const char* tmgr_arg(const tmgr_args& a, int i) {
  if (i == 0) return nullptr;
  if (i > a.argc) {
    if (a.missing) a.missing(a.op);
    throw tmgr_usage_error();
  }
  return a.argv[i - 1];
}

std::string tmgr_operation(const char* argv0, tmgr_ext_rule rule) {
  std::string leaf = argv0 ? argv0 : "";
  size_t slash = leaf.find_last_of('/');
  if (slash != std::string::npos) leaf.erase(0, slash + 1);
  if (rule == TMGR_EXT_ANY) {
    size_t dot = leaf.find_last_of('.');
    if (dot != std::string::npos && dot > 0) leaf.erase(dot);
  } else {
    size_t lower = leaf.find(".exe"), upper = leaf.find(".EXE");
    size_t at = lower < upper ? lower : upper;
    if (at != std::string::npos) leaf.erase(at, 4);
  }
  return leaf;
}

int tmgr_run(const std::string& op, int argc, char** argv, const tmgr_op* ops, size_t nops,
             void (*missing)(const char* op), bool* found) {
  for (size_t i = 0; i < nops; i++) {
    if (op != ops[i].name) continue;
    *found = true;
    tmgr_args a{ops[i].name, argc, argv, missing};
    try {
      tmgr_arg(a, ops[i].need);
      return ops[i].run(a);
    } catch (const tmgr_usage_error&) {
      return 1;
    }
  }
  *found = false;
  return 1;
}

int tmgr_status(int rc, int success) {
  if (rc == 0) return success;
  return rc == 2 ? 2 : 1;
}

void tmgr_banner(FILE* f, const char* name, const char* version) {
  // Formatted by the one version-line routine, written to the caller's stream.
  char line[256];
  const int n = ks_sprint_verid(line, sizeof line, name, version, __DATE__);
  if (n < static_cast<int>(sizeof line)) {
    fputs(line, f);
    return;
  }
  std::string big(static_cast<size_t>(n) + 1, '\0');
  ks_sprint_verid(big.data(), big.size(), name, version, __DATE__);
  fputs(big.c_str(), f);
}
