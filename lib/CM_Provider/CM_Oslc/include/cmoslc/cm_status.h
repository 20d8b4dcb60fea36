// cm_status.h -- the statuses of the OSLC provider framework.
//
// Provider statuses go into "status_code" of the response documents;
// transport statuses come from the REST client and the XML layer and are
// mapped to provider statuses by the request handlers.
#pragma once

enum : int {
  CM_OK = 0,

  // Provider statuses.
  CM_STATUS_FAILURE = 10001,         // failure, message in the error text
  CM_STATUS_BAD_INPUT = 10002,       // unusable input document
  CM_STATUS_NO_MEMORY = 10004,       // no memory (or no object to work on)
  CM_STATUS_NOT_FOUND = 10005,       // not found, nothing stored, nothing to do
  CM_STATUS_AUTH_FAILED = 10006,     // authorization failed
  CM_STATUS_OP_FAILED = 10007,       // operation failed
  CM_STATUS_NO_CHANGE = 10008,       // no change
  CM_STATUS_SERVER_FAILURE = 10009,  // server or transport failure
  CM_STATUS_CREDS_NOT_SAVED = 10010,

  // Transport statuses of the REST client and the XML layer.
  CM_OSLC_FAILURE = 20001,       // conversion, parse or unlisted HTTP status
  CM_OSLC_NOT_FOUND = 20003,     // HTTP 404, or an optional XML item missing
  CM_OSLC_AUTH = 20004,          // HTTP 401 or 403
  CM_OSLC_TRANSPORT = 20005,     // the HTTP library failed (TLS included)
  CM_OSLC_OPTION = 20006,        // the HTTP library refused an option
  CM_OSLC_REDIRECT = 20007,      // HTTP 302
  CM_OSLC_SERVER_ERROR = 20008,  // HTTP 500
};
