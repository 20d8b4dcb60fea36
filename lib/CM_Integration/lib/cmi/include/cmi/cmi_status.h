// cmi_status.h -- the statuses of the integration layer (0 is success).
#pragma once

#include <cstdint>

enum : int32_t {
  CMI_ST_OK = 0,
  CMI_ST_SESSION_FAILED = 1,          // a session's Init or Commit failed
  CMI_ST_ERROR = 1001,                // the basic-services failure status
  CMI_ST_INVALID_CALL = 1072,         // invalid call; an internal error was logged
  CMI_ST_FAILURE = 200001,            // failure; messages printed or logged
  CMI_ST_NO_OBJECT = 200002,          // an object of the layer could not be created
  CMI_ST_NOT_BRACED = 200003,         // a JSON object text not enclosed in braces
  CMI_ST_NO_PROVIDER = 200004,        // no plug-in, configuration or named provider
  CMI_ST_NO_OPERATION = 200005,       // plug-in lacks an operation, or not initialised
  CMI_ST_BAD_ENTRY = 200006,          // unusable provider configuration entry
  CMI_ST_NO_ATTYPE = 200007,          // attribute type missing or of another type
  CMI_ST_NO_CHECKEDOUT = 200009,      // no recorded checked-out version
  CMI_ST_POLICY = 200010,             // tasks do not satisfy the task policy
  CMI_ST_BAD_RESPONSE = 200011,       // a provider response could not be parsed
  CMI_ST_NO_TASK_FILE = 200012,       // no current-task file path
  CMI_ST_NO_TASKS = 200013,           // a version to be removed has no tasks
  CMI_ST_NO_VALUE = 200014,           // no value, options or format
  CMI_ST_QUEUED = 200015,             // plug-in result 1: queued for COMMIT
  CMI_ST_NOT_IN_FORCE = 200016,       // the integration is not in force
  CMI_ST_NOTHING_TO_CHANGE = 200018,  // plug-in result 2
  CMI_ST_NO_POLICY_CHECK = 200019,    // enabled providers, no policy check needed
  CMI_ST_RESULT_3 = 200020,           // plug-in result 3
  CMI_ST_EMPTY_QUERY = 200021,        // some providers returned empty results
  CMI_ST_JSON_FORMAT = 300003,        // the JSON library's format error
};
