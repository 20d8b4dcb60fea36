// crdump - prints configuration records from a directory's record cache.
//
//   crdump                 the cache ".tvmake.state" of the current directory
//   crdump -state FILE     another cache file
//   crdump [-state FILE] NAME...   the newest record made for each target NAME
//
// The cache listing shows the header, every used directory entry (live or
// dead) and each record once; a damaged file is reported and left as is.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cm/cr.h"
#include "ks/imsg.h"
#include "mmake/bldr_cr_cache.h"

namespace {

struct listing {
  std::vector<bldr_cr_cache_ent_t> ents;
  std::vector<int> live;
};

void collect(void* ctx, const bldr_cr_cache_ent_t* e, int live) {
  auto* l = static_cast<listing*>(ctx);
  l->ents.push_back(*e);
  l->live.push_back(live);
}

void dump(const tbs_cr_t& body) {
  cm_cr_t cr{};
  cr.body = body;
  cr_utl_dump_cr(&cr, nullptr);
}

std::string leaf(const char* p) {
  std::string s = p ? p : "";
  size_t slash = s.rfind('/');
  return slash == std::string::npos ? s : s.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
  imsg_set_app_name("crdump");
  std::string path = BLDR_CR_CACHE_NAME;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-state") && i + 1 < argc) {
      path = argv[++i];
    } else if (argv[i][0] == '-') {
      std::fprintf(stderr, "usage: crdump [-state FILE] [NAME...]\n");
      return 2;
    } else {
      names.push_back(argv[i]);
    }
  }
  // Opened read-only: a listing never resets or compacts what it lists.
  bldr_cr_cache_t* c = nullptr;
  if (bldr_cr_cache_inspect(path.c_str(), &c) != 0) {
    std::fprintf(stderr, "crdump: Error: \"%s\" is missing or not a record cache of version %d\n",
                 path.c_str(), BLDR_CR_CACHE_VERSION);
    return 1;
  }
  listing l;
  bldr_cr_cache_foreach(c, collect, &l);
  int rc = 0;
  if (names.empty()) {
    int32_t version;
    int64_t off;
    uint32_t len, crc, count, max;
    bldr_cr_cache_get_header(c, &version, &off, &len, &crc, &count, &max);
    std::printf("cache %s: version %d directory at %lld (%u bytes, crc 0x%08x) entries %u of %u\n",
                path.c_str(), version, static_cast<long long>(off), len, crc, count, max);
    int64_t last = -1;
    for (size_t i = 0; i < l.ents.size(); ++i) {
      const bldr_cr_cache_ent_t& e = l.ents[i];
      char oid[TBS_OID_STR_SIZE] = "";
      tbs_oid_to_str(&e.do_oid, oid, sizeof oid);
      std::printf("entry %zu: %s record at %lld (%u bytes, crc 0x%08x) %s\n", i, oid,
                  static_cast<long long>(e.cr_offset), e.cr_len, e.cr_crc,
                  l.live[i] ? "live" : "dead");
      if (e.cr_offset == last) continue;
      last = e.cr_offset;
      tbs_cr_t cr{};
      if (bldr_cr_cache_decode_entry(c, &e, &cr) != 0) {
        std::printf("  record damaged\n");
        rc = 1;
        continue;
      }
      dump(cr);
      tbs_cr_free(&cr);
    }
  }
  for (const std::string& n : names) {
    // The newest live record of that target: the last one added.
    const bldr_cr_cache_ent_t* found = nullptr;
    tbs_cr_t cr{};
    for (size_t i = l.ents.size(); i-- > 0 && !found;) {
      if (!l.live[i]) continue;
      tbs_cr_t probe_cr{};
      if (bldr_cr_cache_decode_entry(c, &l.ents[i], &probe_cr) != 0) continue;
      if (probe_cr.target && (n == probe_cr.target || n == leaf(probe_cr.target))) {
        found = &l.ents[i];
        cr = probe_cr;
      } else {
        tbs_cr_free(&probe_cr);
      }
    }
    if (!found) {
      std::fprintf(stderr, "crdump: Error: No configuration record for \"%s\" in \"%s\"\n",
                   n.c_str(), path.c_str());
      rc = 1;
      continue;
    }
    dump(cr);
    tbs_cr_free(&cr);
  }
  bldr_cr_cache_close(c);
  return rc;
}
