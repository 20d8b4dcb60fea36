// view/cspec.h - config specs: the text that decides which version of each
// element a view sees, where checkouts branch and what a snapshot view loads.
//
// Text, one statement a line; "#" starts a comment, a trailing "\" joins the
// next line, tokens are separated by blanks and may be double-quoted:
//
//   element [-file|-directory] PATTERN SELECTOR [-mkbranch T] [-nocheckout] [-wkf]
//   element [-file|-directory] PATTERN -error
//   load PNAME
//   mkbranch T ... end mkbranch [T]     rules inside branch to T unless they say
//   time TIME ... end time [TIME]       versions created after TIME are not seen
//   include PNAME                       the named file's statements, here
//   wkf ... end wkf                     a generated block; rules inside count as -wkf
//   identity KIND ID VERSION            (inside wkf) the text's identity
//
// PATTERN: "*" and other names without "/" match the leaf name at any depth;
// "..." alone matches everything; a pattern with "/" matches the whole path
// below the repository root ("/" optional), "*" inside one component and a
// component "..." any number of components (none included); "[UUID]PATH"
// restricts PATH to the repository of that family UUID; a leading
// "/TAG/..." names the repository by the leaf of its tag.
// SELECTOR: CHECKEDOUT, /B/.../LATEST, .../B/LATEST, /B/.../N, .../B/N, or a
// label type name. TIME: YYYY-MM-DD[THH:MM:SS[Z]] (local unless Z) or "now".
//
// The first rule whose pattern matches and whose selector yields a version
// wins; a matching -error rule ends the search with an error.
#ifndef VIEW_CSPEC_H
#define VIEW_CSPEC_H

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "tbs/oid.h"

namespace view {

// Bounds of what the reader accepts: larger texts are refused, not cut.
constexpr size_t kCspecMaxText = 1 << 20;
constexpr size_t kCspecMaxLine = 8192;
constexpr int kCspecMaxIncludeDepth = 16;

enum class SelKind { None, CheckedOut, Latest, Number, Label };
enum class ElemKind { Any, File, Directory };

struct CsRule {
  ElemKind elem_kind = ElemKind::Any;
  bool has_uuid = false;
  tbs_uuid_t vob_uuid{};             // with has_uuid: the repository family
  std::string vob_tag;               // a "/TAG/..." pattern: the leaf of the tag
  std::vector<std::string> pattern;  // components below the repository root
  bool leaf_only = false;            // a pattern without "/" matches the leaf
  SelKind sel = SelKind::None;       // None only with error set
  std::vector<std::string> branch;   // branch path of Latest and Number
  bool anywhere = false;             // ".../B/..." selectors
  int64_t number = 0;
  std::string label;
  std::string mkbranch;
  bool nocheckout = false;
  bool error = false;
  bool wkf = false;
  int64_t time = -1;   // seconds since 1970; -1 none
  std::string source;  // the file the rule came from ("" for the spec itself)
  int line = 0;
  std::string text;  // the rule as written, blanks made single
};

struct ConfigSpec {
  std::vector<CsRule> rules;
  std::vector<std::string> loads;  // normalised: "TAG/dir/file", no "." or ".."
  bool wkf = false;
  std::string id_kind, id;
  int64_t id_ver = 0;
};

// Reads an included file into text; returns 0, or a status (1002 not found)
// with a message in err.
using CspecInclude =
    std::function<int(const std::string& pname, std::string* text, std::string* err)>;

// Compiles text; 0, or 1072 with err "LINE: reason" (the included file's
// name in front for a line of an included file).  A null include refuses
// every include statement.
int cspec_compile(const std::string& text, const CspecInclude& include, ConfigSpec* out,
                  std::string* err);

// What the selection knows about an element: its repository (family UUID and
// tag leaf), its path below the repository root ("" the root, else
// "dir/leaf"), and whether it is a directory.
struct CsElement {
  tbs_uuid_t vob_uuid{};
  std::string vob_tag;
  std::string path;
  bool is_dir = false;
};

bool cspec_rule_matches(const CsRule& rule, const CsElement& elem);

// The repository's answers the selection needs; each returns the version or
// 0 when there is none (a missing branch, label or number), or a negative
// value for a failure that stops the selection.
class CsVersions {
 public:
  virtual ~CsVersions() = default;
  virtual int64_t checked_out(const CsElement& e) = 0;
  // The version on the branch path (anywhere: the last branch of that type
  // anywhere in the element's tree) with that number, or the latest (number
  // -1) at or before time (-1 none).
  virtual int64_t on_branch(const CsElement& e, const std::vector<std::string>& branch,
                            bool anywhere, int64_t number, int64_t time) = 0;
  virtual int64_t labelled(const CsElement& e, const std::string& label, int64_t time) = 0;
};

struct CsSelection {
  uint32_t ver = 0;
  int rule = -1;  // index into ConfigSpec::rules
  std::string mkbranch;
  bool nocheckout = false;
};

// 0 a version selected; 1002 no rule selects one; 1001 a -error rule
// matched, or the repository failed (what in *err).
int cspec_select(const ConfigSpec& cs, const CsElement& elem, CsVersions& vers, CsSelection* out,
                 std::string* err);

// Whether a loaded path ("TAG/dir/leaf") lies under a load rule.
bool cspec_is_loaded(const ConfigSpec& cs, const std::string& path);
// Normalises a load path: strips leading and repeated "/", drops "."; 1072
// for "..", NUL, or an empty result.
int cspec_norm_load(const std::string& in, std::string* out);

}  // namespace view

#endif  // VIEW_CSPEC_H
