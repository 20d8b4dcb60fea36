// vob_utl.cpp - conversions between object kinds, selector kinds and their
// words, and the object-selector syntax "[kind:]name[@repository]".
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "vob_int.h"

namespace {

const char* const mtype_words[VOB_MT_MAX + 1] = {"non-repository object",
                                                 "repository",
                                                 "directory element",
                                                 "directory version",
                                                 "tree element",
                                                 "file element",
                                                 "derived object version",
                                                 "symbolic link",
                                                 "version",
                                                 "derived object",
                                                 "hyperlink",
                                                 "branch",
                                                 "pool",
                                                 "element type",
                                                 "branch type",
                                                 "attribute type",
                                                 "hyperlink type",
                                                 "trigger type",
                                                 "replica type",
                                                 "view private object",
                                                 "label type",
                                                 nullptr,
                                                 "derived object",
                                                 nullptr,
                                                 "replica",
                                                 nullptr,
                                                 "derived object",
                                                 "activity type",
                                                 "method object",
                                                 "state type",
                                                 nullptr,
                                                 nullptr,
                                                 nullptr,
                                                 "checkpoint",
                                                 nullptr,
                                                 "component",
                                                 "folder",
                                                 "project",
                                                 "activity",
                                                 "stream",
                                                 "timeline",
                                                 "baseline",
                                                 nullptr,
                                                 "policy",
                                                 "role map"};

struct SelKind {
  vob_objsel_kind_t kind;
  vob_mtype_t mtype;
  const char* word;
};
constexpr SelKind sel_kinds[] = {{VOB_OBJSEL_OID, 0, "oid"},
                                 {VOB_OBJSEL_VOB, 1, "vob"},
                                 {VOB_OBJSEL_HLINK, 10, "hlink"},
                                 {VOB_OBJSEL_ATTYPE, 15, "attype"},
                                 {VOB_OBJSEL_BRTYPE, 14, "brtype"},
                                 {VOB_OBJSEL_ELTYPE, 13, "eltype"},
                                 {VOB_OBJSEL_HLTYPE, 16, "hltype"},
                                 {VOB_OBJSEL_LBTYPE, 20, "lbtype"},
                                 {VOB_OBJSEL_POOL, 12, "pool"},
                                 {VOB_OBJSEL_TRTYPE, 17, "trtype"},
                                 {VOB_OBJSEL_REPLICA, 24, "replica"},
                                 {VOB_OBJSEL_ACTIVITY, 38, "activity"},
                                 {VOB_OBJSEL_FOLDER, 36, "folder"},
                                 {VOB_OBJSEL_PROJECT, 37, "project"},
                                 {VOB_OBJSEL_STREAM, 39, "stream"},
                                 {VOB_OBJSEL_COMPONENT, 35, "component"},
                                 {VOB_OBJSEL_BASELINE, 41, "baseline"},
                                 {VOB_OBJSEL_POLICY, 43, "policy"},
                                 {VOB_OBJSEL_ROLEMAP, 44, "rolemap"},
                                 // a repository named by its UUID (no object of its own)
                                 {42, 0, "vobuuid"}};

// The table indexed both ways, the first entry of a number winning as in a
// walk of it: every line of a listing turns a kind into its word.
constexpr int kSelIndex = 64;  // past every kind and selector number above
struct SelIndex {
  vob_objsel_kind_t kind_of_mtype[kSelIndex] = {};
  vob_mtype_t mtype_of_kind[kSelIndex] = {};
  const char* word_of_kind[kSelIndex] = {};
};
constexpr SelIndex make_sel_index() {
  SelIndex x;
  bool kind_seen[kSelIndex] = {};
  for (const auto& k : sel_kinds) {
    if (k.mtype != 0 && x.kind_of_mtype[k.mtype] == VOB_OBJSEL_NONE)
      x.kind_of_mtype[k.mtype] = k.kind;
    if (!kind_seen[k.kind]) {
      kind_seen[k.kind] = true;
      x.mtype_of_kind[k.kind] = k.mtype;
      x.word_of_kind[k.kind] = k.word;
    }
  }
  return x;
}
constexpr SelIndex sel_index = make_sel_index();

const char* const evkind_words[VOB_EVKIND_MAX + 1] = {
    "none", "create", "modify", "checkout", "checkin", "destroy", "import", "lock", "unlock"};
const char* const op_words[VOB_OP_MAX + 1] = {"none",    "mkvob",   "rename", "chmaster",
                                              "mkhlink", "rmhlink", "mktype", "chevent"};

struct GlobalType {
  vob_mtype_t mtype;
  const char* name;
  vob_wkobj_t number;
};
const GlobalType global_types[] = {{14, "main", VOB_WKOBJ_MAIN_BRTYPE},
                                   {13, "file", VOB_WKOBJ_ELTYPE_FILE},
                                   {13, "directory", VOB_WKOBJ_ELTYPE_DIRECTORY},
                                   {13, "text_file", VOB_WKOBJ_ELTYPE_TEXT_FILE},
                                   {13, "binary_delta_file", VOB_WKOBJ_ELTYPE_BINARY_DELTA},
                                   {13, "compressed_file", VOB_WKOBJ_ELTYPE_COMPRESSED},
                                   {20, "LATEST", VOB_WKOBJ_LBTYPE_LATEST},
                                   {20, "CHECKEDOUT", VOB_WKOBJ_LBTYPE_CHECKEDOUT},
                                   {20, "BACKSTOP", VOB_WKOBJ_LBTYPE_BACKSTOP},
                                   {16, "Merge", VOB_WKOBJ_HLTYPE_MERGE},
                                   {16, "AdminVOB", VOB_WKOBJ_HLTYPE_ADMIN_VOB},
                                   {16, "UseBaseline", VOB_WKOBJ_HLTYPE_USE_BASELINE},
                                   {16, "CheckpointLabel", VOB_WKOBJ_HLTYPE_CHECKPOINT},
                                   {15, "FeatureLevel", VOB_WKOBJ_FEATURE_LEVEL}};

}  // namespace

