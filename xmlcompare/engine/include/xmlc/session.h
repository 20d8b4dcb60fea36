// session.h - the process-wide session of the compare engine, its string
// table, and the display states of an element's attributes.
//
// The string table interns every name and text, so equal texts are one
// entry and compare by identity, and values hang on their entries.  Entries
// live until the table is destroyed.
#ifndef XMLC_SESSION_H
#define XMLC_SESSION_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xmlc/driver.h"
#include "xmlc/slot_pool.h"

// Base of what hangs on a string-table entry; the table deletes the chain.
class StringValueLink {
 public:
  virtual ~StringValueLink() = default;
  StringValueLink* next_on_entry = nullptr;
};

// The text is kept right after the entry, NUL-terminated, so that an entry
// with its text is one small piece of the table's blocks.
struct StringTableEntry {
  StringValueLink* values = nullptr;  // values hanging on the entry
  uint32_t length = 0;                // bytes
  uint32_t key = 0;                   // StringTable::bucket_key of the text

  const char* c_str() const { return reinterpret_cast<const char*>(&key + 1); }
  std::string_view text() const { return {c_str(), length}; }
  std::string str() const { return std::string(text()); }
  // StringTable::hash of the text, worked out when asked: a load interns
  // every text and asks for none.
  uint32_t hash() const;
};

class StringTable {
 public:
  static constexpr uint32_t kInitialBuckets = 1024;  // a power of two

  StringTable();
  ~StringTable();
  StringTable(const StringTable&) = delete;
  StringTable& operator=(const StringTable&) = delete;

  // Each byte taken as signed: h = ((h ^ c) * 32717) mod 131057.
  static uint32_t hash(std::string_view text);
  // The entry of text, made when absent.
  StringTableEntry* intern(std::string_view text) { return intern(text, bucket_key(text)); }
  // The same, for a caller that has the text's bucket_key already.
  StringTableEntry* intern(std::string_view text, uint32_t key);
  // The entry of text or null; nothing is made.
  StringTableEntry* find(std::string_view text) const;
  // Starts fetching the slot where text's probe begins: a caller about to
  // intern several texts lets their cache misses overlap.
  void prefetch(std::string_view text) const { prefetch_key(bucket_key(text)); }
  void prefetch_key(uint32_t key) const { __builtin_prefetch(&slots_[key & (slots_.size() - 1)]); }
  // Picks the entry's bucket: a mix of every byte, as the text hash above
  // has only 131057 values, too few for a large document's strings. Its
  // low bits choose the slot and its high 16 are kept in the slot.
  static uint32_t bucket_key(std::string_view text);
  size_t size() const { return count_; }
  uint32_t bucket_count() const { return static_cast<uint32_t>(slots_.size()); }
  // Room for count entries in all without growing.
  void reserve(size_t count);

 private:
  void grow() { resize(slots_.size() * 2); }
  void resize(size_t slots);
  // The slot of text: its entry's, or the empty one where it would go.
  size_t probe(std::string_view text, uint32_t key) const;
  // Room for an entry and its text of length bytes.
  StringTableEntry* new_entry(size_t length);
  // Open addressing with linear probing, at most half full. A slot packs
  // the entry's address above 16 bits of its key, so a probe past another
  // text rarely reads that entry (each read is a cache miss in a large
  // document); 0 is an empty slot.
  using Slots = std::vector<uint64_t, xmlc_pool::LargeTableAllocator<uint64_t>>;
  Slots slots_;
  size_t count_ = 0;
  // Entries are carved from blocks that grow in size, as they all live as
  // long as the table: a large document's strings cost no heap call each.
  // Past the largest heap block they are large pages, as probes read the
  // entries in no order.
  struct BlockFree {
    bool large = false;
    void operator()(char* p) const noexcept;
  };
  std::vector<std::unique_ptr<char[], BlockFree>> blocks_;
  size_t block_size_ = 0;
  size_t block_used_ = 0;
};

inline uint32_t StringTableEntry::hash() const {
  return StringTable::hash(text());
}

// The well-known entries, in the order they are interned.
enum class XmlWellKnown : int {
  xml,
  value,
  proc_inst,
  comment,
  doctype,
  cdata_section,
  target,
  char_data,
  char_data_value,
  root_node,
  ws_only,
  display,
  attr_name,
  attr_value,
  proc_inst_data,
  subelements,
  doctype_word,
  cdata_word,
  id_upper,
  id_lower,
  id_property,
  default_value,
  deleted_value,
  not_set_value,
  not_implemented,
  comment_label,
  text_label,
  less,
  greater,
  properties,
  question,
  encoding,
  standalone,
  version,
  version_1_0,
  count
};

class XmlItemDesc;

class XmlSession : public Contributors {
 public:
  // The session, made on first use with its string table and well-known
  // entries.
  static XmlSession& instance() { return g_session ? *g_session : make(); }
  // Deletes the session; the next instance() starts afresh.
  static void destroy();
  static bool exists();

  ~XmlSession() override;

  StringTable& strings() { return strings_; }
  StringTableEntry* intern(std::string_view text) { return strings_.intern(text); }
  // The entry of a string resource's text, null when there is none.
  StringTableEntry* intern_resource(unsigned id);
  StringTableEntry* well_known(XmlWellKnown which) const {
    return well_known_[static_cast<int>(which)];
  }
  // The resource number of a well-known entry.
  static unsigned well_known_resource(XmlWellKnown which);

  // The item kind of a name; made when absent and `create` is set, else
  // null.
  XmlItemDesc* item_kind(StringTableEntry* name, bool create);
  // The entry's text, "" for none.
  static std::string_view entry_text(const StringTableEntry* entry);

  // The hook with nothing to do, kept for subclasses.
  virtual void idle() {}

 private:
  XmlSession();
  // Inline, as the matching asks for the well-known keys per node.
  static XmlSession* g_session;
  static XmlSession& make();
  StringTable strings_;
  StringTableEntry* well_known_[static_cast<int>(XmlWellKnown::count)] = {};
};

// What the merge result holds for an attribute.
enum class XmlResultKind { absent, plain, not_set, deleted, default_value };

// Difference state of an attribute across contributors 1..n: values[i] is
// contributor i + 1's value (null when it has none), compared by identity.
int xmlc_attribute_diff_state(const void* const* values, int n);
// Merge state from the base value and the merge result's value.
int xmlc_attribute_merge_state(const void* base, const void* result, XmlResultKind kind);

#endif  // XMLC_SESSION_H
