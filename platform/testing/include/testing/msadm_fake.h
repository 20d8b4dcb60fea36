// testing/msadm_fake.h - the scripted replica-administration service
// (src/msadm_fake.cpp): what it answers, and the requests it got.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "msadm/msadm.h"

namespace tv_testing {

// What the sibling says of one object of a request.
struct MsadmObjectAnswer {
  int status = 0;
  int valid = 0;           // blockers valid (1) or not (0)
  int conditions[8] = {};  // each 2 "blocked", 3 "not blocked", 0 unset
  uint32_t oplog = 0;
};

struct MsadmScript {
  int handle_status = 0;
  int request_status = 0;
  // Without per-object answers, every request gets this reply as it is.
  msadm_rfm_reply_t reply{};
  // Answers by object OID text; objects not named succeed.  With any set,
  // the reply is built per request from them.
  std::map<std::string, MsadmObjectAnswer> objects;
  int replica_status = 0;  // word 1 of a built reply
  // The request ACL the server keeps (empty: none), the caller's right to
  // change it, and the statuses of the ACL calls.
  std::string acl_text;
  bool has_acl = false;
  int check_acc_status = 0;
  int get_acl_status = 0;
  int set_acl_status = 0;  // after the replace check
  int app_perms_status = 0;
  int sets = 0;
  // Remote administration: the handle's status, whether the server gives
  // an identity, and the path it reports.
  int rmtadm_status = 0;
  bool rmtadm_identity = true;
  std::string local_path;
  int frees = 0;  // server connections freed
  // The replica properties the server reports (none: "not available").
  std::vector<msadm_replica_props_t> props;
  std::vector<msadm_replica_sel_t> asked;  // what the last property request named
  // What the calls brought.
  std::string host;
  msadm_rfm_request_t request{};
  std::vector<msadm_rfm_request_t> all_requests;
  std::vector<std::string> hosts;  // every host a request handle was asked for
  int requests = 0;
};
MsadmScript& msadm_script();

// The OID in four words of a request, as the client writes it.
tbs_oid_t msadm_words_oid(const uint32_t* words);

// The rights the fake's ACL prints: bit 0 "Request", bit 18 "ChangeACL".
const char* const* msadm_fake_right_names(int* count);

}  // namespace tv_testing
