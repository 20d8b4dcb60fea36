// cmi_tv_resource.h -- repository objects as the integration layer holds
// them: the resource base (identity, names, selectors, the lock test and the
// quoted text form of string attributes), the attribute-type accessor, and
// the replica, branch-type and stream resources that hold provider lists.
//
// Where the lists live:
//   replica      string attribute TV_CMI_PROVIDERS   the definitions
//   branch type  string attribute TV_CMI_CONTEXT     the providers in force
//   stream       process variable TV_CMI_CONTEXT     the same, inherited from
//                the nearest ancestor up to the integration stream
// Attribute texts are stored as escape_quotes then format_for_TV of the
// list, and read back through format_from_TV.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cmd/cmd_args.h"
#include "cmi/cmi_provider.h"
#include "cmijson/cmi_json.h"
#include "sum/sum_stream.h"
#include "tbs/oid.h"
#include "vob/vob.h"

class CMI_Action;

class CMI_TVResource {
 public:
  CMI_TVResource();
  CMI_TVResource(vob_vob_h_t_struct* vob, uint32_t dbid);
  virtual ~CMI_TVResource();

  virtual std::string to_string() const = 0;
  // The repository side of a queued action; objects that keep no tasks
  // answer 0.
  virtual int do_one_action(CMI_Action&) { return 0; }
  virtual void add_JSON_object_to(CMI_JSON_Object& doc) const = 0;
  virtual std::string get_JSON_string() const = 0;
  // A new description of the object owned by the caller, or null.
  virtual std::unique_ptr<CMI_JSON_Object> get_JSON_Object() const = 0;
  virtual std::string get_path_name() const { return m_path_name; }
  // Fills the path name (in the view, if any), the OID and the selectors.
  virtual int resolve_resource();
  virtual std::string get_display_name() const { return to_string(); }
  virtual bool operator==(const CMI_TVResource& other) const;
  virtual bool is_same_resource(const CMI_TVResource& other) const;
  virtual int get_mtype() const = 0;
  // 0 with locked 0 when the object's lock (if any) lets this user change
  // its provider configuration; message 123 and locked 1 when it does not;
  // 200001 (message 124) when the lock state cannot be read.
  virtual int check_lock(int& locked) const;

  std::string get_name() const { return m_name; }
  std::string get_view_tag() const { return m_view_tag; }
  std::string get_universal_selector() const { return m_dense_selector; }
  std::string get_sparse_selector() const { return m_sparse_selector; }
  vob_vob_h_t_struct* get_vob() const { return m_vob; }
  uint32_t get_dbid() const { return m_dbid; }
  void set_view_tag(const std::string& tag) { m_view_tag = tag; }

  // The quoted text form of string attribute values.
  static void format_for_TV(std::string& text);
  static void escape_quotes(std::string& text);
  static void format_from_TV(std::string& text);

  int resolve_universal_selectors();

 protected:
  vob_vob_h_t_struct* m_vob = nullptr;
  tbs_oid_t m_vob_oid{};
  tbs_oid_t m_oid{};
  uint32_t m_dbid = 0;  // 0: no object
  std::string m_name;
  std::string m_view_tag;
  std::string m_path_name;
  std::string m_sparse_selector;
  std::string m_dense_selector;
  std::vector<std::string> m_tasks;
};

// Reads, sets and drops one named string attribute on objects of one
// repository. Statuses: 200007 when the type is missing or of another value
// type, 200014 when the object has no value, 200001 for other failures.
class CMI_TVAttype : public CMI_TVResource {
 public:
  CMI_TVAttype(vob_vob_h_t_struct* vob, const std::string& name, int32_t value_type);

  bool is_valid() const { return m_vob && m_dbid && m_value_type && !m_name.empty(); }
  // value is already in the quoted form.
  int set_attribute(uint32_t obj, const std::string& value, const std::string& view_tag,
                    int replace);
  int set_attribute(uint32_t obj, const std::string& value, int replace);
  int drop_attribute(uint32_t obj, const std::string& view_tag);
  // out is left as given on every failure.
  int get_attribute(uint32_t obj, std::string& out);

  std::string to_string() const override { return m_name; }
  void add_JSON_object_to(CMI_JSON_Object&) const override {}
  std::string get_JSON_string() const override { return std::string(); }
  std::unique_ptr<CMI_JSON_Object> get_JSON_Object() const override { return nullptr; }
  int get_mtype() const override { return 15; }

 private:
  int32_t m_value_type = 0;
};

// The object kind under which an administration command named an object.
enum : int {
  CMI_KIND_VOB = 4,
  CMI_KIND_BRTYPE = 8,
  CMI_KIND_REPLICA = 14,
  CMI_KIND_VERSION = 29,
  CMI_KIND_STREAM = 36,
};

// Shared by the replica and the branch type: a list in a string attribute.
class CMI_TVAttrList : public CMI_TVResource {
 public:
  CMI_TVAttrList(vob_vob_h_t_struct* vob, uint32_t dbid, const char* attype, int missing_msg);
  ~CMI_TVAttrList() override;

  // The list with its quotes stripped, or "" (message 79 or 80 when the
  // attribute type is missing).
  std::string get_providers();
  // quoted: escape_quotes and format_for_TV already applied.
  int set_providers(const std::string& quoted);
  int dropprovider();
  // Reads and writes through an attribute-type object of the same
  // repository that the caller keeps (a listing of many objects resolves
  // the type once); null returns to the resource's own.
  void share_attype(CMI_TVAttype* shared) { m_shared = shared; }

