// ddl.h - the schema compiler shared by tvddl, tvdb and the kernel's tests:
// parses a text schema, lays out records, keys and sets, and writes the
// binary dictionary (.dbd) the kernel reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ddl_file {
  std::string name;   // file name stored in the dictionary
  char type = 'd';    // 'd' data, 'k' key
  int slots = 0;      // slots per page (0: computed)
  int slot_size = 0;  // slot size (0: computed)
  int page_size = 0;  // page size (0: the database's)
  bool is_static = false;
  int line = 0;
};

struct ddl_field {
  std::string name;
  int rec = 0;     // record position
  char key = 'n';  // 'n', 'd', 'u'
  char type = 'c';
  int len = 0;
  int dims[3] = {0, 0, 0};
  int keyfile = -1;   // file position (-1: the first key file)
  int keynum = -1;    // -1: assigned
  int offset = 0;     // record offset; compound keys: first compound entry
  int at = -1;        // offset in the record image as written (-1: laid out)
  int image_off = 0;  // offset in the record image (offset - data offset)
  int align = 1;      // natural alignment: 1, 2, 4 or 8
  int in_group = 0;   // group members: offset from the start of the group
  int flags = 0;
  bool optional = false;
  int group = -1;  // field position (absolute) of the enclosing group
  std::vector<std::pair<std::string, char>> comps;  // compound components
  int line = 0;
};

struct ddl_record {
  std::string name;
  int file = 0;
  bool timestamp = false, system = false;
  int length = 0, data_off = 0, first_field = 0, nfields = 0;
  int size = -1;            // image size as written (-1: the fields' end)
  int image_len = 0;        // image size: length - data_off
  std::vector<int> fields;  // absolute field positions, ordinary then compound
  int nordinary = 0;
  int line = 0;
};

struct ddl_member {
  int rec = 0, off = 0, first_sort = 0;
  std::vector<std::string> sort;
  std::vector<int> sort_fields;
  int line = 0;
};

struct ddl_set {
  std::string name;
  char order = 'l';
  int owner = 0, owner_off = 0, first_member = 0;
  bool timestamp = false;
  std::vector<ddl_member> members;
  int line = 0;
};

struct ddl_cmpkey {
  int key_field, comp_field, key_off;
  char order;
};

struct ddl_schema {
  std::string dbname;
  int page_size = 4096;
  std::vector<ddl_file> files;
  std::vector<ddl_record> records;
  std::vector<ddl_field> fields;  // in dictionary order
  std::vector<ddl_set> sets;
  std::vector<ddl_cmpkey> cmpkeys;
};

// Parses and lays out; on failure returns false with "line N: message".
bool ddl_compile(const std::string& text, ddl_schema* out, std::string* err);
// The dictionary bytes of a compiled schema.
std::vector<uint8_t> ddl_emit(const ddl_schema& s);

// Name lookups; -1 when absent.  Numbers are the kernel's (10000 + n, ...).
int ddl_record_number(const ddl_schema& s, const std::string& name);
int ddl_set_number(const ddl_schema& s, const std::string& name);
int ddl_field_number(const ddl_schema& s, const std::string& name);  // r*1000 + f
// The absolute field position of a kernel field number, -1 when invalid.
int ddl_field_index(const ddl_schema& s, int number);

extern const char* const ddl_syntax_help;
