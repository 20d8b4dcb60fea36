// lmd_peer.h: who owns the client end of a loopback connection.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

// Asks the kernel for the owner of the established TCP socket whose local
// end is `peer` and whose remote end is `local` (the daemon's side).
// 1: found, *uid set; 0: no such established socket; -1: the kernel could
// not be asked (the caller falls back to another source).
int lmd_peer_uid_diag(const sockaddr_storage& peer, const sockaddr_storage& local, uid_t* uid);
