// sumui_foundation.h - the engine side of the interactive editors of the
// change method: the foundation editor (sumui_foundation), the editor of
// composite baselines' dependencies (sumui_editdeps, sumui_editdeps.h) and
// the import of a directory as a component (sumui_import_dir,
// sumui_import_dir.h) share the catalog "sumui/foundation" (facility 17).
//
// A graphical client derives from sumui_foundation, answers its pure
// operations (the selected entry, the dialogs that choose baselines, the
// redisplay, messages and questions) and calls add, change, remove,
// resolve and is_valid from its buttons.  Every change goes through the
// edited SUM_Foundation; a change that brings new conflicts is put to the
// user and reverted when refused.
#pragma once

#include "ks/imsg.h"
#include "sum/sum_activity_base.h"
#include "sum/sum_foundation.h"
#include "sum/sum_stream.h"
#include "sum/sum_vob.h"

extern "C" const imsg_catalog_t* _sumui_foundation_sum_msg_table_adr(void);

// Indexes of the catalog "sumui/foundation".
enum {
  SUMUI_FDN_MSG_OVERRIDDEN = 0,
  SUMUI_FDN_MSG_IN_CONFLICT = 1,
  SUMUI_FDN_MSG_NOT_LOCATED = 2,
  SUMUI_FDN_MSG_OVERRIDE_ENTRY = 3,
  SUMUI_FDN_MSG_NO_REMOVE_IMPLIED = 4,
  SUMUI_FDN_MSG_NO_RECOMMENDED = 5,
  SUMUI_FDN_MSG_NO_FOUNDATION = 6,
  SUMUI_FDN_MSG_NO_FOUNDATION_SEL = 7,
  SUMUI_FDN_MSG_LABEL_EXPLICIT = 8,  // 8 to 12: the labels of the entry kinds 0 to 4
  SUMUI_FDN_MSG_NO_CONFLICT_LIST = 13,
  SUMUI_FDN_MSG_WILL_OVERRIDE = 14,
  SUMUI_FDN_MSG_WILL_REPLACE = 15,
  SUMUI_FDN_MSG_USE_CHANGE = 16,
  SUMUI_FDN_MSG_UNLABELLED = 17,
  SUMUI_FDN_MSG_RESOLVE_FIRST = 18,
  SUMUI_FDN_MSG_NO_VALIDATE = 19,
  SUMUI_FDN_MSG_DEPS_NO_LIST = 20,  // 20 to 27 and 43: the dependency editor
  SUMUI_FDN_MSG_DEPS_CREATE = 21,
  SUMUI_FDN_MSG_DEPS_CHANGE = 22,
  SUMUI_FDN_MSG_DEPS_UNRECOVERABLE = 23,
  SUMUI_FDN_MSG_DEPS_NOT_PERMANENT = 24,
  SUMUI_FDN_MSG_DEPS_SOME_FAILED = 25,
  SUMUI_FDN_MSG_DEPS_REMOVE = 26,
  SUMUI_FDN_MSG_DEPS_LABEL = 27,
  SUMUI_FDN_MSG_IMP_VIEW_TAGS = 28,  // 28 to 42: the import of a directory
  SUMUI_FDN_MSG_IMP_VOB_TAGS = 29,
  SUMUI_FDN_MSG_IMP_VOB_ROOT = 30,
  SUMUI_FDN_MSG_IMP_NEED_VIEW = 31,
  SUMUI_FDN_MSG_IMP_NO_VIEW = 32,
  SUMUI_FDN_MSG_IMP_NEED_VOB = 33,
  SUMUI_FDN_MSG_IMP_VOB_INFO = 34,
  SUMUI_FDN_MSG_IMP_VOB_LEVEL = 35,
  SUMUI_FDN_MSG_IMP_NEED_NAME = 36,
  SUMUI_FDN_MSG_IMP_NEED_DIR = 37,
  SUMUI_FDN_MSG_IMP_PVOB_INFO = 38,
  SUMUI_FDN_MSG_IMP_DIR_INFO = 39,
  SUMUI_FDN_MSG_IMP_DIR_LOOKUP = 40,
  SUMUI_FDN_MSG_IMP_NO_COMPONENT = 41,
  SUMUI_FDN_MSG_IMP_NO_DIRS = 42,
  SUMUI_FDN_MSG_DEPS_ROOTED = 43,
  SUMUI_FDN_MSG_COUNT = 44
};

