// cmd_utl_int.h - what the support-layer modules of libcmd share: the
// catalog, internal-error logging and the heap pseudo-area.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "cmd/cmd_utl.h"
#include "ks/imsg.h"
#include "ks/stg.h"
#include "os/watch.h"
#include "view/view.h"

// The "cmd" catalog.
inline const imsg_catalog_t* cmd__cat() {
  return _cmd_cmd_msg_table_adr();
}

// Logs an internal error naming the refused call, for facility "cmd" and
// the module's source path; returns 1072.
int cmd__int_error(const char* function, const char* unit, int line);
#define CMD_INT_ERROR(fn, unit) cmd__int_error((fn), (unit), __LINE__)

// The area to allocate from: the heap pseudo-area is the heap (null).
inline stg_area_t cmd__area(stg_area_t area) {
  return area == CMD_AREA_HEAP ? nullptr : area;
}
inline bool cmd__area_ok(stg_area_t area) {
  return area != nullptr && area != CMD_AREA_HEAP;
}

// The run of a listing command: its output lines are flushed once at the
// end (error lines, prompts and started programs flush before them), and
// the registry's and view's files are taken as of its start (os/watch.h).
// child_done() takes a fresh look after a started program, which may
// have changed them.
struct cmd__listing_hold {
  cmd__listing_hold() {
    imsg_hold_output();
    os_watch_hold();
  }
  ~cmd__listing_hold() {
    os_watch_release();
    imsg_release_output();
  }
  static void child_done() {
    os_watch_release();
    os_watch_hold();
  }
  cmd__listing_hold(const cmd__listing_hold&) = delete;
  cmd__listing_hold& operator=(const cmd__listing_hold&) = delete;
};

// What cmd_resolve_general gave for a name, kept by a caller that hands
// the name to a command which resolves it again before it writes.  While
// a cmd__name_given is alive, the first resolution of exactly that
// absolute pathname on the thread is answered from it (once: the command's
// own writes may change what the name selects afterwards).
struct cmd__resolved_name {
  std::string name;
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dbid = 0, elem = 0;
  vob_mtype_t kind = 0;
  bool named = false;  // the resolution wrote the element pathname
  std::string pname, tag;
};
struct cmd__name_given {
  explicit cmd__name_given(const cmd__resolved_name* r);
  ~cmd__name_given();
  cmd__name_given(const cmd__name_given&) = delete;
  cmd__name_given& operator=(const cmd__name_given&) = delete;
};

// Around a step that only reads: the registry's and the view's files are
// taken once as of its start (os/watch.h) instead of at every look-up.
// Never around a change, whose own writes the next step must see.
using cmd__reading_hold = os_watch_scope;

// For a command that names elements and reads no view directory: the
// view's hooks keep its load state as a look-up table, not a whole copy.
struct cmd__naming_hold {
  cmd__naming_hold() { view_hooks_naming_hold(); }
  ~cmd__naming_hold() { view_hooks_naming_release(); }
  cmd__naming_hold(const cmd__naming_hold&) = delete;
  cmd__naming_hold& operator=(const cmd__naming_hold&) = delete;
};

// Where the views holding derived objects live, looked up once per view
// for the whole of a listing.
struct cmd__view_hosts {
  struct where {
    bool known = false;
    std::string host, path;
  };
  std::map<std::pair<vob_vob_h_t_struct*, std::string>, where> seen;
};
// cmd_utl_do_print_views' lines from the views and counts already read
// (views with a count of 0 are left out).
void cmd__do_print_view_counts(vob_vob_h_t_struct* vob, int count, const tbs_uuid_t* views,
                               const int32_t* counts, int host_info, cmd__view_hosts* hosts);

// Copies text into buf (size bytes); 1084 when it does not fit (buf then
// holds "" when size > 0).
int cmd__put(const std::string& text, size_t size, char* buf);

// The element's part of an operand that names a version or branch in
// extended form ("f.c@@/main/2" -> "f.c", "d@@/main/3/f.c/main/1" ->
// "d@@/main/3/f.c"); any other operand as typed.
std::string cmd__xpn_elem_part(const char* op, vob_vob_h_t_struct* vob, uint32_t obj,
                               vob_mtype_t kind);
// Whether an extended pathname names an entry through a directory
// version ("d@@/main/3/f.c"), not only a version of the element at d.
bool cmd__through_dir_version(const char* name);
// The name in the view (the one name's part before the mark lies in) of
// the element such a name gives, where a checkout of it lives; 1001 after
// "Element ... is not visible in view" when the view has none.
int cmd__view_name_of_entry(const char* name, vob_vob_h_t_struct* vob, uint32_t elem, size_t size,
                            char* buf);

