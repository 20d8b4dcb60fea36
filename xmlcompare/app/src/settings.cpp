// settings.cpp - defaults, load and save of the four settings groups.

#include "xmlc/settings.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "xmlc/message.h"
#include "xmlc/strings.h"
#include "xmlc/unistring.h"
#include "xmlc/util.h"

namespace {

struct StyleRow {
  const char* key;
  unsigned label;
  uint8_t r, g, b;
};
const StyleRow kStyleRows[CDisplayOptions::kStyles] = {
    {"Default", 61313, 0, 0, 0},
    {"No change", 61314, 128, 0, 128},
    {"Inserted", 61315, 0, 128, 64},
    {"Changed", 61316, 0, 0, 255},
    {"Deleted", 61317, 255, 0, 0},
    {"InsertMoved", 61318, 0, 155, 140},
    {"Merge point", 61319, 255, 128, 0},
    {"Resolved merge point", 61320, 0, 200, 255},
    {"Matching Identifiers", 61341, 190, 190, 190},
    {"Typeface", 61342, 0, 0, 0},
    {"Selected visible", 61343, 255, 255, 179},
    {"Selected hidden", 61344, 0, 0, 0},  // the button-face colour
};

const struct {
  const char* value;
  unsigned name;
  int code;
} kGlyphRows[3] = {
    {"SubSpaceChar", 61322, 183}, {"SubTabChar", 61323, 187}, {"SubEOLChar", 61324, 172}};

// Text to integer as the C library's atoi reads it, without its undefined
// overflow: out-of-range values clamp.
int to_int(const std::string& s) {
  errno = 0;
  long v = std::strtol(s.c_str(), nullptr, 10);
  if (v > INT32_MAX) v = INT32_MAX;
  if (v < INT32_MIN) v = INT32_MIN;
  return static_cast<int>(v);
}

std::string rgb_text(uint32_t c) {
  return xmlc_sprintf("%d %d %d", static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                      static_cast<int>((c >> 16) & 0xFF));
}

uint32_t rgb_parse(const std::string& s, uint32_t current) {
  int r = current & 0xFF, g = (current >> 8) & 0xFF, b = (current >> 16) & 0xFF;
  std::sscanf(s.c_str(), "%d %d %d", &r, &g, &b);
  // Each component is one byte: a larger number must not spill into the next.
  return (static_cast<uint32_t>(r) & 0xFF) | ((static_cast<uint32_t>(g) & 0xFF) << 8) |
         ((static_cast<uint32_t>(b) & 0xFF) << 16);
}

uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) {
  return r | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16);
}

// Matches a word without regard to case against a table of two.
bool pick(const std::string& text, const char* w0, const char* w1, int& setting) {
  if (strcasecmp(text.c_str(), w0) == 0)
    setting = 0;
  else if (strcasecmp(text.c_str(), w1) == 0)
    setting = 1;
  else
    return false;
  return true;
}

void open_group(CRegistry& reg, const std::string& program_key, const char* group) {
  reg.push_key(program_key);
  if (group) reg.push_key(group);
}

}  // namespace

std::string xmlc_program_key() {
  return "Software\\Olmar\\Tolvane\\CurrentVersion\\" + xmlc_text(61300);
}

std::string xmlc_system_directory() {
  return "/usr/bin";
}

XmlcLogFont xmlc_icon_title_font() {
  XmlcLogFont f;
  f.height = -12;
  f.weight = 400;
  f.charset = 1;  // the default character set
  std::strcpy(f.face_name, "Sans");
  return f;
}

uint32_t xmlc_button_face_colour() {
  return rgb(240, 240, 240);
}

// ---- command options ----

CCmdOptions::CCmdOptions()
    : view_source(xmlc_system_directory() + "/" + xmlc_text(61329)),
      view_character(xmlc_system_directory() + "/" + xmlc_text(61602)) {
  output.id = 8;
}

void CCmdOptions::load(const std::string& program_key) {
  CRegistry reg(HKEY_CURRENT_USER);
  open_group(reg, program_key, "Command");
  std::string v;
  reg.read_string("ID Matching", v, std::to_string(id_matching));
  id_matching = to_int(v);
  reg.read_string("ID Propagation", v, std::to_string(id_propagation));
  id_propagation = to_int(v);
  reg.create_key("View Source");
  reg.read_string("Path", v, view_source);
  view_source = v;
  reg.create_key("View Character");
  reg.read_string("Path", v, view_character);
  view_character = v;
}

