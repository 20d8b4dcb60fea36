// sum_trigger_stubs.cpp - temporary operation triggers of method objects,
// until the deliver and rebase engine's trigger classes land: firing asks
// the repository library's trigger calls and then the process's watcher.
// The definitions go when the engine defines these classes.
#include "sum/sum_baseline.h"
#include "sum/sum_component.h"
#include "sum/sum_stream.h"
#include "sum/sum_trigger.h"
#include "vob/vob_ver.h"

namespace {

enum { OP_CHANGE_BASELINE = 100 };

SUM_TriggerBase::Watcher g_watcher = nullptr;
void* g_watcher_data = nullptr;

}  // namespace

SUM_TriggerBase::SUM_TriggerBase(const SUM_VobObject& object, int op, const char* comment)
    : m_object(object), m_op(op), m_comment(comment ? comment : "") {}

void SUM_TriggerBase::set_watcher(Watcher watcher, void* data) {
  g_watcher = watcher;
  g_watcher_data = data;
}

int SUM_TriggerBase::fire_preop() {
  if (!m_object.is_null()) {
    int st = vob_ms_trig_fire_pre_triggers(m_object.vob().handle(), m_object.dbid(), m_op);
    if (st) return st;
  }
  return g_watcher ? g_watcher(*this, 0, g_watcher_data) : 0;
}

int SUM_TriggerBase::fire_postop(const SUM_VobObject& object) {
  if (!object.is_null()) m_object = object;
  int st = 0;
  if (!m_object.is_null())
    st = vob_ms_trig_fire_post_triggers(m_object.vob().handle(), m_object.dbid(), m_op);
  if (g_watcher) g_watcher(*this, 1, g_watcher_data);
  return st;
}

SUM_TrigChBl::SUM_TrigChBl(const SUM_Baseline& baseline, const char* comment)
    : SUM_TriggerBase(baseline, OP_CHANGE_BASELINE, comment) {}

SUM_TrigChBl::SUM_TrigChBl(const SUM_Baseline& baseline, const char* level_name,
                           const char* comment)
    : SUM_TriggerBase(baseline, OP_CHANGE_BASELINE, comment) {
  m_level = level_name ? level_name : "";
}

SUM_TrigMkBl::SUM_TrigMkBl(const SUM_Component& component, const char* comment,
                           const SUM_Stream& stream)
    : SUM_TriggerBase(component, 99, comment), m_stream(stream) {}

SUM_TrigRmBl::SUM_TrigRmBl(const SUM_Baseline& baseline, const char* comment)
    : SUM_TriggerBase(baseline, 101, comment) {}
