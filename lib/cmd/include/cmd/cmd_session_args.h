/*
 * cmd/cmd_session_args.h - argument records and entry points of the
 * session commands (cd, pwd, shell, apropos, rename, man, help, file,
 * abspath) and of mount and umount.
 *
 * Every record but apropos's begins with its revision and memory area
 * (cmd/cmd_args.h); strings point into the command line.
 */
#ifndef CMD_CMD_SESSION_ARGS_H
#define CMD_CMD_SESSION_ARGS_H

#include <stdint.h>

#include "cmd/cmd_args.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cmd_cd_args {
  int32_t revision; /* 0 */
  stg_area_t area;
  char* dir; /* null: the user's home */
} cmd_cd_args_t;

typedef struct cmd_shell_args {
  int32_t revision; /* 0 */
  stg_area_t area;
  int32_t count; /* the items after the command word */
  char** argv;
} cmd_shell_args_t;

/* Four words; the parser fills only the last: the script's argument
 * vector (script path, the words, a closing null). */
typedef struct cmd_apropos_args {
  void* word0;
  void* word1;
  void* word2;
  char** argv;
} cmd_apropos_args_t;

#define CMD_RENAME_ARGS_REVISION 1
typedef struct cmd_rename_args {
  int32_t revision;
  stg_area_t area;
  int32_t acquire; /* -acquire */
  char* old_name;  /* first operand */
  char* new_name;  /* second operand; absent with -generate */
  int32_t generate;
  cmd_comment_t comment;
} cmd_rename_args_t;

#define CMD_FILE_ARGS_REVISION 1
typedef struct cmd_file_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames;
  char* invob; /* -invob */
  int32_t all; /* -all */
} cmd_file_args_t;

#define CMD_ABSPATH_ARGS_REVISION 1
typedef struct cmd_abspath_args {
  int32_t revision;
  stg_area_t area;
  cmd_str_vec_t pnames;
} cmd_abspath_args_t;

/* The mount options: the count comes first here. */
typedef struct cmd_count_vec {
  int32_t count;
  char** vec;
} cmd_count_vec_t;

#define CMD_MOUNT_ARGS_REVISION 1
typedef struct cmd_mount_args {
  int32_t revision;
  stg_area_t area;
  char* tag;   /* absent with -all */
  int32_t all; /* -all */
  int32_t persistent;
  cmd_count_vec_t options; /* the elements of -options */
} cmd_mount_args_t;

#define CMD_UMOUNT_ARGS_REVISION 1
typedef struct cmd_umount_args {
  int32_t revision;
  stg_area_t area;
  char* tag;
  int32_t all;
} cmd_umount_args_t;

#define CMD_MAN_ARGS_REVISION 2
#define CMD_MAN_TOPIC_MAX 255
typedef struct cmd_man_args {
  int32_t revision;
  stg_area_t area;
  char* topic;       /* built by the parser, at most 255 characters */
  char* prefix;      /* the page prefix when the topic is a command name */
  int32_t graphical; /* set to 1 when the command runs */
} cmd_man_args_t;

/* Reference sets of cmd_man. */
enum { CMD_MAN_NAMES_ONLY = 0, CMD_MAN_PRODUCT = 1, CMD_MAN_REPLICATION = 2 };

int cmd_cd(cmd_cd_args_t* args);
int cmd_pwd(void);
int cmd_shell(cmd_shell_args_t* args);
int cmd_apropos(cmd_apropos_args_t* args);
int cmd_rename(cmd_rename_args_t* args);
int cmd_man(cmd_man_args_t* args, int reference);
int cmd_qorh_start_help(void);
int cmd_file(cmd_file_args_t* args);
int cmd_abspath(cmd_abspath_args_t* args);
int cmd_mount(cmd_mount_args_t* args);
int cmd_umount(cmd_umount_args_t* args);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_SESSION_ARGS_H */
