// cmdline.cpp - the command line of the XML compare program.  A switch is
// known by its first three letters in any case, so "-xme", "-xmerge" and
// "-XME" are one switch; shorter keys ("-b", "-vi") are keys of their own.
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "xmlc/message.h"
#include "xmlc/strings.h"
#include "xmlc/unistring.h"
#include "xmlc/xmlapp.h"

namespace {

struct Keyword {
  const char* key;
  int code;
};

const Keyword kKeywords[] = {
    {"com", 1},  {"xco", 2},  {"mer", 3},  {"xme", 4},  {"vie", 5},  {"xvi", 6},  {"bas", 7},
    {"out", 8},  {"to", 9},   {"f", 10},   {"fn", 10},  {"fna", 10}, {"abo", 11}, {"qal", 12},
    {"q", 13},   {"qu", 13},  {"que", 13}, {"dif", 14}, {"ser", 15}, {"qui", 22}, {"hea", 23},
    {"sta", 24}, {"tin", 25}, {"pau", 26}, {"for", 27}, {"col", 16}, {"b", 17},   {"bl", 17},
    {"bla", 17}, {"nb", 18},  {"nbl", 18}, {"vi", 19},  {"vis", 19}, {"hst", 20}, {"vst", 21},
    {"hel", 28}, {"enc", 29}, {"p", 30},   {"pt", 30},  {"dde", 30}, {"aut", 30}, {"emb", 30},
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

}  // namespace

int CXmlCmdLineInfo::keyword(const std::string& key) {
  for (const Keyword& k : kKeywords)
    if (key == k.key) return k.code;
  return 0;
}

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
  if (keyword(lowered(title, 3)) != 0) {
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
  const int code = keyword(lowered(text, 3));
  if (code == 0) CMessage::fatal(xmlc_format(61210, last_switch.c_str()));
  CCmdOptions& cmd = app_.settings.command;
  switch (code) {
    case 1:
      cmd.operation = 4;
      break;
    case 2:
      cmd.operation = 5;
      break;
    case 3:
      cmd.operation = 8;
      break;
    case 4:
      cmd.operation = 9;
      break;
    case 5:
      cmd.operation = 2;
      break;
    case 6:
      cmd.operation = 3;
      break;
    case 7:
      pending = kBase;
      break;
    case 8:
      pending = kOutput;
      break;
    case 9:
      pending = kTo;
      break;
    case 10:
      pending = kDisplayName;
      break;
    case 11:
    case 12:
    case 13:
      if (merge_mode_seen_) CMessage::fatal_id(61660);
      merge_mode_seen_ = true;
      if (code == 11) {
        cmd.abort = 1;
        const char* silent = std::getenv("MRGMAN_SILENT");
        if (silent && strcasecmp(silent, "1") == 0) cmd.silent = 1;
      } else {
        cmd.auto_merge_mode = code == 12 ? 3 : 2;
      }
      break;
    case 14:
      pending = kAnnotated;
      break;
    case 15:
    case 22:
    case 23:
    case 24:
    case 25:
    case 26:
    case 27:
    case 30:
      break;
    case 16:
      pending = kIgnored;
      break;
    case 17:
      app_.settings.display.set_whitespace_nodes(2);
      break;
    case 18:
      app_.settings.display.set_whitespace_nodes(1);
      break;
    case 19:
      app_.settings.display.visible_whitespace = 1;
      break;
    case 20:
    case 21:
      if (stack_seen_) CMessage::fatal_id(61661);
      stack_seen_ = true;
      app_.settings.pane.input = code == 20 ? 0 : 1;
      break;
    case 28:
      CMessage::info_long();
      break;
    case 29:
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
