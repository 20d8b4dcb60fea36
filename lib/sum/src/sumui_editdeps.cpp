// sumui_editdeps.cpp - the dependency editor's engine side: edits of a
// stream's virtual configuration and their realization.
#include "sum/sumui_editdeps.h"

#include "sum/sum_baseline.h"
#include "sum/sum_imsg.h"
#include "sum/sum_trace.h"

namespace {

const imsg_catalog_t* cat() {
  return _sumui_foundation_sum_msg_table_adr();
}

const char* name_of(const SUM_VobObject& o) {
  return o.is_null() ? "" : o.any_name();
}

}  // namespace

sumui_editdeps::sumui_editdeps() = default;
sumui_editdeps::sumui_editdeps(const sumui_editdeps& other) = default;
sumui_editdeps& sumui_editdeps::operator=(const sumui_editdeps& other) = default;
sumui_editdeps::~sumui_editdeps() = default;

void sumui_editdeps::init_from_stream(SUM_Stream& s) {
  SUM_Trace t("sumui_editdeps::init_from_stream");
  SUM_ImsgRedirector r;
  stream = s;
  int cancelled = 0;
  SUM_VirtualBaselineList list;
  int st = SUM_VirtualConfig::construct_from_latest_baselines(stream, progress, config, cancelled);
  if (st == 0) st = config.virtual_baselines(list);
  if (st) {
    error_message(cat(), SUMUI_FDN_MSG_DEPS_NO_LIST, r.messages(), stream);
    return;
  }
  baselines = list;
  refresh_dependencies();
}

int sumui_editdeps::copy(SUM_VirtualBaseline& member, SUM_VirtualBaseline& composite) {
  SUM_Trace t("sumui_editdeps::copy");
  SUM_ImsgRedirector r;
  auto refuse = [&]() {
    error_message(cat(), SUMUI_FDN_MSG_DEPS_CREATE, r.messages(), SUM_ActivityBase());
    return 0;
  };
  SUM_Component comp;
  int rooted = 0;
  if (composite.component(comp) != 0 || comp.has_crde(rooted) != 0) return refuse();
  if (rooted) {
    SUM_Component mcomp;
    if (member.component(mcomp) != 0) return refuse();
    SUM_Imsg q;
    q.Format(cat(), SUMUI_FDN_MSG_DEPS_ROOTED, name_of(comp), name_of(mcomp), name_of(comp),
             name_of(mcomp));
    if (ask_confirmation(q.str(), 1, 0) != 0) return 0;
  }
  if (composite.add_dependency(member) != 0) return refuse();
  modified = 1;
  return 1;
}

int sumui_editdeps::move(SUM_VirtualBaseline& member, SUM_VirtualBaseline& from,
                         SUM_VirtualBaseline& to) {
  SUM_Trace t("sumui_editdeps::move");
  if (!copy(member, to)) return 0;
  SUM_ImsgRedirector r;
  if (from.remove_dependency(member) == 0) {
    modified = 1;
    return 1;
  }
  // The member now hangs under both: take the copy back, or say that the
  // configuration is no longer what the user sees.
  if (to.remove_dependency(member) == 0) {
    error_message(cat(), SUMUI_FDN_MSG_DEPS_CHANGE, r.messages(), SUM_ActivityBase());
  } else {
    error_message(cat(), SUMUI_FDN_MSG_DEPS_UNRECOVERABLE, r.messages(), SUM_ActivityBase());
    recoverable = 0;
  }
  return 0;
}

int sumui_editdeps::remove(SUM_VirtualBaseline& member, SUM_VirtualBaseline& composite) {
  SUM_Trace t("sumui_editdeps::remove");
  SUM_ImsgRedirector r;
  if (composite.remove_dependency(member) != 0) {
    error_message(cat(), SUMUI_FDN_MSG_DEPS_REMOVE, r.messages(), SUM_ActivityBase());
    return 0;
  }
  modified = 1;
  return 1;
}

void sumui_editdeps::label_callback(LabelBaselinesCb&, int& go_on) {
  go_on = 0;
}

int sumui_editdeps::realize() {
  SUM_Trace t("sumui_editdeps::realize");
  SUM_ImsgRedirector r;
  SUM_BaselineList made;
  int some_failed = 0;
  int st = config.realize(basename, 0, 0, nullptr, comment, make_callback, made, some_failed);
  if (st) {
    error_message(cat(), SUMUI_FDN_MSG_DEPS_NOT_PERMANENT, r.messages(), SUM_ActivityBase());
    return 0;
  }
  if (some_failed) {
    error_message(cat(), SUMUI_FDN_MSG_DEPS_SOME_FAILED, r.messages(), SUM_ActivityBase());
    return 0;
  }
  int label_failed = 0;
  st = SUM_Baseline::upgrade_baselines(made, 0, 1, 1, nullptr, nullptr,
                                       LabelBaselinesCb(&sumui_editdeps::label_callback, this),
                                       label_failed, 1);
  // A labeling failure is told, but the baselines stand: the edit is done.
  if (st) error_message(cat(), SUMUI_FDN_MSG_DEPS_LABEL, r.messages(), SUM_ActivityBase());
  modified = 0;
  return 1;
}

void sumui_editdeps::error_message(const imsg_catalog_t* catalog, int index,
                                   const SUM_String& captured, const SUM_ActivityBase& object) {
  SUM_String name;
  if (!object.is_null() && object.name(name) != 0) name = object.any_name();
  error_message(catalog, index, captured, name);
}

void sumui_editdeps::error_message(const imsg_catalog_t* catalog, int index,
                                   const SUM_String& captured, const SUM_String& argument) {
  SUM_Imsg m;
  m.Format(catalog, index, static_cast<const char*>(argument));
  SUM_String text = m.string();
  text += captured;
  show_message(text, 0, 0);
}
