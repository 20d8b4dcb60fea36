// Harness for the map file of user databases: any text loads or fails with
// its messages, and the lookups of the names it holds answer either way.
#include <cstdint>
#include <string>

#include "ks/imsg.h"
#include "nimboad/nimbo_ad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    imsg_set_sink([](int, const char*, void*) {}, nullptr);
    return true;
  }();
  (void)quiet;
  CNimbo_AdhDbOslcMap map;
  map.LoadText(SUM_String(reinterpret_cast<const char*>(data), static_cast<int>(size)));
  SUM_StringList lines;
  map.GetLines(lines);
  SUM_String out;
  for (unsigned i = 0; i < lines.length() && i < 4; ++i) {
    const SUM_String& line = lines[i];
    const int at = line.Find("UDB=");
    if (at < 0) continue;
    SUM_String rest = line.Mid(at + 4);
    const int comma = rest.Find(',');
    const SUM_String udb = comma >= 0 ? rest.Left(comma) : rest;
    map.GetOvDbSet(udb, out);
    map.GetOvOslcBaseUri(udb, out);
    map.GetOvTeamUri(udb, out);
  }
  CNimbo_AdhDbOslcMap copy(map);
  copy = map;
  (void)copy.GetMapfileFormatVersion();
  return 0;
}
