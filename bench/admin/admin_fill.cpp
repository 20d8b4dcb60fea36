// admin_fill - the registry of the administration benchmark, written in one
// pass instead of one synced rewrite per entry:
//   admin_fill STORE TAGS
// STORE is the registry folder ($TOLVANE_HOME/etc/rgy); TAGS repository tags
// and TAGS view tags, spread over five regions ("default" and region1 to
// region4), each with its object entry.  Repository tags of the default
// region are single names (/tN), the others paths (/vobs/tN); view tags are
// view_tN.  Any class file already there is replaced.
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "rgy_store.h"
#include "xdr2/rgy.h"

namespace fs = std::filesystem;

namespace {

const int kRegions = 5;

std::string region(int i) {
  int r = i % kRegions;
  return r == 0 ? "default" : "region" + std::to_string(r);
}

std::string uuid_text(int kind, int i) {
  char buf[40];
  snprintf(buf, sizeof buf, "%08x-0000-4000-8000-%012x", kind, i);
  return buf;
}

void set(rgy_entry_s* e, int32_t field, const std::string& value) {
  std::string why;
  if (rgy::entry_set(e, field, value, &why) != 0) {
    fprintf(stderr, "admin_fill: field %d: %s\n", field, why.c_str());
    exit(1);
  }
}

// Written beside the class file and renamed over it.
void write_class(const fs::path& store, int32_t cls, const std::vector<rgy_entry_s>& entries) {
  const fs::path path = store / rgy::class_info(cls)->file;
  const std::string tmp = path.string() + ".fill";
  std::string text = rgy::format_class(cls, 1, entries);
  text += rgy::sum_line(text);  // as the registry's own writer ends it
  FILE* f = fopen(tmp.c_str(), "w");
  if (!f || fwrite(text.data(), 1, text.size(), f) != text.size() || fclose(f) != 0 ||
      rename(tmp.c_str(), path.c_str()) != 0) {
    perror(path.c_str());
    exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || atoi(argv[2]) <= 0) {
    fprintf(stderr, "usage: admin_fill STORE TAGS\n");
    return 2;
  }
  const fs::path store = argv[1];
  const int tags = atoi(argv[2]);
  fs::create_directories(store);
  const std::string host = "bench-host";

  std::vector<rgy_entry_s> regions(kRegions);
  for (int r = 0; r < kRegions; r++) {
    regions[r].cls = RGY_CLASS_REGION;
    set(&regions[r], RGY_F_NAME, region(r));
  }
  write_class(store, RGY_CLASS_REGION, regions);

  std::vector<rgy_entry_s> vob_tags(tags), vob_objects(tags), view_tags(tags), view_objects(tags);
  for (int i = 0; i < tags; i++) {
    const std::string n = std::to_string(i), stg = "/net/bench-host/vobstore/t" + n + ".vbs";
    rgy_entry_s& t = vob_tags[i];
    t.cls = RGY_CLASS_VOB_TAG;
    set(&t, RGY_F_NAME, (i % kRegions == 0 ? "/t" : "/vobs/t") + n);
    set(&t, RGY_F_REGION, region(i));
    set(&t, RGY_F_GPATH, stg);
    set(&t, RGY_F_HOST, host);
    set(&t, RGY_F_ACCESS, i % 2 ? "public" : "private");
    set(&t, RGY_F_MOUNT_OPTS, "exportid=" + std::to_string(i / kRegions % 511 + 1));
    set(&t, RGY_F_FAMILY_UUID, uuid_text(15, i));
    set(&t, RGY_F_REPLICA_UUID, uuid_text(16, i));
    rgy_entry_s& o = vob_objects[i];
    o.cls = RGY_CLASS_VOB_OBJECT;
    set(&o, RGY_F_GPATH, stg);
    set(&o, RGY_F_HOST, host);
    set(&o, RGY_F_HPATH, "/vobstore/t" + n + ".vbs");
    set(&o, RGY_F_FAMILY_UUID, uuid_text(15, i));
    set(&o, RGY_F_REPLICA_UUID, uuid_text(16, i));
    if (i % 10 == 0) set(&o, RGY_F_KEYWORDS, "pvob,sumvob");

    const std::string vstg = "/net/bench-host/viewstore/v" + n + ".vws";
    rgy_entry_s& v = view_tags[i];
    v.cls = RGY_CLASS_VIEW_TAG;
    set(&v, RGY_F_NAME, "view_t" + n);
    set(&v, RGY_F_REGION, region(i));
    set(&v, RGY_F_GPATH, vstg);
    set(&v, RGY_F_HOST, host);
    set(&v, RGY_F_VIEW_UUID, uuid_text(14, i));
    rgy_entry_s& w = view_objects[i];
    w.cls = RGY_CLASS_VIEW_OBJECT;
    set(&w, RGY_F_HOST, host);
    set(&w, RGY_F_HPATH, "/viewstore/v" + n + ".vws");
    set(&w, RGY_F_VIEW_UUID, uuid_text(14, i));
    set(&w, RGY_F_OWNER, "bench");
  }
  write_class(store, RGY_CLASS_VOB_TAG, vob_tags);
  write_class(store, RGY_CLASS_VOB_OBJECT, vob_objects);
  write_class(store, RGY_CLASS_VIEW_TAG, view_tags);
  write_class(store, RGY_CLASS_VIEW_OBJECT, view_objects);
  return 0;
}
