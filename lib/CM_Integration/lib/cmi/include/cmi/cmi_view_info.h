// cmi_view_info.h -- a view's current tasks and the per-user file that keeps
// them, "$HOME/.tvane_current_tasks":
//
//   {"<view tag>":["<task>@<provider>",...]}      one view a line, views in
//                                                 byte order, no blanks
//
// A view tag or task keeps a backslash before '"', '}', ']' and '\' so a
// line always reads back; texts without them are written as they are. The
// file is rewritten whole through a temporary beside it and a rename (mode
// 0600, links never followed), under a lock, so a kill leaves the old file
// or the new one. Inside the web back end the file is loaded before a
// change, so other views' tasks are kept.
#pragma once

#include <string>
#include <vector>

class CMI_ViewInfo {
 public:
  CMI_ViewInfo() = default;
  explicit CMI_ViewInfo(const std::string& view_tag) : m_view_tag(view_tag) {}

  std::string get_view_tag() const { return m_view_tag; }
  // "" when HOME is not set.
  static std::string get_curr_task_file();
  std::vector<std::string> get_current_tasks();
  // 0, 200001 (not written), 200012 (no file path).
  int set_current_tasks(const std::vector<std::string>& tasks, int replace);
  int remove_current_tasks(const std::vector<std::string>& tasks, int remove_all);
  int write_current_tasks();

  static int list_current_tasks(const char* view_tag, int, int, int);
  // A view tag or task ending in a backslash is refused (200001).
  static int manage_current_tasks(const char* view_tag, const char* const* add, int add_count,
                                  const char* const* remove, int remove_count, int replace);

 private:
  std::string m_view_tag;
  std::vector<std::string> m_tasks;
};

// Called between the stages of the file's rewrite ("mid", "before_rename"),
// so tests can stop a writer there; null for none.
void cmi__set_task_file_stage(void (*stage)(const char*));

// Lines of the plain form (texts without syntax characters or blanks) are
// read and written directly, the others through the JSON objects; off, every
// line goes through the JSON objects. Both give the same table and bytes;
// tests compare them.
void cmi__set_plain_task_lines(int on);
