// settings.h - the four groups of settings of the XML compare program and
// how each loads itself from and saves itself to the registry.
//
// All values are strings under HKEY_CURRENT_USER in the program key and
// its subkeys; numbers are decimal.  A value that is absent or cannot be
// read gives the record's current value, so a first start (or a damaged
// store) yields the defaults.
#ifndef XMLC_SETTINGS_H
#define XMLC_SETTINGS_H

#include <cstdint>
#include <memory>
#include <string>

#include "xmlc/contributors.h"

// "Software\Olmar\Tolvane\CurrentVersion\" and the program title.
std::string xmlc_program_key();

// Operation bits: 1 interactive, 2 view, 4 compare, 8 merge.
enum : int { XMLC_OP_INTERACTIVE = 1, XMLC_OP_VIEW = 2, XMLC_OP_COMPARE = 4, XMLC_OP_MERGE = 8 };

class CDisplayOptions;

class CCmdOptions {
 public:
  CCmdOptions();
  virtual ~CCmdOptions() = default;
  CCmdOptions(const CCmdOptions&) = default;
  CCmdOptions& operator=(const CCmdOptions&) = default;

  void load(const std::string& program_key);
  void save(const std::string& program_key) const;
  // 1 when the operation can run; merges make hidden whitespace nodes
  // "Only Differences Visible".  An invalid operation is an internal error.
  int check(CDisplayOptions& display);
  void set_output_file(const std::string* path);
  void set_annotated_output_file(const std::string& path);

  int silent = 0;
  std::string view_source;     // external viewer for XML sources
  std::string view_character;  // character-map program
  int invoked_by_name = 0;
  int match_by_position = 1;
  int output_given = 0;
  int annotated_output_given = 0;
  int abort = 0;
  int keep_exit_status = 0;
  int id_propagation = 1;
  int id_matching = 1;
  int resolve_and_advance = 0;
  int operation = 1;
  int auto_merge_mode = 1;  // 1 any contributor, 2 the "to" only, 3 none
  CContributor output;      // its path is the merge output file
  CContributor annotated_output;
};

// The system's logical-font record.
struct XmlcLogFont {
  int32_t height = 0, width = 0, escapement = 0, orientation = 0, weight = 0;
  uint8_t italic = 0, underline = 0, strikeout = 0, charset = 0;
  uint8_t out_precision = 0, clip_precision = 0, quality = 0, pitch_and_family = 0;
  char face_name[32] = {};
};

class CDisplayStyle {
 public:
  CDisplayStyle() = default;
  CDisplayStyle(const CDisplayStyle& o) { *this = o; }
  CDisplayStyle& operator=(const CDisplayStyle& o);
  // A font exists only for valid styles.
  void create_font();

  bool valid = false;
  XmlcLogFont font;
  std::unique_ptr<XmlcLogFont> font_object;  // the font made from `font`
  std::string label;
  uint32_t colour = 0;  // red low byte, then green, then blue
};

class CDisplayGlyph {
 public:
  // Refuses codes outside 0..255 with message 61256.
  bool set_code(int code);
  // The code becomes the text's first byte.
  void set_text(const std::string& text);

  std::string name;
  std::string glyph;  // the one character shown
  int code = 0;
};

class CDisplayOptions {
 public:
  enum { kStyles = 12, kTypeface = 9, kSelectedVisible = 10, kSelectedHidden = 11 };
  enum { kSpace = 0, kTab = 1, kEol = 2 };

  CDisplayOptions();
  void load(const std::string& program_key);
  void save(const std::string& program_key) const;
  void set_whitespace_nodes(int option) { whitespace_nodes = option; }
  // The first style heavier than 400; 0 when none is.
  int first_bold_style() const;

  CDisplayStyle styles[kStyles];
  CDisplayGlyph glyphs[3];
  int x = 0, y = 0, width = 0, height = 0;
  int whitespace_nodes = 2;  // 0 all, 1 only differences, 2 none visible
  int visible_whitespace = 0;
};

class CPaneOptions {
 public:
  void load(const std::string& program_key);
  void save(const std::string& program_key) const;
  int input = 0;    // 0 "left-to-right", 1 "top-to-bottom"
  int merge = 0;    // 0 "above", 1 "below"
  int browser = 0;  // 0 "demand", 1 "always"
};

class COutputOptions {
 public:
  void load(const std::string& program_key);
  void save(const std::string& program_key) const;
  int encoding = 1;  // 0 UTF-16, 1 UTF-8, 2 ISO-8859-1, 3 US-ASCII
  int automatic_encoding = 0;
  int line_ending = 0;  // 0 CR LF, 1 LF
  int automatic_line_ending = 1;
};

// The four groups as the application keeps them.
struct CSettings {
  CCmdOptions command;
  CDisplayOptions display;
  CPaneOptions pane;
  COutputOptions output;
  // In the order display, command, pane, output.
  void load_all(const std::string& program_key);
  void save_all(const std::string& program_key) const;
};

// Texts of the system this program stands in for.
std::string xmlc_system_directory();
XmlcLogFont xmlc_icon_title_font();
uint32_t xmlc_button_face_colour();

#endif  // XMLC_SETTINGS_H
