// vob_tostr.cpp - the words and texts of values that description blocks
// print.
#include <cstdio>
#include <string>

#include "vob/vob_info.h"
#include "vob_int.h"

extern "C" {

int vob_val_vtype_to_str(int32_t vtype, size_t size, char* buf) {
  static const char* const words[] = {"", "integer", "real", "time", "string", "opaque"};
  if (vtype < 1 || vtype > 5) return VOB_BAD_ARG();
  return vob__copy(words[vtype], size, buf);
}

int vob_val_range_to_str(int32_t low, int32_t high, size_t size, char* buf) {
  return vob__copy(std::to_string(low) + " .. " + std::to_string(high), size, buf);
}

double vob_utl_duration_to_days(int64_t seconds) {
  return static_cast<double>(seconds) / 86400.0;
}

const char* vob_utl_globalness_to_str(int32_t g) {
  switch (g) {
    case 0:
      return "ordinary";
    case 1:
      return "global";
    case 2:
      return "local copy of global";
    default:
      return "unknown";
  }
}

const char* vob_utl_mergetype_to_str(int32_t m) {
  switch (m) {
    case 0:
      return "auto";
    case 1:
      return "copy";
    case 2:
      return "never";
    default:
      return "unknown";
  }
}

const char* vob_utl_namegen_rule_to_str(int32_t r) {
  switch (r) {
    case 1:
      return "default";
    case 2:
      return "user";
    case 3:
      return "format";
    default:
      return "none";
  }
}

const char* vob_utl_occurs_to_str(int32_t o) {
  switch (o) {
    case 1:
      return "one per element";
    case 2:
      return "one per branch";
    case 3:
      return "one per version";
    default:
      return "none";
  }
}

const char* vob_utl_policy_acl_type_to_str(int32_t kind) {
  switch (kind) {
    case 1:
      return "VOB";
    case 5:
      return "Element";
    case 43:
      return "Policy";
    case 44:
      return "Rolemap";
    default:
      return nullptr;
  }
}

const char* vob_utl_poolkind_to_str(int32_t k) {
  switch (k) {
    case 1:
      return "source";
    case 2:
      return "derived";
    case 3:
      return "cleartext";
    default:
      return "unknown";
  }
}

const char* vob_utl_sched_priority_to_str(int32_t p) {
  switch (p) {
    case 1:
      return "high";
    case 2:
      return "medium";
    case 3:
      return "low";
    default:
      return "none";
  }
}

const char* vob_utl_trkind_to_str(int32_t k) {
  switch (k) {
    case 1:
      return "pre-operation";
    case 2:
      return "post-operation";
    default:
      return "operation";
  }
}

}  // extern "C"
