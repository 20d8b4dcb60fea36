// unistring.h - texts held as UTF-16 code units, read from the encodings the
// program reads and written in the output encoding chosen in the options.
//
// Input resolves XML character and entity references; output writes the
// XML special characters as references, characters the encoding cannot hold
// as numeric references, and line feeds in the chosen line ending.
// Characters outside the basic plane are held as surrogate pairs.  The
// output settings and the two output buffers are shared by every string, so
// conversions are not reentrant: convert, use the result, then touch the
// next string.
#ifndef XMLC_UNISTRING_H
#define XMLC_UNISTRING_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// Encoding kinds, one numbering for input and output.
enum XmlcEncoding : int {
  XMLC_ENC_UTF16 = 0,
  XMLC_ENC_UTF8 = 1,
  XMLC_ENC_ISO_8859_1 = 2,
  XMLC_ENC_US_ASCII = 3,
  XMLC_ENC_UTF16_2 = 4,
  XMLC_ENC_WINDOWS_1252 = 5,
  XMLC_ENC_ANSI = 6
};

// A text that cannot be converted: id is the string of the message (61262
// for a reference out of range, 61263 for an invalid encoding).
class CErrorConversion {
 public:
  CErrorConversion(unsigned id, std::string text) : id_(id), text_(std::move(text)) {}
  virtual ~CErrorConversion() = default;
  unsigned id() const { return id_; }
  const std::string& text() const { return text_; }
  // The text as shown to the user: string 61263 with the message.
  std::string report_text() const;

 private:
  unsigned id_;
  std::string text_;
};

// Growable buffers of 16-bit and 8-bit units, terminator kept after the
// used length.
template <class Unit>
class CUnitBuffer {
 public:
  CUnitBuffer();
  virtual ~CUnitBuffer();
  CUnitBuffer(const CUnitBuffer&) = delete;
  CUnitBuffer& operator=(const CUnitBuffer&) = delete;
  // Room for n units plus the terminator (throws std::bad_alloc).
  void grow(size_t n);
  Unit* data() { return data_; }
  const Unit* data() const { return data_; }
  size_t capacity() const { return capacity_; }  // units, terminator included
  size_t length() const { return length_; }
  void swap(CUnitBuffer& o) {
    std::swap(data_, o.data_);
    std::swap(capacity_, o.capacity_);
    std::swap(length_, o.length_);
  }
  void set_length(size_t n) {
    length_ = n;
    data_[n] = 0;
  }

 private:
  Unit* data_;
  size_t capacity_;
  size_t length_ = 0;
};
using CWordBuffer = CUnitBuffer<char16_t>;
using CByteBuffer = CUnitBuffer<char>;

// The settings every string shares; the application's options write them.
struct CUniStringSettings {
  int output_encoding = XMLC_ENC_ISO_8859_1;
  int named_references = 1;    // the five specials as named references
  int numeric_references = 1;  // characters the output cannot hold
  int numeric_radix = 16;      // 16 (lower-case hexadecimal) or 10
  int line_ending = 0;         // 0 LF as CR LF; 1 LF as is, CR dropped; else both as is
  int glyph_space = 0xB7;
  int glyph_tab = 0xBB;
  int glyph_eol = 0xAC;
  int conversion_pending = 1;  // set by every assign and append
  std::string ansi_codepage;   // kind 6; empty: the locale's code set
};

class CUniString {
 public:
  CUniString() = default;
  CUniString(const void* text, int kind) { assign(text, kind); }
  virtual ~CUniString() = default;
  CUniString(const CUniString& o) { copy_units(o.data(), o.length()); }
  CUniString& operator=(const CUniString& o);

  static CUniStringSettings& settings();

  // A null text leaves the string as it is; so does a text that cannot be
  // converted (CErrorConversion).  Kinds 0 and 4 take 16-bit units up to
  // their terminator, the others bytes up to theirs; the sized forms take
  // exactly len units.
  const char16_t* assign(const void* text, int kind);
  const char16_t* assign(const void* text, size_t len, int kind);
  void append(const void* text, int kind);
  void append(const void* text, size_t len, int kind);
  void append_units(const char16_t* units, size_t n);

  // The text converted to the output encoding, in the shared buffer
  // (16-bit units for kinds 0 and 4), terminated.
  const void* textout();
  // Its length in the buffer's units.
  size_t textout_length();

  void substitute_whitespace(bool glyphs_on);

  const char16_t* data() const { return buffer_.data(); }
  size_t length() const { return buffer_.length(); }
  std::u16string str() const { return std::u16string(data(), length()); }

  static bool encoding_to_name(int kind, const char*& name);
  static bool name_to_encoding(const char* name, int& kind);
  // At an '&': the bytes consumed (0: not a reference) and the code point.
  // Throws CErrorConversion 61262 for a numeric value above 0x10FFFF.
  static size_t decode_reference(const char* text, size_t avail, uint32_t& code_point);
  // The reference for a code point into out (room for 16), its length; 0
  // when none is to be written.
  static size_t encode_reference(uint32_t code_point, char* out);
  // What assign(text, XMLC_ENC_UTF8) and textout() give for a text of
  // ASCII characters only, into out, for output in a single-byte form;
  // false (out undefined) for any other text or output, which takes the
  // long way.
  static bool ascii_textout(const char* text, std::string& out);
  // Copies text with references decoded, as UTF-8; the length written.
  static size_t decode_references_to_utf8(std::string& dest, const char* text, size_t len);

 protected:
  void copy_units(const char16_t* u, size_t n);
  CWordBuffer buffer_;
};

struct CStringSegment {
  int style = 128;
  int start = 0;
  bool operator==(const CStringSegment& o) const { return style == o.style && start == o.start; }
};

class CStringSegmentArray {
 public:
  CStringSegment& at(int i) { return items_[static_cast<size_t>(i)]; }
  const CStringSegment& at(int i) const { return items_[static_cast<size_t>(i)]; }
  void append(const CStringSegment& s);
  void insert_at(const CStringSegment& s, int i);
  void remove_at(int i);
  int find(const CStringSegment& s) const;
  void remove_all() { count_ = 0; }
  int count() const { return count_; }
  int capacity() const { return static_cast<int>(items_.size()); }

 private:
  void reserve(int n);
  std::vector<CStringSegment> items_;
  int count_ = 0;
};

// A string with style segments for the tree views.
class CUniSegString : public CUniString {
 public:
  CUniSegString();
  using CUniString::append;
  using CUniString::assign;
  void append(const CUniSegString& other);
  void assign(const CUniSegString& other);
  CStringSegment* segment_at(int i);
  void remove_segment(int i);
  CStringSegmentArray& segments() { return segments_; }
  // 1: position moved to the next line feed; -1: none before the end; 0:
  // the position was already at or past the end (set to the length).
  int find_eol(int& position) const;

 private:
  CStringSegmentArray segments_;
};

#endif  // XMLC_UNISTRING_H
