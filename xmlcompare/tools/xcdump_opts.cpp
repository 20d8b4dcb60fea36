// xcdump_opts.cpp - xcdump's option rows and their walk.
#include "xcdump_opts.h"

#include <cstring>

#include "ks/clp.h"
#include "xmlc/unistring.h"

namespace {

constexpr int kMostFiles = 7;  // the engine's contributors

struct EncodingName {
  const char* name;
  int encoding;
};
const EncodingName kEncodings[] = {{"utf8", XMLC_ENC_UTF8},
                                   {"utf16", XMLC_ENC_UTF16},
                                   {"iso", XMLC_ENC_ISO_8859_1},
                                   {"ascii", XMLC_ENC_US_ASCII}};

}  // namespace

bool xcdump_parse_options(int argc, char** argv, xcdump_options* o) {
  *o = xcdump_options{};
  int operation = 0, accept = 1, by_position = 1, ids = 1, propagation = 1, hidews = 0, crlf = 0,
      quiet = 0;
  const char* out = nullptr;
  clp_list_t encodings{};  // every -enc value must be known; the last one counts
  const clp_option_t rows[] = {
      {"-compare", CLP_KIND_SET, &operation, 0, nullptr, nullptr, 4, 0},
      {"-merge", CLP_KIND_SET, &operation, 0, nullptr, nullptr, 8, 0},
      {"-query", CLP_KIND_SET, &accept, 0, nullptr, nullptr, 2, 0},
      {"-qall", CLP_KIND_SET, &accept, 0, nullptr, nullptr, 3, 0},
      {"-nopos", CLP_KIND_SET, &by_position, 0, nullptr, nullptr, 0, 0},
      {"-noids", CLP_KIND_SET, &ids, 0, nullptr, nullptr, 0, 0},
      {"-noprop", CLP_KIND_SET, &propagation, 0, nullptr, nullptr, 0, 0},
      {"-hidews", CLP_KIND_FLAG, &hidews, 0, nullptr, nullptr, 0, 0},
      {"-enc", CLP_KIND_APPEND, &encodings, 0, "utf8|utf16|iso|ascii", nullptr, 0, 0},
      {"-crlf", CLP_KIND_FLAG, &crlf, 0, nullptr, nullptr, 0, 0},
      {"-out", CLP_KIND_STRING, &out, 0, "FILE", nullptr, 0, 0},
      {"-quiet", CLP_KIND_FLAG, &quiet, 0, nullptr, nullptr, 0, 0},
      {nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
  };
  // Every item beginning with "-" is an option, "-" and "--" too.
  clp_list_t files{};
  clp_parse_t how{CLP_PARSE_NO_DASHDASH | CLP_PARSE_LONE_DASH_OPTION, kMostFiles, CLP_PARSED, 0,
                  -1};
  int bad = clp_parse_options_ex(argc > 1 ? argc - 1 : 0, argv + 1, rows, &files, &how, nullptr, 0);
  o->files.assign(files.items, files.items + files.count);
  clp_list_free(&files);
  for (int i = 0; i < encodings.count && !bad; ++i) {
    o->encoding = -1;
    for (const EncodingName& e : kEncodings)
      if (std::strcmp(encodings.items[i], e.name) == 0) o->encoding = e.encoding;
    bad = o->encoding < 0;
  }
  clp_list_free(&encodings);
  if (bad || o->files.empty()) return false;
  o->operation = operation;
  o->accept = accept;
  o->by_position = by_position;
  o->id_matching = ids;
  o->id_propagation = propagation;
  o->drop_blank_text = hidews;
  o->crlf = crlf;
  o->quiet = quiet;
  if (out) o->out = out;
  return true;
}
