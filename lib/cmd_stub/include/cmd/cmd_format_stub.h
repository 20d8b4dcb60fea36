/*
 * cmd/cmd_format_stub.h - STUB of the command layer's output form, for the
 * integration layer's provider listing until lib/cmd lands.  Header only:
 * nothing links against lib/cmd.  Delete this folder once lib/cmd's public
 * header declares cmd_format_t, and include that header instead.
 */
#ifndef CMD_FORMAT_STUB_H
#define CMD_FORMAT_STUB_H

#include <stdint.h>

/* Output form: 0 default, 1 -short, 2 -long, 4 -fmt with its format. */
enum { CMD_FORMAT_DEFAULT = 0, CMD_FORMAT_SHORT = 1, CMD_FORMAT_LONG = 2, CMD_FORMAT_FMT = 4 };
typedef struct cmd_format {
    int32_t form;
    char *fmt;
} cmd_format_t;

#endif /* CMD_FORMAT_STUB_H */
