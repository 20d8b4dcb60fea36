// lmd_server.h: the lock manager's serving loop.
#pragma once

#include <string>

// Listens, publishes the address under the lock-manager name, serves until
// SIGTERM or SIGINT and removes the address object. Returns the exit status.
int lmd_serve(const std::string& name, int max_files);