void CCmdOptions::save(const std::string& program_key) const {
  CRegistry reg(HKEY_CURRENT_USER);
  open_group(reg, program_key, "Command");
  reg.write_string("ID Matching", std::to_string(id_matching));
  reg.write_string("ID Propagation", std::to_string(id_propagation));
  reg.create_key("View Source");
  reg.write_string("Path", view_source);
  reg.create_key("View Character");
  reg.write_string("Path", view_character);
}

int CCmdOptions::check(CDisplayOptions& display) {
  switch (operation) {
    case 0:
      return 0;
    case 2:
    case 3:
    case 4:
    case 5:
      return 1;
    case 8:
    case 9:
      if (display.whitespace_nodes == 2) display.set_whitespace_nodes(1);
      return 1;
    default:
      CMessage::internal_error("CCmdOptions::check");
  }
}

void CCmdOptions::set_output_file(const std::string* path) {
  output_given = path ? 1 : 0;
  output.path = path ? *path : std::string();
  output.name.clear();
}

void CCmdOptions::set_annotated_output_file(const std::string& path) {
  annotated_output_given = 1;
  annotated_output.path = path;
}

// ---- display options ----

CDisplayStyle& CDisplayStyle::operator=(const CDisplayStyle& o) {
  if (this == &o) return *this;
  valid = o.valid;
  font = o.font;
  label = o.label;
  colour = o.colour;
  font_object.reset();
  create_font();
  return *this;
}

void CDisplayStyle::create_font() {
  if (!valid) return;
  font_object = std::make_unique<XmlcLogFont>(font);
}

bool CDisplayGlyph::set_code(int c) {
  if (c < 0 || c > 255) {
    CMessage::info_id(61256);
    return false;
  }
  glyph.assign(1, static_cast<char>(c));
  code = c;
  return true;
}

void CDisplayGlyph::set_text(const std::string& text) {
  glyph = text;
  code = text.empty() ? 0 : static_cast<unsigned char>(text[0]);
}

CDisplayOptions::CDisplayOptions() {
  for (int i = 0; i < 3; ++i) {
    glyphs[i].name = xmlc_text(kGlyphRows[i].name);
    glyphs[i].code = kGlyphRows[i].code;
    glyphs[i].glyph.assign(1, static_cast<char>(kGlyphRows[i].code));
  }
}

void CDisplayOptions::load(const std::string& program_key) {
  CRegistry reg(HKEY_CURRENT_USER);
  reg.push_key(program_key);
  std::string v;
  reg.read_string("Geometry", v, "0 0 0 0");
  int g[4] = {x, y, width, height};
  std::sscanf(v.c_str(), "%d %d %d %d", &g[0], &g[1], &g[2], &g[3]);
  x = g[0], y = g[1], width = g[2], height = g[3];

  reg.push_key("Display");
  for (int i = 0; i < 3; ++i) {
    glyphs[i].name = xmlc_text(kGlyphRows[i].name);
    glyphs[i].glyph.assign(1, static_cast<char>(kGlyphRows[i].code));
    reg.read_string(kGlyphRows[i].value, v, std::to_string(glyphs[i].code));
    glyphs[i].set_code(to_int(v));
  }
  CUniStringSettings& us = CUniString::settings();
  us.glyph_space = glyphs[kSpace].code;
  us.glyph_tab = glyphs[kTab].code;
  us.glyph_eol = glyphs[kEol].code;

  XmlcLogFont face = xmlc_icon_title_font();
  reg.create_key("Typeface");
  reg.read_string("Name", v, face.face_name);
  std::snprintf(face.face_name, sizeof face.face_name, "%s", v.c_str());
  int w = face.weight, it = face.italic;
  reg.read_string("Style", v, xmlc_sprintf("%d %d", w, it));
  std::sscanf(v.c_str(), "%d %d", &w, &it);
  face.weight = w;
  face.italic = static_cast<uint8_t>(it != 0);
  reg.read_string("Height", v, std::to_string(face.height));
  face.height = to_int(v);
  CDisplayStyle& tf = styles[kTypeface];
  tf.valid = true;
  tf.font = face;
  tf.label = xmlc_text(61342);
  tf.colour = 0;
  tf.create_font();

  for (int i = 0; i < kTypeface; ++i) {
    CDisplayStyle& s = styles[i];
    reg.create_key(kStyleRows[i].key);
    int sw = face.weight, si = face.italic, su = face.underline, ss = face.strikeout;
    reg.read_string("Style", v, xmlc_sprintf("%d %d %d %d", sw, si, su, ss));
    std::sscanf(v.c_str(), "%d %d %d %d", &sw, &si, &su, &ss);
    s.font = face;
    s.font.weight = sw;
    s.font.italic = static_cast<uint8_t>(si != 0);
    s.font.underline = static_cast<uint8_t>(su != 0);
    s.font.strikeout = static_cast<uint8_t>(ss != 0);
    s.valid = true;
    s.create_font();
    const uint32_t def = rgb(kStyleRows[i].r, kStyleRows[i].g, kStyleRows[i].b);
    reg.read_string("Color", v, rgb_text(def));
    s.colour = rgb_parse(v, def);
    s.label = xmlc_text(kStyleRows[i].label);
  }
  const uint32_t defaults[2] = {rgb(255, 255, 179), xmlc_button_face_colour()};
  for (int k = 0; k < 2; ++k) {
    CDisplayStyle& s = styles[kSelectedVisible + k];
    reg.create_key(kStyleRows[kSelectedVisible + k].key);
    reg.read_string("Color", v, rgb_text(defaults[k]));
    s.colour = rgb_parse(v, defaults[k]);
    s.label = xmlc_text(kStyleRows[kSelectedVisible + k].label);
  }
}

