// cm_store.h -- the per-user folder of the integration's files and the
// rules every file in it follows.
//
//   $HOME/.Quintor/.Registry/Tolvane/CMI/
//     .cmi_secret              the user's sealing key (32 random bytes, 0600)
//     <kind>/<a>/<b>/<file>    stored credentials of one kind (e.g. OVUser)
//     CookieJar/<a>/<b>/<file> session cookies
//
// Rules: no $HOME (unset, empty or relative) means no folder at all, never
// "/". Every folder below $HOME is a real folder (never followed as a
// link) owned by the user and writable by nobody else; new ones are made
// 0700. Files are read without following a link and only when they are
// regular, the user's own and writable by nobody else; anything else reads
// as nothing stored. Files are written 0600 to a temporary beside the
// target and renamed over it, so a kill leaves the old file or the new one.
// Relative paths use "\" or "/" between components; an empty component,
// "." and ".." are refused.
#pragma once

#include <string>
#include <vector>

// Largest file the store reads.
constexpr size_t CM_STORE_MAX_FILE = 1024 * 1024;

// The CMI folder: 0, or 10005 without a home.
int cm_store_root(std::string& out);
// Splits a relative path into components; false when one is refused.
bool cm_store_split(const std::string& rel, std::vector<std::string>& out);
// Joins components with "/".
std::string cm_store_join(const std::vector<std::string>& comps);
// Checks, and with create makes, every folder from $HOME down to
// root + comps. 0; 10005 a folder is missing (without create); 10001 a
// folder is unsafe or cannot be made.
int cm_store_dirs(const std::vector<std::string>& comps, bool create);
// Whether the path is a real folder of the user that nobody else writes.
bool cm_store_safe_dir(const std::string& path);
// Reads a file by the rules: 0, or 10005.
int cm_store_read(const std::string& path, std::string& out);
// Whether a regular file (or anything) exists at path, without following it.
bool cm_store_exists(const std::string& path);
// Writes dir/name (0600) through a temporary and a rename; 0 or -1 with
// errno. Temporaries of writers killed earlier are removed first.
int cm_store_write(const std::string& dir, const std::string& name, const std::string& data);
// Whether a folder entry is a writer's temporary.
bool cm_store_is_temporary(const std::string& name);
// Removes dir/comps... : the file, then each folder that became empty, up
// to but never including dir. 0; 10001 when the file itself stays.
int cm_store_remove(const std::string& dir, const std::vector<std::string>& comps);
