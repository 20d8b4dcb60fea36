// sumcmd_describe_int.h - what the describe printers (sumcmd_describe.cpp)
// share with the "-fmt" renderer of method objects (sumcmd_prop.cpp): the
// describe texts of the "sumcmd/ls" catalog and the few questions about
// streams and activities both ask.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ks/imsg.h"
#include "sum/sum_lists.h"

class SUM_Activity;
class SUM_Baseline;
class SUM_Foundation;
class SUM_Stream;
class SUM_View;

// Indexes of the texts the renderer and the repository's lines use too.
enum {
  SUMCMD_DESCRIBE_MSG_TEXT = 4,
  SUMCMD_DESCRIBE_MSG_PLEVELS = 49,
  SUMCMD_DESCRIBE_MSG_DEF_PLEVEL = 50,
  SUMCMD_DESCRIBE_MSG_ENABLED = 34,
  SUMCMD_DESCRIBE_MSG_DISABLED = 35,
  SUMCMD_DESCRIBE_MSG_ENABLED_BY_STREAM = 36,
  SUMCMD_DESCRIBE_MSG_EFFECTIVE = 26,
  SUMCMD_DESCRIBE_MSG_OV_POLICIES = 47,
  SUMCMD_DESCRIBE_MSG_SUSPENDED_SUFFIX = 51,
  SUMCMD_DESCRIBE_MSG_SUSPENDED_VALUE = 52,
};
const imsg_catalog_t* sumcmd__describe_catalog(void);
// One describe line at the level (two blanks each, a piece of its own).
void sumcmd__describe_line(int level, int index, const char* arg = nullptr);
// Whether TVANE_EXPANDED_MSGS asks for the foundations' details.
bool sumcmd__expanded_msgs();

// The tags of the views attached to the stream, in the order attached;
// 0 or 1001.
int sumcmd__stream_views(const SUM_Stream& stream, std::vector<std::string>& tags);
// The policies in force for the stream: the project's, or the stream's own
// value where the project leaves it to each stream; 0 or 1001.
int sumcmd__stream_effective_policies(const SUM_Stream& stream, SUM_PolicyList& out);
// The stream's components, in the order of its timelines; 0 or 1001.
int sumcmd__stream_components(const SUM_Stream& stream, SUM_ComponentList& out);
// The view the activity is current in; 1002 when none (or none known here).
int sumcmd__current_view_of(const SUM_Activity& activity, SUM_View& out);
// One baseline's line ("<component>  <baseline>", two blanks a level,
// its override status) and below it the trees of its members, as output
// lines; the context words are handed down unchanged.  0 or the status.
int sumcmd_ls_bl_recurse(void* ctx, const SUM_Baseline& baseline, const SUM_Foundation& foundation,
                         int depth, void* ctx2, void* ctx3);
// The bound of the renderer's growing lists (4 MiB); tests lower it.
size_t& sumcmd__prop_grow_limit();