  std::string to_string() const override { return m_name; }
  void add_JSON_object_to(CMI_JSON_Object&) const override {}
  std::string get_JSON_string() const override { return std::string(); }
  std::unique_ptr<CMI_JSON_Object> get_JSON_Object() const override { return nullptr; }

 protected:
  // Stores the list (in the quoted form).
  int store(std::string list);
  CMI_TVAttype* attype();
  // The named providers of the list, in the given order, each with its
  // heading printed once (in the long form only).
  void print_by_name(cmd_format_t form, const std::string& list,
                     const std::vector<std::string>& names, int heading, const std::string& object,
                     bool branch_type);

 private:
  std::unique_ptr<CMI_TVAttype> m_attype;
  const char* m_attype_name;
  int m_missing_msg;
  // The list as last read or written by this resource (it lives for one
  // operation), so a listing reads each object once.
  CMI_TVAttype* m_shared = nullptr;
  bool m_have_list = false;
  std::string m_list;
};

class CMI_TVReplica : public CMI_TVAttrList {
 public:
  CMI_TVReplica(vob_vob_h_t_struct* vob, uint32_t dbid);
  static std::unique_ptr<CMI_TVReplica> new_replica_from_selector(const std::string& selector);
  static std::unique_ptr<CMI_TVReplica> new_replica_of_vob(vob_vob_h_t_struct* vob);

  int add_provider(const CMI_Provider& provider, int replace);
  int rmprovider(const std::string& name);
  std::unique_ptr<CMI_Provider> get_provider(const std::string& name, const std::string& type,
                                             const std::string& version,
                                             const std::string& description,
                                             const std::string& context);
  int mkcmprovider(const std::string& name, const std::string& type, const std::string& version,
                   const std::string& description, const char* file, int replace,
                   const std::vector<std::string>& context);
  void print_provider_details(cmd_format_t form, int kind, const std::string& object);
  void print_provider_details_by_name(cmd_format_t form, int kind, const std::string& object,
                                      const std::vector<std::string>& names);
  int get_mtype() const override { return 24; }
};

class CMI_TVBrtype : public CMI_TVAttrList {
 public:
  CMI_TVBrtype(vob_vob_h_t_struct* vob, uint32_t dbid);
  static std::unique_ptr<CMI_TVBrtype> new_brtype_from_selector(const std::string& selector);

  int add_provider(const CMI_Provider& provider, int replace);
  int rmprovider(const std::string& name);
  std::unique_ptr<CMI_Provider> get_provider(const std::string& name,
                                             const std::string& project_context,
                                             const std::string& options, uint32_t replica,
                                             int replace);
  int mkcmprovider(const std::string& name, const char* file, int replace,
                   const std::vector<std::string>& context,
                   const std::vector<std::string>& options);
  void print_provider_details(cmd_format_t form, int kind, const std::string& object);
  void print_provider_details_by_name(cmd_format_t form, int kind, const std::string& object,
                                      const std::vector<std::string>& names);
  // Registers the list's providers: 200004 when there is none.
  int register_providers();
  // The integration is in force for the branch type's versions.
  bool cmi_enabled();
  int get_mtype() const override { return 14; }
};

class CMI_TVStream : public CMI_TVResource {
 public:
  CMI_TVStream(vob_vob_h_t_struct* vob, uint32_t dbid);
  explicit CMI_TVStream(const SUM_Stream& stream);
  static std::unique_ptr<CMI_TVStream> new_stream_from_selector(const std::string& selector);

  // effective 0: the stream's own list only; 1: the list in force.
  std::string get_providers(int effective);
  // The list in force and the stream that holds it (both empty for none).
  std::string get_providers(SUM_Stream& owner);
  int set_providers(const std::string& list);
  int add_provider(const CMI_Provider& provider, int replace);
  int rmprovider(const std::string& name);
  std::unique_ptr<CMI_Provider> get_provider(const std::string& name,
                                             const std::string& project_context,
                                             const std::string& options, const char* enabled,
                                             uint32_t replica, int replace);
  int mkcmprovider(const std::string& name, const char* file,
                   const std::vector<std::string>& context, const char* enabled,
                   const std::vector<std::string>& options, int replace);
  void print_provider_details(cmd_format_t form);
  void print_provider_details_by_name(cmd_format_t form, const std::vector<std::string>& names);
  int register_providers();
  // The activity name a task gives under the provider's "activityFormat".
  int generate_activity_id(const std::string& task, std::string& out);
  // Prints a queued action's kind (the stream's answer to an action).
  static int print_action_kind(unsigned kind);

  const SUM_Stream& stream() const { return m_stream; }
  std::string to_string() const override;
  void add_JSON_object_to(CMI_JSON_Object&) const override {}
  std::string get_JSON_string() const override { return std::string(); }
  std::unique_ptr<CMI_JSON_Object> get_JSON_Object() const override { return nullptr; }
  int get_mtype() const override { return 39; }

 private:
  SUM_Stream m_stream;
};

// Whether a repository has the integration's attribute types, and its
// feature level (read once).
class CMI_TVVob {
 public:
  explicit CMI_TVVob(vob_vob_h_t_struct* vob) : m_vob(vob) {}
  int cmi_enabled(int& enabled) const;
  int get_feature_level(int& level);

 private:
  vob_vob_h_t_struct* m_vob;
  int m_feature_level = -1;
};
