// ddl.cpp - the text schema compiler (see tvddl/ddl.h and ddl_syntax_help).
//
// Layout of a record slot as the compiler builds it:
//   0                 type word (2) and own address (8)
//   10                creation and update timestamps (8), timestamped types only
//   10 or 18          optional-key bitmap, one bit per optional key
//   then              owner pointers (24, or 28 for timestamped sets), in set order
//   then              member pointers (24), in set order
//   data offset       the record image: each field at the offset written
//                     ('at N') or else at the next offset its natural
//                     alignment allows, as a C compiler lays out a struct;
//                     gaps are padding and stay zero
#include "tvddl/ddl.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

#include "os/bytes.h"

const char* const ddl_syntax_help =
    "Schema syntax (one statement per line, '#' starts a comment):\n"
    "  database NAME [page SIZE]                 first statement; SIZE default 4096\n"
    "  file [N] NAME data|key [slots N] [slotsize N] [pagesize N] [static]\n"
    "  record [N] NAME file FILE [size N] [timestamp] [system]\n"
    "    field [N] NAME TYPE [at OFFSET] [unsigned] [key unique|duplicate] [optional]\n"
    "                        [keyfile FILE] [keynum N]\n"
    "    group [N] NAME [DIMS] [at OFFSET] [key unique|duplicate] [optional] [keyfile FILE] "
    "[keynum N]\n"
    "      field ...                              members of the group\n"
    "    endgroup\n"
    "    compound [N] NAME unique|duplicate [optional] [keyfile FILE] [keynum N]\n"
    "                 = FIELD [asc|desc] {, FIELD [asc|desc]}\n"
    "  set [N] NAME first|last|next|ascending|descending owner RECORD [timestamp]\n"
    "    member RECORD [sort FIELD {, FIELD}]\n"
    "TYPE is char, short, int, long, float, double or addr, followed by DIMS:\n"
    "  char[32] is a string, char[4][8] a byte array, short[3] an array.\n"
    "  long, int and float are 4 bytes, double and addr 8, short 2, char 1.\n"
    "Offsets are those of the record image (the record's data, header not\n"
    "counted).  A field without 'at' takes the next offset after the field\n"
    "before it that its natural alignment allows (its base type's width; a\n"
    "group's, the largest of its members'), as a C compiler lays out a\n"
    "struct; the bytes between fields are padding.  An offset that breaks\n"
    "the alignment, overlapping fields and fields past a stated size are\n"
    "errors.  'size N' states the image size (trailing padding included);\n"
    "without it the image ends with its last field.  Group members take no\n"
    "'at': they are laid out within their group.\n"
    "FILE and RECORD are names or positions.  An explicit number N states the\n"
    "position the item takes (items are numbered in the order written: files,\n"
    "records, sets from 0, fields from 0 within their record, compound keys\n"
    "after the record's fields); a number that differs is an error.  Fields are\n"
    "numbered for the kernel as record*1000 + field, records 10000 + n, sets\n"
    "20000 + n.  Key files default to the first key file; key numbers are\n"
    "assigned per key file in order unless given.  A record with 'system' is the\n"
    "system record (no fields; the kernel creates it in slot 1).\n";

namespace {

struct lexer {
  std::vector<std::string> tok;
  size_t i = 0;
  bool more() const { return i < tok.size(); }
  std::string peek() const { return more() ? tok[i] : ""; }
  std::string next() { return more() ? tok[i++] : ""; }
  bool eat(const std::string& w) {
    if (peek() == w) {
      i++;
      return true;
    }
    return false;
  }
};

std::vector<std::string> tokens(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == '#') break;
    if (isspace((unsigned char)c)) {
      i++;
      continue;
    }
    if (c == ',' || c == '=') {
      out.emplace_back(1, c);
      i++;
      continue;
    }
    size_t j = i;
    while (j < line.size() && !isspace((unsigned char)line[j]) && line[j] != ',' &&
           line[j] != '=' && line[j] != '#')
      j++;
    out.push_back(line.substr(i, j - i));
    i = j;
  }
  return out;
}