void CDisplayOptions::save(const std::string& program_key) const {
  CRegistry reg(HKEY_CURRENT_USER);
  reg.push_key(program_key);
  reg.write_string("Geometry", xmlc_sprintf("%d %d %d %d", x, y, width, height));
  reg.push_key("Display");
  for (int i = 0; i < 3; ++i) reg.write_string(kGlyphRows[i].value, std::to_string(glyphs[i].code));
  const XmlcLogFont& face = styles[kTypeface].font;
  reg.create_key("Typeface");
  reg.write_string("Name",
                   std::string(face.face_name, strnlen(face.face_name, sizeof face.face_name)));
  reg.write_string("Style", xmlc_sprintf("%d %d", face.weight, face.italic));
  reg.write_string("Height", std::to_string(face.height));
  for (int i = 0; i < kTypeface; ++i) {
    const XmlcLogFont& f = styles[i].font;
    reg.create_key(kStyleRows[i].key);
    reg.write_string("Style",
                     xmlc_sprintf("%d %d %d %d", f.weight, f.italic, f.underline, f.strikeout));
    reg.write_string("Color", rgb_text(styles[i].colour));
  }
  for (int k = kSelectedVisible; k <= kSelectedHidden; ++k) {
    reg.create_key(kStyleRows[k].key);
    reg.write_string("Color", rgb_text(styles[k].colour));
  }
}

int CDisplayOptions::first_bold_style() const {
  for (int i = 0; i < kStyles; ++i)
    if (styles[i].font.weight > 400) return i;
  return 0;
}

// ---- pane and output options ----

void CPaneOptions::load(const std::string& program_key) {
  CRegistry reg(HKEY_CURRENT_USER);
  open_group(reg, program_key, "Pane");
  std::string v;
  reg.read_string("Input", v, input ? "top-to-bottom" : "left-to-right");
  pick(v, "left-to-right", "top-to-bottom", input);
  reg.read_string("Merge", v, merge ? "below" : "above");
  pick(v, "above", "below", merge);
  reg.read_string("Browser", v, browser ? "always" : "demand");
  pick(v, "demand", "always", browser);
}

void CPaneOptions::save(const std::string& program_key) const {
  CRegistry reg(HKEY_CURRENT_USER);
  open_group(reg, program_key, "Pane");
  reg.write_string("Input", input ? "top-to-bottom" : "left-to-right");
  reg.write_string("Merge", merge ? "below" : "above");
  reg.write_string("Browser", browser ? "always" : "demand");
}

namespace {
const char* eol_word(const COutputOptions& o) {
  return o.automatic_line_ending ? "same" : o.line_ending == 1 ? "unix" : "windows";
}
}  // namespace

void COutputOptions::load(const std::string& program_key) {
  CRegistry reg(HKEY_CURRENT_USER);
  open_group(reg, program_key, "Output");
  automatic_encoding = 1;
  std::string v;
  reg.read_string("EOL Format", v, eol_word(*this));
  if (strcasecmp(v.c_str(), "same") == 0) {
    automatic_line_ending = 1;
  } else {
    int format = 0;
    if (pick(v, "windows", "unix", format)) {
      automatic_line_ending = 0;
      line_ending = format;
      CUniString::settings().line_ending = format;
    }
  }
}

void COutputOptions::save(const std::string& program_key) const {
  CRegistry reg(HKEY_CURRENT_USER);
  open_group(reg, program_key, "Output");
  reg.write_string("EOL Format", eol_word(*this));
}

void CSettings::load_all(const std::string& program_key) {
  display.load(program_key);
  command.load(program_key);
  pane.load(program_key);
  output.load(program_key);
}

void CSettings::save_all(const std::string& program_key) const {
  display.save(program_key);
  command.save(program_key);
  pane.save(program_key);
  output.save(program_key);
}
