// A provider plug-in for the tests, steered by the environment on every
// call:
//   CMTEST_RESULT          result of every operation (default 0)
//   CMTEST_RESULT_<OP>     result of one operation, overriding the above
//   CMTEST_OUTPUT          output document; unset: the slot stays null
//   CMTEST_MISSING         an operation name cm_getfunction answers null for
//   CMTEST_NO_INSTANCE     set: INITIALIZE stores nothing in the slot
//   CMTEST_RECORD          file that gets one line per load, ask and call:
//                            load
//                            ask <NAME>
//                            call <NAME> <null|instance> <input>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int g_instance;  // what INITIALIZE hands out

void record(const std::string& line) {
  const char* path = std::getenv("CMTEST_RECORD");
  if (!path || !*path) return;
  if (FILE* f = std::fopen(path, "a")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

int respond(const char* name, void* first, const char* input, char** output) {
  record(std::string("call ") + name + " " + (first ? "instance" : "null") + " " +
         (input ? input : "(nil)"));
  if (const char* out = std::getenv("CMTEST_OUTPUT")) {
    *output = new char[std::strlen(out) + 1];
    std::strcpy(*output, out);
  }
  std::string own = std::string("CMTEST_RESULT_") + name;
  if (const char* r = std::getenv(own.c_str())) return std::atoi(r);
  if (const char* r = std::getenv("CMTEST_RESULT")) return std::atoi(r);
  return 0;
}

#define CMTEST_OP(fn, NAME)                        \
  int fn(void* inst, const char* in, char** out) { \
    return respond(NAME, inst, in, out);           \
  }

CMTEST_OP(op_associate, "ASSOCIATE")
CMTEST_OP(op_commit, "COMMIT")
CMTEST_OP(op_disassociate, "DISASSOCIATE")
CMTEST_OP(op_validate, "VALIDATE")
CMTEST_OP(op_query, "QUERY")
CMTEST_OP(op_get_task, "GET_TASK")
CMTEST_OP(op_transition, "TRANSITION")
CMTEST_OP(op_connect, "CONNECT")

int op_initialize(void* slot, const char* in, char** out) {
  void** instance = static_cast<void**>(slot);
  int rc = respond("INITIALIZE", *instance, in, out);
  if (!std::getenv("CMTEST_NO_INSTANCE")) *instance = &g_instance;
  return rc;
}

// Lets the tests see whether the library was loaded at all.
__attribute__((constructor)) void on_load() {
  record("load");
}

}  // namespace

typedef int (*cm_function_t)(void*, const char*, char**);

extern "C" __attribute__((visibility("default"))) cm_function_t cm_getfunction(const char* name) {
  record(std::string("ask ") + name);
  const char* missing = std::getenv("CMTEST_MISSING");
  if (missing && std::strcmp(missing, name) == 0) return nullptr;
  static const struct {
    const char* name;
    cm_function_t fn;
  } ops[] = {
      {"ASSOCIATE", op_associate},       {"COMMIT", op_commit},
      {"DISASSOCIATE", op_disassociate}, {"INITIALIZE", op_initialize},
      {"VALIDATE", op_validate},         {"QUERY", op_query},
      {"GET_TASK", op_get_task},         {"TRANSITION", op_transition},
      {"CONNECT", op_connect},
  };
  for (const auto& op : ops)
    if (std::strcmp(op.name, name) == 0) return op.fn;
  return nullptr;
}
