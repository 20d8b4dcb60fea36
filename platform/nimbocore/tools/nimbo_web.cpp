// nimbo_web.cpp - the core's check of a connection: a web connection by an
// authenticated GET of its URL through the providers' REST client, which
// sends the credentials only to that URL's origin, checks TLS peers and
// never sends Basic credentials over plain HTTP except to a loopback host;
// a plain one by the access layer's own check with the product's client.

#include <string>

#include "cmoslc/cm_rest.h"
#include "nimbocore/nimbo_fake.h"
#include "nimbocore/nimbo_tools.h"

namespace {

// REST client statuses that mean the server answered but refused the user.
constexpr int kRestRefused = 20004;

std::string text(const SUM_String& s) {
  return static_cast<const char*>(s);
}

}  // namespace

int CNimbo_CA_GetInfo::IsValidOVCredential(const CNimbo_CoreOVCred& c, bool logon, int* valid) {
  *valid = 0;
  nimbo_fake_record("IsValidOVCredential", {text(c.get_user_database_name()), text(c.get_dbset()),
                                            text(c.get_web_url()), text(c.get_user_name())});
  int st = 0;
  if (nimbo_fake_scripted("IsValidOVCredential", &st)) {
    *valid = st == 0;
    return st;
  }
  if (!c.isWebConfigured()) {
    // The access layer prints why it refuses.
    *valid = c.validate(logon ? 1 : 0) == 0;
    return 0;
  }
  CM_RestUriGet get;
  if ((st = get.init()) != 0 || (st = get.SetUri(text(c.get_web_url()))) != 0) return st;
  get.SetCredentialOrigin(text(c.get_web_url()));
  get.SetUser(text(c.get_user_name()));
  SUM_String password = c.get_user_password();
  get.SetPassword(text(password));
  std::string body;
  st = get.Run(body);
  if (st == 0) {
    *valid = 1;
    return 0;
  }
  return st == kRestRefused ? 0 : st;
}
