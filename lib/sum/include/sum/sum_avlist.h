// sum_avlist.h - tag/value records stored as one text.
//
// A record is a fixed set of attributes, each known by a number in the
// program and by a tag in the stored text.  The text holds one line per
// attribute that has a value:
//
//   <tag>=<value>\n
//
// The tag is the text before the first "=" of the line, the value the text up
// to the line feed; there is no escaping, so a tag cannot hold "=" or a line
// feed and a value cannot hold a line feed.  Attributes with an empty value
// have no line.
#pragma once

#include "sum/sum_list.h"
#include "sum/sum_string.h"

class SUM_AVMap {
 public:
  SUM_AVMap();
  SUM_AVMap(int attribute, const SUM_String& tag, int active);
  SUM_AVMap(const SUM_AVMap& m);
  SUM_AVMap& operator=(const SUM_AVMap& m);
  ~SUM_AVMap();

  int attribute;   // position of the attribute's value; -1 by default
  SUM_String tag;  // the attribute's name in the stored text
  int active;      // carried for the users; pack and unpack ignore it
};
// Same number and same tag; the active flag is not compared.
int operator==(const SUM_AVMap& a, const SUM_AVMap& b);

SUM_DECLARE_LIST(SUM_AVMapList, SUM_AVMap);

class SUM_AVList {
 public:
  SUM_AVList();
  explicit SUM_AVList(const SUM_AVMapList& maps);
  SUM_AVList(const SUM_AVList& l);
  SUM_AVList& operator=(const SUM_AVList& l);
  ~SUM_AVList();

  // Appends the lines of the attributes that have values to text.  0, or
  // 1072 (text unchanged) when a tag is empty or holds "=" or a line feed,
  // or a value holds a line feed: such a text would read back as other
  // attributes.
  int pack(SUM_String& text) const;
  // Reads the lines of text into values.  0; 1001 for a line without "="
  // or without its line feed; 1072 for an unknown tag.  Values read before
  // a failure stay assigned.
  int unpack(const SUM_String& text);

  SUM_StringList values;  // value of attribute n at position n
  SUM_AVMapList maps;     // number and tag of every attribute

 protected:
  // Reads the line at pos into attribute and value and moves pos past it;
  // pos becomes -1 at the end of the text.
  int next_attr(const SUM_String& text, int& attribute, SUM_String& value, int& pos) const;
};

int SUM_AVMapList_tag2attr(const SUM_AVMapList& maps, const SUM_String& tag, int& attribute);
int SUM_AVMapList_set_active(SUM_AVMapList& maps, int attribute, int active);
