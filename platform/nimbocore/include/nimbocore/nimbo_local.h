/*
 * nimbocore/nimbo_local.h - the local tracker: a tracking product kept in
 * the product home, so that a project can be bound and its record types
 * read without a tracking server.  A user database is the directory
 *   <product home>/var/ostrova/<database>/
 * whose file "records" holds one record a line:
 *   ENTITYDEF "|" ID "|" TITLE
 * ENTITYDEF is 1..64 of [A-Za-z0-9_], ID 1..64 bytes without "|" or a
 * control character, TITLE 0..1024 bytes without a control character.
 * Empty lines and lines starting with "#" are skipped.  The record types
 * are the entity definitions in the order they first appear.
 */
#ifndef NIMBOCORE_NIMBO_LOCAL_H
#define NIMBOCORE_NIMBO_LOCAL_H

#include <string>
#include <vector>

struct NimboLocalRecord {
  std::string entitydef;
  std::string id;
  std::string title;
};

// Whether a user database name may name a directory: 1..64 of
// [A-Za-z0-9_.-], not "." or "..".
bool nimbo_local_valid_db_name(const std::string& name);
// Reads a records text; false (with the line number in *bad_line) for the
// first line that is not a record, nothing kept then.
bool nimbo_local_parse_records(const std::string& text, std::vector<NimboLocalRecord>& out,
                               int* bad_line);
// The directory of the local trackers ("<home>/var/ostrova"), "" when the
// product home cannot be named.
std::string nimbo_local_root();
// 0 with the database's records; 1002 when there is no such database,
// 1001 for a bad name or a damaged records file.
int nimbo_local_records(const std::string& database, std::vector<NimboLocalRecord>& out);

// Adds records of entitydef with the titles to the database, each with a
// new identifier ("R" and eight digits, unused there) returned in ids: 0,
// 1002 without the database, 1001 for a bad name or a damaged file or a
// failed write.  The file is rewritten beside itself and renamed under a
// lock of the database directory.  A title's control characters become
// blanks and it is cut at the length a record allows.
int nimbo_local_add_records(const std::string& database, const std::string& entitydef,
                            const std::vector<std::string>& titles, std::vector<std::string>& ids);

#endif /* NIMBOCORE_NIMBO_LOCAL_H */
