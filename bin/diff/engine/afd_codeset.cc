/*
 * afd_codeset.cc - code-set detection and conversion of Japanese text.
 *
 * Guesses the encoding of a line (ASCII, EUC-JP, Shift-JIS, ISO-2022-JP)
 * from byte statistics, and converts lines between EUC-JP and Shift-JIS
 * through iconv, so a session can show lines stored in one code set on a
 * system whose locale uses the other.  Conversion is switched on for a
 * session by the environment variable TV_LANG_CODESET ("EUC", "SJIS", or
 * any other value to detect the files' code set from their text).
 *
 * Catalog "ks_codeset" of library "jpn_codeset_lib", facility 1.
 */
#include "afd_internal.h"

#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

const char* const cs_texts[] = {
    "Invalid lang object\n",
    "iconv_open failed\n",
    "Error initializing COM. Please report this error code (0x%08LX)\n",
    "COM Object create Instance failed\n",
    "Creating converter failed.  Cannot continue.  Please report this error code (0x%081X)\n",
    "Codeset conversion failed.  Returned code is S_FALSE.\n",
    "Codeset conversion failed.  Returned code is E_FAIL.\n",
    "Codeset conversion failed. Please report this error code (0x%08LX)\n",
    "JIS X0212 characters were detected. Those characters might not be able to converted "
    "successfully to Shift JIS encoding.\n",
    "The conversion specified is not supported by the operating system.  Make sure you are using "
    "the localized operating system.\n",
    "iconv converter allocation failed.\n",
};

const imsg_catalog_t cs_catalog = {"jpn_codeset_lib", "ks_codeset", 1, 11, cs_texts, nullptr};

enum { CS_MSG_CONVERTER = 4, CS_MSG_FAILED = 6 };

}  // namespace

/* The converter pair: EUC-JP to Shift-JIS and back (null: that direction
 * converts nothing). */
struct ks_codeset_lang {
  iconv_t euc_to_sjis;
  iconv_t sjis_to_euc;
};

extern "C" const imsg_catalog_t* _ks_codeset_jpn_codeset_msg_table_adr(void) {
  return &cs_catalog;
}

extern "C" int ks_codeset_get_locale_codeset(void) {
  const char* cs = nl_langinfo(CODESET);
  if (!cs) return KS_CODESET_UNKNOWN;
  static const char* const sjis[] = {"SHIFT_JIS", "SHIFT-JIS",   "SJIS",
                                     "CP932",     "WINDOWS-31J", "MS_KANJI"};
  static const char* const euc[] = {"EUC-JP", "EUCJP", "EUC-JP-MS", "CP51932"};
  static const char* const western[] = {"ISO-8859-1", "ISO-8859-15", "CP1252", "WINDOWS-1252"};
  for (const char* n : sjis)
    if (strcasecmp(cs, n) == 0) return KS_CODESET_SJIS;
  for (const char* n : euc)
    if (strcasecmp(cs, n) == 0) return KS_CODESET_EUCJP;
  for (const char* n : western)
    if (strcasecmp(cs, n) == 0) return KS_CODESET_ASCII;
  return KS_CODESET_UNKNOWN;
}

