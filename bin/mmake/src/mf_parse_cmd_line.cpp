// mf_parse_cmd_line.cpp - the make program's command line: imported
// MAKEFLAGS merged in, short and long options, the MAKEFLAGS texts
// exported to child makes, the compatibility variant and the checks of
// option combinations.

#include <strings.h>

#include <climits>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ks/cl.h"
#include "mf_int.h"
#include "mmake/mf_cmd_line.h"
#include "tbs/edition.h"

namespace {

constexpr const char* kProg = "tolvmake";
#define TM_CAT _tolvmake_mmake_msg_table_adr()
constexpr const char* kNonstandard = "AJBxNbvCUMVOTFRcuP";
constexpr const char* kValueLetters = "CIBA";
int g_warn_undef = 0;

bool tm__has(const char* set, char c) {
  return c && std::strchr(set, c) != nullptr;
}

// Quotes must pair up, and the inside of each pair too.
bool tm__quotes_ok(const std::string& s, size_t from, size_t end) {
  for (size_t i = from; i < end; ++i) {
    char c = s[i];
    if (c != '\'' && c != '"') continue;
    size_t j = s.find(c, i + 1);
    if (j == std::string::npos || j >= end) return false;
    if (!tm__quotes_ok(s, i + 1, j)) return false;
    i = j;
  }
  return true;
}

// Splits a MAKEFLAGS text into words; false after message 13 (the words
// found so far are kept).
bool tm__split(const std::string& text, std::vector<std::string>& words, bool quiet = false) {
  size_t i = 0, n = text.size();
  for (;;) {
    char quote = 0;
    while (i < n && (text[i] == ' ' || text[i] == '\t' || text[i] == '\'' || text[i] == '"')) {
      if (text[i] == '\'' || text[i] == '"') quote = text[i];
      ++i;
    }
    if (i >= n) return true;
    size_t end;
    if (quote) {
      end = text.find(quote, i);
      if (end == std::string::npos) {
        if (!quiet) MF_MSG(IMSG_ERROR, kProg, TM_CAT, 13, text.c_str());
        return false;
      }
    } else {
      end = i;
      while (end < n && text[end] != ' ' && text[end] != '\t') ++end;
    }
    words.emplace_back(text.substr(i, end - i));
    i = end + 1;
  }
}

struct long_opt {
  const char* name;
  size_t min;
  bool value;
  char letter;  // engine letter, or 0
};

const long_opt kLongOpts[] = {
    {"debug", 2, false, 0},
    {"environment-overrides", 1, false, 'e'},
    {"ignore-errors", 2, false, 'i'},
    {"keep-going", 1, false, 'k'},
    {"just-print", 2, false, 'n'},
    {"dry-run", 2, false, 'n'},
    {"recon", 1, false, 'n'},
    {"print-data-base", 8, false, 0},
    {"question", 3, false, 'q'},
    {"no-builtin-rules", 12, false, 'r'},
    {"no-builtin-variables", 12, false, 'b'},
    {"silent", 2, false, 's'},
    {"quiet", 3, false, 's'},
    {"print-directory", 8, false, 'w'},
    {"no-print-directory", 4, false, 0},
    {"warn-undefined-variables", 2, false, 0},
    {"build-session", 5, false, 0},
    {"debug", 2, true, 0},
    {"file", 1, true, 0},
    {"makefile", 3, true, 0},
    {"include-dir", 2, true, 0},
    {"directory", 2, true, 0},
};

void tm__add_letter(char* letters, char c) {
  size_t n = std::strlen(letters);
  if (n < 63) {
    letters[n] = c;
    letters[n + 1] = '\0';
  }
}

// The imported argument vector: the command line's non-definitions, the
// imported flags and values, the imported definitions, the command line's
// definitions.
bool tm__merge(std::vector<std::string>& args, const std::string& imported) {
  std::vector<std::string> nondefs, defs, iflags, idefs;
  bool has_c = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (i > 0 && a.find('=') != std::string::npos)
      defs.push_back(a);
    else
      nondefs.push_back(a);
    if (i > 0 && a[0] == '-' && a.find('C') != std::string::npos) has_c = true;
  }
  for (size_t i = 0; i < nondefs.size(); ++i)
    MF_TRACE("mf_makeflags", 4, TM_CAT, 22, nondefs[i].c_str());
  std::vector<std::string> words;
  tm__split(imported, words);
  char last = 0;
  bool drop_value = false;
  size_t nflags = 0;
  for (const std::string& w : words) {
    if (w.size() > 1023) continue;
    if (w.find('=') != std::string::npos && !tm__has(kValueLetters, last)) {
      if (idefs.size() < 63) idefs.push_back(w);
      last = 0;
      continue;
    }
    if (tm__has(kValueLetters, last)) {
      if (!drop_value) iflags.push_back(w);
      last = 0;
      drop_value = false;
      continue;
    }
    std::string f = w[0] == '-' ? w : "-" + w;
    last = f.back();
    if (has_c && last == 'C') {
      drop_value = true;
      continue;
    }
    if (nflags++ < 63) {
      iflags.push_back(f);
      MF_TRACE("mf_makeflags", 4, TM_CAT, 23, f.c_str());
    }
  }
  args = nondefs;
  args.insert(args.end(), iflags.begin(), iflags.end());
  args.insert(args.end(), idefs.begin(), idefs.end());
  args.insert(args.end(), defs.begin(), defs.end());
  for (size_t i = 0; i < args.size(); ++i)
    MF_TRACE("mf_makeflags", 4, TM_CAT, 24, static_cast<int>(i), args[i].c_str());
  return true;
}

