// cmdline.cpp - the command line of the XML compare program.  A switch is
// known by its first three letters in any case, so "-xme", "-xmerge" and
// "-XME" are one switch; shorter keys ("-b", "-vi") are keys of their own.
// The switches are clp rows: the key, lowered and with its dash, names the
// row whose name it matches.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "ks/clp.h"
#include "xmlc/message.h"
#include "xmlc/strings.h"
#include "xmlc/unistring.h"
#include "xmlc/xmlapp.h"

namespace {

// Switches that exclude each other: of each group one may be given once.
enum { G_MERGE_MODE = 1, G_STACK = 2 };

// Rows in table order; a name shows the keys it answers to outside its
// brackets and within the first three letters inside ("-q[uery]" is "q",
// "qu" and "que").  Rows that take an argument say so by their kind.
enum Row {
  R_COMPARE,
  R_XCOMPARE,
  R_MERGE,
  R_XMERGE,
  R_VIEW,
  R_XVIEW,
  R_BASE,
  R_OUT,
  R_TO,
  R_FNAME,
  R_ABORT,
  R_QALL,
  R_QUERY,
  R_DIFF,
  R_SERIAL,
  R_QUIET,
  R_HEADERS,
  R_STATUS,
  R_TINY,
  R_PAUSE,
  R_FORCE,
  R_COLUMNS,
  R_BLANK,
  R_NO_BLANK,
  R_VISIBLE,
  R_HSTACK,
  R_VSTACK,
  R_HELP,
  R_ENCODING,
  R_PRINT_TO,
  R_DDE,
  R_AUTOMATION,
  R_EMBEDDING,
};

constexpr clp_option_t flag(const char* name, int group = 0) {
  return {name, CLP_KIND_FLAG, nullptr, group, nullptr, nullptr, 0, 0};
}
constexpr clp_option_t takes(const char* name, const char* arg) {
  return {name, CLP_KIND_STRING, nullptr, 0, arg, nullptr, 0, 0};
}

constexpr clp_option_t kRows[] = {
    flag("-com[pare]"),
    flag("-xco[mpare]"),
    flag("-mer[ge]"),
    flag("-xme[rge]"),
    flag("-vie[w]"),
    flag("-xvi[ew]"),
    takes("-bas[e]", "base_contributor"),
    takes("-out", "pname"),
    takes("-to", "to-version"),
    takes("-f[name]", "name"),
    flag("-abo[rt]", G_MERGE_MODE),
    flag("-qal[l]", G_MERGE_MODE),
    flag("-q[uery]", G_MERGE_MODE),
    takes("-dif[f]", "pname"),
    flag("-ser[ial_format]"),
    flag("-qui[et]"),
    flag("-hea[ders_only]"),
    flag("-sta[tus_only]"),
    flag("-tin"),
    flag("-pau"),
    flag("-for"),
    takes("-col[umns]", "n"),
    flag("-b[lank_ignore]"),
    flag("-nb[l]"),
    flag("-vi[sible_blank]"),
    flag("-hst[ack]", G_STACK),
    flag("-vst[ack]", G_STACK),
    flag("-hel[p]"),
    takes("-enc[oding]", "encoding"),
    flag("-p[t]"),
    flag("-dde"),
    flag("-aut[omation]"),
    flag("-emb[edding]"),
    {nullptr, CLP_KIND_FLAG, nullptr, 0, nullptr, nullptr, 0, 0},
};

struct EncodingName {
  const char* name;
  int encoding;
};

const EncodingName kEncodings[] = {
    {"utf-16", XMLC_ENC_UTF16},
    {"utf16", XMLC_ENC_UTF16},
    {"utf-8", XMLC_ENC_UTF8},
    {"utf8", XMLC_ENC_UTF8},
    {"iso-8859-1", XMLC_ENC_ISO_8859_1},
    {"iso88591", XMLC_ENC_ISO_8859_1},
    {"8859-1", XMLC_ENC_ISO_8859_1},
    {"88591", XMLC_ENC_ISO_8859_1},
    {"8859", XMLC_ENC_ISO_8859_1},
    {"us-ascii", XMLC_ENC_US_ASCII},
    {"usascii", XMLC_ENC_US_ASCII},
    {"ascii", XMLC_ENC_US_ASCII},
};

std::string lowered(const std::string& s, size_t n) {
  std::string out = s.substr(0, n);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The row a switch's text (without its dash) names by its key, or -1.
int row_of(const std::string& text) {
  return clp_option_row(kRows, ("-" + lowered(text, 3)).c_str());
}

}  // namespace

int CXmlCmdLineInfo::encoding(const std::string& name) {
  const std::string key = lowered(name, 11);
  for (const EncodingName& e : kEncodings)
    if (key == e.name) return e.encoding;
  return -1;
}

void CXmlCmdLineInfo::parse_program_name(const std::string& argv0, bool more) {
  std::string title =
      argv0.substr(argv0.find_last_of('/') == std::string::npos ? 0 : argv0.find_last_of('/') + 1);
  title = title.substr(0, title.find('.'));
  if (row_of(title) >= 0) {
    app_.settings.command.invoked_by_name = 1;
    on_switch(title);
  }
  if (!more) finish();
}

void CXmlCmdLineInfo::ParseParam(const std::string& param, bool is_flag, bool is_last) {
  if (is_flag)
    on_switch(param);
  else
    on_argument(param);
  if (is_last) finish();
}

void CXmlCmdLineInfo::on_switch(const std::string& text) {
  if (pending != kNone) CMessage::fatal(xmlc_format(61209, last_switch.c_str()));
  last_switch = "-" + text;
  const int row = row_of(text);
  if (row < 0) CMessage::fatal(xmlc_format(61210, last_switch.c_str()));
  if (const int group = kRows[row].group) {
    if (group_seen_ & (1u << group)) CMessage::fatal_id(group == G_MERGE_MODE ? 61660 : 61661);
    group_seen_ |= 1u << group;
  }
  CCmdOptions& cmd = app_.settings.command;
  switch (static_cast<Row>(row)) {
    case R_COMPARE:
      cmd.operation = 4;
      break;
    case R_XCOMPARE:
      cmd.operation = 5;
      break;
    case R_MERGE:
      cmd.operation = 8;
      break;
    case R_XMERGE:
      cmd.operation = 9;
      break;
    case R_VIEW:
      cmd.operation = 2;
      break;
    case R_XVIEW:
      cmd.operation = 3;
      break;
    case R_BASE:
      pending = kBase;
      break;
    case R_OUT:
      pending = kOutput;
      break;
    case R_TO:
      pending = kTo;
      break;
    case R_FNAME:
      pending = kDisplayName;
      break;
    case R_ABORT: {
      cmd.abort = 1;
      const char* silent = std::getenv("MRGMAN_SILENT");
      if (silent && strcasecmp(silent, "1") == 0) cmd.silent = 1;
      break;
    }
    case R_QALL:
      cmd.auto_merge_mode = 3;
      break;
    case R_QUERY:
      cmd.auto_merge_mode = 2;
      break;
    case R_DIFF:
      pending = kAnnotated;
      break;
    case R_SERIAL:
    case R_QUIET:
    case R_HEADERS:
    case R_STATUS:
    case R_TINY:
    case R_PAUSE:
    case R_FORCE:
    case R_PRINT_TO:
    case R_DDE:
    case R_AUTOMATION:
    case R_EMBEDDING:
      break;
    case R_COLUMNS:
      pending = kIgnored;
      break;
    case R_BLANK:
      app_.settings.display.set_whitespace_nodes(2);
      break;
    case R_NO_BLANK:
      app_.settings.display.set_whitespace_nodes(1);
      break;
    case R_VISIBLE:
      app_.settings.display.visible_whitespace = 1;
      break;
    case R_HSTACK:
    case R_VSTACK:
      app_.settings.pane.input = row == R_HSTACK ? 0 : 1;
      break;
    case R_HELP:
      CMessage::info_long();
      break;
    case R_ENCODING:
      pending = kEncoding;
      break;
    default:
      CMessage::internal_error("CXmlCmdLineInfo::ParseParam");
  }
}

void CXmlCmdLineInfo::on_argument(const std::string& text) {
  const int was = pending;
  pending = kNone;
  CCmdOptions& cmd = app_.settings.command;
  switch (was) {
    case kNone:
      app_.contributors.next_for_path().path = text;
      break;
    case kBase:
      app_.contributors.set_base(text);
      break;
    case kOutput:
      cmd.set_output_file(&text);
      break;
    case kTo:
      cmd.set_output_file(&text);
      app_.contributors.set_to(text);
      break;
    case kIgnored:
      break;
    case kDisplayName:
      app_.contributors.next_for_name().name = text;
      break;
    case kAnnotated:
      cmd.set_annotated_output_file(text);
      break;
    case kEncoding: {
      const int enc = encoding(text);
      if (enc < 0) CMessage::fatal(xmlc_format(61659, text.c_str()));
      app_.settings.output.encoding = enc;
      app_.settings.output.automatic_encoding = 0;
      CUniString::settings().output_encoding = enc;
      break;
    }
  }
}

void CXmlCmdLineInfo::finish() {
  if (pending != kNone) CMessage::fatal(xmlc_format(61209, last_switch.c_str()));
  CCmdOptions& cmd = app_.settings.command;
  if ((cmd.operation & (XMLC_OP_VIEW | XMLC_OP_COMPARE | XMLC_OP_MERGE)) == 0)
    cmd.operation = cmd.output_given || cmd.annotated_output_given ? 2 : 3;
}
