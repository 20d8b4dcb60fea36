// cmi_json.h -- the JSON value library libcmijson.
//
// Keeps the JSON documents that the integration layer and its provider
// plug-ins exchange, in this system's own dialect:
//   - every scalar is kept as text and printed as a double-quoted string;
//   - syntax characters inside keys and values are protected by a backslash
//     (escape_string), never by JSON string escapes, and escapes stay in the
//     text after a parse;
//   - keys may be unquoted, a trailing comma is accepted, true/false/null are
//     words in any case, only the space character is skipped;
//   - a pair with an empty key or an empty string value is dropped;
//   - an object stops reading at its closing brace.
//
// Ownership: children are held through std::shared_ptr. A container never
// frees a child another holder still uses, and copies of a container share
// its children. The nodes of one parse, their child lists and the document
// text their values view are allocated together, under one reference count,
// and freed together when the last pointer into the document goes, so a node
// kept from a large document keeps that document's memory. Every pointer the
// library hands out (get_value, copies of containers, the children of the
// node that ran the parse) counts; the pointers a nested parsed container
// holds do not, so a pointer copied while iterating over a nested container
// (not the node that ran the parse) is valid while its document lives: take
// one that outlives the document from get_value. Nodes may be released on
// any thread; each node is used by one thread at a time. Parsed trees are at
// most 512 levels deep.
//
// Printed document form (get_JSON_string), no white space anywhere:
//   object  {"k1":<child>,"k2":<child>}   keys in ascending byte order
//   array   [<child>,<child>]              insertion order
//   value   "<text>"                       text as stored, not escaped
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

// The node kind. Any other value is an unknown kind.
enum JSON_Type : int32_t {
  JSON_UNKNOWN = 0,
  JSON_OBJECT = 1,
  JSON_ARRAY = 2,
  JSON_VALUE = 3,
};

// The library's only error status: a malformed document.
constexpr int32_t CMI_JSON_FORMAT_ERROR = 300003;

// Deepest nesting of objects and arrays a parse accepts.
constexpr int CMI_JSON_MAX_DEPTH = 512;

class CMI_JSON_Base;
using CMI_JSON_Ptr = std::shared_ptr<CMI_JSON_Base>;

namespace cmijson_detail {
struct ParseState;
struct Scratch;
struct PendingPair;
struct SlimHead;
struct ListHead;
class Arena;
class Doc;
// Marks the constructor of a value that views text kept alive by its arena.
struct ViewTag {};

// Bits of CMI_JSON_Base::m_flags.
constexpr uint8_t NODE_IN_ARENA = 1;     // placed in a parse's arena: destroyed only when dirty
constexpr uint8_t NODE_DIRTY = 2;        // took memory of its own: destroyed with its arena
constexpr uint8_t NODE_OWNED_TEXT = 4;   // a value's text is its own copy, after a length header
constexpr uint8_t NODE_INLINE_TEXT = 8;  // a value's short text lies in the node itself

// The status of a node in one byte: the library's only error, or none.
class Status {
 public:
  Status() = default;
  Status(int32_t v) : m_failed(v != 0) {}  // NOLINT: assigned from status codes
  operator int32_t() const { return m_failed ? CMI_JSON_FORMAT_ERROR : 0; }

