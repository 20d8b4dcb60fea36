/*
 * cmd/cmd_stub.h - the answer of a command entry point whose implementation
 * is not in this build yet, shared by the stubs of libcmd and libsumcmd (and
 * libcmd's empty entries of the method commands' table) so that all of them
 * answer alike. It goes with the last of those stubs.
 */
#ifndef CMD_CMD_STUB_H
#define CMD_CMD_STUB_H

#ifdef __cplusplus
extern "C" {
#endif

/* Prints "The <command> command is not available in this build." as an
 * error and returns 1001. */
int cmd__unavailable(const char* command);

#ifdef __cplusplus
}
#endif

#endif /* CMD_CMD_STUB_H */
