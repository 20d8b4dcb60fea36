// xmlfile.h - the writer of the merge output.
//
// Every token and text is written in the output encoding of the shared
// string settings: UTF-16 little-endian after the mark FF FE, UTF-8 without
// a mark, or a single-byte encoding.  The bytes go to a temporary file
// beside the target, which replaces the target only when close() finds the
// whole write sound; after any failure the old file stays.
#ifndef XMLC_XMLFILE_H
#define XMLC_XMLFILE_H

#include <cstdio>
#include <memory>
#include <string>

#include "xmlc/session.h"
#include "xmlc/unistring.h"

class CXmlFile {
 public:
  CXmlFile() = default;
  virtual ~CXmlFile();
  CXmlFile(const CXmlFile&) = delete;
  CXmlFile& operator=(const CXmlFile&) = delete;

  // Non-zero when opened; a warning and 0 otherwise.
  int open(const std::string& path);
  // Puts the written file in place: true when it is there.  A write that
  // failed is reported, the temporary file removed and the target left.
  bool close();
  static bool exists(const std::string& path);
  // Of the bytes handed to the file so far; close() hands over the rest.
  bool failed() const { return error_ != 0; }

  void write_text(const char* text);
  void write_text(const std::string& text) { write_text(text.c_str()); }
  // The text as it stands: no reference is read or written (CDATA).
  void write_verbatim(const char* text);
  void write_entry(const StringTableEntry* entry) { write_text(entry->c_str()); }
  void write_start_open(const char* name);
  void write_start_close() { token(">"); }
  void write_empty_close() { token("/>"); }
  void write_end_tag(const char* name);
  void write_equals() { token("="); }
  void write_space() { token(" "); }
  void write_quoted(const char* value);
  void write_cdata_open() { token("<![CDATA["); }
  void write_cdata_close() { token("]]>"); }
  void write_comment_open() { token("<!--"); }
  void write_comment_close() { token("-->"); }
  void write_pi_open() { token("<?"); }
  void write_pi_close() { token("?>"); }
  // The declaration naming version 1.0 and the encoding, for ISO-8859-1
  // and US-ASCII output only (61651).
  void xml_decl();

  int is_open = 0;
  int wide = 0;
  int utf8 = 0;

 private:
  void token(const char* t);
  void put(const void* data, size_t n);
  // Hands the gathered bytes to the file.
  void drain();

  std::FILE* output_ = nullptr;
  // A merge output is a great many short tokens: they are gathered here
  // and handed to the file a block at a time rather than one call each.
  static constexpr size_t kGather = 65536;
  std::unique_ptr<char[]> gather_;
  size_t gathered_ = 0;
  std::string path_, temp_;
  CUniString text_;
  std::string ascii_;  // the last ASCII text, encoded
  int error_ = 0;      // errno of the first failed write
  bool closed_ = false;
};

#endif  // XMLC_XMLFILE_H