mf_compat_variant_t tm__variant_of(const char* name, bool* ok) {
  *ok = true;
  static const struct {
    const char* n;
    mf_compat_variant_t v;
  } kModes[] = {{"std", 0},      {"sgismake", 1}, {"sgipmake", 4}, {"sun", 3},
                {"bsdnetr2", 5}, {"gnu", 7},      {"zarv", 8}};
  for (auto& m : kModes)
    if (!strcasecmp(name, m.n)) return m.v;
  if (!strcasecmp(name, "pgnu")) {
    MF_MSG(IMSG_WARNING, kProg, TM_CAT, 27, "pgnu", "gnu");
    return MF_COMPAT_VARIANT_GNU;
  }
  *ok = false;
  return MF_COMPAT_VARIANT_STD;
}

char** tm__array(list_handle_t l, stg_area_t area) {
  return mf_utl_list_to_parray(l, area);
}

}  // namespace

extern "C" {

int mf_parse_warn_undef_set(void) {
  return g_warn_undef;
}

int mf_parse_opt_included(const char* makeflags, int letter, const char* long_name,
                          const char* value) {
  if (!makeflags) return 0;
  std::vector<std::string> words;
  tm__split(makeflags, words, true);
  char last = 0;
  for (const std::string& w : words) {
    if (w.find('=') != std::string::npos) {
      last = 0;
      continue;
    }
    if (last && (tm__has(kValueLetters, last) || last == '-')) {
      if (value && w == value) return 1;
      last = 0;
      continue;
    }
    if (w.compare(0, 2, "--") == 0) {
      if (long_name && std::strncmp(long_name, w.c_str(), w.size()) == 0) return 1;
      last = 0;
      continue;
    }
    last = w.back();
    if (letter && w.find(static_cast<char>(letter)) != std::string::npos &&
        !(value && tm__has(kValueLetters, static_cast<char>(letter))))
      return 1;
  }
  return 0;
}

int mf_parse_add_flag_to_makeflags(char* text, int letter, const char* long_name, const char* value,
                                   size_t size, int dash) {
  std::string add;
  if (!*text) {
    if (letter)
      add = std::string(1, static_cast<char>(letter));
    else
      add = std::string("--") + long_name;
    if (value) add += std::string(" ") + value;
  } else {
    // A long option is never followed by a bare letter.
    bool one_word = !std::strpbrk(text, " \t") && text[0] != '-';
    if (letter) {
      if (one_word && !dash && !value)
        add = std::string(1, static_cast<char>(letter));
      else
        add = std::string(" -") + static_cast<char>(letter);
      if (value) add += std::string(" ") + value;
    } else {
      add = std::string(" --") + long_name;
    }
  }
  size_t n = std::strlen(text);
  if (n + add.size() + 1 > size) {
    MF_MSG(IMSG_ERROR, kProg, TM_CAT, 14);
    return MF_ST_ERROR;
  }
  std::memcpy(text + n, add.c_str(), add.size() + 1);
  return 0;
}

char* mf_parse_remove_nonstandard_flags(const char* makeflags) {
  size_t size = std::strlen(makeflags) + 100;
  char* out = static_cast<char*>(stg_malloc(size));
  if (!out) {
    MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_NO_MEMORY);
    return nullptr;
  }
  out[0] = '\0';
  std::vector<std::string> words;
  tm__split(makeflags, words, true);
  for (size_t i = 0; i < words.size(); ++i) {
    std::string w = words[i];
    if (w.find('=') != std::string::npos || w.compare(0, 2, "--") == 0) {
      // Definitions and long options pass unchanged.
      size_t n = std::strlen(out);
      if (n + w.size() + 2 <= size) {
        if (n) out[n++] = ' ';
        std::memcpy(out + n, w.c_str(), w.size() + 1);
      }
      continue;
    }
    if (w[0] == '-') w.erase(0, 1);
    char last = w.empty() ? '-' : w.back();
    bool takes_value = tm__has(kValueLetters, last) || last == '-';
    bool keep_value = false;
    for (char c : w) {
      if (tm__has(kNonstandard, c)) continue;
      bool with_value = takes_value && c == last && i + 1 < words.size();
      if (mf_parse_add_flag_to_makeflags(out, c, nullptr,
                                         with_value ? words[i + 1].c_str() : nullptr, size, 0))
        break;
      if (with_value) keep_value = true;
    }
    (void)keep_value;
    if (takes_value) ++i;
  }
  return out;
}

