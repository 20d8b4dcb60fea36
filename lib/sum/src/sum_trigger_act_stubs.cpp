// sum_trigger_act_stubs.cpp - temporary operation triggers of activities
// and components, beside those of baselines in sum_trigger_stubs.cpp and
// going with them when the deliver and rebase engine defines the classes.
#include "sum/sum_activity.h"
#include "sum/sum_component.h"
#include "sum/sum_stream.h"
#include "sum/sum_trigger.h"

namespace {
enum {
  OP_MAKE_ACTIVITY = 58,
  OP_CHANGE_ACTIVITY = 63,
  OP_REMOVE_ACTIVITY = 75,
  OP_MAKE_COMPONENT = 105,
  OP_REMOVE_COMPONENT = 106
};
}  // namespace

SUM_TrigMkAct::SUM_TrigMkAct(const SUM_Stream& stream, const char* comment)
    : SUM_TriggerBase(stream, OP_MAKE_ACTIVITY, comment) {}

SUM_TrigChAct::SUM_TrigChAct(const SUM_Activity& activity, const char* comment,
                             const SUM_Activity& from, const SUM_Activity& to, const SUM_Version&,
                             const char*)
    : SUM_TriggerBase(activity, OP_CHANGE_ACTIVITY, comment), m_from(from), m_to(to) {}

SUM_TrigRmAct::SUM_TrigRmAct(const SUM_Activity& activity, const char* comment)
    : SUM_TriggerBase(activity, OP_REMOVE_ACTIVITY, comment) {}

SUM_TrigMkComp::SUM_TrigMkComp(const SUM_Vob& pvob, const char* comment)
    : SUM_TriggerBase(SUM_VobObject(pvob, 0), OP_MAKE_COMPONENT, comment) {}

SUM_TrigRmComp::SUM_TrigRmComp(const SUM_Component& component, const char* comment)
    : SUM_TriggerBase(component, OP_REMOVE_COMPONENT, comment) {}