bool is_num(const std::string& s) {
  return !s.empty() && s.size() < 10 &&
         std::all_of(s.begin(), s.end(), [](char c) { return isdigit((unsigned char)c); });
}

struct compiler {
  ddl_schema& s;
  std::string err;
  int line = 0;
  // Fields as written, per record, before the table is ordered.
  std::vector<std::vector<ddl_field>> rfields;
  std::vector<std::vector<ddl_field>> rcompounds;
  std::vector<std::string> file_refs;   // per record: its file reference
  std::vector<std::string> owner_refs;  // per set
  std::vector<std::vector<std::string>> member_refs;
  std::vector<std::vector<std::string>> field_keyfile_refs;  // parallel to rfields
  std::vector<std::vector<std::string>> compound_keyfile_refs;
  explicit compiler(ddl_schema& schema) : s(schema) {}
  int cur_rec = -1;
  int cur_set = -1;
  int group_open = -1;  // index in rfields[cur_rec] of the open group

  bool fail(const std::string& m) {
    if (err.empty()) err = "line " + std::to_string(line) + ": " + m;
    return false;
  }

  bool number_check(lexer& lx, int position, const char* what) {
    if (is_num(lx.peek())) {
      int n = std::stoi(lx.next());
      if (n != position)
        return fail(std::string(what) + " number " + std::to_string(n) + " but it is " + what +
                    " " + std::to_string(position) + " in order");
    }
    return true;
  }

  static bool valid_name(const std::string& n) {
    if (n.empty() || n.size() > 64 || !(isalpha((unsigned char)n[0]) || n[0] == '_')) return false;
    return std::all_of(n.begin(), n.end(),
                       [](char c) { return isalnum((unsigned char)c) || c == '_' || c == '.'; });
  }

  // Database files live in the database directory itself: no directory
  // part, no parent, no hidden name.
  static bool safe_file_name(const std::string& n) {
    return !n.empty() && n[0] != '.' && n.find('/') == std::string::npos &&
           n.find("..") == std::string::npos;
  }

  bool int_arg(lexer& lx, const char* what, int lo, int hi, int* out) {
    std::string v = lx.next();
    if (!is_num(v)) return fail(std::string(what) + " needs a number");
    long n = std::stol(v);
    if (n < lo || n > hi) return fail(std::string(what) + " out of range");
    *out = (int)n;
    return true;
  }

  bool parse_type(const std::string& t, ddl_field* f) {
    size_t b = t.find('[');
    std::string base = t.substr(0, b);
    int width;
    if (base == "char")
      f->type = 'c', width = 1;
    else if (base == "short")
      f->type = 's', width = 2;
    else if (base == "int")
      f->type = 'i', width = 4;
    else if (base == "long")
      f->type = 'l', width = 4;
    else if (base == "float")
      f->type = 'f', width = 4;
    else if (base == "double")
      f->type = 'F', width = 8;
    else if (base == "addr")
      f->type = 'd', width = 8;
    else
      return fail("unknown type '" + t + "'");
    f->align = width;
    int nd = 0;
    long elems = 1;
    while (b != std::string::npos) {
      size_t e = t.find(']', b);
      if (e == std::string::npos || nd == 3) return fail("bad dimensions in '" + t + "'");
      std::string n = t.substr(b + 1, e - b - 1);
      if (!is_num(n) || std::stol(n) <= 0 || std::stol(n) > 32767)
        return fail("bad dimension in '" + t + "'");
      f->dims[nd++] = std::stoi(n);
      elems *= std::stol(n);
      b = e + 1 < t.size() ? (t[e + 1] == '[' ? e + 1 : std::string::npos) : std::string::npos;
      if (e + 1 < t.size() && t[e + 1] != '[') return fail("bad dimensions in '" + t + "'");
    }
    if (elems * width > 32767) return fail("field too long");
    f->len = (int)(elems * width);
    return true;
  }

