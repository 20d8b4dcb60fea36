// cl.cpp - command-line option parser over a copied argument vector.

#include "ks/cl.h"

#include <cstring>
#include <string>
#include <vector>

struct cl_parser {
  std::vector<std::string> words;  // argv[1..]
  std::string opts;                // option string
  size_t pos = 0;                  // current word
  size_t sub = 0;                  // next letter within a short-option group (0: none)
  bool ended = false;              // "--" seen
  std::string err, erropt, value, longname;
};

namespace {

bool cl__is_option(const cl_parser* h, const std::string& w) {
  return !h->ended && w.size() > 1 && w[0] == '-';
}

}  // namespace

extern "C" {

cl_handle_t* cl_parse_argv(int argc, char* const* argv, const char* optstring) {
  if (!argv || argc < 0) return nullptr;
  try {
    auto* h = new cl_parser;
    for (int i = 1; i < argc; ++i) h->words.emplace_back(argv[i] ? argv[i] : "");
    h->opts = optstring ? optstring : "";
    return h;
  } catch (...) {
    return nullptr;
  }
}

int cl_getopt_long(cl_handle_t* h, const char** optarg, const char** longopt) {
  if (optarg) *optarg = nullptr;
  if (longopt) *longopt = nullptr;
  if (h->sub == 0) {
    if (h->pos >= h->words.size()) return -1;
    const std::string& w = h->words[h->pos];
    if (!h->ended && w == "--") {
      h->ended = true;
      ++h->pos;
      return -1;
    }
    if (!cl__is_option(h, w)) return -1;
    if (w[1] == '-') {
      h->longname = w.substr(2);
      ++h->pos;
      if (longopt) *longopt = h->longname.c_str();
      return 0;
    }
    h->sub = 1;
  }
  const std::string& w = h->words[h->pos];
  char c = w[h->sub++];
  bool last = h->sub >= w.size();
  size_t at = c == ':' ? std::string::npos : h->opts.find(c);
  if (at == std::string::npos) {
    if (last) h->sub = 0, ++h->pos;
    h->err = "unknown option";
    h->erropt = std::string("-") + c;
    return '?';
  }
  if (at + 1 < h->opts.size() && h->opts[at + 1] == ':') {
    if (!last) {
      h->value = w.substr(h->sub);
      h->sub = 0;
      ++h->pos;
    } else {
      h->sub = 0;
      ++h->pos;
      if (h->pos >= h->words.size()) {
        h->err = "option requires an argument";
        h->erropt = std::string("-") + c;
        return ':';
      }
      h->value = h->words[h->pos++];
    }
    if (optarg) *optarg = h->value.c_str();
    return static_cast<unsigned char>(c);
  }
  if (last) h->sub = 0, ++h->pos;
  return static_cast<unsigned char>(c);
}

const char* cl_getarg_noopt(cl_handle_t* h) {
  if (h->sub != 0 || h->pos >= h->words.size()) return nullptr;
  const std::string& w = h->words[h->pos];
  if (!h->ended && w == "--") return nullptr;
  if (cl__is_option(h, w)) return nullptr;
  return h->words[h->pos++].c_str();
}

int cl_more(const cl_handle_t* h) {
  return h->sub != 0 || h->pos < h->words.size();
}
const char* cl_errtext(const cl_handle_t* h) {
  return h->err.c_str();
}
const char* cl_erropt(const cl_handle_t* h) {
  return h->erropt.c_str();
}

void cl_destroy(cl_handle_t** h) {
  if (!h) return;
  delete *h;
  *h = nullptr;
}

}  // extern "C"
