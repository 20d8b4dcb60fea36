// msadm_fake.cpp - a scripted replica-administration service for tests.
// A program built with this file (exporting its symbols) takes these calls
// in place of libmsadm's: the handles and requests answer the chosen
// statuses, the reply is the chosen 4172-byte record or one built from the
// per-object answers, and the requests are kept for the test to read.
#include "testing/msadm_fake.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tbs/acl_print.h"

namespace tv_testing {

MsadmScript& msadm_script() {
  static MsadmScript script;
  return script;
}

const char* const* msadm_fake_right_names(int* count) {
  static const char* names[19] = {"Request"};
  names[18] = "ChangeACL";
  *count = 19;
  return names;
}

}  // namespace tv_testing

namespace tv_testing {

tbs_oid_t msadm_words_oid(const uint32_t* w) {
  tbs_oid_t oid;
  auto* b = reinterpret_cast<uint8_t*>(&oid);
  for (int i = 0; i < 4; i++)
    for (int k = 0; k < 4; k++) b[i * 4 + k] = static_cast<uint8_t>(w[i] >> (8 * k));
  return oid;
}

}  // namespace tv_testing

namespace {

int h1, h2, rh, rid;

const uint32_t kFull = MSADM_RFM_RIGHT_REQUEST | MSADM_RFM_RIGHT_CHANGE_ACL;

}  // namespace

extern "C" {

int msadm_vob_rfm_get_handle(const char* host, void** handle1, void** handle2) {
  auto& s = tv_testing::msadm_script();
  s.host = host ? host : "";
  s.hosts.push_back(s.host);
  *handle1 = &h1;
  *handle2 = &h2;
  return s.handle_status;
}

int msadm_vob_rfm_request_genl(void*, void*, msadm_rfm_request_t request,
                               msadm_rfm_reply_t* reply) {
  auto& s = tv_testing::msadm_script();
  s.request = request;
  s.all_requests.push_back(request);
  ++s.requests;
  if (s.objects.empty()) {
    memcpy(reply, &s.reply, sizeof *reply);
    return s.request_status;
  }
  memset(reply, 0, sizeof *reply);
  uint32_t n = request.words[MSADM_REQ_ONE];
  if (n > MSADM_BATCH_MAX) n = MSADM_BATCH_MAX;
  reply->words[MSADM_REPLY_REPLICA_STATUS] = static_cast<uint32_t>(s.replica_status);
  reply->words[MSADM_REPLY_COUNT] = n;
  for (uint32_t i = 0; i < n; i++) {
    tbs_oid_t oid = tv_testing::msadm_words_oid(request.words + MSADM_REQ_VER_OID + 4 * i);
    char text[64];
    tbs_oid_to_str(&oid, text, sizeof text);
    uint32_t* r = reply->words + MSADM_REPLY_RESULTS + MSADM_RESULT_WORDS * i;
    auto it = s.objects.find(text);
    if (it == s.objects.end()) continue;
    r[MSADM_RESULT_STATUS] = static_cast<uint32_t>(it->second.status);
    r[MSADM_RESULT_VALID] = static_cast<uint32_t>(it->second.valid);
    for (int c = 0; c < 8; c++) r[MSADM_RESULT_VALID + 1 + c] = it->second.conditions[c];
    r[MSADM_RESULT_OPLOG] = it->second.oplog;
  }
  return s.request_status;
}

int msadm_get_server_version(void*) {
  return 7;
}

int msadm_vob_rfm_get_acl(void*, void*, tbs_oid_t, tbs_sid_acl_t** acl) {
  auto& s = tv_testing::msadm_script();
  *acl = nullptr;
  if (s.get_acl_status) return s.get_acl_status;
  int count = 0;
  const char* const* names = tv_testing::msadm_fake_right_names(&count);
  int line = 0;
  char why[64];
  return tbs_sid_acl_utl_parse_text(s.acl_text.data(), s.acl_text.size(), names, count, &kFull, acl,
                                    &line, why, sizeof why);
}

int msadm_vob_rfm_set_acl(void*, void*, tbs_oid_t, int replace, const tbs_sid_acl_t* acl) {
  auto& s = tv_testing::msadm_script();
  if (s.has_acl && !replace) return 1067;
  if (s.set_acl_status) return s.set_acl_status;
  int count = 0;
  const char* const* names = tv_testing::msadm_fake_right_names(&count);
  char* text = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&text, &len);
  if (!f) return 1062;
  int st = tbs_sid_acl_utl_output(f, acl, names, count, &kFull);
  fclose(f);
  if (st == 0) {
    s.acl_text.assign(text, len);
    s.has_acl = true;
    ++s.sets;
  }
  free(text);
  return st ? 1001 : 0;
}

int msadm_vob_rfm_check_acc(void*, void*, uint32_t, tbs_oid_t) {
  return tv_testing::msadm_script().check_acc_status;
}

int msadm_rfm_get_app_perms(void*, void*, uint32_t* full, uint32_t* count, uint8_t set[16]) {
  auto& s = tv_testing::msadm_script();
  if (s.app_perms_status) return s.app_perms_status;
  int n = 0;
  tv_testing::msadm_fake_right_names(&n);
  *full = kFull;
  *count = static_cast<uint32_t>(n);
  memset(set, 0, 16);
  return 0;
}

int msadm_vob_rmtadm_get_handle(const char* host, void** handle, void** identity) {
  auto& s = tv_testing::msadm_script();
  *handle = nullptr;
  *identity = nullptr;
  s.hosts.push_back(host ? host : "");
  if (s.rmtadm_status) return s.rmtadm_status;
  *handle = &rh;
  if (s.rmtadm_identity) *identity = &rid;
  return 0;
}

int msadm_vob_rmtadm_get_local_path(void*, tbs_oid_t, tbs_oid_t, size_t size, char* path) {
  auto& s = tv_testing::msadm_script();
  if (s.local_path.empty()) return 1002;
  snprintf(path, size, "%s", s.local_path.c_str());
  return 0;
}

int msadm_vob_rmtadm_get_replica_properties(void*, void*, uint32_t, int count,
                                            const msadm_replica_sel_t* sels,
                                            msadm_replica_props_t** answers, int* answered) {
  auto& s = tv_testing::msadm_script();
  *answers = nullptr;
  *answered = 0;
  s.asked.assign(sels, sels + (count > 0 ? count : 0));
  if (s.props.empty()) return 1003;
  auto* out =
      static_cast<msadm_replica_props_t*>(malloc(s.props.size() * sizeof(msadm_replica_props_t)));
  if (!out) return 1062;
  memcpy(out, s.props.data(), s.props.size() * sizeof *out);
  *answers = out;
  *answered = static_cast<int>(s.props.size());
  return 0;
}

void msadm_rmtadm_free_handle(void*, void*) {}

void msadm_free_handle(void** handle) {
  if (handle && *handle) {
    ++tv_testing::msadm_script().frees;
    *handle = nullptr;
  }
}

}  // extern "C"