class sumui_foundation {
 public:
  sumui_foundation();
  sumui_foundation(const sumui_foundation& other);
  sumui_foundation& operator=(const sumui_foundation& other);

  // The client's operations, in this order.
  // The baseline of the selected entry; empty for a conflict entry.
  virtual void selected_baseline(SUM_Baseline& baseline) = 0;
  // The component of the selected conflict entry; empty when none.
  virtual void selected_component(SUM_Component& component) = 0;
  // A baseline to add; empty when abandoned.
  virtual void choose_baseline_to_add(SUM_Baseline& baseline) = 0;
  // Another baseline of the given one's component; unchanged when abandoned.
  virtual void choose_other_baseline(SUM_Baseline& baseline) = 0;
  // A baseline of a component in conflict; empty when abandoned.
  virtual void choose_conflict_baseline(const SUM_Component& component, SUM_Baseline& baseline) = 0;
  // flag 1 after set_foundation, 0 after any other change.
  virtual void refresh(int flag) = 0;
  // The conflicts a change brought; 0 refuses the change.
  virtual int confirm_new_conflicts(SUM_FoundConflictList& conflicts) = 0;
  virtual void show_error(SUM_String text, int, int) = 0;
  // With 0, 0 a notice; with 1, 1 a question whose nonzero answer cancels.
  virtual int show_message(const char* text, int question, int question2) = 0;
  // After the operations: a client is freed whole through the base.
  virtual ~sumui_foundation();

  SUM_Foundation get_foundation() const { return m_foundation; }
  void set_foundation(const SUM_Foundation& foundation, SUM_String vob_selector,
                      SUM_String stream_selector);
  // The int argument has no effect.
  int init_from_stream(const SUM_Stream& stream, int unused);
  int init_from_stream(SUM_String stream_selector, int unused);
  void set_pre_conflicts();
  bool check_for_conflicts(const SUM_Baseline& added, const SUM_Baseline& removed);
  void add();
  void change();
  void remove();
  void resolve();
  // 1 when the foundation can configure a stream.
  int is_valid();
  void error_message(const imsg_catalog_t* catalog, int index, const SUM_String& captured,
                     const SUM_ActivityBase& object);
  void error_message(const imsg_catalog_t* catalog, int index, const SUM_String& captured,
                     const SUM_String& name);

  int is_modified() const { return m_modified; }
  void set_modified_flag() { m_modified = 1; }
  void clear_modified_flag() { m_modified = 0; }
  const SUM_Vob& vob() const { return m_vob; }
  const SUM_Stream& edit_stream() const { return m_edit_stream; }
  // The display label of an entry kind 0 to 4 ("(explicit)" ...); "" else.
  const SUM_String& label(SUM_Foundation::BaselineStatus kind) const;

 protected:
  SUM_FoundConflictList m_conflicts;  // the conflicts present before the edit
  SUM_Foundation m_foundation;        // the edited foundation
  SUM_Vob m_vob;                      // the stream's repository
  SUM_Stream m_edit_stream;           // the stream edited, or its deliver target
  int m_modified = 0;                 // an accepted change was made
  SUM_String m_label_explicit;
  SUM_String m_label_override;
  SUM_String m_label_implied;
  SUM_String m_label_overridden;
  SUM_String m_label_conflict;

 private:
  void refresh_conflicts();
  // The entry kind; false (nothing more to do) when the lookup fails.
  bool lookup(const SUM_Baseline& baseline, SUM_Foundation::BaselineStatus& kind) const;
  void notice(int index);
};
