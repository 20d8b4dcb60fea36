// cmd_merge_int.h - the names one merge resolves more than once.
#ifndef CMD_MERGE_INT_H
#define CMD_MERGE_INT_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <unordered_map>

#include "cmd/cmd_utl.h"

// A merge resolves its target and contributors in its set-up and again
// before it merges, and nothing between changes what a name selects.  While
// a scope is open on the thread, a name cmd__merge_resolve resolved to a
// repository object is answered again from that resolution.  Failures and
// names of no object are always asked again (they may print).  The scope
// also holds the registry's and views' files as of its start (os/watch.h):
// the set-up asks the view about the same element again and again.
struct cmd__merge_names {
  struct known {
    vob_vob_h_t_struct* vob = nullptr;
    uint32_t dbid = 0, elem = 0;
    vob_mtype_t kind = 0;
    bool named = false;  // the resolution filled in the pathname
    std::string pname;
  };
  std::unordered_map<std::string, known> names;
  cmd__merge_names* outer = nullptr;
  cmd__merge_names();
  ~cmd__merge_names();
  // Ends the scope early: the rest of the merge writes.
  void end();
  bool open = true;
  cmd__merge_names(const cmd__merge_names&) = delete;
  cmd__merge_names& operator=(const cmd__merge_names&) = delete;
};

// cmd_resolve_obj_long, answered from the thread's open scope when it can be.
int cmd__merge_resolve(const char* name, int quiet, int pnames_ok, vob_vob_h_t_struct** vob,
                       uint32_t* dbid, uint32_t* elem, vob_mtype_t* kind, size_t pname_size,
                       char* pname);

#endif
