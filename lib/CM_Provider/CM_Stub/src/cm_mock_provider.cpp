// cm_mock_provider.cpp -- the mock provider's operations and exports.

#include "cm_mock_provider.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "cmijson/cmi_json.h"
#include "cmoslc/cm_plugin.h"

// The build's version text, set by the build.
#ifndef TOLVANE_VERSION
#define TOLVANE_VERSION "0"
#endif

int CM_MockProvider::provider_count = 0;

namespace {

// The canned tasks of QUERY.
const char* const kMockTasks[] = {"Mock1", "Mock2", "Mock3", "Mock4"};
constexpr int kMockTaskCount = 4;

// A message file's first line is read up to this many bytes: the files are
// the operator's, but a file without a line feed must not be read whole.
constexpr size_t kMaxMessageLine = 64 * 1024;

// Output buffers hold the text with two spare characters.
char* cm_mock__new_text(const std::string& text) {
  char* buf = new char[text.size() + 2];
  std::memcpy(buf, text.c_str(), text.size() + 1);
  buf[text.size() + 1] = '\0';
  return buf;
}

CMI_JSON_Ptr cm_mock__value(const std::string& text) {
  return std::make_shared<CMI_JSON_Value>(text);
}

// Decimal text as atoi reads it (leading blanks, a sign, digits), without
// its overflow: a value past the int range is clamped.
int cm_mock__to_int(const std::string& text) {
  errno = 0;
  long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

void cm_mock__print(const char* label, const CM_MockProvider& p, const char* in, int result,
                    const std::string& out) {
  std::printf("%sProvider id = %s, input string = %s, status = %d, message = %s\n", label,
              p.get_id(), in ? in : "", result, CMI_JSON_Object::remove_escape(out).c_str());
}

// Instances live until the process ends; the list keeps them reachable.
void cm_mock__keep(CM_MockProvider* p) {
  static auto* all = new std::vector<CM_MockProvider*>;
  all->push_back(p);
}

int cm_mock__no_instance(char** out) {
  if (out) *out = cm_mock__new_text("[MockProvider API]No memory.");
  return -1;
}

}  // namespace

CM_MockProvider::CM_MockProvider() {
  std::snprintf(m_name, sizeof m_name, "%s", "DefaultMockProvider");
}

CM_MockProvider::CM_MockProvider(const char* name) {
  std::snprintf(m_name, sizeof m_name, "%s", name ? name : "");
}

CM_MockProvider& CM_MockProvider::operator=(const CM_MockProvider& other) {
  if (this != &other) std::memcpy(m_name, other.m_name, sizeof m_name);
  return *this;
}

CM_MockProvider::~CM_MockProvider() = default;

int CM_MockProvider::getInstance(void* slot, const char* /*in*/, char** out) {
  std::printf("In getInstance \n");
  ++provider_count;
  char* buf = new char[256];
  buf[0] = '\0';
  if (out) *out = buf;
  char name[19];
  std::snprintf(name, sizeof name, "MockProvider#%d", provider_count);
  std::snprintf(buf, 256, "[%s]getIinstance\n", name);
  if (!out) delete[] buf;
  if (!slot) return -1;
  auto* p = new CM_MockProvider(name);
  cm_mock__keep(p);
  *static_cast<void**>(slot) = p;
  return 0;
}

int CM_MockProvider::initialize(void* slot, const char* in, char** out) {
  return getInstance(slot, in, out);
}

std::string CM_MockProvider::get_msg(const char* path) {
  if (!path) return std::string();
  FILE* f = std::fopen(path, "rb");
  if (!f) return std::string();
  std::string line;
  int c;
  while (line.size() < kMaxMessageLine && (c = std::fgetc(f)) != EOF && c != '\n')
    line.push_back(static_cast<char>(c));
  std::fclose(f);
  return CMI_JSON_Object::escape_string(line);
}

std::string CM_MockProvider::get_JSON_response_string(int result, const std::string& info,
                                                      const std::string& warning,
                                                      const std::string& error) {
  CMI_JSON_Object doc;
  doc.add_pair("status_code", cm_mock__value(std::to_string(result)));
  if (!info.empty()) doc.add_pair("info_message", cm_mock__value(info));
  if (!warning.empty()) doc.add_pair("warning_message", cm_mock__value(warning));
  if (!error.empty()) doc.add_pair("error_message", cm_mock__value(error));
  return doc.get_JSON_string();
}

int CM_MockProvider::get_result(const char* name, std::string& response) {
  const std::string n(name);
  int result = 0;
  if (std::getenv(("RIDUDU_FAIL_" + n).c_str())) result = -1;
  if (std::getenv(("RIDUDU_NOOP_" + n).c_str())) result = 2;
  std::string info = get_msg(std::getenv("RIDUDU_INFO_FILE"));
  if (info.empty() && result == 0) info = "INFORMATION: Mockprovider operation " + n;
  std::string warning = get_msg(std::getenv("RIDUDU_WARN_FILE"));
  if (warning.empty()) warning = "WARNING: Mockprovider operation " + n;
  std::string error;
  if (result != 0) {
    error = get_msg(std::getenv("RIDUDU_ERROR_FILE"));
    if (error.empty()) error = "ERROR: Mockprovider operation " + n;
  }
  response = get_JSON_response_string(result, info, warning, error);
  return result;
}

int CM_MockProvider::steered(const char* name, const char* label, const char* in, char** out) {
  std::string response;
  int result = get_result(name, response);
  if (out) *out = cm_mock__new_text(response);
  cm_mock__print(label, *this, in, result, response);
  return result;
}

int CM_MockProvider::associate(const char* in, char** out) {
  return steered("ASSOC", "[Associate]", in, out);
}
int CM_MockProvider::disassociate(const char* in, char** out) {
  return steered("DISASSOC", "[Disassociate]", in, out);
}
int CM_MockProvider::commit(const char* in, char** out) {
  return steered("COMMIT", "[Commit]", in, out);
}
int CM_MockProvider::validate(const char* in, char** out) {
  return steered("VALIDATE", "[Validate]", in, out);
}
int CM_MockProvider::connect(const char* in, char** out) {
  return steered("CONNECT", "[Connect]", in, out);
}

int CM_MockProvider::transition(const char* in, char** out) {
  std::string response;
  int result = get_result("TRANSITION", response);
  if (result == 0) {
    auto inner = std::make_shared<CMI_JSON_Object>();
    inner->add_pair("has_trans_config", cm_mock__value(CMI_JSON_Object::escape_string("true")));
    CMI_JSON_Object doc;
    doc.add_pair("info_message", inner);
    response = doc.get_JSON_string();
  }
  if (out) *out = cm_mock__new_text(response);
  cm_mock__print("[TRANS]", *this, in, result, response);
  return result;
}

int CM_MockProvider::get_task(const char* in, char** out) {
  const std::string input(in ? in : "");
  auto assoc = std::make_shared<CMI_JSON_Object>();
  assoc->add_pair("display_name", cm_mock__value("Display1"));
  assoc->add_pair("universal_selector", cm_mock__value("Selector1"));
  auto task = std::make_shared<CMI_JSON_Object>();
  task->add_pair("tv_associations", assoc);
  task->add_pair("task_desc", cm_mock__value(CMI_JSON_Object::escape_string("Mock Description")));
  task->add_pair("taskid", cm_mock__value(CMI_JSON_Object::escape_string(input)));
  CMI_JSON_Object doc;
  doc.add_pair("cmtask", task);
  std::string response = doc.get_JSON_string();
  if (out) *out = cm_mock__new_text(response);
  cm_mock__print("[Get_Task]", *this, in, 0, response);
  return 0;
}

int CM_MockProvider::query(const char* in, char** out) {
  CMI_JSON_Object request(in ? in : "");
  CMI_JSON_Ptr cursor_v, max_v;
  if (request.parse()) {
    cursor_v = request.get_value("cursor");
    max_v = request.get_value("maxcount");
  }
  if (!cursor_v || !max_v) {
    // No document to answer with; the slot still gets a text to free.
    if (out) *out = cm_mock__new_text("");
    return 1;
  }
  const int cursor = cm_mock__to_int(cursor_v->toString());
  const int page = cm_mock__to_int(max_v->toString());
  auto tasks = std::make_shared<CMI_JSON_Array>();
  bool more = true;
  int added = 0;
  for (int i = cursor; i >= 0 && i < kMockTaskCount; ++i) {
    auto task = std::make_shared<CMI_JSON_Object>();
    task->add_pair("taskid", cm_mock__value(kMockTasks[i]));
    task->add_pair(
        "task_desc",
        cm_mock__value(CMI_JSON_Object::escape_string(std::string(kMockTasks[i]) + " Headline")));
    tasks->add_entry(task);
    if (++added == page) break;
    if (i == kMockTaskCount - 1) {
      more = false;
      break;
    }
  }
  CMI_JSON_Object doc;
  doc.add_pair("cmtasks", tasks);
  doc.add_pair("continue", cm_mock__value(more ? "true" : "false"));
  std::string response = doc.get_JSON_string();
  if (out) *out = cm_mock__new_text(response);
  cm_mock__print("[Query]", *this, in, 0, response);
  return 0;
}

// ---- exports ----

#define CM_MOCK_OP(fn, method)                                                   \
  extern "C" CM_MOCK_EXPORT int fn(void* instance, const char* in, char** out) { \
    if (!instance) return cm_mock__no_instance(out);                             \
    return static_cast<CM_MockProvider*>(instance)->method(in, out);             \
  }

CM_MOCK_OP(cm_mock_associate, associate)
CM_MOCK_OP(cm_mock_disassociate, disassociate)
CM_MOCK_OP(cm_mock_transition, transition)
CM_MOCK_OP(cm_mock_commit, commit)
CM_MOCK_OP(cm_mock_validate, validate)
CM_MOCK_OP(cm_mock_connect, connect)
CM_MOCK_OP(cm_mock_query, query)
CM_MOCK_OP(cm_mock_get_task, get_task)

extern "C" CM_MOCK_EXPORT int cm_mock_initialize(void* slot, const char* in, char** out) {
  return CM_MockProvider::getInstance(slot, in, out);
}

void* CM_MockProvider::get_function(const char* name) {
  static const struct {
    const char* name;
    cm_function_t fn;
  } ops[] = {
      {"INITIALIZE", cm_mock_initialize},
      {"ASSOCIATE", cm_mock_associate},
      {"DISASSOCIATE", cm_mock_disassociate},
      {"TRANSITION", cm_mock_transition},
      {"COMMIT", cm_mock_commit},
      {"VALIDATE", cm_mock_validate},
      {"QUERY", cm_mock_query},
      {"GET_TASK", cm_mock_get_task},
      {"CONNECT", cm_mock_connect},
  };
  if (!name) return nullptr;
  for (const auto& op : ops)
    if (std::strcmp(op.name, name) == 0) return reinterpret_cast<void*>(op.fn);
  return nullptr;
}

extern "C" CM_MOCK_EXPORT cm_function_t cm_getfunction(const char* name) {
  return reinterpret_cast<cm_function_t>(CM_MockProvider::get_function(name));
}

extern "C" CM_MOCK_EXPORT void libcmstubv1_0_print_verid(void) {
  std::printf("%-*s %s (%s)\n", 33, "libcmstubv1_0", TOLVANE_VERSION, __DATE__ " " __TIME__);
}
