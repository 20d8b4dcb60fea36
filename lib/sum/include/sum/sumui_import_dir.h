// sumui_import_dir.h - the engine side of the wizard that turns a
// directory at the root of a repository into a component.  The client
// offers the lists (registered view tags and repository tags, the root's
// directories as the chosen view shows them), stores the user's choices
// through the setters and calls make_component.  Every failure reaches the
// client through show_message: a message of the catalog "sumui/foundation"
// followed by what the libraries printed since the last one.
#pragma once

#include <memory>

#include "sum/sum_activity_base.h"
#include "sum/sum_imsg.h"
#include "sum/sum_string.h"
#include "sum/sumui_foundation.h"
#include "tbs/oid.h"
#include "view/view.h"

class sumui_import_dir {
 public:
  sumui_import_dir();
  // The redirector holds the process's message procedures: a second object
  // restoring them out of order would lose messages, so there is no copy.
  sumui_import_dir(const sumui_import_dir&) = delete;
  sumui_import_dir& operator=(const sumui_import_dir&) = delete;

  // The client's hooks, in this order.
  virtual void show_message(SUM_String text, int, int) = 0;
  virtual void client_hook() = 0;  // never called by the engine
  // After the hooks: a client is freed whole through the base.
  virtual ~sumui_import_dir();

  void set_view_tag(SUM_String tag);
  void set_vob_tag(SUM_String tag);
  void set_dir_name(SUM_String name) { dir_name = name; }
  void set_comp_name(SUM_String name) { comp_name = name; }

  // 1 when all four choices are made.
  int can_be_ok() const;
  // Each loads its list once: 1 when it did now, 0 when it was loaded.
  int init_view_list();
  int init_vob_list();
  int init_dir_list();
  // 1 when the component was made.
  int make_component();
  void error_message(const imsg_catalog_t* catalog, int index, const SUM_String& captured,
                     const SUM_ActivityBase& object);
  void error_message(const imsg_catalog_t* catalog, int index, const SUM_String& captured,
                     const SUM_String& argument);

  const SUM_StringList& view_list() const { return views; }
  const SUM_StringList& vob_list() const { return vobs; }
  const SUM_StringList& dir_list() const { return dirs; }
  const SUM_String& chosen_vob_tag() const { return vob_tag; }

  SUM_String pvob;  // where the component object is made; set by the client

 protected:
  void get_views();
  void get_vobs();
  int verify_view();
  int verify_vob();
  int verify_dir();
  int verify_comp_name();
  int get_vob_fhandle(view_fhandle_t& root);
  void get_dirs();
  // Shows a message of the shared catalog with what was captured since.
  void say(int index, const SUM_String& argument = SUM_String());

  SUM_StringList views, vobs, dirs;      // each sorted
  view_handle_t* view_handle = nullptr;  // the verified view's; owned
  tbs_oid_t excluded_oid{};              // the chosen repository's lost+found, left out of dirs
  SUM_String view_tag, vob_tag, dir_name, comp_name;
  int view_ok = 0, vob_ok = 0, views_loaded = 0, vobs_loaded = 0, dirs_loaded = 0;
  std::unique_ptr<SUM_ImsgRedirector> redirector;  // for the object's whole life
};
