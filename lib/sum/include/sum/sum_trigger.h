// sum_trigger.h - the operation triggers that bracket changes of method
// objects.  A guarded operation builds one trigger object of its class
// before it changes anything: fire_preop may refuse the operation,
// fire_postop runs after a change that succeeded, with the object made.
// Each class fills the typed environment record from the objects it
// describes; the repository library chooses the trigger types that apply
// and runs their actions with that record as their environment.
#pragma once

#include <deque>
#include <vector>

#include "sum/sum_activity.h"
#include "sum/sum_baseline.h"
#include "sum/sum_lists.h"
#include "sum/sum_string.h"
#include "sum/sum_vob_object.h"
#include "vob/vob_wkf_trig.h"

class SUM_Activity;
class SUM_Baseline;
class SUM_Component;
class SUM_Project;
class SUM_Stream;
class SUM_Version;
class SUM_View;

// The record handed to the repository library: typed, pointer-sized
// fields in the order of the library's slots.
typedef vob_wkf_trig_env_t TriggerEnvRecord;

class SUM_TriggerBase {
 public:
  // The trigger of operation op on object in the object's repository.
  SUM_TriggerBase(const SUM_VobObject& object, int op, const char* comment);
  virtual ~SUM_TriggerBase();
  SUM_TriggerBase(const SUM_TriggerBase&) = delete;
  SUM_TriggerBase& operator=(const SUM_TriggerBase&) = delete;

  // Nonzero refuses the operation.
  int fire_preop();
  // The post-operation triggers, with the object made (or a null object).
  int fire_postop(const SUM_VobObject& object);

  int op() const { return m_op; }
  // The operation code of the innermost trigger object alive at this one's
  // construction, 0 when there was none.
  int parent_op() const { return m_parent_op; }
  const SUM_VobObject& object() const { return m_object; }
  const SUM_String& comment() const { return m_comment; }
  const SUM_String& view_tag() const { return m_view_tag; }
  // The new promotion level a baseline change carries, else empty.
  const SUM_String& level_name() const { return m_level; }
  const TriggerEnvRecord& record() const { return m_record; }
  // Trigger objects alive (at most 32 are counted).
  static int instance_depth();

  // A process-wide watcher of every firing (post 0 before, 1 after the
  // change); its nonzero status before a change refuses it.  Null removes it.
  typedef int (*Watcher)(const SUM_TriggerBase& trigger, int post, void* data);
  static void set_watcher(Watcher watcher, void* data);

 protected:
  SUM_TriggerBase(int op, const char* comment);

  // Fills the record and chooses the trigger object; a status.
  virtual int setup_env_vars() = 0;
  // The selector of a newly made object, for its name slot.
  virtual void set_new_obj_name(const SUM_String& selector);
  // 1 when the record changed after the operation.
  virtual int setup_postop_env_vars() { return 0; }

  int set_vob_obj(const SUM_VobObject& object);
  int set_view_tag(const SUM_View& view);
  void set_view_tag(const SUM_String& tag) { m_view_tag = tag; }
  int setup();

  // Slot fillers: a null object leaves the slot at 0.
  static void put(vob_vob_h_t_struct*& vob, uint32_t& id, const SUM_VobObject& object);
  // The stream's slots and its project's.
  void put_stream_and_project(const SUM_Stream& stream);
  const char* keep(const SUM_String& text);
  void put_baselines(const SUM_BaselineList& baselines);
  void put_activities(const SUM_ActivityList& activities);

  TriggerEnvRecord m_record{};
  SUM_String m_level;
  // What the record's texts and arrays point into, kept while it fires.
  std::deque<SUM_String> m_texts;
  std::vector<vob_vob_h_t_struct*> m_bl_vobs, m_comp_vobs, m_act_vobs;
  std::vector<uint32_t> m_bl_ids, m_comp_ids, m_act_ids;

 private:
  static void push_instance(int op, int& parent, bool& pushed);
  static void pop_instance();

  int m_parent_op = 0;
  SUM_String m_view_tag;
  int m_op;
  uint32_t m_handle = 0;
  int m_setup = 0;
  SUM_VobObject m_object;
  SUM_String m_comment;
  bool m_pushed = false;
};

// ---- activities (58, 63, 75) ----
class SUM_TrigMkAct : public SUM_TriggerBase {
 public:
  SUM_TrigMkAct(const SUM_Stream& stream, const char* comment);
  ~SUM_TrigMkAct() override;

 protected:
  int setup_env_vars() override;
  void set_new_obj_name(const SUM_String& selector) override;

