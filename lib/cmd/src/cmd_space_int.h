// cmd_space_int.h - what the space modules share: the bounded field
// reader of data-set records and the record parsers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Longest host word, location or pathname, and bucket or pool label a
// record may carry; a longer one makes the record unexpected, never cut.
enum : size_t { CMD__HOST_MAX = 255, CMD__LOCATION_MAX = 1022, CMD__LABEL_MAX = 254 };

// Reads blank-separated fields from a NUL-terminated value; each call
// fails rather than read a field that does not fit its bounds.
struct cmd__field_cursor {
  const char* p;
  bool skip_blanks();
  bool integer(int64_t* v, int64_t lo, int64_t hi);
  bool i32(int32_t* v);
  bool real(double* v);  // finite numbers only
  bool word(std::string* out, size_t max);
  bool rest(std::string* out, size_t max);  // the rest of the value, non-empty
  bool at_end();
};

struct cmd__fsys_fields {
  double free = 0, available = 0, capacity = 0;
  std::string host, location;
};
struct cmd__item_fields {
  int32_t kind = 0;
  double size = 0;
  int32_t fsys = 0;
  std::string pname;
};

bool cmd__parse_fsys(const char* value, cmd__fsys_fields* f);
bool cmd__parse_item(const char* value, cmd__item_fields* f);
bool cmd__parse_bucket(const char* value, int64_t* age, std::string* label);
bool cmd__parse_pool(const char* value, std::string* oid, std::string* name);
bool cmd__parse_all_do(const char* value, int32_t* pool, int32_t* kind, double* sizes);
bool cmd__parse_view_map(const char* value, std::string* tag, std::string* name2,
                         std::string* uuid);
bool cmd__parse_view_do(const char* value, int32_t* view, int32_t* pool, int32_t* kind,
                        double* sizes);

#include <vector>

#include "cmd/cmd_args.h"
#include "ks/stg.h"
#include "tbs/oid.h"

// One object a space command chose: its tag and registry entry's server
// host, storage pathname, region and UUID.
struct cmd__space_obj {
  std::string tag, host, storage, region;
  tbs_uuid_t uuid{};
  bool local = false;
};

// Chooses the objects of a registry tag class (RGY_CLASS_VOB_TAG or
// RGY_CLASS_VIEW_TAG) in the region as the space commands do; local_only
// for -generate and -scrub.  Unmatched operands and skipped tags are
// reported and set *failed.  0, or the registry's status.
int cmd__space_select(int32_t cls, const char* region, const cmd_str_vec_t& ops, bool all_tags,
                      const char* host, bool local_only, std::vector<cmd__space_obj>* out,
                      bool* failed);
// This host's name ("" when unknown).
std::string cmd__space_local_host();
// The date-time text of a data set's time.
std::string cmd__space_date(int64_t t);
// Runs the space job of the kind ("VOB Space", "View Space", "VOB DO
// Space") for the object now and waits for its end; prints its own
// messages.  0 or 1001.
int cmd__space_update(const char* job, const char* what, const cmd__space_obj& obj);

extern "C" {
// The generators, also called by repository and view creation.
int cmd_space_gen_space_list(int32_t count, const char* const* pnames, int32_t is_vob);
int cmd_dospace_generation(stg_area_t area, const tbs_uuid_t* replica, const char* pname);
}