// A growable list of texts in an area: capacity doubles as it fills.
struct cmd__strlist {
  stg_area_t area;
  char** items = nullptr;
  int count = 0;
  int cap = 0;
  explicit cmd__strlist(stg_area_t a, int first = 16) : area(a), cap(first) {}
  // false when memory ran out.
  bool add(const std::string& text);
};

// Pieces of description blocks and listings, all printed with kind 2
// unless a kind is given: n indentation units "  ", a line end, a text.
void cmd__indent(int n, int kind = 2);
void cmd__eol(int kind = 2);
void cmd__text(const char* text, int kind = 2);
void cmd__text_line(const char* text, int kind = 2);
// Prints a "cmd" message with kind 2 (cmd__msg) or the kind given.
#define cmd__msg(index, ...) imsg_print(2, cmd__cat(), (index), ##__VA_ARGS__)
#define cmd__msgk(kind, index, ...) imsg_print((kind), cmd__cat(), (index), ##__VA_ARGS__)
// The event record a change is about to carry (cmd_event_create), made in
// an area of its own that goes with it.
extern "C" void cmd__record_event(vob_vob_h_t_struct* vob);
// While it lives, every message the process prints is also written, without
// its style characters, to *file whenever that is open: the holder may open
// the file after the tee starts, and closes it itself.
struct cmd__tee_state;
class cmd__log_tee {
 public:
  explicit cmd__log_tee(FILE* const* file);
  ~cmd__log_tee();
  cmd__log_tee(const cmd__log_tee&) = delete;
  cmd__log_tee& operator=(const cmd__log_tee&) = delete;

 private:
  std::unique_ptr<cmd__tee_state> state_;
};
// While it lives, every message the process prints is kept, in order,
// instead of printed: release() prints what is kept through the procedures
// it replaced; what is kept at the end is dropped.  For work whose outcome
// is known only after its messages were said (a batch of changes).
struct cmd__hold_state;
class cmd__msg_hold {
 public:
  cmd__msg_hold();
  ~cmd__msg_hold();
  cmd__msg_hold(const cmd__msg_hold&) = delete;
  cmd__msg_hold& operator=(const cmd__msg_hold&) = delete;
  size_t mark() const;          // the number of messages kept so far
  void drop_from(size_t mark);  // forgets the messages kept after mark
  // The last message kept takes the place of message at (a line said
  // early whose outcome turned out otherwise).
  void put_last_at(size_t at);
  // The messages kept at [from, to) go before the one at at (at <= from),
  // or are forgotten.
  void move_before(size_t from, size_t to, size_t at);
  void drop_range(size_t from, size_t to);
  void release();  // prints what is kept and stops keeping

 private:
  std::unique_ptr<cmd__hold_state> state_;
};
// Operands changed in batches, each batch one change of a repository
// (vob_change_begin/end), its messages said once the change is written.
// What became of one operand: inside a batch a failed change call dropped
// the batch's work; an operand of another repository (or one that cannot
// open a batch) was left for the next batch; aborted ends the command.
enum class cmd__one_result { ok, failed, change_failed, not_in_batch, aborted };
struct cmd__batch_steps {
  // Whether a batch may start (false while a prompt is asked per operand).
  std::function<bool()> may_batch;
  // A batch starts (the caller's batch state made afresh).
  std::function<void()> begin;
  // Operand k, inside the open batch or alone.
  std::function<cmd__one_result(int k, bool in_batch)> one;
  // Ends the batch's change, written (keep) or dropped: false when the
  // write failed.
  std::function<bool(bool keep)> end;
  // A written batch, before its messages are said (may be empty).
  std::function<void()> written;
  // Whether operand k must run on its own, between batches (may be empty):
  // asked before k would start or join a batch, and what it prints is not
  // said.
  std::function<bool(int k)> alone;
};
// Runs operands 0..count-1, at most max a batch.  When a change call fails
// in a batch nothing of it stays: it is done again up to that operand,
// which then goes alone, so every line and change is as if each operand
// had been its own change; a batch whose write fails is done again one
// operand at a time.  false when an operand aborted; *failed when any
// operand failed.
bool cmd__run_batches(int count, int max, const cmd__batch_steps& steps, bool* failed);
// The end step of a batch over one repository: the change it opened in vob
// (none when null) written (keep) or dropped; false only when the write
// failed.
bool cmd__end_batch_change(vob_vob_h_t_struct* vob, bool keep);
// A "cmd" message's text (no arguments).
std::string cmd__msg_text(int index);
// Logs the internal error of an inconsistency (basic-services message 35)
// for the unit and line; returns 1001.
int cmd__int_state(const char* unit, int line);
#define CMD_INT_STATE(unit) cmd__int_state((unit), __LINE__)
// The printing helpers of the description block that other modules share.
int cmd__print_type_section(const char* name, vob_vob_h_t_struct* vob, uint32_t dbid,
                            vob_mtype_t kind, stg_area_t area);