extern "C" int ks_codeset_detect_codeset(const unsigned char* t, int length) {
  int A = 0, S = 0, H = 0, E = 0, I = 0;
  bool D = false;
  int n = length < 0 ? 0 : length;
  for (int i = 0; i < n;) {
    unsigned c = t[i];
    bool has_next = i + 1 < n;
    unsigned d = has_next ? t[i + 1] : 0;
    if (c == 0x1B) {
      if (has_next && d == '$') {
        if (i + 2 < n && (t[i + 2] == 'B' || t[i + 2] == '@' || t[i + 2] == 'K')) ++I;
        int j = i + 1;
        while (j < n && t[j] != 0x1B) ++j;
        i = j < n ? j + 4 : n;
        if (i > n) i = n;
      } else {
        ++i;
      }
      continue;
    }
    if (c <= 0x7E) {
      ++A;
      ++i;
      continue;
    }
    if (c == 0x8E) {
      ++E;
      if (has_next && d >= 0xA1 && d <= 0xDF) {
        D = true;
        i += 2;
      } else {
        ++i;
      }
      continue;
    }
    if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF)) {
      if (has_next && d >= 0x40 && d <= 0xFC) {
        ++S;
        i += 2;
      } else {
        ++i;
      }
      continue;
    }
    if (c >= 0xA1 && c <= 0xDF) {
      if (has_next && d >= 0xA1 && d <= 0xDF) {
        ++H;
        ++E;
        i += 2;
      } else if (has_next && (d == 0x00 || d == 0x0A || d == 0x0D || d == 0x20)) {
        ++H;
        i += 2;
      } else if (has_next && d >= 0xA1 && d <= 0xFE) {
        ++E;
        i += 2;
      } else {
        ++i;
      }
      continue;
    }
    if (c >= 0xF0 && c <= 0xFD) {
      if (has_next && d >= 0xE0 && d <= 0xFD) {
        D = true;
        ++E;
        i += 2;
      } else if (has_next && d >= 0xA1 && d <= 0xFE) {
        ++E;
        i += 2;
      } else {
        ++i;
      }
      continue;
    }
    if (c == 0xFE && has_next && d >= 0xA1 && d <= 0xFE) {
      ++E;
      i += 2;
      continue;
    }
    ++i;
  }
  /* The decision, with the number of the rule that made it (for traces). */
  int result, rule;
  if (S == 0) {
    if (D) {
      result = KS_CODESET_EUCJP, rule = 2;
    } else if (E == 0 && I == 0 && H == 0) {
      result = KS_CODESET_ASCII, rule = 0;
    } else if (I > 0 && E == 0) {
      result = KS_CODESET_ISO2022JP, rule = 6;
    } else if (I > 0) {
      if (I < E)
        result = KS_CODESET_EUCJP, rule = 4;
      else if (I == E)
        result = KS_CODESET_UNKNOWN, rule = 12;
      else
        result = KS_CODESET_ISO2022JP, rule = 6;
    } else if (H > E) {
      result = KS_CODESET_SJIS, rule = 5;
    } else if (E > 0) {
      result = KS_CODESET_EUCJP, rule = 4;
    } else {
      result = KS_CODESET_ASCII, rule = 7;
    }
  } else if (E == 0 && I == 0) {
    result = KS_CODESET_SJIS, rule = 1;
  } else if (D && E > 0 && S <= E) {
    result = KS_CODESET_EUCJP, rule = 2;
  } else if (H > 0) {
    result = KS_CODESET_SJIS, rule = 3;
  } else if (E < S) {
    if (S > I)
      result = KS_CODESET_SJIS, rule = 8;
    else if (I > S)
      result = KS_CODESET_ISO2022JP, rule = 11;
    else
      result = KS_CODESET_UNKNOWN, rule = 12;
  } else if (E > S) {
    if (I < E)
      result = KS_CODESET_EUCJP, rule = 10;
    else if (I == E)
      result = KS_CODESET_UNKNOWN, rule = 12;
    else
      result = KS_CODESET_ISO2022JP, rule = 11;
  } else if (I > E) {
    result = KS_CODESET_ISO2022JP, rule = 11;
  } else {
    result = KS_CODESET_UNKNOWN, rule = 12;
  }
  if (imsg_get_desired_verbosity() >= 2 && imsg_should_trace("ks_codeset", 2)) {
    imsg_print(IMSG_TRACE, nullptr, -1,
               "Result: ASCII = %d, SJIS = %d, half_SJIS = %d, EUCJP = %d, EUCJP0212 = %d, "
               "ISO2022JP = %d, "
               "definite_EUCJP = %d\n\n",
               A, S, H, E, 0, I, D ? 1 : 0);
    const char* what = result == KS_CODESET_ASCII       ? "Detected ASCII"
                       : result == KS_CODESET_ISO2022JP ? "Detected ISO_2022_JP"
                       : result == KS_CODESET_UNKNOWN   ? "Default NOCODEST"
                       : rule == 5                      ? "Detected Mixed"
                       : result == KS_CODESET_SJIS      ? "Detected SJIS"
                                                        : "Detected EUCJP";
    imsg_print(IMSG_TRACE, nullptr, -1, "%s, case %d\n\n", what, rule);
  }
  return result;
}

extern "C" ks_codeset_lang_t* ks_codeset_init_language(void) {
  auto* l = static_cast<ks_codeset_lang_t*>(std::calloc(1, sizeof(ks_codeset_lang_t)));
  if (!l) return nullptr;
  l->euc_to_sjis = iconv_open("CP932", "EUC-JP");
  if (l->euc_to_sjis == reinterpret_cast<iconv_t>(-1)) {
    imsg_print(IMSG_ERROR, &cs_catalog, CS_MSG_CONVERTER, static_cast<unsigned>(errno));
    l->euc_to_sjis = nullptr;
  }
  l->sjis_to_euc = iconv_open("EUC-JP", "CP932");
  if (l->sjis_to_euc == reinterpret_cast<iconv_t>(-1)) {
    imsg_print(IMSG_ERROR, &cs_catalog, CS_MSG_CONVERTER, static_cast<unsigned>(errno));
    l->sjis_to_euc = nullptr;
  }
  return l;
}

extern "C" void ks_codeset_exit(ks_codeset_lang_t* l) {
  if (!l) return;
  if (l->euc_to_sjis) iconv_close(l->euc_to_sjis);
  if (l->sjis_to_euc) iconv_close(l->sjis_to_euc);
  std::free(l);
}

