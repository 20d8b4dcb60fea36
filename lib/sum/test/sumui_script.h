// sumui_script.h - test helper: the scripted client of the interactive
// drivers.  Every hook it is given goes to the script's log; its answers to
// the merge questions come from the script, and its interaction is the
// driver's own interact().
#pragma once

#include <string>
#include <vector>

#include "sum/sumui_integration.h"

namespace sumui_test {

struct Script {
  std::vector<std::string> log;
  SUM_View view;
  int user_choice = 3, remember = 1, asks = 0;
  bool complete = true;  // the interaction presses 'Complete'
  bool pause = false;    // the pause button is pressed during the run
  int preview_answer = 0;
  void add(const std::string& line) { log.push_back(line); }
  std::string all() const {
    std::string s;
    for (const auto& l : log) s += l + "\n";
    return s;
  }
};

class ScriptMonitor : public SUMUI_IntgMonitor {
 public:
  ScriptMonitor(SUMUI_Integration* d, Script* s, const char* label)
      : SUMUI_IntgMonitor(d), s_(s), label_(label) {}
  void show_progress(const char* text, int total, int done, int flag) override {
    if (text)
      s_->add("progress " + std::string(text));
    else if (flag)
      s_->add("progress after view update " + std::to_string(total) + "/" + std::to_string(done));
  }
  const char* operation_label() override { return label_; }
  void on_action(const char* text) override { s_->add(std::string("action ") + text); }
  void on_progress(const SUM_ProgressCB&) override {}
  void on_element(const SUM_ElementCB&) override { s_->add("on_element"); }
  void on_sorted_list(const SUM_SortedVersionListCB& cb) override {
    s_->add("on_sorted_list " + std::to_string(cb.dir_count() + cb.file_count()));
  }
  void on_merge_result(const char* e, int kind) override {
    s_->add(std::string("merge ") + e + " " + std::to_string(kind));
  }
  void on_verctl(cmd_findmerge_verctl_info*) override {}
  void on_component(const SUM_Component&) override { s_->add("on_component"); }
  int on_view_update(const SUM_View& v) override {
    s_->add("view update " + std::string(v.any_name()));
    // The script's pause button, pressed while the run goes on.
    if (s_->pause && !ui_is_paused()) pause_resume_button_pressed();
    return 0;
  }
  void on_activities(const SUM_ActivityListCB&) override { s_->add("on_activities"); }
  void ask_graphical_merge(const char*, int& choice, int& remember) override {
    choice = 1;
    remember = 0;
  }
  void ask_user_merge(const char* e, int& choice, int& remember) override {
    s_->asks++;
    s_->add(std::string("ask user merge ") + e);
    choice = s_->user_choice;
    remember = s_->remember;
  }
  void ask_complete_phase_merge(const char*, int& merge, int& remember) override {
    merge = 0;
    remember = 0;
  }
  int merge_by_hand(const char*) override { return 1; }
  using SUMUI_IntgMonitor::pause_resume_button_pressed;

 private:
  Script* s_;
  const char* label_;
};

// The helper: messages go to the log, the interaction is the driver's.
template <class Driver>
struct ScriptHelper : SUMUI_Helper {
  Driver* d;
  Script* s;
  ScriptHelper(Driver* owner, Script* script) : d(owner), s(script) {}
  void ui_run_thread() override { d->interact(); }
  void begin_busy() override {}
  void end_busy() override {}
  void show_message(int kind, const char* text) override {
    s->add("message " + std::to_string(kind) + " " + text);
  }
  void show_detailed_message(int kind, const char* text, const char* summary) override {
    s->add("detailed " + std::to_string(kind) + " " + summary + " | " + text);
  }
  int select_stream(const char*, const char*, SUM_Stream&) override {
    s->add("select stream");
    return 1001;
  }
};

}  // namespace sumui_test
