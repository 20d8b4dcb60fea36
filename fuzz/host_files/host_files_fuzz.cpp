// Harness for this host's small settings files; the first byte picks the
// reader: 0 host properties, 1 persistent driver tunables, 2 the
// registry's client list, 3 the servers' restart file.  A refusal always
// says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "adm/adm.h"
#include "xdr2/brkd.h"
#include "xdr2/rgy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t n = size - 1;
  char why[256] = "";
  int32_t st = 0;
  switch (data[0] % 4) {
    case 0: {
      adm_host_props_t* p = nullptr;
      st = adm_prop_parse_text(text, n, &p, why, sizeof why);
      if (st == 0 && !p) abort();
      adm_prop_free_properties(&p);
      break;
    }
    case 1: {
      adm_kfs_sizes_t s{};
      adm_kfs_states_t t{};
      st = adm_kfs_parse_text(text, n, &s, &t, why, sizeof why);
      if (st == 0)
        for (int32_t v : t.states)
          if (v < 0 || v > 2) abort();
      break;
    }
    case 2: {
      rgy_client_t* c = nullptr;
      int32_t count = 0;
      st = rgy_clients_parse(text, n, &c, &count, why, sizeof why);
      for (int32_t i = 0; i < count; ++i)
        for (char* f : c[i].fields)
          if (!f) abort();
      rgy_clients_free(&c, count);
      break;
    }
    default:
      st = brkd_servers_parse(text, n, why, sizeof why);
      break;
  }
  if (st != 0 && !why[0]) abort();
  return 0;
}
