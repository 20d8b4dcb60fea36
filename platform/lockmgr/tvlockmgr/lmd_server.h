// lmd_server.h: the lock manager's serving loop.
#pragma once

#include <string>

// Listens, publishes the address under the lock-manager name, serves until
// SIGTERM or SIGINT and removes the address object. With a pid file, writes
// its process id there once the name is its own (a daemon that loses the name
// to another never writes it) and removes the file at the end while it still
// names this process. Returns the exit status.
int lmd_serve(const std::string& name, int max_files, const std::string& pid_file = "");