  bool key_opts(lexer& lx, ddl_field* f, std::string* keyfile) {
    while (lx.more()) {
      std::string w = lx.next();
      if (w == "unsigned")
        f->flags |= 0x4;
      else if (w == "key") {
        std::string k = lx.next();
        if (k == "unique")
          f->key = 'u';
        else if (k == "duplicate" || k == "dup")
          f->key = 'd';
        else
          return fail("key unique or key duplicate expected");
      } else if (w == "unique")
        f->key = 'u';
      else if (w == "duplicate" || w == "dup")
        f->key = 'd';
      else if (w == "optional")
        f->optional = true;
      else if (w == "keyfile")
        *keyfile = lx.next();
      else if (w == "at") {
        if (!int_arg(lx, "at", 0, 32767, &f->at)) return false;
      } else if (w == "keynum") {
        if (!int_arg(lx, "keynum", 0, 32767, &f->keynum)) return false;
      } else if (w == "=") {
        lx.i--;
        return true;
      } else
        return fail("unexpected '" + w + "'");
    }
    return true;
  }

  bool statement(lexer& lx) {
    std::string kw = lx.next();
    if (kw == "database") {
      if (!s.dbname.empty()) return fail("database given twice");
      s.dbname = lx.next();
      if (!valid_name(s.dbname) || s.dbname.size() > 11)
        return fail("database name of 1 to 11 characters expected");
      if (lx.eat("page") && !int_arg(lx, "page", 512, 32767, &s.page_size)) return false;
    } else if (s.dbname.empty()) {
      return fail("the schema must begin with 'database NAME'");
    } else if (kw == "file") {
      if (!number_check(lx, (int)s.files.size(), "file")) return false;
      ddl_file f;
      f.line = line;
      f.name = lx.next();
      if (f.name.empty() || f.name.size() > 1000) return fail("file name expected");
      if (!safe_file_name(f.name))
        return fail("file name '" + f.name + "' must name a file in the database directory");
      std::string t = lx.next();
      if (t == "data")
        f.type = 'd';
      else if (t == "key")
        f.type = 'k';
      else
        return fail("file type data or key expected");
      while (lx.more()) {
        std::string w = lx.next();
        if (w == "slots") {
          if (!int_arg(lx, "slots", 1, 32767, &f.slots)) return false;
        } else if (w == "slotsize") {
          if (!int_arg(lx, "slotsize", 1, 32767, &f.slot_size)) return false;
        } else if (w == "pagesize") {
          if (!int_arg(lx, "pagesize", 512, 32767, &f.page_size)) return false;
        } else if (w == "static")
          f.is_static = true;
        else
          return fail("unexpected '" + w + "'");
      }
      s.files.push_back(f);
    } else if (kw == "record") {
      if (group_open >= 0) return fail("endgroup missing");
      if (!number_check(lx, (int)s.records.size(), "record")) return false;
      ddl_record r;
      r.line = line;
      r.name = lx.next();
      if (!valid_name(r.name)) return fail("record name expected");
      std::string fref;
      while (lx.more()) {
        std::string w = lx.next();
        if (w == "file")
          fref = lx.next();
        else if (w == "size") {
          if (!int_arg(lx, "size", 1, 32767, &r.size)) return false;
        } else if (w == "timestamp")
          r.timestamp = true;
        else if (w == "system")
          r.system = true;
        else
          return fail("unexpected '" + w + "'");
      }
      if (fref.empty()) return fail("record needs 'file FILE'");
      if (r.system && r.size >= 0) return fail("the system record takes no size");
      s.records.push_back(r);
      file_refs.push_back(fref);
      rfields.emplace_back();
      rcompounds.emplace_back();
      field_keyfile_refs.emplace_back();
      compound_keyfile_refs.emplace_back();
      cur_rec = (int)s.records.size() - 1;
      cur_set = -1;
    } else if (kw == "field" || kw == "group") {
      if (cur_rec < 0) return fail("field outside a record");
      if (s.records[cur_rec].system) return fail("the system record has no fields");
      if (!rcompounds[cur_rec].empty()) return fail("fields must come before compound keys");
      if (!number_check(lx, (int)rfields[cur_rec].size(), "field")) return false;
      ddl_field f;
      f.line = line;
      f.rec = cur_rec;
      f.name = lx.next();
      if (!valid_name(f.name)) return fail("field name expected");
      if (kw == "group") {
        if (group_open >= 0) return fail("groups do not nest");
        f.type = 'g';
        if (lx.peek().size() && lx.peek()[0] == '[') {
          ddl_field tmp;
          if (!parse_type("char" + lx.next(), &tmp)) return false;
          std::copy(tmp.dims, tmp.dims + 3, f.dims);
        }
      } else {
        if (!parse_type(lx.next(), &f)) return false;
        if (group_open >= 0) {
          f.flags |= 0x2;
          f.group = group_open;
        }
      }
      std::string kfref;
      if (!key_opts(lx, &f, &kfref)) return false;
      if (lx.more()) return fail("unexpected '" + lx.peek() + "'");
      if (f.at >= 0 && f.group >= 0)
        return fail("group member '" + f.name + "' takes no 'at': its group places it");
      if (f.optional && f.key == 'n') return fail("optional needs a key");
      if (f.key != 'n' && f.len > 256) return fail("a key is at most 256 bytes");
      rfields[cur_rec].push_back(f);
      field_keyfile_refs[cur_rec].push_back(kfref);
      if (kw == "group") group_open = (int)rfields[cur_rec].size() - 1;
    } else if (kw == "endgroup") {
      if (group_open < 0) return fail("endgroup without group");
      auto& fs = rfields[cur_rec];
      ddl_field& g = fs[group_open];
      // Members are laid out as the members of a C struct; an array group's
      // elements follow one another at the struct's size.
      int sum = 0;
      g.align = 1;
      for (size_t i = group_open + 1; i < fs.size(); i++) {
        sum = (sum + fs[i].align - 1) / fs[i].align * fs[i].align;
        fs[i].in_group = sum;
        sum += fs[i].len;
        g.align = std::max(g.align, fs[i].align);
      }
      if (sum == 0) return fail("empty group");
      sum = (sum + g.align - 1) / g.align * g.align;
      long elems = 1;
      for (int d = 0; d < 3; d++)
        if (g.dims[d]) elems *= g.dims[d];
      if (elems * sum > 32767) return fail("group too long");
      g.len = (int)(elems * sum);
      if (g.key != 'n' && g.len > 256) return fail("a key is at most 256 bytes");
      group_open = -1;
    } else if (kw == "compound") {
      if (cur_rec < 0) return fail("compound key outside a record");
      if (group_open >= 0) return fail("endgroup missing");
      if (!number_check(lx, (int)(rfields[cur_rec].size() + rcompounds[cur_rec].size()), "field"))
        return false;
      ddl_field f;
      f.line = line;
      f.rec = cur_rec;
      f.type = 'k';
      f.name = lx.next();
      if (!valid_name(f.name)) return fail("compound key name expected");
      std::string kfref;
      if (!key_opts(lx, &f, &kfref)) return false;
      if (f.at >= 0)
        return fail("compound key '" + f.name + "' takes no 'at': it is built, not stored");
      if (f.key == 'n') return fail("compound key needs unique or duplicate");
      if (!lx.eat("=")) return fail("'=' and the components expected");
      for (;;) {
        std::string c = lx.next();
        if (!valid_name(c)) return fail("component field expected");
        char order = 'a';
        if (lx.eat("desc"))
          order = 'd';
        else
          lx.eat("asc");
        f.comps.emplace_back(c, order);
        if (!lx.eat(",")) break;
      }
      if (lx.more()) return fail("unexpected '" + lx.peek() + "'");
      rcompounds[cur_rec].push_back(f);
      compound_keyfile_refs[cur_rec].push_back(kfref);
    } else if (kw == "set") {
      if (group_open >= 0) return fail("endgroup missing");
      if (!number_check(lx, (int)s.sets.size(), "set")) return false;
      ddl_set st;
      st.line = line;
      st.name = lx.next();
      if (!valid_name(st.name)) return fail("set name expected");
      std::string o = lx.next();
      if (o == "first")
        st.order = 'f';
      else if (o == "last")
        st.order = 'l';
      else if (o == "next")
        st.order = 'n';
      else if (o == "ascending" || o == "asc")
        st.order = 'a';
      else if (o == "descending" || o == "desc")
        st.order = 'd';
      else
        return fail("set order first, last, next, ascending or descending expected");
      std::string owner;
      while (lx.more()) {
        std::string w = lx.next();
        if (w == "owner")
          owner = lx.next();
        else if (w == "timestamp")
          st.timestamp = true;
        else
          return fail("unexpected '" + w + "'");
      }
      if (owner.empty()) return fail("set needs 'owner RECORD'");
      s.sets.push_back(st);
      owner_refs.push_back(owner);
      member_refs.emplace_back();
      cur_set = (int)s.sets.size() - 1;
      cur_rec = -1;
    } else if (kw == "member") {
      if (cur_set < 0) return fail("member outside a set");
      ddl_member m;
      m.line = line;
      std::string rec = lx.next();
      if (rec.empty()) return fail("member record expected");
      if (lx.eat("sort")) {
        for (;;) {
          std::string f = lx.next();
          if (!valid_name(f)) return fail("sort field expected");
          m.sort.push_back(f);
          if (!lx.eat(",")) break;
        }
      }
      if (lx.more()) return fail("unexpected '" + lx.peek() + "'");
      s.sets[cur_set].members.push_back(m);
      member_refs[cur_set].push_back(rec);
    } else {
      return fail("unknown statement '" + kw + "'");
    }
    return true;
  }

