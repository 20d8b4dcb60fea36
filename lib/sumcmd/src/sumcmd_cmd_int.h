// sumcmd_cmd_int.h - what the project, stream and activity commands share:
// catalogs with gaps, the per-object comment, a new object's selector split
// without a look-up, and the removal loop with its question.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "cmd/sumcmd_args.h"
#include "cmd_comment_int.h"
#include "ks/imsg.h"

struct vob_vob_h_t_struct;

struct sumcmd__slot {
  int index;
  uint16_t number;
  const char* text;
};

// A catalog of count entries of which the slots are filled; the others
// keep their index with an empty text.
class sumcmd__catalog {
 public:
  sumcmd__catalog(const char* name, uint16_t facility, int count, const sumcmd__slot* slots,
                  int nslots);
  const imsg_catalog_t* get() const { return &m_cat; }

 private:
  std::string m_name;
  const char** m_texts;
  uint16_t* m_numbers;
  imsg_catalog_t m_cat;
};

// The comment of one object: the per-object mode asks with its name.
int sumcmd__comment_each(cmd__comment& c, const char* name, const char** comment);

// A new object's selector split: its repository (null when the selector
// names none) and its name; 1001 for a selector of another kind.
int sumcmd__new_name(const char* selector, int kind, vob_vob_h_t_struct** vob, std::string& name);

// The messages of a removal loop, as indexes of the command's catalog.
struct sumcmd__rm_msgs {
  int not_found, cannot_remove, question, removed;
};
// Resolves each operand as an object of the kind, asks (unless force) and
// removes it: destroy(vob, id, comment, act) with act 0 only checks the
// object is of the command's kind.  1001 when any failed; the prompt's
// failure ends the loop with 1001.
int sumcmd__remove_each(
    const cmd_str_vec_t& operands, int kind, cmd__comment& c, int force, const imsg_catalog_t* cat,
    const sumcmd__rm_msgs& msgs,
    const std::function<int(vob_vob_h_t_struct*, uint32_t, const char*, bool)>& destroy);

class SUM_Activity;
class SUM_Project;
// chproject's steps on the project's binding to the tracking product
// (-pxmenable, -npxmenable, -suspend, -resume): 0, or 1001 when they failed.
int sumcmd__chproject_tracking(const sumcmd_chproject_args_t* a, const char* sel, SUM_Project& p);
// mkproject -pxmenable: the new project bound to the user database.
int sumcmd__enable_at_creation(SUM_Project& p, const char* name, const char* db,
                               const char* connection);
// setactivity's worker: the record's view (or the current one) gets the
// activity handed in, or the record's operand, or none with -none.
int sumcmd__set_activity(sumcmd_setactivity_args_t* a, const SUM_Activity* activity, int policy);
// The graphical merge manager ("tolvmrgman" of the product's tool
// directory), started by absolute path with the arguments as its vector
// (no shell reads a selector or tag) and waited for: 0, or 1001 when it
// fails, cannot start, or the arguments would make a line over 1280 bytes.
int sumcmd__start_merge_manager(const std::vector<std::string>& args);
// rebase -graphical's arguments: "-rebase", the stream, the view (as
// "-toview"), the query option 9, 11 or 13.
std::vector<std::string> sumcmd__rebase_mrgman_args(const char* stream, const char* view_tag,
                                                    int query);
