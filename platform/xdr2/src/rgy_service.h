// rgy_service.h - the registry service, tvrgyd, and the library's path to
// it (private).
//
// On a host with several users the registry's files belong to its owner.
// The owner and root write them directly; any other user's changes and
// tag-password checks go to tvrgyd, run as the owner, over the Unix socket
// $TOLVANE_HOME/var/rgy.sock.  The service takes the peer's identity from
// the socket and decides with the same rules as the library (check_change),
// applied to that identity.
#ifndef XDR2_RGY_SERVICE_H
#define XDR2_RGY_SERVICE_H

#include <stdint.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "rgy_store.h"
#include "rgy_wire.h"

namespace rgy {

// Whom a change is decided for: the process itself, or the service's peer.
struct Caller {
  uid_t uid = 0;
  gid_t gid = 0;
  bool tag_priv = false;  // this connection passed the tag-password check
};
// The service sets the peer for the calls of one request, and null after.
void set_caller(const Caller* c);
// Set once by the service: its own calls never go to a service.
void set_serving();
// True when the process may write the registry itself: root, the
// registry's owner, or anyone while the store has no owner yet.
bool process_privileged();

// The service's socket, tbs_product_var_dir("rgy.sock").
int32_t service_socket(std::string* path);
// True when this call goes to the service: not in the service itself, and
// the process is not privileged (or every call is routed, below).
bool use_service();
// Routes every change and the searches by value and of a whole class
// (rgy_get_entry, rgy_findby{string,uuid}_entry, their cursors) through the
// service, whoever the process is: for tests and the benchmark of the
// service path.  Attribute and pattern searches stay direct, and their
// cursors are not to be closed while it is on.
void service_route_all(bool on);
bool service_routes_all();

// One request and its answer over the process's connection (opened on
// first use, opened again after the service closed it).  The answer's
// status, its detail set as the last error; RGY_ST_DENIED naming tvrgyd
// when the service is not running, RGY_ST_IO when it ended mid-call.
int32_t service_call(const std::string& request, wire::Record* answer);
// Closes the process's connection (the service drops its cursors and any
// tag privilege it granted).
void service_disconnect();

struct ServiceStatus {
  int32_t pid = 0, uid = 0, connections = 0;
  std::string socket;
};
// Asks the service for its state: 0, or RGY_ST_DENIED when it is not running.
int32_t service_status(ServiceStatus* s);

// The calls as the library sends them to the service.
int32_t svc_add(int32_t cls, const rgy_entry_s& e);
int32_t svc_remove_entry(int32_t cls, const rgy_entry_s& e);
int32_t svc_remove_by_string(int32_t cls, const char* region, int32_t field, const char* text);
int32_t svc_chk_tag_priv(int32_t kind, const char* password);
int32_t svc_set_tag_password(const char* password);
int32_t svc_change_server_type(int32_t type);
// Searches: text null for rgy_get_entry.
int32_t svc_search(int32_t cls, const char* region, int32_t field, const char* text,
                   rgy_cursor_t* cursor, int32_t max, rgy_entry_t* entries, int32_t* count);
int32_t svc_close_cursor(rgy_cursor_t* cursor);

// Service-side helpers of the search calls.
// True when a cursor of this process has handed out all its entries.
bool cursor_ended(rgy_cursor_t cursor);
// Whether the view (class 1) or repository (class 3) a tag names is
// registered (class 0 or 2); g_mu of rgy.cpp held.
bool tag_object_registered_locked(const rgy_entry_s& tag);

}  // namespace rgy

#endif  // XDR2_RGY_SERVICE_H