 private:
  SUM_VobObject m_stream;
};
class SUM_TrigChAct : public SUM_TriggerBase {
 public:
  SUM_TrigChAct(const SUM_Activity& activity, const char* comment, const SUM_Activity& from,
                const SUM_Activity& to, const SUM_Version& version, const char* view_tag);
  // A move's source and destination (null for other changes).
  const SUM_VobObject& from() const { return m_from; }
  const SUM_VobObject& to() const { return m_to; }

 protected:
  int setup_env_vars() override;

 private:
  SUM_VobObject m_activity, m_from, m_to, m_version;
};
class SUM_TrigRmAct : public SUM_TriggerBase {
 public:
  SUM_TrigRmAct(const SUM_Activity& activity, const char* comment);

 protected:
  int setup_env_vars() override;

 private:
  SUM_VobObject m_activity;
};

// ---- deliver and rebase (89 to 94, 113) ----
// What a deliver or rebase tells its triggers; the operation fills it and
// keeps it alive while the trigger object lives (the integration activity
// is often made during the operation).
struct SUM_TrigIntegration {
  SUM_VobObject stream;                // the target stream (deliver) or the rebase stream
  SUM_VobObject source_stream;         // the stream being delivered (null for a rebase)
  SUM_VobObject integration_activity;  // null until made
  SUM_BaselineList baselines;          // as each class's rule picks them
  SUM_ActivityList activities;         // the deliver's activities
  SUM_String view_tag;                 // the target view's tag, when set
};
class SUM_TrigIntegrationBase : public SUM_TriggerBase {
 protected:
  SUM_TrigIntegrationBase(int op, const SUM_TrigIntegration& op_parts, int lists);
  int setup_env_vars() override;
  int setup_postop_env_vars() override;

 private:
  const SUM_TrigIntegration& m_parts;
  int m_lists;  // 0: no activity or baseline lists
};
#define SUM_TRIG_INTEGRATION_CLASS(Name)                \
  class Name : public SUM_TrigIntegrationBase {         \
   public:                                              \
    explicit Name(const SUM_TrigIntegration& op_parts); \
  }
SUM_TRIG_INTEGRATION_CLASS(SUM_TrigDeliverStart);
SUM_TRIG_INTEGRATION_CLASS(SUM_TrigDeliverResume);
SUM_TRIG_INTEGRATION_CLASS(SUM_TrigDeliverComplete);
SUM_TRIG_INTEGRATION_CLASS(SUM_TrigDeliverCancel);
SUM_TRIG_INTEGRATION_CLASS(SUM_TrigRebaseStart);
SUM_TRIG_INTEGRATION_CLASS(SUM_TrigRebaseComplete);
SUM_TRIG_INTEGRATION_CLASS(SUM_TrigRebaseCancel);
#undef SUM_TRIG_INTEGRATION_CLASS

// ---- a view's current activity (95, 112) ----
class SUM_TrigSetAct : public SUM_TriggerBase {
 public:
  // The view's stream is given by the caller (null: its slots stay 0).
  SUM_TrigSetAct(const SUM_Activity& activity, const SUM_View& view, const char* comment,
                 const SUM_Stream& view_stream);

 protected:
  int setup_env_vars() override;

 private:
  SUM_VobObject m_activity, m_stream;
  const SUM_View& m_view;
};
class SUM_TrigSetActNone : public SUM_TriggerBase {
 public:
  // kind 1: the stream's triggers, else its project's; current is the
  // view's current activity (may be null).
  SUM_TrigSetActNone(const SUM_View& view, int kind, const char* comment,
                     const SUM_Stream& view_stream, const SUM_Activity& current);

 protected:
  int setup_env_vars() override;

 private:
  const SUM_View& m_view;
  int m_kind;
  SUM_VobObject m_stream, m_current;
};

// ---- streams (96, 97, 98) ----
class SUM_TrigMkStream : public SUM_TriggerBase {
 public:
  // kind 1: the parent stream's triggers, else the project's.
  SUM_TrigMkStream(const SUM_Project& project, const SUM_Stream& parent, int kind,
                   const char* comment);

 protected:
  int setup_env_vars() override;
  void set_new_obj_name(const SUM_String& selector) override;

 private:
  SUM_VobObject m_project, m_parent;
  int m_kind;
};
// A change of a stream: the tracker provider commands name the change.
class SUM_TrigChStream : public SUM_TriggerBase {
 public:
  SUM_TrigChStream(const SUM_Stream& stream, const SUM_String& comment);
  SUM_TrigChStream(const SUM_Stream& stream, const SUM_String& operation,
                   const SUM_String& comment);
  ~SUM_TrigChStream() override;
  const SUM_String& operation() const { return m_operation; }

 protected:
  int setup_env_vars() override;

