// sumcmd_ahead.h - listings that describe their lines' objects ahead of
// printing them (lsstream -tree, diffbl -activities).
#pragma once

#include <cstdint>

#include "vob/vob.h"
#include "vob/vob_wkf_ahead.h"

// The objects of a listing are described this many to an engine call, as
// the listing reaches them: each line then reads its kind, name and
// selector from what the call kept.
constexpr unsigned kSumcmdAhead = 64;

// Hands read(h, n, ids) the objects obj(list[from]), obj(list[from + 1]),
// ... up to kSumcmdAhead of them, as long as they lie in the first one's
// repository.
template <class List, class Obj, class Read>
void sumcmd__run_ahead(const List& list, unsigned from, Obj obj, Read read) {
  uint32_t ids[kSumcmdAhead];
  int n = 0;
  vob_vob_h_t_struct* h = obj(list[from]).vob().handle();
  for (unsigned i = from; i < list.length() && n < static_cast<int>(kSumcmdAhead); i++) {
    if (obj(list[i]).vob().handle() != h) break;
    ids[n++] = obj(list[i]).dbid();
  }
  if (h) read(h, n, ids);
}

// Describes those objects.
template <class List, class Obj>
void sumcmd__describe_ahead(const List& list, unsigned from, Obj obj) {
  sumcmd__run_ahead(list, from, obj, vob_objs_describe);
}

// The same for a list of the objects themselves.
template <class List>
void sumcmd__describe_ahead(const List& list, unsigned from) {
  sumcmd__describe_ahead(
      list, from, [](const auto& o) -> const auto& { return o; });
}

// Reads which of the streams list[from], list[from + 1], ... (up to
// kSumcmdAhead of them, in the first one's repository) have neither child
// streams nor activities: their own listings are then left unread.
template <class List>
void sumcmd__read_children_ahead(const List& list, unsigned from) {
  sumcmd__run_ahead(
      list, from, [](const auto& o) -> const auto& { return o; }, vob_wkf_streams_read_children);
}
