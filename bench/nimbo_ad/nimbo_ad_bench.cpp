// nimbo_ad_bench: field reads of a record of the tracking product's fake,
// through libnimboad (dispatch by name, numbers cached per class) against
// the same two members called as C++ functions; then connection lookups,
// the first scanning every connection and the later ones from the cache.
// Needs TOLVANE_HOME (an empty product home) and HOME.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "nimboad/nimbo_ad.h"
#include "testing/ostrova_fake.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
  const long calls = argc > 1 ? std::atol(argv[1]) : 100000;
  CoInitialize(nullptr);
  namespace of = ostrova_fake;
  of::World& w = of::world();
  for (int c = 0; c < 8; ++c) {
    auto& dbs = w.connections["conn" + std::to_string(c)];
    for (int d = 0; d < 16; ++d) dbs.push_back("DB" + std::to_string(c) + "_" + std::to_string(d));
  }
  w.connections["conn0"].push_back("SAMPL");
  of::Database& db = w.databases["SAMPL"];
  db.users["u"] = "pw";
  db.types["defect"].fields = {"id", "headline"};
  of::Record r;
  r.type = "defect";
  r.dbid = 1;
  r.fields = {{"id", "SAMPL00000001"}, {"headline", "a headline of the record"}};
  db.records.push_back(r);
  of::install();

  CNimbo_AdSession session;
  CNimbo_OVCredential cred("", "u", "pw", "SAMPL", "conn0", "", "", "", "");
  if (session.Init_AutoLogon_WithOVCredential(cred, true, 0) != 0) {
    std::fprintf(stderr, "logon failed\n");
    return 1;
  }
  CNimbo_AdEntity record;
  if (record.Init_GetEntityByDbId(session, "defect", 1) != 0) {
    std::fprintf(stderr, "record not found\n");
    return 1;
  }
  SUM_String value;
  long bad = 0;
  FILE* results = nullptr;
  if (const char* path = std::getenv("BENCH_RESULTS")) results = std::fopen(path, "a");
  // Rounds alternate the two sides, so a busy machine slows both alike.
  for (int round = 1; round <= 3; ++round) {
    auto t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i) {
      if (record.GetFieldValue("headline", value) != 0 ||
          value.Compare("a headline of the record") != 0)
        ++bad;
    }
    const double by_name = seconds_since(t0);
    t0 = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i) {
      if (of::direct_field_value(record.GetOAdEntity(), "headline") != "a headline of the record")
        ++bad;
    }
    const double direct = seconds_since(t0);
    if (bad) {
      std::fprintf(stderr, "%ld reads gave a wrong value\n", bad);
      return 1;
    }
    std::printf(
        "round %d: %ld GetFieldValue reads: by name %.0f ns each, direct C++ %.0f ns each, "
        "ratio %.2fx (goal <= 5x)\n",
        round, calls, by_name * 1e9 / calls, direct * 1e9 / calls, by_name / direct);
    if (results)
      std::fprintf(results, "nimbo_ad,GetFieldValue by name,direct C++ call,%d,%.1f,%.1f,ns,yes\n",
                   round, by_name * 1e9 / calls, direct * 1e9 / calls);
  }
  if (results) std::fclose(results);

  SUM_StringList found;
  auto t0 = std::chrono::steady_clock::now();
  if (CNimbo_AdSession::GetConnectionsByUserDatabase("SAMPL", found) != 0) return 1;
  const double first = seconds_since(t0);
  const int scans = w.list_databases_calls;
  const int lookups = 1000;
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < lookups; ++i) {
    found.clear();
    if (CNimbo_AdSession::GetConnectionsByUserDatabase("SAMPL", found) != 0 || found.length() != 1)
      return 1;
  }
  const double later = seconds_since(t0) / lookups;
  if (w.list_databases_calls != scans) {
    std::fprintf(stderr, "a later connection lookup scanned the connections again\n");
    return 1;
  }
  std::printf(
      "connection lookup: first %.0f us (%d connections listed), later %.1f us from the cache\n",
      first * 1e6, scans, later * 1e6);
  CoUninitialize();
  return 0;
}
