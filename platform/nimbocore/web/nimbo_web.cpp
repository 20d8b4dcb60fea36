// nimbo_web.cpp - the core's check of a web connection: an authenticated
// GET of the connection's URL through the providers' REST client, which
// sends the credentials only to that URL's origin, checks TLS peers and
// never sends Basic credentials over plain HTTP except to a loopback host.

#include "cmoslc/cm_rest.h"
#include "nimbocore/nimbo_fake.h"
#include "nimbocore/nimbo_tools.h"

namespace {

// REST client statuses that mean the server answered but refused the user.
constexpr int kRestRefused = 20004;

}  // namespace

int CNimbo_CA_GetInfo::IsValidOVCredential(const CNimbo_CoreOVCred& c, bool, int* valid) {
  *valid = 0;
  nimbo_fake_record("IsValidOVCredential", {c.get_user_database_name(), c.get_dbset(),
                                            c.get_web_url(), c.get_user_name()});
  int st = 0;
  if (nimbo_fake_scripted("IsValidOVCredential", &st)) {
    *valid = st == 0;
    return st;
  }
  // A plain connection is the tracking product's client's to check, and
  // there is none here.
  if (!c.isWebConfigured()) return NIMBO_ST_NOT_SUPPORTED;
  CM_RestUriGet get;
  if ((st = get.init()) != 0 || (st = get.SetUri(c.get_web_url())) != 0) return st;
  get.SetCredentialOrigin(c.get_web_url());
  get.SetUser(c.get_user_name());
  get.SetPassword(c.get_user_password());
  std::string body;
  st = get.Run(body);
  if (st == 0) {
    *valid = 1;
    return 0;
  }
  return st == kRestRefused ? 0 : st;
}
