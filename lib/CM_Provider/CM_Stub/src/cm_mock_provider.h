// cm_mock_provider.h -- the mock provider libcmstubv1_0: a provider plug-in
// that talks to no server and answers every operation at once.
//
// Results and messages are steered from outside, read afresh on each call:
//   RIDUDU_FAIL_<name>   set: the operation answers -1
//   RIDUDU_NOOP_<name>   set: the operation answers 2 (wins over FAIL)
//   RIDUDU_INFO_FILE     first line of the file: the info message
//   RIDUDU_WARN_FILE     first line of the file: the warning message
//   RIDUDU_ERROR_FILE    first line of the file: the error message
// where <name> is the operation's steering name:
//
//   operation      steering name   label of its stdout line
//   ASSOCIATE      ASSOC           [Associate]
//   DISASSOCIATE   DISASSOC        [Disassociate]
//   TRANSITION     TRANSITION      [TRANS]
//   COMMIT         COMMIT          [Commit]
//   VALIDATE       VALIDATE        [Validate]
//   CONNECT        CONNECT         [Connect]
//   QUERY          (not steered)   [Query]
//   GET_TASK       (not steered)   [Get_Task]
//
// Each operation prints one line on standard output describing the call.
// The instance handed to the caller is the address of a CM_MockProvider,
// whose only data is its 512-character name; instances are never freed.
#pragma once

#include <string>

#define CM_MOCK_EXPORT __attribute__((visibility("default")))

class CM_MOCK_EXPORT CM_MockProvider {
 public:
  // Instances made so far by INITIALIZE; 0 at load.
  static int provider_count;

  CM_MockProvider();  // "DefaultMockProvider"
  explicit CM_MockProvider(const char* name);
  CM_MockProvider& operator=(const CM_MockProvider& other);
  ~CM_MockProvider();

  const char* get_id() const { return m_name; }

  // INITIALIZE: a new instance named "MockProvider#<count>" in *slot (a
  // void**), the text "[<name>]getIinstance\n" in *out; 0, or -1 when
  // there is no slot.
  static int getInstance(void* slot, const char* in, char** out);
  static int initialize(void* slot, const char* in, char** out);
  // The operation function of a name, or null.
  static void* get_function(const char* name);

  int associate(const char* in, char** out);
  int disassociate(const char* in, char** out);
  int transition(const char* in, char** out);
  int commit(const char* in, char** out);
  int validate(const char* in, char** out);
  int connect(const char* in, char** out);
  int query(const char* in, char** out);
  int get_task(const char* in, char** out);

 private:
  // The steered result of an operation and its response document.
  static int get_result(const char* name, std::string& response);
  // The first line of the file a variable names, escaped; "" without one.
  static std::string get_msg(const char* path);
  static std::string get_JSON_response_string(int result, const std::string& info,
                                              const std::string& warning, const std::string& error);
  // One steered operation: result, output and the stdout line.
  int steered(const char* name, const char* label, const char* in, char** out);

  char m_name[512];  // NUL-terminated; also the "Provider id" of the stdout lines
};
