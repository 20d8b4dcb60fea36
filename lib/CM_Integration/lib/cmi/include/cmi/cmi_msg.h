// cmi_msg.h -- the message catalog "cmi" of the integration layer and the
// texts of the queued provider actions' kinds.
//
// Code names a message by its zero-based index; the catalog numbers (1 to
// 179, with gaps) are what catalog files and outside tools see. Texts are
// printf formats; the provider listing labels carry the kernel library's
// emphasis markup (0x01 0x01 "1B" ... 0x01 0x01 "0B"), passed on unchanged.
#pragma once

#include <string>

#include "ks/imsg.h"

// The catalog record: library "cmi_lib", catalog "cmi", facility 1.
extern "C" const imsg_catalog_t* _cmi_cmi_msg_table_adr(void);

constexpr int CMI_MSG_COUNT = 152;

// Indices the foundation itself uses.
enum : int {
  CMI_MSG_LOG_OPEN = 14,      // "Unable to open log file "%s".\n"
  CMI_MSG_INTERNAL = 28,      // internal error, source name and line
  CMI_MSG_RESPONSE = 34,      // provider response summary
  CMI_MSG_BAD_RESPONSE = 35,  // unparsable provider response
  CMI_MSG_ACTION_NULL = 69,
  CMI_MSG_ACTION_ASSOCIATE = 70,
  CMI_MSG_ACTION_DISASSOCIATE = 71,
  CMI_MSG_ACTION_VALIDATE = 72,
  CMI_MSG_ACTION_REPAIR = 73,
  CMI_MSG_ACTION_UNKNOWN = 74,
  CMI_MSG_ACTION_TRANSITION = 97,
};

// The kind of a queued provider action.
enum CMI_ACTION_KIND : unsigned int {
  CMI_ACTION_NULL = 0,
  CMI_ACTION_ASSOCIATE = 1,
  CMI_ACTION_DISASSOCIATE = 2,
  CMI_ACTION_VALIDATE = 3,
  CMI_ACTION_REPAIR = 4,
  CMI_ACTION_TRANSITION = 5,
};

// The catalog text of a kind; kinds outside 0..5 give "**unknown action
// kind value**".
std::string cmi_action_kind_to_text(unsigned int kind);
// 1 for the text of "Associate", 2 for "Disassociate" (any letter case),
// 0 for anything else: only these two are read back from the repair log.
unsigned int cmi_action_kind_from_text(const std::string& text);