 private:
  SUM_VobObject m_stream;
  SUM_String m_operation;
};
class SUM_TrigRmStream : public SUM_TriggerBase {
 public:
  SUM_TrigRmStream(const SUM_Stream& stream, const char* comment);

 protected:
  int setup_env_vars() override;

 private:
  SUM_VobObject m_stream;
};

// ---- baselines (99, 100, 101, 110) ----
// Making a baseline of the component (in the stream, or on the component's
// main timeline when the stream is null): operation 99 on the component.
class SUM_TrigMkBl : public SUM_TriggerBase {
 public:
  SUM_TrigMkBl(const SUM_Component& component, const char* comment, const SUM_Stream& stream);
  const SUM_VobObject& stream() const { return m_stream; }

 protected:
  int setup_env_vars() override;
  void set_new_obj_name(const SUM_String& selector) override;

 private:
  SUM_VobObject m_component, m_stream;
};
// A change of a baseline: its title or name, or with a level name, its
// promotion level.
class SUM_TrigChBl : public SUM_TriggerBase {
 public:
  SUM_TrigChBl(const SUM_Baseline& baseline, const char* comment);
  SUM_TrigChBl(const SUM_Baseline& baseline, const char* level_name, const char* comment);

 protected:
  int setup_env_vars() override;

 private:
  SUM_VobObject m_baseline;
};
class SUM_TrigRmBl : public SUM_TriggerBase {
 public:
  SUM_TrigRmBl(const SUM_Baseline& baseline, const char* comment);

 protected:
  int setup_env_vars() override;

 private:
  SUM_VobObject m_baseline;
};
// The end of making a stream's baselines (comment empty).
class SUM_TrigMkBlComplete : public SUM_TriggerBase {
 public:
  SUM_TrigMkBlComplete(const SUM_Stream& stream, const SUM_BaselineList& baselines);
  ~SUM_TrigMkBlComplete() override;

 protected:
  int setup_env_vars() override;
  void set_new_obj_name(const SUM_String& selector) override;

 private:
  SUM_VobObject m_stream;
  SUM_BaselineList m_baselines;
};

// ---- projects (102, 103, 104); folders are any folder object ----
class SUM_TrigMkProj : public SUM_TriggerBase {
 public:
  SUM_TrigMkProj(const SUM_VobObject& folder, const char* comment);

 protected:
  int setup_env_vars() override;
  void set_new_obj_name(const SUM_String& selector) override;

 private:
  SUM_VobObject m_folder;
};
class SUM_TrigChProj : public SUM_TriggerBase {
 public:
  // new_folder null: the project stays in its folder.
  SUM_TrigChProj(const SUM_Project& project, const SUM_VobObject& new_folder, const char* comment);

 protected:
  int setup_env_vars() override;

 private:
  SUM_VobObject m_project, m_new_folder;
};
class SUM_TrigRmProj : public SUM_TriggerBase {
 public:
  SUM_TrigRmProj(const SUM_Project& project, const char* comment);

 protected:
  int setup_env_vars() override;

 private:
  SUM_VobObject m_project;
};

// ---- components (105, 106) ----
class SUM_TrigMkComp : public SUM_TriggerBase {
 public:
  SUM_TrigMkComp(const SUM_Vob& pvob, const char* comment);

 protected:
  int setup_env_vars() override;
  void set_new_obj_name(const SUM_String& selector) override;

 private:
  SUM_Vob m_pvob;
};
class SUM_TrigRmComp : public SUM_TriggerBase {
 public:
  SUM_TrigRmComp(const SUM_Component& component, const char* comment);

 protected:
  int setup_env_vars() override;

 private:
  SUM_VobObject m_component;
};

// ---- folders (107, 108, 109) ----
class SUM_TrigMkFolder : public SUM_TriggerBase {
 public:
  SUM_TrigMkFolder(const SUM_VobObject& parent, const char* comment);

 protected:
  int setup_env_vars() override;
  void set_new_obj_name(const SUM_String& selector) override;

 private:
  SUM_VobObject m_parent;
};
class SUM_TrigChFolder : public SUM_TriggerBase {
 public:
  // new_parent null: a change in place (a rename).
  SUM_TrigChFolder(const SUM_VobObject& folder, const SUM_VobObject& new_parent,
                   const char* comment);

 protected:
  int setup_env_vars() override;

 private:
  SUM_VobObject m_folder, m_new_parent;
};
class SUM_TrigRmFolder : public SUM_TriggerBase {
 public:
  SUM_TrigRmFolder(const SUM_VobObject& folder, const char* comment);

 protected:
  int setup_env_vars() override;

 private:
  SUM_VobObject m_folder;
};
