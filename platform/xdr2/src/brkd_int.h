// brkd_int.h - what the broker stand-in's files share.
#ifndef XDR2_BRKD_INT_H
#define XDR2_BRKD_INT_H

#include <string>
#include <vector>

// The words after the host's name on its "brkd_hosts" line; false when the
// file has no line for the host.
bool brkd__host_line(const char* host, std::vector<std::string>* words);

#endif  // XDR2_BRKD_INT_H