  int find_ref(const std::string& ref, int count,
               const std::function<const std::string&(int)>& name_of) {
    if (is_num(ref)) {
      int n = std::stoi(ref);
      return n < count ? n : -1;
    }
    for (int i = 0; i < count; i++)
      if (name_of(i) == ref) return i;
    return -1;
  }

  int file_ref(const std::string& ref) {
    return find_ref(ref, (int)s.files.size(),
                    [this](int i) -> const std::string& { return s.files[i].name; });
  }
  int rec_ref(const std::string& ref) {
    return find_ref(ref, (int)s.records.size(),
                    [this](int i) -> const std::string& { return s.records[i].name; });
  }

  bool layout() {
    if (s.dbname.empty()) return fail("empty schema");
    if (s.files.size() > 255) return fail("at most 255 files");
    if (s.records.size() > 16383) return fail("too many records");
    int first_key_file = -1;
    for (size_t i = 0; i < s.files.size(); i++) {
      ddl_file& f = s.files[i];
      if (!f.page_size) f.page_size = s.page_size;
      if (f.page_size > s.page_size) {
        line = f.line;
        return fail("file page size above the database's");
      }
      if (f.type == 'k' && first_key_file < 0) first_key_file = (int)i;
    }
    for (size_t i = 0; i < s.records.size(); i++) {
      line = s.records[i].line;
      int f = file_ref(file_refs[i]);
      if (f < 0 || s.files[f].type != 'd')
        return fail("record '" + s.records[i].name + "': no data file '" + file_refs[i] + "'");
      s.records[i].file = f;
    }
    std::vector<int> owner_of(s.sets.size());
    for (size_t i = 0; i < s.sets.size(); i++) {
      line = s.sets[i].line;
      int o = rec_ref(owner_refs[i]);
      if (o < 0) return fail("set '" + s.sets[i].name + "': no record '" + owner_refs[i] + "'");
      s.sets[i].owner = o;
      if (s.sets[i].members.empty()) return fail("set '" + s.sets[i].name + "' has no member");
      for (size_t m = 0; m < s.sets[i].members.size(); m++) {
        line = s.sets[i].members[m].line;
        int r = rec_ref(member_refs[i][m]);
        if (r < 0) return fail("no record '" + member_refs[i][m] + "'");
        for (size_t k = 0; k < m; k++)
          if (s.sets[i].members[k].rec == r) return fail("record is a member twice");
        s.sets[i].members[m].rec = r;
      }
    }
    // Field table: each record's fields, then its compound keys.
    std::map<int, int> next_keynum;
    for (size_t r = 0; r < s.records.size(); r++) {
      ddl_record& rec = s.records[r];
      rec.first_field = (int)s.fields.size();
      int nopt = 0;
      for (auto* list : {&rfields[r], &rcompounds[r]})
        for (auto& f : *list)
          if (f.optional) nopt++;
      if (nopt > 63) {
        line = rec.line;
        return fail("at most 63 optional keys per record");
      }
      int off = rec.timestamp ? 18 : 10;
      off += (nopt + 7) / 8;
      for (size_t si = 0; si < s.sets.size(); si++)
        if (s.sets[si].owner == (int)r) {
          s.sets[si].owner_off = off;
          off += s.sets[si].timestamp ? 28 : 24;
        }
      for (size_t si = 0; si < s.sets.size(); si++)
        for (auto& m : s.sets[si].members)
          if (m.rec == (int)r) {
            m.off = off;
            off += 24;
          }
      rec.data_off = off;
      int optn = 0;
      auto& fs = rfields[r];
      int base = (int)s.fields.size();
      // Image offsets: 'next' follows the field before, 'end' is the furthest
      // byte any field takes.
      int next = 0, end = 0;
      std::vector<std::pair<int, int>> taken;  // [start, end) of each top-level field
      for (size_t i = 0; i < fs.size(); i++) {
        ddl_field f = fs[i];
        line = f.line;
        const std::string what = "record '" + rec.name + "' field '" + f.name + "'";
        int pos;
        if (f.group >= 0) {
          pos = s.fields[base + f.group].image_off + f.in_group;
        } else {
          if (f.at >= 0 && f.at % f.align)
            return fail(what + ": offset " + std::to_string(f.at) + " breaks its " +
                        std::to_string(f.align) + "-byte alignment");
          pos = f.at >= 0 ? f.at : (next + f.align - 1) / f.align * f.align;
          for (size_t j = 0; j < taken.size(); j++)
            if (pos < taken[j].second && taken[j].first < pos + f.len)
              return fail(what + ": bytes " + std::to_string(pos) + " to " +
                          std::to_string(pos + f.len - 1) + " overlap field '" +
                          fs[taken_index(fs, j)].name + "'");
          taken.emplace_back(pos, pos + f.len);
          next = pos + f.len;
          end = std::max(end, next);
          if (rec.size >= 0 && next > rec.size) {
            if (f.at >= 0)
              return fail(what + ": bytes " + std::to_string(pos) + " to " +
                          std::to_string(next - 1) + " lie past the record size " +
                          std::to_string(rec.size));
            return fail(what + ": the fields need " + std::to_string(next) +
                        " bytes, the record size is " + std::to_string(rec.size));
          }
        }
        f.image_off = pos;
        f.offset = off + pos;
        if (f.group >= 0) f.group += base;
        if (f.key != 'n' && !key_file(f, field_keyfile_refs[r][i], first_key_file, next_keynum))
          return false;
        if (f.optional) f.flags |= (++optn) << 10;
        for (size_t j = 0; j < i; j++)
          if (fs[j].name == f.name) return fail("field '" + f.name + "' given twice");
        s.fields.push_back(f);
      }
      rec.image_len = rec.size >= 0 ? rec.size : end;
      off += rec.image_len;
      rec.nordinary = (int)fs.size();
      rec.nfields = rec.system ? -1 : (int)fs.size();
      for (size_t i = 0; i < rcompounds[r].size(); i++) {
        ddl_field f = rcompounds[r][i];
        line = f.line;
        f.offset = (int)s.cmpkeys.size();
        int koff = 0;
        for (auto& [cname, order] : f.comps) {
          int ci = -1;
          for (size_t j = 0; j < fs.size(); j++)
            if (fs[j].name == cname) ci = base + (int)j;
          if (ci < 0 || s.fields[ci].type == 'g')
            return fail("compound component '" + cname + "' is no field of the record");
          s.fields[ci].flags |= 0x10;
          s.cmpkeys.push_back({(int)s.fields.size(), ci, koff, order});
          koff += s.fields[ci].len;
        }
        f.len = koff;
        if (f.len > 256) return fail("a key is at most 256 bytes");
        if (!key_file(f, compound_keyfile_refs[r][i], first_key_file, next_keynum)) return false;
        if (f.optional) f.flags |= (++optn) << 10;
        s.fields.push_back(f);
      }
      rec.length = off;
      for (int i = rec.first_field; i < (int)s.fields.size(); i++) rec.fields.push_back(i);
      if (rec.length > 32767) {
        line = rec.line;
        return fail("record too long");
      }
    }
    // Sort fields.
    for (size_t si = 0; si < s.sets.size(); si++)
      for (auto& m : s.sets[si].members) {
        line = m.line;
        for (auto& name : m.sort) {
          int fi = -1;
          for (int i : s.records[m.rec].fields)
            if (s.fields[i].name == name && s.fields[i].type != 'k') fi = i;
          if (fi < 0) return fail("sort field '" + name + "' is no field of the member");
          s.fields[fi].flags |= 0x1;
          m.sort_fields.push_back(fi);
        }
        if ((s.sets[si].order == 'a' || s.sets[si].order == 'd') && m.sort.empty())
          return fail("a sorted set needs sort fields for each member");
      }
    // File geometry.
    for (size_t i = 0; i < s.files.size(); i++) {
      ddl_file& f = s.files[i];
      line = f.line;
      int need = 0;
      if (f.type == 'd') {
        for (auto& r : s.records)
          if (r.file == (int)i) need = std::max(need, r.length);
        if (need == 0) need = 10;
      } else {
        for (auto& fd : s.fields)
          if (fd.key != 'n' && fd.keyfile == (int)i) need = std::max(need, 18 + fd.len);
        if (need == 0) need = 18 + 4;
      }
      if (f.slot_size && f.slot_size < need) return fail("slotsize below " + std::to_string(need));
      if (!f.slot_size) f.slot_size = need;
      int fit = f.type == 'd' ? (f.page_size - 4) / f.slot_size : (f.page_size - 14) / f.slot_size;
      if (f.slots && f.slots > fit) return fail("slots do not fit the page");
      if (!f.slots) f.slots = fit;
      if (f.type == 'd' && f.slots < 1) return fail("a record does not fit the page");
      if (f.type == 'k' && f.slots < 3) return fail("a key node needs room for 3 keys");
    }
    for (auto& r : s.records)
      if (r.system) {
        for (auto& o : s.records)
          if (&o != &r && o.system) return fail("more than one system record");
      }
    if (s.fields.size() > 32767 || s.cmpkeys.size() > 32767) return fail("too many fields");
    return true;
  }

