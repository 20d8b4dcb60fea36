// cmd_policy_int.h - what the policy and role-map commands share: their
// message catalog, the comment handling of both families, the removal and
// the copying.
#pragma once

#include <string>

#include "cmd/cmd_args.h"
#include "cmd_comment_int.h"
#include "ks/imsg.h"
#include "vob/vob.h"

// Texts of the policy and role-map commands, by the numbers of the "cmd"
// catalog.
extern "C" const imsg_catalog_t* cmd__policy_cat(void);
// Prints one of those texts with the message kind.
void cmd__policy_msg(int kind, int index, ...);
// The view tag of the current directory ("" when none).
std::string cmd__policy_view_tag();

// Settles the comment mode for `entry` (mkpolicy and mkrolemap with
// -replace and no comment option ask none) and reads a comment file.  0, or
// 1001 after a message.
int cmd__sec_comment_begin(const cmd_comment_t* given, const void* entry, bool replace,
                           cmd__comment* out);
// The comment of one operand (the per-operand prompt names it) and its
// event.  false when the prompt was aborted.
bool cmd__sec_event(cmd__comment* c, vob_vob_h_t_struct* vob, const char* name,
                    vob_event_info_t* ev);

// rmpolicy and rmrolemap: the operands removed one by one.
int cmd__sec_remove(const cmd_str_vec_t& operands, const cmd_comment_t& comment, bool rolemap);
// cppolicy and cprolemap.
int cmd__sec_copy(const char* from, const char* to, bool replace, const char* rolemap,
                  const cmd_comment_t& comment, bool is_rolemap);
