// nimboad: the tracking-product access layer from the shell (newcomers,
// tests).
//
//   nimboad installed            whether the product is registered here
//   nimboad mapfile PATH UDB     the map file's entry for a user database
//   nimboad creds list           the current user's stored credentials
//                                (passwords are never shown)
// Exit status: 0 success, 2 failure (the reason is printed), 64 usage.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "com/tvcom.h"
#include "ks/imsg.h"
#include "nimboad/nimbo_ad.h"

namespace {

int usage() {
  std::fputs(
      "usage: nimboad installed\n"
      "       nimboad mapfile PATH UDB\n"
      "       nimboad creds list\n",
      stderr);
  return 64;
}

int installed() {
  if (CNimbo_AdSession::IsOstrovaInstalled(0) == 0) return 2;
  std::puts("Ostrova is installed.");
  return 0;
}

int mapfile(const char* path, const char* udb) {
  setenv("NIMBO_UTV_OV_DB_MAPFILE", path, 1);
  CNimbo_AdhDbOslcMap map;
  if (map.Load() != 0) return 2;
  SUM_String dbset, uri, team;
  if (map.GetOvDbSet(udb, dbset) != 0 || map.GetOvOslcBaseUri(udb, uri) != 0 ||
      map.GetOvTeamUri(udb, team) != 0)
    return 2;
  std::printf("UDB=%s\nDBSet=%s\nOSLC-URI=%s\nOV-TEAM-URI=%s\n", udb,
              static_cast<const char*>(dbset), static_cast<const char*>(uri),
              static_cast<const char*>(team));
  return 0;
}

int creds_list() {
  CNimbo_OVCredentialList list;
  if (CNimbo_OVCredential::lookup(NIMBO_OVCONN_ALL, list) == 1001) return 2;
  for (unsigned i = 0; i < list.length(); ++i) {
    const CNimbo_OVCredential& c = list[i];
    if (c.isWebConfigured())
      std::printf("%s\tweb %s\tconnection %s\tuser %s\n",
                  static_cast<const char*>(c.get_user_database_name()),
                  static_cast<const char*>(c.get_web_url()),
                  static_cast<const char*>(c.get_dbset()),
                  static_cast<const char*>(c.get_user_name()));
    else
      std::printf(
          "%s\tconnection %s\tuser %s\n", static_cast<const char*>(c.get_user_database_name()),
          static_cast<const char*>(c.get_dbset()), static_cast<const char*>(c.get_user_name()));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  imsg_set_app_name("nimboad");
  CoInitialize(nullptr);
  int rc;
  if (argc == 2 && std::strcmp(argv[1], "installed") == 0)
    rc = installed();
  else if (argc == 4 && std::strcmp(argv[1], "mapfile") == 0)
    rc = mapfile(argv[2], argv[3]);
  else if (argc == 3 && std::strcmp(argv[1], "creds") == 0 && std::strcmp(argv[2], "list") == 0)
    rc = creds_list();
  else
    rc = usage();
  CoUninitialize();
  return rc;
}