char* mf_parse_get_noopt_makeflags(const char* makeflags) {
  std::vector<std::string> words;
  tm__split(makeflags, words);
  std::string out;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w.compare(0, 2, "--") == 0) continue;
    if (std::strstr("-C-I-B-A", w.c_str())) {
      ++i;
      continue;
    }
    out += w[0] == '-' ? w.substr(1) : w;
  }
  return stg_strdup(out.c_str());
}

int mf_parse_cmd_line_and_evs(int argc, char** argv, stg_area_t area, mf_cmd_line_opts_t* o) {
  std::memset(o, 0, sizeof *o);
  int result = 0;
  stg_area_t a = mf_area(area);

  // 1-2: the imported flags.
  const char* imp = nullptr;
  MF_TRACE("mf_makeflags", 3, nullptr, -1, "getenv TVANE_MAKEFLAGS\n");
  if (mf_getenv("TVANE_IGNORE_TVANE_MAKEFLAGS"))
    imp = mf_getenv("MAKEFLAGS");
  else {
    imp = mf_getenv("TVANE_MAKEFLAGS");
    if (imp)
      MF_TRACE("mf_makeflags", 3, nullptr, -1, "Imported makeflags:\t%s\n", imp);
    else
      imp = mf_getenv("MAKEFLAGS");
  }
  if (!imp) MF_TRACE("mf_makeflags", 3, nullptr, -1, "No imported makeflags\n");
  std::string imported = imp ? imp : "";
  bool malformed = false;
  if (!imported.empty() && !tm__quotes_ok(imported, 0, imported.size())) {
    MF_MSG(IMSG_WARNING, kProg, TM_CAT, 13, imported.c_str());
    imported.clear();
    malformed = true;
  }
  // 3: settings read before parsing.
  if (!imported.empty()) {
    if (mf_parse_opt_included(imported.c_str(), 'N', nullptr, nullptr)) o->no_default_bos = 1;
    if (mf_parse_opt_included(imported.c_str(), 'v', nullptr, nullptr) && o->debug_level < 1)
      o->debug_level = 1;
    if ((mf_parse_opt_included(imported.c_str(), 'd', nullptr, nullptr) ||
         mf_parse_opt_included(imported.c_str(), 0, "--debug", nullptr)) &&
        o->debug_level < 2)
      o->debug_level = 2;
  }
  // 4: the vector.
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    args.emplace_back(argv[i] ? argv[i] : "");
    MF_TRACE("mf_makeflags", 3, nullptr, -1, "Arg:\t%s\n", args.back().c_str());
  }
  if (args.empty()) args.emplace_back("tolvmake");
  if (!imported.empty()) {
    tm__merge(args, imported);
    for (auto& s : args) MF_TRACE("mf_makeflags", 3, nullptr, -1, "Newarg:\t%s\n", s.c_str());
  }
  std::vector<char*> av;
  for (auto& s : args) av.push_back(s.data());
  av.push_back(nullptr);
  // 5.
  cl_handle_t* cl = cl_parse_argv(static_cast<int>(args.size()), av.data(),
                                  "I:f:J:B:C:A:ukinserbvdpVUMPRNOFTxwqc");
  if (!cl) {
    MF_INT_ERROR(kProg, TM_CAT, 3);
    return MF_ST_ERROR;
  }
  // 6.
  list_handle_t makefiles = list_create(a, 0), specs = list_create(a, 0), incs = list_create(a, 0),
                goals = list_create(a, 0), defs = list_create(a, 0);
  const char* env_specs = mf_getenv("TVANE_OPTS_SPECS");
  if (!env_specs) env_specs = mf_getenv("TOLVANE_BLD_OPTIONS_SPECS");
  if (env_specs) {
    std::string s = env_specs;
    size_t i = 0;
    while (i <= s.size()) {
      size_t j = s.find(';', i);
      if (j == std::string::npos) j = s.size();
      if (j > i) list_append(specs, mf_area_strndup(area, s.data() + i, j - i));
      i = j + 1;
    }
  }
  o->engine_letters = static_cast<char*>(mf_area_alloc(area, 64));
  o->build_letters = static_cast<char*>(mf_area_alloc(area, 64));
  o->engine_letters[0] = o->build_letters[0] = '\0';
  {
    const char* v = mf_getenv("TVANE_VERBOSITY");
    if (!v) v = mf_getenv("TOLVANE_BLD_VERBOSITY");
    if (v && std::atoi(v) > 2) {
      imsg_print(IMSG_OUTPUT, nullptr, -1, "Argument vector:\n");
      for (auto& s : args) imsg_print(IMSG_OUTPUT, nullptr, -1, "%s\n", s.c_str());
    }
  }
  // 7.
  // Only the text up to its terminator is ever read: the buffer need not be zero-filled.
  auto mfbuf = std::make_unique_for_overwrite<char[]>(MF_MAKEFLAGS_MAX + 1);
  char* mf = mfbuf.get();
  mf[0] = '\0';
  bool j_given = false, q_given = false, ended = false, compat_given = false;
  const char* compat_mode = nullptr;
  auto add_letter_flag = [&](char c, const char* value) {
    if (!mf_parse_opt_included(mf, c, nullptr, value))
      if (mf_parse_add_flag_to_makeflags(mf, c, nullptr, value, MF_MAKEFLAGS_MAX + 1, 1))
        result = MF_ST_ERROR;
  };
  for (;;) {
    bool any = false;
    int c;
    const char *optarg, *lng;
    while (!ended && (c = cl_getopt_long(cl, &optarg, &lng)) != -1) {
      any = true;
      switch (c) {
        case '?':
          MF_MSG(IMSG_ERROR, kProg, TM_CAT, 0, cl_errtext(cl), cl_erropt(cl));
          result = MF_ST_ERROR;
          break;
        case ':':
          MF_MSG(IMSG_ERROR, kProg, TM_CAT, 0, cl_errtext(cl), cl_erropt(cl));
          MF_TBS_MSG(IMSG_ERROR, kProg, TBS_MSG_OPT_VALUE);
          result = MF_ST_ERROR;
          break;
        case 'f':
          list_append(makefiles, mf_area_strdup(area, optarg));
          break;
        case 'A':
          list_append(specs, mf_area_strdup(area, optarg));
          add_letter_flag('A', optarg);
          break;
        case 'I':
          list_append(incs, mf_area_strdup(area, optarg));
          add_letter_flag('I', optarg);
          break;
        case 'C': {
          const char* ign = mf_getenv("TVANE_MAKE_IGNORE_COMMANDLINE_COMPAT");
          if (!ign) ign = mf_getenv("TOLVANE_MAKE_IGNORE_COMMANDLINE_COMPAT");
          const char* envc = mf_getenv("TVANE_MAKE_COMPAT");
          if (!envc) envc = mf_getenv("TOLVANE_MAKE_COMPAT");
          if (ign && envc && !strcasecmp(envc, "gnu")) {
            o->directory = mf_area_strdup(area, optarg);
            break;
          }
          if (std::strcmp(optarg, "gnu") != 0 && std::strcmp(optarg, "std") != 0) {
            MF_MSG(IMSG_ERROR, kProg, TM_CAT, 4, optarg);
            result = MF_ST_ERROR;
            break;
          }
          compat_given = true;
          compat_mode = mf_area_strdup(area, optarg);
          add_letter_flag('C', optarg);
          break;
        }
        case 'J': {
          int eltv = 0;
          if (tbs_product_is_eltv(&eltv) != 0 || eltv) {
            MF_MSG(IMSG_WARNING, kProg, TM_CAT, 6, 'J');
            break;
          }
          if (tbs_product_comp_test(TBS_COMP_LOCATION_BROKER) != 0) {
            MF_MSG(IMSG_WARNING, kProg, TM_CAT, 6, 'J');
            MF_MSG(IMSG_NOTE, kProg, TM_CAT, 26);
            break;
          }
          char* end = nullptr;
          errno = 0;
          long n = std::strtol(optarg, &end, 10);
          if (!*optarg || *end || n < 0 || errno || n > INT_MAX) {
            MF_MSG(IMSG_ERROR, kProg, TM_CAT, 7, optarg);
            result = MF_ST_ERROR;
            break;
          }
          o->par_count = n;
          o->par_count_given = 1;
          j_given = true;
          if (n != 0 && mf_getenv("TVANE_CONC_V6_OBSOLETE")) {
            char b[32];
            std::snprintf(b, sizeof b, "%05ld", n);
            mf_utl_setenv("TVANE_CONC", b);
          }
          break;
        }
        case 'B':
          // The build-host file of a parallel build; it needs the broker
          // as -J does.
          if (tbs_product_comp_test(TBS_COMP_LOCATION_BROKER) != 0) {
            MF_MSG(IMSG_WARNING, kProg, TM_CAT, 6, 'B');
            MF_MSG(IMSG_NOTE, kProg, TM_CAT, 26);
            break;
          }
          o->bldhost_file = mf_area_strdup(area, optarg);
          break;
        case 'x':
          imsg_print(IMSG_OUTPUT, nullptr, -1, "Option: -x is no longer supported.\n");
          break;
        case 'N':
          o->no_default_bos = 1;
          tm__add_letter(o->engine_letters, 'N');
          add_letter_flag('N', nullptr);
          break;
        case 'w':
          o->print_directory = 1;
          tm__add_letter(o->engine_letters, 'w');
          add_letter_flag('w', nullptr);
          break;
        case 'b':
        case 'e':
        case 'r':
          tm__add_letter(o->engine_letters, static_cast<char>(c));
          add_letter_flag(static_cast<char>(c), nullptr);
          break;
        case 'v':
          if (o->debug_level < 1) o->debug_level = 1;
          add_letter_flag('v', nullptr);
          break;
        case 'd':
          if (o->debug_level < 2) o->debug_level = 2;
          add_letter_flag('d', nullptr);
          break;
        case 'p':
          o->print_database = 1;
          add_letter_flag('p', nullptr);
          break;
        case 'P':
          o->p_flag = 1;
          add_letter_flag('P', nullptr);
          break;
        case 'q':
          q_given = true;
          tm__add_letter(o->build_letters, 'q');
          add_letter_flag('q', nullptr);
          break;
        case 'u':
          tm__add_letter(o->build_letters, 'u');
          break;
        case 'F':
        case 'M':
        case 'O':
        case 'R':
        case 'T':
        case 'U':
        case 'V':
        case 'c':
        case 'i':
        case 'k':
        case 'n':
        case 's':
          tm__add_letter(o->build_letters, static_cast<char>(c));
          add_letter_flag(static_cast<char>(c), nullptr);
          break;
        case 0: {
          std::string given = lng;
          size_t eq = given.find('=');
          const long_opt* row = nullptr;
          for (const auto& r : kLongOpts) {
            std::string part = r.value && eq != std::string::npos ? given.substr(0, eq) : given;
            if (part.size() >= r.min && part.size() <= std::strlen(r.name) &&
                std::strncmp(r.name, part.c_str(), part.size()) == 0) {
              row = &r;
              break;
            }
          }
          if (!row) {
            std::string w = "--" + given;
            MF_MSG(IMSG_ERROR, kProg, TM_CAT, 16, w.c_str());
            result = MF_ST_ERROR;
            ended = true;
            break;
          }
          std::string name = row->name;
          const char* val = eq != std::string::npos ? lng + eq + 1 : nullptr;
          if (row->value && !val) {
            std::string w = "--" + given;
            MF_MSG(IMSG_ERROR, kProg, TM_CAT, 18, w.c_str());
            if (name != "debug") {
              result = MF_ST_ERROR;
              break;
            }
          }
          if (row->letter) tm__add_letter(o->engine_letters, row->letter);
          if (name == "build-session") {
            o->build_session = 1;
            if (result) MF_MSG(IMSG_OUTPUT, kProg, TM_CAT, 1);
            cl_destroy(&cl);
            list_destroy(&makefiles);
            list_destroy(&specs);
            list_destroy(&incs);
            list_destroy(&goals);
            list_destroy(&defs);
            o->program = mf_area_strdup(area, args[0].c_str());
            return result;
          }
          if (name == "debug" && !row->value) {
            if (o->debug_level < 2) o->debug_level = 2;
          } else if (name == "debug") {
            if (o->debug_level < 2) o->debug_level = 2;
            if (val) {
              if (!*val || !std::strchr("abvijm", val[0])) {
                MF_MSG(IMSG_ERROR, kProg, TM_CAT, 19, val);
                result = MF_ST_ERROR;
              } else if (val[0] != 'a') {
                o->debug_level = 1;
              }
            }
          } else if (name == "print-data-base")
            o->print_database = 1;
          else if (name == "question")
            q_given = true;
          else if (name == "print-directory")
            o->print_directory = 1;
          else if (name == "no-print-directory")
            o->print_directory = 0, o->no_print_directory = 1;
          else if (name == "warn-undefined-variables")
            g_warn_undef = 1;
          else if (name == "file" || name == "makefile") {
            if (val) list_append(makefiles, mf_area_strdup(area, val));
          } else if (name == "include-dir") {
            if (val) list_append(incs, mf_area_strdup(area, val));
          } else if (name == "directory") {
            if (val) o->directory = mf_area_strdup(area, val);
          }
          if (name != "file" && name != "makefile" && name != "directory") {
            if (mf_parse_add_flag_to_makeflags(mf, 0, lng, nullptr, MF_MAKEFLAGS_MAX + 1, 1))
              result = MF_ST_ERROR;
          }
          break;
        }
        default:
          MF_INT_ERROR(kProg, TM_CAT, 2, c);
          result = MF_ST_ERROR;
          ended = true;
          break;
      }
    }
    if (ended) break;
    const char* opnd;
    while ((opnd = cl_getarg_noopt(cl)) != nullptr) {
      any = true;
      const char* eq = std::strchr(opnd, '=');
      if (eq && eq != opnd) {
        // Blanks between the name and "=" are removed.
        std::string d(opnd, static_cast<size_t>(eq - opnd));
        while (!d.empty() && (d.back() == ' ' || d.back() == '\t')) d.pop_back();
        d += eq;
        list_append(defs, mf_area_strdup(area, d.c_str()));
      } else {
        list_append(goals, mf_area_strdup(area, opnd));
      }
    }
    if (!any) break;
  }
  auto finish = [&](int r) {
    o->program = mf_area_strdup(area, args[0].c_str());
    if (r) MF_MSG(IMSG_OUTPUT, kProg, TM_CAT, 1);
    cl_destroy(&cl);
    if (!a) {
      list_destroy(&makefiles);
      list_destroy(&specs);
      list_destroy(&incs);
      list_destroy(&goals);
      list_destroy(&defs);
    }
    return r;
  };
  if (ended) return finish(result);
  // 8.
  int oft = 0;
  for (const char* p = o->build_letters; *p; ++p)
    oft |= *p == 'O' ? 1 : *p == 'F' ? 2 : *p == 'T' ? 4 : 0;
  if (oft != 0 && (oft & (oft - 1)) != 0) {
    MF_MSG(IMSG_ERROR, kProg, TM_CAT, 15);
    result = MF_ST_ERROR;
  }
  // 9: export.
  if (*mf || malformed) {
    if (mf_utl_putenv_var("TVANE_MAKEFLAGS", mf, malformed) != 0) return finish(result);
    char* std_flags = mf_parse_remove_nonstandard_flags(mf);
    int st = mf_utl_putenv_var("MAKEFLAGS", std_flags ? std_flags : "", malformed);
    if (std_flags) MF_TRACE("mf_makeflags", 3, nullptr, -1, "exported MAKEFLAGS: %s\n", std_flags);
    stg_free(std_flags);
    if (st != 0) return finish(result);
  } else {
    MF_TRACE("mf_makeflags", 3, nullptr, -1, "No MAKEFLAGS exported\n");
  }
  // 10: the variant.
  if (compat_given) {
    o->variant_from_cmdline = 1;
    bool ok;
    o->variant = tm__variant_of(compat_mode, &ok);
  } else {
    const char* e = mf_getenv("TVANE_MAKE_COMPAT");
    if (!e) e = mf_getenv("TOLVANE_MAKE_COMPAT");
    o->variant = MF_COMPAT_VARIANT_STD;
    if (e) {
      MF_TRACE("mf_makeflags", 3, nullptr, -1, "Compat mode set via EV:\t%s\n", e);
      bool ok;
      o->variant = tm__variant_of(e, &ok);
      if (!ok) {
        MF_MSG(IMSG_ERROR, kProg, TM_CAT, 4, e);
        result = MF_ST_ERROR;
      }
    }
  }
  // 11: checks that end the parse.
  bool gnu = o->variant == MF_COMPAT_VARIANT_GNU || o->variant == MF_COMPAT_VARIANT_PGNU;
  if (std::strchr(o->engine_letters, 'b') && !gnu) {
    MF_MSG(IMSG_ERROR, kProg, TM_CAT, 11);
    return finish(MF_ST_ERROR);
  }
  if (o->directory && !gnu) {
    MF_MSG(IMSG_ERROR, kProg, TM_CAT, 20);
    return finish(MF_ST_ERROR);
  }
  if (j_given && q_given) {
    MF_MSG(IMSG_ERROR, kProg, TM_CAT, 10);
    return finish(MF_ST_ERROR);
  }
  // 12.
  if (!j_given) {
    int eltv = 0;
    if (tbs_product_is_eltv(&eltv) == 0 && !eltv) {
      const char* c = mf_getenv("TVANE_CONC");
      if (!c) c = mf_getenv("TOLVANE_BLD_CONC");
      if (c) o->par_count = std::strtol(c, nullptr, 10);
    }
  }
  // 13.
  mf_compat_variant_t v = o->variant;
  if (list_count(incs) > 0 && !(v == 1 || v == 2 || v == 4 || v == 5 || v == 7)) {
    MF_MSG(IMSG_ERROR, kProg, TM_CAT, 5);
    return finish(MF_ST_ERROR);
  }
  // 14.
  if (mf_parse_opt_included(mf, 'w', "--print-directory", nullptr)) o->print_directory = 1;
  if (mf_parse_opt_included(mf, 's', "--silent", nullptr) ||
      mf_parse_opt_included(mf, 0, "--quiet", nullptr) || std::strchr(o->build_letters, 's'))
    o->print_directory = 0;
  o->makefiles = tm__array(makefiles, area);
  o->bos_specs = tm__array(specs, area);
  o->inc_dirs = tm__array(incs, area);
  o->goals = tm__array(goals, area);
  o->macro_defs = tm__array(defs, area);
  return finish(result);
}

}  // extern "C"
