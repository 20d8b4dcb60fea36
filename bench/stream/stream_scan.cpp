// stream_scan - the modification scan of a stream, timed by bench/stream.sh:
// the components in the stream's scope and those with an element on the
// stream's branch, found through the method model as every caller of the
// scan finds them.
//
//   stream_scan PVOB STREAM
//       prints "<components in scope> <modified components> <elements>"
//       on its first line, then the modified components' names, one a line
#include <cstdio>

#include "sum/sum_component.h"
#include "sum/sum_stream.h"
#include "sum/sum_vob.h"
#include "vob/vob.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: stream_scan PVOB STREAM\n");
    return 2;
  }
  SUM_Vob pvob;
  int st = SUM_Vob::construct_from_pname_or_tag(argv[1], 0, pvob);
  SUM_Stream s;
  SUM_String sel;
  sel.Format("stream:%s@%s", argv[2], argv[1]);
  if (st == 0) st = SUM_Stream::construct_from_selector(sel, pvob, s);
  SUM_ComponentList comps;
  int incomplete = 0;
  if (st == 0) st = s.components(comps, incomplete);
  SUM_Stream::ModifiedTable modified(64);
  SUM_Stream::ElementTable elements(64);
  int count = 0;
  if (st == 0) st = s.modified_comps_and_elems(comps, modified, elements, count);
  if (st || incomplete) {
    std::fprintf(stderr, "stream_scan: the scan of %s failed (status %d%s)\n",
                 static_cast<const char*>(sel), st, incomplete ? ", incomplete foundation" : "");
    vob_ob_close_all();
    return 1;
  }
  unsigned changed = 0;
  for (unsigned i = 0; i < comps.length(); i++)
    if (modified.lookup(comps[i])) changed++;
  std::printf("%u %u %d\n", comps.length(), changed, count);
  for (unsigned i = 0; i < comps.length(); i++)
    if (modified.lookup(comps[i]))
      std::printf("%s\n", static_cast<const char*>(comps[i].any_name()));
  vob_ob_close_all();
  return 0;
}
