// cmd_do_int.h - what the derived-object commands share: finding the
// derived objects a pathname names in its repository and view, and their
// texts in the command catalog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tbs/oid.h"
#include "vob/vob.h"
#include "vob/vob_view.h"

// Catalog indexes of the derived-object commands' texts (cmd__do_rows).
enum {
  CMD_DO_MSG_NOT_DO = 321,
  CMD_DO_MSG_NO_NAME = 322,
  CMD_DO_MSG_SIZE = 323,
  CMD_DO_MSG_LAST_ACCESS = 324,
  CMD_DO_MSG_REFS = 325,
  CMD_DO_MSG_SHARED = 326,
  CMD_DO_MSG_BAD_BEFORE = 327,
  CMD_DO_MSG_BAD_SINCE = 328,
  CMD_DO_MSG_NOT_FOUND = 329,
  CMD_DO_MSG_CHECKED_IN = 330,
  CMD_DO_MSG_REMOVED = 331,
  CMD_DO_MSG_CANT_REMOVE = 332,
  CMD_DO_MSG_NO_REFS = 333,
  CMD_DO_MSG_DERIVED_OBJECT = 334,
  CMD_DO_MSG_TARGET = 335,
  CMD_DO_MSG_HOST = 336,
  CMD_DO_MSG_REF_TIME = 337,
  CMD_DO_MSG_NO_REF_TIME = 338,
  CMD_DO_MSG_VIEW_UUID = 339,
  CMD_DO_MSG_VIEW = 340,
  CMD_DO_MSG_WD = 341,
  CMD_DO_MSG_SEPARATOR = 342,
  CMD_DO_MSG_KFS = 343,
  CMD_DO_MSG_NON_KFS = 344,
  CMD_DO_MSG_VARIABLES = 345,
  CMD_DO_MSG_SCRIPT = 346,
  CMD_DO_MSG_MAKEFILE = 347,
  CMD_DO_MSG_FOREIGN_VOB = 348,
  CMD_DO_MSG_USE_WD = 349,
  CMD_DO_MSG_FIRST_SEEN = 350,
  CMD_DO_MSG_NOT_TWO = 351,
  CMD_DO_MSG_CR_GONE = 1139
};

// One derived object found for a pathname.
struct cmd__do_found {
  vob_vob_h_t_struct* vob = nullptr;
  uint32_t dbid = 0;
  tbs_oid_t oid{};
  vob_mtype_t mtype = 0;
};

// The pathname made absolute (the current directory before a relative one).
std::string cmd__do_abs(const std::string& pname);
// The repository directory element a pathname names; 1002 when none.
int cmd__do_dir(const std::string& pname, vob_vob_h_t_struct** vob, uint32_t* dir);
// A view-private directory below a repository directory: the nearest
// repository directory element above it and the path from there to it
// ("sub" or "sub/deep"), under which the objects made there are named.
// 1002 when the pathname names no such directory.
int cmd__do_junk_dir(const std::string& pname, vob_vob_h_t_struct** vob, uint32_t* dir,
                     std::string* below);
// The derived objects named leaf in the directory (every one for an
// empty leaf), in dbid order.
int cmd__do_in_dir(vob_vob_h_t_struct* vob, uint32_t dir, const std::string& leaf,
                   std::vector<cmd__do_found>* out);
// The derived object a pathname names: of those of its name in its
// directory, the one its view holds, else the newest.  1002 when none.
int cmd__do_resolve(const std::string& pname, cmd__do_found* out);
// A pathname in a view's copy of a repository in the form configuration
// records name objects by: the repository's tag, then the name inside it
// ("" outside every repository).
std::string cmd__do_tag_form(const std::string& pname);
// pn relative to the directory base ("." for base itself, ".." steps for a
// neighbour); pn as it is when base is empty or they share only the root.
std::string cmd__do_relative(const std::string& base, const std::string& pn);
// Whether the pathname is a derived object its view alone holds (its
// record is not kept: commands that read records say it is gone).
// *oid and *view (when given) get the object and the view holding it.
bool cmd__do_view_only(const std::string& pname, tbs_oid_t* oid = nullptr,
                       tbs_uuid_t* view = nullptr);
// The "not a derived object" error for an operand that resolved to none,
// or, for one its view alone holds, that its record is gone.
void cmd__do_say_not_found(const std::string& pname);
// The view a pathname lies in (the null identity outside every view).
vob_view_ident_t cmd__do_view_of(const std::string& pname);
