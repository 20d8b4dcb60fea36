// sum_folder.h - SUM_Folder, a folder of a project repository's tree:
// "RootFolder" at the top, folders and projects below it, on either
// storage scheme (first-class 36, or older activity-tree nodes).
#pragma once

#include "sum/sum_activity_base.h"
#include "sum/sum_iter.h"
#include "sum/sum_lists.h"

class SUM_Project;

class SUM_Folder : public SUM_ActivityBase {
 public:
  SUM_Folder() = default;
  SUM_Folder(const SUM_Vob& vob, unsigned dbid);
  SUM_Folder(const SUM_Folder& other);
  SUM_Folder& operator=(const SUM_Folder& other);
  ~SUM_Folder() override;

  // The object as a folder, or a null folder; never fails.
  static SUM_Folder convert(const SUM_VobObject& object);
  // 1001 (no message) when the selector names something else.
  static int construct_from_selector(const SUM_String& selector, const SUM_Vob& vob, int flag,
                                     SUM_Folder& out);
  static int construct_from_selector(const SUM_String& selector, const SUM_Vob& vob,
                                     SUM_Folder& out);

  int is_root(int& out) const;
  // 1002 for the root folder.
  int parent_folder(SUM_Folder& parent) const;
  int has_projects_or_subfolders(int& out) const;
  // New iterators (the caller deletes them); null elements are skipped.
  SUM_FolderIter* subfolders() const;
  SUM_ProjectIter* projects() const;
  SUM_ProjectIter* project_templates() const;

  // A null name makes a generated one ("folder_<n>").
  static int create(const char* name, const char* title, const SUM_Folder& parent, const char* text,
                    const char* comment, SUM_Folder& out);
  int create_subfolder(const char* name, const char* title, const char* text, const char* comment,
                       SUM_Folder& out);
  int create_project(const char* name, const char* text2, const char* text, const char* comment,
                     SUM_Project& out);
  // The repository refuses a parent that is no folder, this folder or one
  // below it, or in another repository.
  int change_parent(SUM_Folder new_parent, const char* text, const char* comment);
  int set_name(const char* name, const char* comment) override;
  int is_reparent_ok() const { return 1; }
  int title(SUM_String& title) const;
  int set_title(const char* title, const char* comment, vob_op_t op);
  int set_display_name(const char* name, const char* comment);
  // ok 0 after the reason: named by a trigger type, the root, children.
  int ok_to_destroy(int& ok) const;
  // Removes the folder; this value becomes null.
  int destroy(const char* text, const char* comment, OVBehavior behavior);

 private:
  int destroy_util(int flag, const char* text, const char* comment, vob_op_t op);
};