extern "C" {

int vob_utl_mtype_is_version(vob_mtype_t m) {
  return m == 3 || m == 6 || m == 8;
}
int vob_utl_mtype_is_do(vob_mtype_t m) {
  return m == 6 || m == 9 || m == 22 || m == 26;
}
int vob_utl_mtype_is_elem(vob_mtype_t m) {
  return m == 2 || m == 4 || m == 5;
}

const char* vob_utl_mtype_to_str(vob_mtype_t m) {
  if (m < 0 || m > VOB_MT_MAX || !mtype_words[m]) return "???";
  return mtype_words[m];
}

vob_objsel_kind_t vob_utl_mtype_to_objsel_kind(vob_mtype_t m) {
  return m > 0 && m < kSelIndex ? sel_index.kind_of_mtype[m] : VOB_OBJSEL_NONE;
}

vob_mtype_t vob_utl_objsel_kind_to_mtype(vob_objsel_kind_t kind) {
  return kind >= 0 && kind < kSelIndex ? sel_index.mtype_of_kind[kind] : 0;
}

const char* vob_utl_objsel_kind_to_str(vob_objsel_kind_t kind) {
  const char* word = kind >= 0 && kind < kSelIndex ? sel_index.word_of_kind[kind] : nullptr;
  return word ? word : "???";
}

const char* vob_utl_evkind_to_str(vob_evkind_t k) {
  return k >= 0 && k <= VOB_EVKIND_MAX ? evkind_words[k] : "???";
}

const char* vob_utl_op_to_str(vob_op_t op) {
  return op >= 0 && op <= VOB_OP_MAX ? op_words[op] : "???";
}

int vob_utl_find_global_type(vob_mtype_t mtype, const char* name, vob_wkobj_t* number) {
  if (!name || !number) return VOB_BAD_ARG();
  for (const auto& g : global_types)
    if (g.mtype == mtype && std::strcmp(g.name, name) == 0) {
      *number = g.number;
      return 0;
    }
  return VOB_ST_NOT_FOUND;
}

// "[kind:]name[@repository]": the kind is a known word before the first
// colon that comes before any "@"; the repository part is everything after
// the first "@" of the name part.
int vob_utl_parse_objsel(const char* selector, int, vob_objsel_kind_t* kind, char* name,
                         size_t name_size, char* vob, size_t vob_size) {
  if (!selector || !kind || !name || !name_size) return VOB_BAD_ARG();
  std::string s = selector;
  vob_objsel_kind_t k = VOB_OBJSEL_NONE;
  size_t colon = s.find(':'), at = s.find('@');
  if (colon != std::string::npos && (at == std::string::npos || colon < at)) {
    std::string word = s.substr(0, colon);
    bool known = false;
    for (const auto& sk : sel_kinds)
      if (word == sk.word) {
        k = sk.kind;
        known = true;
      }
    if (!known) return VOB_ST_INVALID;
    s.erase(0, colon + 1);
    at = s.find('@');
  }
  std::string n = s.substr(0, at), v = at == std::string::npos ? "" : s.substr(at + 1);
  if (n.empty() || (at != std::string::npos && v.empty())) return VOB_ST_INVALID;
  for (char c : n)
    if (static_cast<unsigned char>(c) < 0x20) return VOB_ST_INVALID;
  if (n.size() >= name_size || (vob && v.size() >= vob_size)) return VOB_ST_INVALID;
  std::memcpy(name, n.c_str(), n.size() + 1);
  if (vob && vob_size) std::memcpy(vob, v.c_str(), v.size() + 1);
  *kind = k;
  return 0;
}

int vob_utl_create_objsel(vob_objsel_kind_t kind, const char* name, const char* vob, size_t size,
                          char* buf) {
  if (!name || !*name || !buf || !size) return VOB_BAD_ARG();
  std::string s;
  if (kind != VOB_OBJSEL_NONE) {
    const char* w = vob_utl_objsel_kind_to_str(kind);
    if (std::strcmp(w, "???") == 0) return VOB_BAD_ARG();
    s = std::string(w) + ":";
  }
  s += name;
  if (vob && *vob) s += std::string("@") + vob;
  return vob__copy(s, size, buf);
}

int vob_utl_lock_excludes_user(const vob_lock_info_t* info, const char* user) {
  if (!info) return VOB_BAD_ARG();
  std::string me;
  if (user) {
    me = user;
  } else {
    // The process's own user, never a name from the environment.
    me = std::to_string(geteuid());
    if (struct passwd* pw = getpwuid(geteuid())) me = pw->pw_name;
  }
  for (int i = 0; i < info->nusers; i++)
    if (info->users && info->users[i] && me == info->users[i]) return 1;
  return 0;
}

}  // extern "C"
