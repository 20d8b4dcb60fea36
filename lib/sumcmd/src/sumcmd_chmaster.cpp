// sumcmd_chmaster.cpp - chmaster -stream: each stream and what it owns
// mastered by the named replica of the stream's repository.  The messages
// of a failure come from the resolvers and the method model.
#include "cmd_comment_int.h"
#include "ks/imsg.h"
#include "sum/sum_stream.h"
#include "sum/sum_vob_object.h"
#include "sumcmd/sumcmd.h"
#include "sumcmd/sumcmd_utl.h"
#include "sumcmd_cmd_int.h"
#include "vob/vob.h"

namespace {

constexpr int kStreamKind = 36;

}  // namespace

extern "C" {

int sumcmd_chmaster_stream(cmd_chmaster_args_t* a) {
  if (!a) return 1001;
  cmd__comment c;
  if (cmd__comment_begin(&a->comment, reinterpret_cast<const void*>(&sumcmd_chmaster_stream), &c))
    return 1001;
  // The one comment is settled before any stream is looked at.
  const char* comment = nullptr;
  if (sumcmd__comment_each(c, "", &comment)) return 1001;
  bool failed = false;
  for (int i = 0; i < a->objects.count; i++) {
    const char* sel = a->objects.vec[i];
    vob_vob_h_t_struct* h = nullptr;
    uint32_t stream = 0, replica = 0;
    if (sumcmd_resolve_obj(sel, kStreamKind, nullptr, &h, &stream, 0, nullptr) != 0) {
      // The resolver is silent about a stream that does not exist.
      imsg_print(IMSG_ERROR, nullptr, -1, "Unable to find stream \"%s\".\n", sel);
      failed = true;
      continue;
    }
    vob_vob_h_t_struct* rh = nullptr;
    if (!a->master ||
        vob_resolve_general(a->master, VOB_OBJSEL_REPLICA, h, 0, &rh, &replica, 0, 0) != 0) {
      failed = true;
      continue;
    }
    SUM_Stream s(SUM_Vob(h), stream);
    if (s.chmaster_all(SUM_Replica(SUM_Vob(rh ? rh : h), replica), a->override, comment) != 0)
      failed = true;
  }
  return failed ? 1001 : 0;
}

}  // extern "C"