  // The field of rfields that the j-th entry of a layout's 'taken' list
  // belongs to (group members take no entry).
  static size_t taken_index(const std::vector<ddl_field>& fs, size_t j) {
    for (size_t i = 0; i < fs.size(); i++)
      if (fs[i].group < 0 && j-- == 0) return i;
    return 0;
  }

  bool key_file(ddl_field& f, const std::string& ref, int first_key_file,
                std::map<int, int>& next_keynum) {
    int kf = ref.empty() ? first_key_file : file_ref(ref);
    if (kf < 0 || s.files[kf].type != 'k') return fail("key '" + f.name + "' has no key file");
    f.keyfile = kf;
    if (f.keynum < 0) f.keynum = next_keynum[kf];
    for (auto& o : s.fields)
      if (o.key != 'n' && o.keyfile == kf && o.keynum == f.keynum)
        return fail("key number used twice in one key file");
    next_keynum[kf] = std::max(next_keynum[kf], f.keynum + 1);
    return true;
  }
};

void put16(std::vector<uint8_t>& b, int v) {
  b.resize(b.size() + 2);
  os_put_le16(b.data() + b.size() - 2, static_cast<uint16_t>(v));
}

}  // namespace

bool ddl_compile(const std::string& text, ddl_schema* out, std::string* err) {
  *out = ddl_schema();
  compiler c(*out);
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    c.line++;
    lexer lx;
    lx.tok = tokens(l);
    if (lx.tok.empty()) continue;
    if (!c.statement(lx)) break;
  }
  if (c.err.empty() && c.group_open >= 0) c.fail("endgroup missing");
  if (c.err.empty()) c.layout();
  if (!c.err.empty()) {
    if (err) *err = c.err;
    return false;
  }
  return true;
}

