// cmi_repair_log.h -- the repair log "<log dir>/cmi_repair_log": provider
// actions that failed, one record a line, kept for a later replay.
//
// A record is one JSON object line with the eight keys in byte order:
//   {"ACTION_KIND":"Associate","CM_RESOURCE_ID":"42@p","TIME_STAMP":"Dec 19,2026 13:35:12.123",
//    "TVRES_DISP_NAME":..,"TVRES_MTYPE":"8","TVRES_USEL":..,"TV_VIEW_TAG":..,"USER":..}
// A value keeps a backslash before '"', '}', ']' and '\' so the line always
// reads back; values without them are written as they are. The file is
// created 0600, opened append-only without following a link, and each
// record goes out in one write, so concurrent writers never interleave.
//
// Actions a provider queued for its COMMIT wait in a pending list (copies
// of their fields, tagged with the session that queued them) and are
// written only when that provider's COMMIT fails; a session's entries go
// when the session ends.
#pragma once

#include <string>
#include <vector>

class CMI_Action;
class CMI_Provider;

class CMI_Repair_Log {
 public:
  // The fields of one record (all but time stamp and user).
  struct Entry {
    unsigned kind = 0;
    std::string task;      // CM_RESOURCE_ID
    std::string provider;  // the task object's provider name
    std::string display_name;
    std::string mtype;
    std::string selector;
    std::string view_tag;
    const void* owner = nullptr;  // the session that queued it
  };

  // Set while a plain replay runs: nothing is recorded meanwhile.
  static int repair_in_progress;
  // The session whose commit runs now; queued entries are tagged with it.
  static const void* current_owner;

  static int should_log();
  static void queue_repair_log(const CMI_Action& action);
  static void write_repair_log(const CMI_Action& action);
  static void write_repair_log(const Entry& entry);
  static void write_repair_log_for_provider(const CMI_Provider& provider);
  // Drops the pending entries the session queued.
  static void drop_pending(const void* owner);
  static size_t pending_count();

  static Entry entry_of(const CMI_Action& action);
  // The record line, line feed not included.
  static std::string record_text(const Entry& entry, const std::string& time_stamp,
                                 const std::string& user);
  // The default log's path ("" when the product's log folder is unknown).
  static std::string log_path();

  // 0 when every record was replayed (or, with preview, checked); 200001
  // or the commit's status otherwise. A file name null or empty means the
  // default repair log, which a plain replay first renames to a new
  // ".backup" name (never replacing a file).
  static int do_repairs(int verbose, int preview, int migrate, const char* file);

 private:
  static std::vector<Entry> repair_pending_list;
  static std::string repair_log_path;
};
