/*
 * tfd/afd_container.h - text delta containers: every version of one text
 * element kept in one interleaved text file.
 *
 * A container is a file of newline-terminated lines.  A line starting with
 * "^" is a control record ("^" letter blank fields); any other line is text.
 * Numbers are lower-case hexadecimal without prefix; fields are separated by
 * one blank.  Object identifiers (oids) are single words of 1 to 99 bytes
 * without white space or control characters.
 *
 *   RECORD  FIELDS (in order)                                  DESCRIPTION
 *   ^S      format, highest branch                             first line; format 0xdb1
 *   ^V      oid, branch, version, stamp (64-bit)               a version (header)
 *   ^B      oid, branch, parent branch, parent version         a branch (header)
 *   ^E      oid                                                the element; ends the header
 *   ^#      a whole "^V ..." record                            version deleted but still needed
 *   ^I      branch, version, line count                        next lines inserted by that version
 *   ^D      branch, version, line count                        next visible lines removed by it
 *   ^N      text                                               text line that had no newline
 *   ^Q      text                                               text line that starts with "^"
 *
 * Layout: status record, header (versions and branches newest first, then the
 * element record), body (text lines interleaved with ^I/^D records).  Branch
 * 0 is the main branch, made with the element, recorded as "branch 0 off
 * branch 0 version 0".  Any version is rebuilt in one pass over the body.
 *
 * Every operation returns 0 on success, 2 when a file to open does not exist
 * (no message), or 1 after its message has been printed.  New containers are
 * written to a private file beside the target and renamed over it only once
 * complete, so a failure never leaves a half-written container in its place.
 */
#ifndef TFD_AFD_CONTAINER_H
#define TFD_AFD_CONTAINER_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

/* Format number of the only known container layout. */
#define AFD_CNT_FORMAT 0xdb1u
/* Longest text line read, not counting its newline ("^N "/"^Q " lines may
 * carry their three-byte marker on top). */
#define AFD_CNT_MAX_LINE 8000
/* An oid must be shorter than this. */
#define AFD_CNT_OID_MAX 100

/* Line reader and writer of one container or text file.  All fields are
 * owned by the handle from afd_cntfile_open/afd_cntfile_create to
 * afd_cntfile_close. */
typedef struct afd_cntfile {
  FILE* fp;            /* open stream (binary) */
  int op_code;         /* operation context code: 1 inside a type-manager operation */
  const char* op_name; /* operation name; chooses the follow-up of a non-text file */
  char* line;          /* current line, NUL-terminated, newline kept */
  size_t line_size;    /* capacity of line */
  size_t line_len;     /* bytes in line */
  uint64_t file_size;  /* size from the file's status at open */
  char* name;          /* file name used in messages (private copy) */
  long line_no;        /* lines read so far */
  char* rbuf;          /* read-ahead buffer */
  size_t rcap;         /* its size: at most 64 KiB, less for a shorter file */
  size_t rpos, rlen;   /* unread bytes are rbuf[rpos..rlen) */
  int rend;            /* the stream reported end of file */
  int direct;          /* opened by afd_cntfile_open: unbuffered, read through its descriptor */
  uint64_t consumed;   /* bytes read so far (direct) */
  int at_fd;           /* opened by afd_cntfile_open_fd: read by position, not owned */
  int fd;              /* that descriptor */
} afd_cntfile_t;

/* Opens path for reading.  Returns 0, 2 when it does not exist (no
 * message), or 1 after message 0. */
int afd_cntfile_open(afd_cntfile_t* f, const char* path, int op_code, const char* op_name);
/* Opens a reader on a descriptor another holds open (say its writer's),
 * reading it by position from its start and leaving it open; name is used
 * in messages.  Returns 0, or 1 after message 1. */
int afd_cntfile_open_fd(afd_cntfile_t* f, int fd, const char* name, int op_code,
                        const char* op_name);
/* Wraps an already open stream (reading or writing). */
void afd_cntfile_attach(afd_cntfile_t* f, FILE* fp, const char* name, int op_code,
                        const char* op_name);
/* As afd_cntfile_attach, for a stream on a file just made and still empty:
 * its size is known without asking. */
void afd_cntfile_attach_new(afd_cntfile_t* f, FILE* fp, const char* name, int op_code,
                            const char* op_name);
/* Reads the next line into f->line.  Returns 0 (with *eof = 1 at the end of
 * the file) or 1 after its message: a read error, a NUL byte, or a line
 * longer than AFD_CNT_MAX_LINE. */