 private:
  bool m_failed = false;
};

// Large blocks (document texts, long child lists, parse arenas) are kept in
// a process-wide cache when freed, up to a cap, and handed out again, so that
// repeated parses reuse memory instead of mapping fresh pages each time.
void* cached_allocate(size_t bytes);
void cached_deallocate(void* p, size_t bytes) noexcept;

template <class T>
struct CachedAlloc {
  using value_type = T;
  CachedAlloc() noexcept = default;
  template <class U>
  CachedAlloc(const CachedAlloc<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(cached_allocate(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { cached_deallocate(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const CachedAlloc<U>&) const noexcept {
    return true;
  }
};

// Pairs and elements found by a parse, before their container takes them in:
// a stack in blocks that never move (cmi_json_arena.h).
template <class T>
class ChunkStack;
using PendingPairs = ChunkStack<PendingPair>;
using RawNodes = ChunkStack<CMI_JSON_Base*>;

// A node text: one document's characters and a NUL after them, shared by its
// nodes.
class Text {
 public:
  // A copy of the n characters at s.
  Text(const char* s, size_t n);
  // How a text given to a container is copied: as it stands, or, when it
  // opens an object ("{") or an array ("["), without the blanks every parse
  // of it skips (between tokens, before a key's colon, after a scalar), so
  // that an indented document keeps only its compact form. A parse from any
  // container's start reads the copy as it would read s.
  enum class Copy { VERBATIM, COMPACT };
  Text(const char* s, size_t n, Copy how);
  ~Text();
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  const char* c_str() const { return m_p; }
  const char* data() const { return m_p; }
  size_t size() const { return m_n; }

 private:
  char* m_p;         // the characters, NUL-terminated, in a block of cached_allocate
  size_t m_n;        // their number
  size_t m_cap = 0;  // a compacted copy's block size; else the block is m_n + 1
};

// The node text of a container: a view into a document buffer, which it
// either shares or borrows from the arena its node lives in (a node parsed
// out of a larger document): a borrowed buffer is held by a pointer without
// a count. A copy always shares or owns its text.
struct NodeText {
  std::shared_ptr<const Text> buf;  // the buffer, counted when shared, or null
  size_t off = 0;                   // where the text starts in the buffer
  NodeText() = default;
  explicit NodeText(std::string_view s)
      : buf(s.empty() ? nullptr : std::make_shared<const Text>(s.data(), s.size())) {}
  // The text of a container given its document, copied as `how` says: s[n]
  // is a NUL (a string's or a C string's end).
  NodeText(const char* s, size_t n, Text::Copy how)
      : buf(n == 0 ? nullptr : std::make_shared<const Text>(s, n, how)) {}
  NodeText(const NodeText& o) : buf(o.buf), off(o.off) { make_owned(); }
  NodeText& operator=(const NodeText& o) {
    if (this != &o) {
      buf = o.buf;
      off = o.off;
      make_owned();
    }
    return *this;
  }
  const Text* text() const { return buf.get(); }
  const char* c_str() const { return buf ? buf->c_str() + off : ""; }
  size_t size() const { return buf ? buf->size() - off : 0; }
  bool borrowed() const { return buf && buf.use_count() == 0; }
  // Shares b from o on (empty when o is past its end).
  void set(const std::shared_ptr<const Text>& b, size_t o) {
    if (b && o < b->size()) {
      buf = b;
      off = o;
    } else {
      buf.reset();
      off = 0;
    }
  }
  // Borrows the buffer of `from` from o on (the caller keeps it alive).
  void borrow(const NodeText& from, size_t o) {
    const Text* t = from.text();
    if (t && o < t->size()) {
      buf = std::shared_ptr<const Text>(std::shared_ptr<const Text>(), t);
      off = o;
    } else {
      buf.reset();
      off = 0;
    }
  }
  // A borrowed text becomes a buffer of its own.
  void make_owned() {
    if (!borrowed()) return;
    buf = std::make_shared<const Text>(buf->c_str() + off, buf->size() - off);
    off = 0;
  }
};

// Child lists of containers come from the heap (the block cache for large
// ones). The allocator holds no state, so that a list is three words: a
// parsed list that needs Pairs or elements makes its node dirty, and the
// node's destructor gives the block back.
void* node_list_allocate(size_t bytes);
void node_list_deallocate(void* p, size_t bytes) noexcept;

template <class T>
struct NodeAlloc {
  using value_type = T;
  NodeAlloc() noexcept = default;
  template <class U>
  NodeAlloc(const NodeAlloc<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(node_list_allocate(n * sizeof(T))); }
  void deallocate(T* p, size_t n) noexcept { node_list_deallocate(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const NodeAlloc<U>&) const noexcept {
    return true;
  }
};
}  // namespace cmijson_detail

// The abstract node: kind, node text, last error and the trace facility.
class CMI_JSON_Base {
 public:
  static constexpr char STARTING_BRACE = '{';
  static constexpr char ENDING_BRACE = '}';
  static constexpr char STARTING_BRACKET = '[';
  static constexpr char ENDING_BRACKET = ']';
  static constexpr char COLON = ':';
  static constexpr char COMMA = ',';
  static constexpr char SPACE = ' ';
  static constexpr char DOUBLE_QUOTE = '"';
  static constexpr char NULL_CHAR = '\0';
  static constexpr char ESCAPE_CHAR = '\\';

  // The characters escape_string protects and remove_escape unprotects, up
  // to the NUL; writable, read afresh on every call.
  static char JSON_SYNTAX_CHARS[9];
  // The level last given to setup_trace.
  static int json_trace_level;

  virtual ~CMI_JSON_Base();

  // Reads the node text; the position where the parse stopped, or null with
  // the status in get_last_error.
  virtual const char* parse() = 0;
  // The readable form: keys and scalars without quotes.
  virtual std::string toString() const = 0;
  // Writes the node as trace lines, indented by depth tabs.
  virtual void dump(bool recurse, int depth) const = 0;
  // The document form.
  virtual std::string get_JSON_string() const = 0;

  int32_t get_last_error() const { return m_last_error; }
  // Always empty: no operation of the library sets an error text.
  std::string get_last_error_string() const { return std::string(); }
  JSON_Type get_type() const { return static_cast<JSON_Type>(m_type); }
  const char* get_type_string() const;

  // The document form with every value under a key that contains
  // "password" (any case) shown as "****": for trace and log lines.
  std::string get_masked_JSON_string() const;
  // A document text, parsed or not, masked the same way (a text that is
  // neither object nor array is masked whole when it mentions a password).
  static std::string mask_document(const char* text);

  // -1, 0 or 1; only A-Z fold, and a longer text orders first.
  static int compare_no_case(const std::string& a, const std::string& b);

  // Switches the library's trace on at level (1..5) or off (0).
  static void setup_trace(int level);

 protected:
  CMI_JSON_Base();
  CMI_JSON_Base(const CMI_JSON_Base& other);
  CMI_JSON_Base& operator=(const CMI_JSON_Base& other);

  bool shouldTrace(int level) const;
  void sendTrace(const char* name, const char* text) const;
  void writeTrace(int level, const char* name, const char* format, ...) const
      __attribute__((format(printf, 4, 5)));
  void writeTrace(const char* name, const char* format, ...) const
      __attribute__((format(printf, 3, 4)));

  // The node text: NUL-terminated, shared with the nodes parsed out of it.
  // Only containers and the front keep one; a value's is always empty.
  virtual const char* node_text() const;
  bool node_text_empty() const { return node_text()[0] == '\0'; }

  // Appends the document form to out; when mout is given, also a copy with
  // secret values shown as "****" for trace lines.
  virtual void append_json(std::string& out, std::string* mout, bool secret) const;
  // Appends the readable form, with the same masking copy.
  virtual void append_readable(std::string& out, std::string* mout, bool secret) const;
  // The readable form with secret values shown as "****" (for trace lines).
  std::string masked_readable() const;
  // Marks this node and everything below it as secret.
  virtual void mark_secret();

  cmijson_detail::Status m_last_error;  // 0 or the status of the last failed parse
  uint8_t m_type = 0;                   // the JSON_Type, set by each concrete constructor
  bool m_secret = false;                // held under a "password" key: never traced
  uint8_t m_flags = 0;                  // where the node lives (cmi_json_arena.h); never copied

  friend class CMI_JSON_Object;
  friend class CMI_JSON_Array;
  friend class CMI_JSON_Value;
  friend class CMI_JSON_Util;
  friend struct cmijson_detail::ParseState;
  friend class cmijson_detail::Doc;
};

// A scalar: its text, exactly as it stood in the document.
class CMI_JSON_Value : public CMI_JSON_Base {
 public:
  CMI_JSON_Value();
  explicit CMI_JSON_Value(const std::string& value);
  explicit CMI_JSON_Value(std::string&& value);
  explicit CMI_JSON_Value(const char* value);
  CMI_JSON_Value(const CMI_JSON_Value& other);
  CMI_JSON_Value& operator=(const CMI_JSON_Value& other);
  ~CMI_JSON_Value() override;
  // Parser use only: views n bytes at p, kept alive by the node's arena.
  CMI_JSON_Value(cmijson_detail::ViewTag, const char* p, size_t n);

  const char* parse() override;
  std::string toString() const override;
  void dump(bool recurse, int depth) const override;
  std::string get_JSON_string() const override;

 protected:
  void append_json(std::string& out, std::string* mout, bool secret) const override;
  void append_readable(std::string& out, std::string* mout, bool secret) const override;

 private:
  std::string_view text() const;
  void own(std::string_view v);

  // A text of its own (NODE_OWNED_TEXT) follows an 8-byte length; one of at
  // most 8 bytes (NODE_INLINE_TEXT) lies in the bytes of m_ptr; a viewed
  // text, kept alive by the node's arena, is under 4 GB.
  uint32_t m_len = 0;      // the viewed or inline text's length
  const char* m_ptr = "";  // the scalar's text
};

// A set of key/value pairs in ascending byte order of the keys.
//
// Pairs are kept in a vector that is put in key order (first value of a key
// kept) before anything reads it, so adding pairs in key order, as printed
// documents hold them, costs no search. Adding a pair invalidates iterators;
// reading from two threads at once is not allowed (reads may sort).
class CMI_JSON_Object : public CMI_JSON_Base {
 public:
  using Pair = std::pair<std::string, CMI_JSON_Ptr>;
  using Pairs = std::vector<Pair, cmijson_detail::NodeAlloc<Pair>>;
  using const_iterator = Pairs::const_iterator;

  // Inline: a parse makes one for every nested object.
  CMI_JSON_Object() { m_type = JSON_OBJECT; }
  explicit CMI_JSON_Object(const std::string& text);
  explicit CMI_JSON_Object(std::string&& text);
  explicit CMI_JSON_Object(const char* text);
  CMI_JSON_Object(const CMI_JSON_Object& other);
  CMI_JSON_Object& operator=(const CMI_JSON_Object& other);
  ~CMI_JSON_Object() override;

  // Inserts the pair unless the key is present: the first value stays.
  void add_pair(const std::string& key, CMI_JSON_Ptr child);
  void remove_pair(const std::string& key);
  // The child of the key, or null.
  CMI_JSON_Ptr get_value(const std::string& key) const;
  const_iterator find(const std::string& key) const;
  const_iterator begin() const {
    normalize();
    return pairs_view().cbegin();
  }
  const_iterator end() const {
    normalize();
    return pairs_view().cend();
  }
  size_t size() const {
    if (m_nslim) return m_nslim;
    normalize();
    return pairs_view().size();
  }
  // Inserts every pair of other with the rules of add_pair.
  void append(const CMI_JSON_Object& other);
  void clear_map();

  const char* parse() override;
  std::string toString() const override;
  void dump(bool recurse, int depth) const override;
  std::string get_JSON_string() const override;

  // Puts a backslash before every character of JSON_SYNTAX_CHARS.
  static std::string escape_string(const std::string& text);
  // Drops every backslash that stands before a character of JSON_SYNTAX_CHARS.
  static std::string remove_escape(const std::string& text);

 protected:
  void append_json(std::string& out, std::string* mout, bool secret) const override;
  void append_readable(std::string& out, std::string* mout, bool secret) const override;
  void mark_secret() override;
  const char* node_text() const override { return m_text.c_str(); }

 private:
  friend struct cmijson_detail::ParseState;
  friend class CMI_JSON_Util;
  const char* parse_at(int depth, cmijson_detail::Doc* doc, cmijson_detail::Scratch* sc);
  // Adds as add_pair does, marking the child secret under a secret key.
  void insert_pair(std::string&& key, CMI_JSON_Ptr child, bool key_secret);
  // Puts the pairs in key order, dropping later values of a key (a parsed
  // list becomes pairs first).
  void normalize() const;
  // Turns the parsed list into pairs.
  void materialize() const;
  // Makes p the pairs, ending the parsed list if there is one.
  void set_pairs(Pairs&& p) const;
  // Calls f(key, child, i) for each pair in key order; child_at(i) is the
  // child as a pointer handed out. Unless Nodes, a child of the parsed list
  // may be a scalar word (cmi_json_arena.h), which node_at(i) turns into its
  // node.
  template <bool Nodes, class F>
  void each_pair(F&& f) const;
  CMI_JSON_Base* node_at(size_t i) const;
  CMI_JSON_Ptr child_at(size_t i) const;
  // Makes the nodes of all scalars of the parsed list at once.
  void make_nodes() const;
  // Appends the document (or readable) form of the n pairs of a parsed
  // list (no trace, no masked copy).
  template <bool Json>
  static void print_list(std::string& out, const cmijson_detail::SlimHead* h, size_t n,
                         bool secret);
  // Drops the removed pair that keeps its place.
  void close_hole() const;
  // Takes in the pairs a parse found (from `base` on), as add_pair would.
  void adopt(cmijson_detail::PendingPairs& from, size_t base, cmijson_detail::Doc* doc);
  // Copies the pairs of other, each child counted.
  void copy_pairs(const CMI_JSON_Object& other);
  // The Pairs and their order (below), made on first use; an object without
  // them reads as empty.
  struct Side;
  Side& side() const;
  const Pairs& pairs_view() const;

  // Until something asks for them as pairs, the pairs a parse found stay a
  // list of key views of the document and children (m_slim, m_nslim of them,
  // in key order, after a head in the arena; the root's pointer counts its
  // document, a nested node's none), in place of the Pairs.
  // A parsed list is the common case and an object's own Pairs the rare
  // one, so the Pairs lie in a block of their own (m_side, or none yet).
  mutable uint32_t m_nslim = 0;
  cmijson_detail::NodeText m_text;  // what parse reads
  union {
    mutable Side* m_side = nullptr;  // the Pairs, while m_nslim == 0
    mutable std::shared_ptr<const cmijson_detail::SlimHead> m_slim;  // while m_nslim > 0
  };
  static constexpr uint32_t kNoHole = ~0u;
  cmijson_detail::Doc* m_home = nullptr;  // the document whose arena holds this node, or null
};

// An ordered list of nodes. Its node text starts after the opening bracket.
class CMI_JSON_Array : public CMI_JSON_Base {
 public:
  using Vec = std::vector<CMI_JSON_Ptr, cmijson_detail::NodeAlloc<CMI_JSON_Ptr>>;
  using const_iterator = Vec::const_iterator;

  // Inline: a parse makes one for every nested array.
  CMI_JSON_Array() { m_type = JSON_ARRAY; }
  explicit CMI_JSON_Array(const std::string& text);
  explicit CMI_JSON_Array(std::string&& text);
  explicit CMI_JSON_Array(const char* text);
  CMI_JSON_Array(const CMI_JSON_Array& other);
  CMI_JSON_Array& operator=(const CMI_JSON_Array& other);
  ~CMI_JSON_Array() override;

  // Appends the node (null included).
  void add_entry(CMI_JSON_Ptr child);
  void clear_values();
  int num_values() const { return static_cast<int>(m_nslim ? m_nslim : m_own ? m_own->size() : 0); }
  const_iterator begin() const {
    materialize();
    return values_view().begin();
  }
  const_iterator end() const {
    materialize();
    return values_view().end();
  }
  // Appends each element's toString to out, in order; out is not cleared.
  void get_string_list(std::vector<std::string>& out) const;

  const char* parse() override;
  std::string toString() const override;
  void dump(bool recurse, int depth) const override;
  std::string get_JSON_string() const override;

 protected:
  void append_json(std::string& out, std::string* mout, bool secret) const override;
  void append_readable(std::string& out, std::string* mout, bool secret) const override;
  void mark_secret() override;
  const char* node_text() const override { return m_text.c_str(); }

 private:
  friend struct cmijson_detail::ParseState;
  friend class CMI_JSON_Util;
  const char* parse_at(int depth, cmijson_detail::Doc* doc, cmijson_detail::Scratch* sc);
  // Takes in the elements a parse found (from `base` on).
  void adopt(cmijson_detail::RawNodes& from, size_t base, cmijson_detail::Doc* doc);
  // Copies the elements of other, each counted.
  void copy_values(const CMI_JSON_Array& other);
  // Turns the parsed list into elements.
  void materialize() const;
  // Makes v the elements, ending the parsed list if there is one.
  void set_values(Vec&& v) const;
  // The elements of the array's own, made on first use; an array without
  // them reads as empty.
  Vec& values() const;
  const Vec& values_view() const { return m_own ? *m_own : no_values(); }
  static const Vec& no_values();
  // The element i (a scalar word of the parsed list or a node), its node,
  // and the same as a pointer handed out.
  CMI_JSON_Base* word_at(size_t i) const;
  CMI_JSON_Base* node_at(size_t i) const;
  CMI_JSON_Ptr child_at(size_t i) const;
  // Makes the nodes of all scalars of the parsed list at once.
  void make_nodes() const;
  // Appends the document (or readable) form of the n elements of a parsed
  // list (no trace, no masked copy).
  template <bool Json>
  static void print_list(std::string& out, const cmijson_detail::ListHead* h, size_t n,
                         bool secret);

  // Until something asks for them as elements, the elements a parse found
  // stay a list of plain pointers and scalar words after a head in the arena
  // (m_slim, m_nslim of them; the root's pointer counts its document, a
  // nested node's none), in place of the elements of its own, which lie in a
  // block of their own (m_own, or none yet).
  mutable uint32_t m_nslim = 0;
  cmijson_detail::NodeText m_text;  // what parse reads: the text after the '['
  union {
    mutable Vec* m_own = nullptr;  // the elements in insertion order, while m_nslim == 0
    mutable std::shared_ptr<const cmijson_detail::ListHead> m_slim;  // while m_nslim > 0
  };
  cmijson_detail::Doc* m_home = nullptr;  // the document whose arena holds this node, or null
};

// The parser front: picks the node kind from a document's first character.
class CMI_JSON_Util : public CMI_JSON_Base {
 public:
  CMI_JSON_Util();
  explicit CMI_JSON_Util(const std::string& text);
  explicit CMI_JSON_Util(const char* text);
  CMI_JSON_Util(const CMI_JSON_Util& other);
  CMI_JSON_Util& operator=(const CMI_JSON_Util& other);
  ~CMI_JSON_Util() override;

  // A new, unparsed object ("{") or array ("[", its node text after the
  // bracket), or null with 300003 in this front's last error.
  CMI_JSON_Ptr getParser();

  const char* parse() override;
  std::string toString() const override;
  void dump(bool recurse, int depth) const override;
  std::string get_JSON_string() const override;

 protected:
  const char* node_text() const override { return m_text.c_str(); }

 private:
  cmijson_detail::NodeText m_text;  // the document
};

// Prints the library's version line.
extern "C" void libcmijson_print_verid(void);
