// A provider plug-in for the tests, steered by the environment on every
// call:
//   CMTEST_RESULT          result of every operation (default 0)
//   CMTEST_RESULT_<OP>     result of one operation, overriding the above
//   CMTEST_OUTPUT          output document; unset: the slot stays null
//   CMTEST_MISSING         an operation name cm_getfunction answers null for
//   CMTEST_NO_INSTANCE     set: INITIALIZE stores nothing in the slot
//   CMTEST_PAGES           set: INITIALIZE gives each provider an instance of
//                          its own holding N tasks, N the digits after
//                          "tasks" in its input ("url":"tasks30"), and
//                          QUERY pages through them as the cursor says
//   CMTEST_RECORD          file that gets one line per load, ask and call:
//                            load
//                            ask <NAME>
//                            call <NAME> <null|instance> <input>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int g_instance;  // what INITIALIZE hands out

// A paging instance: its task count, marked so QUERY knows it.
struct Pager {
  unsigned magic = 0x9a9e5;
  int total = 0;
};

char* copy_out(const std::string& text) {
  char* out = new char[text.size() + 1];
  std::strcpy(out, text.c_str());
  return out;
}

// One page of at most maxcount tasks from the offset the cursor names.
int page(Pager* pager, const char* in, char** out) {
  std::string input = in ? in : "";
  size_t at = input.find("\"cursor\":\"");
  unsigned long offset =
      at == std::string::npos ? 0 : std::strtoul(input.c_str() + at + 10, nullptr, 16);
  if (offset) --offset;  // cursors count from 1, so 0 stays the first page
  int n = std::min(25, pager->total - static_cast<int>(offset));
  if (n < 0) n = 0;
  std::string doc = "{\"cmtasks\":[";
  for (int i = 0; i < n; ++i) {
    if (i) doc += ",";
    doc += "{\"taskid\":\"" + std::to_string(offset + i + 1) + "\",\"task_desc\":\"d\"}";
  }
  bool more = static_cast<int>(offset) + n < pager->total;
  char cursor[32];
  std::snprintf(cursor, sizeof cursor, "%08lX", offset + n + 1);
  doc += std::string("],\"continue\":\"") + (more ? "true" : "false") + "\",\"cursor\":\"" +
         cursor + "\"}";
  *out = copy_out(doc);
  return 0;
}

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
int op_query(void* inst, const char* in, char** out) {
  auto* pager = static_cast<Pager*>(inst);
  if (std::getenv("CMTEST_PAGES") && pager && pager->magic == 0x9a9e5) {
    respond("QUERY", inst, in, out);
    delete[] * out;
    *out = nullptr;
    return page(pager, in, out);
  }
  return respond("QUERY", inst, in, out);
}
CMTEST_OP(op_get_task, "GET_TASK")
CMTEST_OP(op_transition, "TRANSITION")
CMTEST_OP(op_connect, "CONNECT")

int op_initialize(void* slot, const char* in, char** out) {
  void** instance = static_cast<void**>(slot);
  int rc = respond("INITIALIZE", *instance, in, out);
  if (std::getenv("CMTEST_PAGES")) {
    const char* t = in ? std::strstr(in, "tasks") : nullptr;
    // Instances live as long as the plug-in: no process-end leak.
    static Pager pagers[32];
    static int used = 0;
    Pager* pager = &pagers[used++ % 32];
    pager->total = t ? std::atoi(t + 5) : 0;
    *instance = pager;
  } else if (!std::getenv("CMTEST_NO_INSTANCE")) {
    *instance = &g_instance;
  }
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
