// cmd_cr_int.h - the listing context and printers catcr and diffcr share
// (cmd_catcr.cpp): selection of objects, object lines and record headers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cm/cr.h"
#include "cmd/cmd_admin_args.h"

// One command run's listing context.
struct cmd__cr_ctx {
  cmd_catcr_args_t* a = nullptr;
  cr_utl_shared_t* shared = nullptr;
  cr_utl_ft_t* flat = nullptr;
  int select = 0;                  // the selection word of flat tables
  std::vector<char> name_pattern;  // the compiled tail pattern, empty for none
  std::string types;               // the -type letters after normalisation
  std::string mk_wd;               // makefile mode: the first record's directory
  // -wd: the directory names are shown relative to, as repository objects
  // are named (tag form) and as other files are (the directory itself).
  std::string wd_tag, wd_real;
  bool mk_header_done = false;
  std::string do_name;  // the operand's name for its own record's header
  bool diff_mode = false;
  int second_side = 0;
  ~cmd__cr_ctx();
};

// The selection word, shared tables and patterns; 1001 after the message.
int cmd__cr_setup(cmd__cr_ctx& c);
bool cmd__cr_short(const cmd__cr_ctx& c);
bool cmd__cr_long(const cmd__cr_ctx& c);
std::string cmd__cr_when(int64_t t);
void cmd__cr_line(const std::string& text);
void cmd__cr_out(int index);
void cmd__cr_heading(int index);
// The object filter: true leaves a repository object out.
bool cmd__cr_filtered(const cmd__cr_ctx& c, const tbs_cr_mfs_obj_t& o);
// -follow: true for a recorded symbolic link whose text names a place
// inside a view (o is one of cr's objects).
bool cmd__cr_follow_out(const cmd__cr_ctx& c, const tbs_cr_t& cr, const tbs_cr_mfs_obj_t& o);
bool cmd__cr_kind_passes(const cmd__cr_ctx& c, uint32_t ftype);
bool cmd__cr_name_ok(const cmd__cr_ctx& c, const std::string& path);
// "<tag>/<name>" of a repository object, and its identifier-extended form.
std::string cmd__cr_pname(cmd__cr_ctx& c, const tbs_cr_t& cr, const tbs_cr_mfs_obj_t& o);
std::string cmd__cr_extended(cmd__cr_ctx& c, const tbs_cr_t& cr, const tbs_cr_mfs_obj_t& o,
                             const std::string& pn);
void cmd__cr_object_line(cmd__cr_ctx& c, std::string name, int64_t mtime, bool show_time, int count,
                         uint32_t ftype, int32_t mtype, uint32_t flags);
