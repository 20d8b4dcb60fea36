// engine_options.cpp - the engine's view of the program's options.
#include "xmlc/engine_options.h"

XmlCompareOptions xmlc_engine_options(CContributorArray& list, const CCmdOptions& cmd,
                                      const COutputOptions& output) {
  XmlCompareOptions o;
  o.contributor_count = list.count();
  for (int& a : o.accept) a = 0;
  for (int i = 0; i < list.count(); ++i) {
    CContributor& c = list.at(i);
    c.accept_automatic =
        cmd.auto_merge_mode == 1 || (cmd.auto_merge_mode == 2 && i == list.count() - 1);
    if (c.id >= 1 && c.id <= 7) o.accept[c.id] = c.accept_automatic;
  }
  o.id_matching = cmd.id_matching != 0;
  o.id_propagation = cmd.id_propagation != 0;
  o.match_by_position = cmd.match_by_position != 0;
  o.automatic_encoding = output.automatic_encoding != 0;
  return o;
}
