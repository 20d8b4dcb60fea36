// sum_trigger.h - the operation triggers that bracket changes of method
// objects: a trigger is built before the change, fire_preop may refuse it,
// fire_postop runs after a change that succeeded.  Only what the baselines
// need is here; the definitions in sum_trigger_stubs.cpp stand in until the
// deliver and rebase engine's trigger classes land (see there).
#pragma once

#include "sum/sum_string.h"
#include "sum/sum_vob_object.h"

class SUM_Baseline;
class SUM_Component;
class SUM_Stream;

class SUM_TriggerBase {
 public:
  // The trigger of operation op on object in the object's repository.
  SUM_TriggerBase(const SUM_VobObject& object, int op, const char* comment);
  virtual ~SUM_TriggerBase() = default;

  // Nonzero refuses the operation.
  int fire_preop();
  // Records the object (when not null) and fires the post-operation
  // triggers; callers do not act on the status.
  int fire_postop(const SUM_VobObject& object);

  int op() const { return m_op; }
  const SUM_VobObject& object() const { return m_object; }
  const SUM_String& comment() const { return m_comment; }
  // The new promotion level a baseline change carries, else empty.
  const SUM_String& level_name() const { return m_level; }

  // A process-wide watcher of every firing (post 0 before, 1 after the
  // change); its nonzero status before a change refuses it.  Null removes it.
  typedef int (*Watcher)(const SUM_TriggerBase& trigger, int post, void* data);
  static void set_watcher(Watcher watcher, void* data);

 protected:
  SUM_String m_level;

 private:
  SUM_VobObject m_object;
  int m_op;
  SUM_String m_comment;
};

// A change of a baseline (operation 100): its title or name, or with a
// level name, its promotion level.
class SUM_TrigChBl : public SUM_TriggerBase {
 public:
  SUM_TrigChBl(const SUM_Baseline& baseline, const char* comment);
  SUM_TrigChBl(const SUM_Baseline& baseline, const char* level_name, const char* comment);
};

class SUM_Activity;
class SUM_Stream;
class SUM_Version;
class SUM_Component;

// Making an activity in a stream (58), changing one (63; a move names both
// activities, the version and the view), removing one (75).
class SUM_TrigMkAct : public SUM_TriggerBase {
 public:
  SUM_TrigMkAct(const SUM_Stream& stream, const char* comment);
};
class SUM_TrigChAct : public SUM_TriggerBase {
 public:
  SUM_TrigChAct(const SUM_Activity& activity, const char* comment, const SUM_Activity& from,
                const SUM_Activity& to, const SUM_Version& version, const char* view_tag);
  // A move's source and destination (null for other changes).
  const SUM_VobObject& from() const { return m_from; }
  const SUM_VobObject& to() const { return m_to; }

 private:
  SUM_VobObject m_from, m_to;
};
class SUM_TrigRmAct : public SUM_TriggerBase {
 public:
  SUM_TrigRmAct(const SUM_Activity& activity, const char* comment);
};
// Making a component in a project repository (105), removing one (106).
class SUM_TrigMkComp : public SUM_TriggerBase {
 public:
  SUM_TrigMkComp(const SUM_Vob& pvob, const char* comment);
};
class SUM_TrigRmComp : public SUM_TriggerBase {
 public:
  SUM_TrigRmComp(const SUM_Component& component, const char* comment);
};

// Making a baseline of the component (in the stream, or on the component's
// main timeline when the stream is null): operation 99 on the component.
class SUM_TrigMkBl : public SUM_TriggerBase {
 public:
  SUM_TrigMkBl(const SUM_Component& component, const char* comment, const SUM_Stream& stream);
  const SUM_VobObject& stream() const { return m_stream; }

 private:
  SUM_VobObject m_stream;
};

// Removing a baseline: operation 101 on the baseline.
class SUM_TrigRmBl : public SUM_TriggerBase {
 public:
  SUM_TrigRmBl(const SUM_Baseline& baseline, const char* comment);
};

// A change of a stream (operation 97): the tracker provider commands fire it
// around changing the stream's provider list, named by operation.
class SUM_TrigChStream : public SUM_TriggerBase {
 public:
  SUM_TrigChStream(const SUM_Stream& stream, const SUM_String& operation,
                   const SUM_String& comment);
  ~SUM_TrigChStream() override = default;
  const SUM_String& operation() const { return m_operation; }

 private:
  SUM_String m_operation;
};