std::vector<uint8_t> ddl_emit(const ddl_schema& s) {
  std::vector<uint8_t> b = {'V', '3', '.', '0', '0', 0x1A};
  put16(b, s.page_size);
  int nmembers = 0, nsorts = 0;
  for (auto& st : s.sets) {
    nmembers += (int)st.members.size();
    for (auto& m : st.members) nsorts += (int)m.sort_fields.size();
  }
  put16(b, (int)s.files.size());
  put16(b, (int)s.records.size());
  put16(b, (int)s.fields.size());
  put16(b, (int)s.sets.size());
  put16(b, nmembers);
  put16(b, nsorts);
  put16(b, (int)s.cmpkeys.size());
  for (auto& f : s.files) {
    uint8_t e[1038] = {0};
    memcpy(e, f.name.data(), std::min<size_t>(f.name.size(), 1025));
    e[1026] = 0xFF;
    e[1027] = 0xFF;
    e[1028] = 'c';
    e[1029] = (uint8_t)f.type;
    std::vector<uint8_t> t;
    put16(t, f.slots);
    put16(t, f.slot_size);
    put16(t, f.page_size);
    put16(t, f.is_static ? 0x2 : 0);
    memcpy(e + 1030, t.data(), 8);
    b.insert(b.end(), e, e + sizeof e);
  }
  for (auto& r : s.records) {
    put16(b, r.file);
    put16(b, r.length);
    put16(b, r.data_off);
    put16(b, r.first_field);
    put16(b, r.nfields);
    put16(b, (r.timestamp ? 0x1 : 0) | (s.files[r.file].is_static ? 0x2 : 0));
  }
  for (auto& f : s.fields) {
    b.push_back((uint8_t)f.key);
    b.push_back((uint8_t)f.type);
    put16(b, f.len);
    for (int d = 0; d < 3; d++) put16(b, f.dims[d]);
    put16(b, f.key != 'n' ? f.keyfile : 0);
    put16(b, f.key != 'n' ? f.keynum : 0);
    put16(b, f.offset);
    put16(b, f.rec);
    put16(b, f.flags);
  }
  int member = 0;
  for (auto& st : s.sets) {
    put16(b, st.order);
    put16(b, st.owner);
    put16(b, st.owner_off);
    put16(b, member);
    put16(b, (int)st.members.size());
    put16(b, st.timestamp ? 1 : 0);
    member += (int)st.members.size();
  }
  int sort = 0;
  for (auto& st : s.sets)
    for (auto& m : st.members) {
      put16(b, m.rec);
      put16(b, m.off);
      put16(b, sort);
      put16(b, (int)m.sort_fields.size());
      sort += (int)m.sort_fields.size();
    }
  for (size_t si = 0; si < s.sets.size(); si++)
    for (auto& m : s.sets[si].members)
      for (int f : m.sort_fields) {
        put16(b, f);
        put16(b, (int)si);
      }
  for (auto& c : s.cmpkeys) {
    put16(b, c.key_field);
    put16(b, c.comp_field);
    put16(b, c.key_off);
    put16(b, c.order);
  }
  return b;
}

