// sumui_editdeps.h - the engine side of the editor of composite baselines'
// dependencies in a stream.  The client derives, answers the three hooks,
// shows `baselines` as a tree and calls copy, move and remove as the user
// edits; the edits change only the virtual configuration in memory until
// realize makes real baselines of the changed components and labels them.
// Failures reach the client through show_message: a message of the catalog
// "sumui/foundation" followed by what the method model printed meanwhile.
#pragma once

#include "sum/sum_activity_base.h"
#include "sum/sum_progress_cb.h"
#include "sum/sum_stream.h"
#include "sum/sum_vermap.h"
#include "sum/sum_virtual_baseline.h"
#include "sum/sumui_foundation.h"

class sumui_editdeps {
 public:
  sumui_editdeps();
  sumui_editdeps(const sumui_editdeps& other);
  sumui_editdeps& operator=(const sumui_editdeps& other);

  // The client's hooks, in this order.
  // The configuration was read from a stream: redraw.
  virtual void refresh_dependencies() = 0;
  virtual void show_message(SUM_String text, int, int) = 0;
  // A question (called with 1, 0): 0 goes on, nonzero cancels.
  virtual int ask_confirmation(const char* question, int, int) = 0;
  // After the hooks: a client is freed whole through the base.
  virtual ~sumui_editdeps();

  int is_modified() const { return modified; }
  void init_from_stream(SUM_Stream& s);
  // Each 1 when done, 0 when not (the client has been told why).
  int copy(SUM_VirtualBaseline& member, SUM_VirtualBaseline& composite);
  int move(SUM_VirtualBaseline& member, SUM_VirtualBaseline& from, SUM_VirtualBaseline& to);
  int remove(SUM_VirtualBaseline& member, SUM_VirtualBaseline& composite);
  int realize();
  void error_message(const imsg_catalog_t* catalog, int index, const SUM_String& captured,
                     const SUM_ActivityBase& object);
  void error_message(const imsg_catalog_t* catalog, int index, const SUM_String& captured,
                     const SUM_String& argument);
  // Labeling in realize goes on without a word to the client.
  static void label_callback(LabelBaselinesCb& holder, int& go_on);

  // Read and set by the client.
  SUM_Stream stream;
  SUM_VirtualConfig config;
  SUM_VirtualBaselineList baselines;
  SUM_String comment;   // of the baselines realize makes
  SUM_String basename;  // their base name
  int modified = 0;     // 1 after an edit, 0 after realize
  int recoverable = 1;  // 0 for good once a failed move could not be undone
  SUM_ProgressCB progress;
  MakeBaselinesCb make_callback;
};