extern "C" int ks_codeset_convert_encodings(ks_codeset_lang_t* l, int from, int to,
                                            const unsigned char* source, int source_length,
                                            char* target, int target_size, int* converted) {
  (void)to;
  *converted = 0;
  iconv_t cd = nullptr;
  if (l)
    cd = from == KS_CODESET_EUCJP  ? l->euc_to_sjis
         : from == KS_CODESET_SJIS ? l->sjis_to_euc
                                   : nullptr;
  if (!cd) {
    imsg_print(IMSG_ERROR, &cs_catalog, CS_MSG_FAILED);
    return 1;
  }
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(source));
  size_t in_left = source_length < 0 ? 0 : static_cast<size_t>(source_length);
  char* out = target;
  size_t out_left = target_size < 0 ? 0 : static_cast<size_t>(target_size);
  size_t r = iconv(cd, &in, &in_left, &out, &out_left);
  if (r != static_cast<size_t>(-1)) r = iconv(cd, nullptr, nullptr, &out, &out_left);
  *converted = static_cast<int>(out - target);
  if (imsg_get_desired_verbosity() >= 2 && imsg_should_trace("ks_codeset", 2))
    imsg_print(IMSG_TRACE, nullptr, -1, "converted bytes = %d\n\n", *converted);
  if (r == static_cast<size_t>(-1)) {
    if (errno == E2BIG) return 3;
    imsg_print(IMSG_ERROR, &cs_catalog, CS_MSG_FAILED);
    return 1;
  }
  return 0;
}

extern "C" char* afd_convert_codeset(ks_codeset_lang_t* l, int from, int to, const char* text,
                                     int length, char** buffer, int* buffer_size, int* out_length) {
  if (from == 0 || to == 0 || from == to) return nullptr;
  if (from != KS_CODESET_EUCJP && from != KS_CODESET_SJIS) return nullptr;
  if (length < 0) return nullptr;
  long long want = 2LL * length + 1 + 64;
  for (int tries = 0; tries < 8; ++tries) {
    if (want > 0x3fffffff) break;
    if (!*buffer || *buffer_size < want) {
      char* b = static_cast<char*>(std::realloc(*buffer, static_cast<size_t>(want)));
      if (!b) break;
      *buffer = b;
      *buffer_size = static_cast<int>(want);
    }
    int produced = 0;
    int r = ks_codeset_convert_encodings(l, from, to, reinterpret_cast<const unsigned char*>(text),
                                         length, *buffer, *buffer_size - 1, &produced);
    if (r == 0) {
      (*buffer)[produced] = '\0';
      *out_length = produced;
      return *buffer;
    }
    if (r != 3) break;
    want *= 2;
  }
  imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NO_CONVERT, text);
  return nullptr;
}

void afd__codeset_setup(afd_session_t* s) {
  s->cs_active = 0;
  s->cs_lang = nullptr;
  s->cs_file = 0;
  s->cs_locale = 0;
  const char* v = std::getenv("TV_LANG_CODESET");
  if (!v) return;
  s->cs_locale = ks_codeset_get_locale_codeset();
  if (std::strcmp(v, "EUC") == 0)
    s->cs_file = KS_CODESET_EUCJP;
  else if (std::strcmp(v, "SJIS") == 0)
    s->cs_file = KS_CODESET_SJIS;
  if (s->cs_locale == KS_CODESET_ASCII || s->cs_locale == KS_CODESET_UNKNOWN) {
    imsg_print(IMSG_WARNING, AFD_CAT, AFD_MSG_LOCALE_C);
    return;
  }
  if (s->cs_file == s->cs_locale) {
    imsg_print(IMSG_WARNING, AFD_CAT, AFD_MSG_SAME_CODESET,
               s->cs_file == KS_CODESET_EUCJP ? "EUCJP" : "SJIS");
    return;
  }
  s->cs_lang = ks_codeset_init_language();
  if (!s->cs_lang) {
    imsg_print(IMSG_ERROR, AFD_CAT, AFD_MSG_NO_CONVERTER);
    return;
  }
  s->cs_buffer = static_cast<char*>(std::malloc(265));
  s->cs_buffer_size = s->cs_buffer ? 265 : 0;
  s->cs_active = 1;
}

void afd__codeset_detect_line(afd_session_t* s, const char* text, uint32_t length) {
  int cs = ks_codeset_detect_codeset(reinterpret_cast<const unsigned char*>(text),
                                     static_cast<int>(length));
  if (cs == KS_CODESET_UNKNOWN) {
    std::string line(text, length); /* the engine's lines need not end in a NUL */
    imsg_print(IMSG_WARNING, AFD_CAT, AFD_MSG_UNKNOWN_CODESET, line.c_str());
    return;
  }
  s->cs_file = cs;
}