int ddl_record_number(const ddl_schema& s, const std::string& name) {
  for (size_t i = 0; i < s.records.size(); i++)
    if (s.records[i].name == name) return 10000 + (int)i;
  return -1;
}

int ddl_set_number(const ddl_schema& s, const std::string& name) {
  for (size_t i = 0; i < s.sets.size(); i++)
    if (s.sets[i].name == name) return 20000 + (int)i;
  return -1;
}

int ddl_field_number(const ddl_schema& s, const std::string& name) {
  std::string rec, fld = name;
  size_t dot = name.find('.');
  if (dot != std::string::npos) rec = name.substr(0, dot), fld = name.substr(dot + 1);
  for (size_t r = 0; r < s.records.size(); r++) {
    if (!rec.empty() && s.records[r].name != rec) continue;
    for (size_t k = 0; k < s.records[r].fields.size(); k++)
      if (s.fields[s.records[r].fields[k]].name == fld) return (int)r * 1000 + (int)k;
  }
  return -1;
}

int ddl_field_index(const ddl_schema& s, int number) {
  if (number < 0) return -1;
  size_t r = (size_t)number / 1000, k = (size_t)number % 1000;
  if (r >= s.records.size() || k >= s.records[r].fields.size()) return -1;
  return s.records[r].fields[k];
}