int afd_cntfile_read_line(afd_cntfile_t* f, int* eof);
/* Rewinds a reader to the first line. */
int afd_cntfile_rewind(afd_cntfile_t* f);
/* For a reader opened by afd_cntfile_open or afd_cntfile_open_fd: the
 * offset of the next line it would read, and a move back to such an
 * offset taken earlier (line_no lines in), which reads again only what its
 * buffer no longer holds.  The move returns 0, 1 after a message, or 2
 * (no message) for another reader, which a caller rewinds instead. */
uint64_t afd_cntfile_tell(const afd_cntfile_t* f);
int afd_cntfile_seek(afd_cntfile_t* f, uint64_t offset, long line_no);
/* Writes len bytes; a failure prints message 1 and returns 1. */
int afd_cntfile_write(afd_cntfile_t* f, const char* data, size_t len);
/* Closes the stream (without syncing) and frees the buffers. */
void afd_cntfile_close(afd_cntfile_t* f);

/* Object identifier check: 1 to 99 bytes, none of them white space or a
 * control character.  Returns 1 when valid. */
int afd_cntutl_valid_oid(const char* oid);

/* Record coding.  Encoders write to an open writer and return 0 or 1 (after
 * message 1).  Decoders are given the whole line, skip "^x " and return 0
 * when every field was read within its width, else nonzero.  Oid buffers
 * hold AFD_CNT_OID_MAX bytes. */
int afd_cntutl_encode_status(afd_cntfile_t* w, uint32_t format, uint32_t highest);
int afd_cntutl_decode_status(const char* line, uint32_t* format, uint32_t* highest);
int afd_cntutl_encode_cre_ele(afd_cntfile_t* w, const char* oid);
int afd_cntutl_decode_cre_ele(const char* line, char* oid);
int afd_cntutl_encode_cre_bra(afd_cntfile_t* w, const char* oid, uint32_t branch,
                              uint32_t parent_branch, uint32_t parent_version);
int afd_cntutl_decode_cre_bra(const char* line, char* oid, uint32_t* branch,
                              uint32_t* parent_branch, uint32_t* parent_version);
int afd_cntutl_encode_cre_ver(afd_cntfile_t* w, const char* oid, uint32_t branch, uint32_t version,
                              uint64_t stamp);
int afd_cntutl_decode_cre_ver(const char* line, char* oid, uint32_t* branch, uint32_t* version,
                              uint64_t* stamp);
int afd_cntutl_encode_insert(afd_cntfile_t* w, uint32_t branch, uint32_t version, uint32_t count);
int afd_cntutl_decode_insert(const char* line, uint32_t* branch, uint32_t* version,
                             uint32_t* count);
int afd_cntutl_encode_delete(afd_cntfile_t* w, uint32_t branch, uint32_t version, uint32_t count);
int afd_cntutl_decode_delete(const char* line, uint32_t* branch, uint32_t* version,
                             uint32_t* count);
/* One text line (len bytes, newline included when it has one): nothing for
 * an empty text, an "^N" record when it lacks a final newline, a "^Q"
 * record when it starts with "^", else the text itself. */
int afd_cntutl_encode_text(afd_cntfile_t* w, const char* text, size_t len);

/* Annotate modes of afd_construct_ver. */
enum {
  AFD_ANNOTATE_NONE = 0,      /* plain text */
  AFD_ANNOTATE_PLAIN = 1,     /* visible lines with their inserting version */
  AFD_ANNOTATE_ANCESTORS = 2, /* also the lines removed on the way */
  AFD_ANNOTATE_ALL = 4        /* also the lines of versions that do not apply */
};

int afd_create_elem(uint64_t stamp, const char* elem_oid, const char* branch_oid,
                    const char* version_oid, const char* new_container);
int afd_create_branch(uint64_t stamp, const char* branch_oid, const char* version_oid,
                      const char* new_container, const char* parent_branch_oid,
                      const char* parent_version_oid, uint32_t parent_version,
                      const char* old_container);
int afd_store_ver(uint64_t stamp, const char* version_oid, const char* branch_oid, uint32_t version,
                  const char* new_container, const char* pred_version_oid,
                  const char* parent_branch_oid, uint32_t pred_version, const char* old_container,
                  const char* new_text, int* identical);
/* Output path null or empty: standard output. */
int afd_construct_ver(const char* container, const char* output, const char* version_oid,
                      int annotate_mode);
int afd_delete_versions_and_branches(const char* old_container, const char* new_container,
                                     int branch_count, char** branch_oids, int version_count,
                                     char** version_oids);
/* Output path null or empty: standard output. */
int afd_get_cont_info(const char* container, const char* output);
int afd_dump_container(const char* container, int check_data);

/* Version banner of the library: "%-*s %s (%s)\n" with width 33. */
void afd_print_lib_banner(FILE* out);

#endif /* TFD_AFD_CONTAINER_H */
