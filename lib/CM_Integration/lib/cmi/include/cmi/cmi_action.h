// cmi_action.h -- tracker tasks as the integration layer holds them, and the
// queued actions that pair a task with a repository object.
//
// A task object is named "<task id>@<provider>"; one object per name lives
// in a process-wide cache until the process ends, with its own copy of the
// registered provider. An action points at a repository resource and a task
// object it does not own; the session that queued it keeps both alive.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "cmi/cmi_msg.h"
#include "cmi/cmi_provider.h"
#include "cmi/cmi_tv_resource.h"

class CMI_Action;

class CMI_CMResource {
 public:
  CMI_CMResource(std::unique_ptr<CMI_Provider> provider, const std::string& name);
  virtual ~CMI_CMResource();

  virtual std::string to_string() const { return m_name; }
  virtual int do_one_action(CMI_Action& action) = 0;
  virtual void add_JSON_object_to(CMI_JSON_Object& doc) const = 0;
  virtual std::string get_JSON_string() const = 0;
  virtual std::unique_ptr<CMI_JSON_Object> get_JSON_Object() const = 0;
  virtual bool operator==(const CMI_CMResource& other) const;
  virtual bool is_same_resource(const CMI_CMResource& other) const;

  std::string get_name() const { return m_name; }
  CMI_Provider* get_provider() const { return m_provider.get(); }
  static std::string extract_prov_name(const std::string& name);
  static std::string extract_task_name(const std::string& name);

 protected:
  std::unique_ptr<CMI_Provider> m_provider;
  std::string m_name;
};

class CMI_CMObject : public CMI_CMResource {
 public:
  CMI_CMObject(std::unique_ptr<CMI_Provider> provider, const std::string& name);
  ~CMI_CMObject() override;

  // The cached object for the name, or null (message 25 printed when the
  // provider part is empty, logged when no such provider is registered).
  static CMI_CMObject* get_cmobject(std::string name);
  static std::string get_provider_name(const std::string& name);

  // 0 or 200001: sends the action to the provider and reports the outcome.
  int do_one_action(CMI_Action& action) override;
  void add_JSON_object_to(CMI_JSON_Object& doc) const override;
  std::string get_JSON_string() const override;
  // {"taskid":"<id>"}
  std::unique_ptr<CMI_JSON_Object> get_JSON_Object() const override;

 private:
  static std::map<std::string, std::unique_ptr<CMI_CMObject>> cm_object_cache;
};

class CMI_Action {
 public:
  CMI_Action(unsigned kind, CMI_TVResource* resource, CMI_CMResource* task)
      : m_kind(kind), m_resource(resource), m_task(task) {}
  CMI_Action(unsigned kind, CMI_TVResource* resource, CMI_CMResource* task,
             const std::string& operation)
      : m_kind(kind), m_resource(resource), m_task(task), m_operation(operation) {}

  unsigned get_kind() const { return m_kind; }
  CMI_TVResource* get_resource() const { return m_resource; }
  CMI_CMResource* get_task() const { return m_task; }
  std::string get_operation() const { return m_operation; }

  // Same kind, resources and task objects that are the same resource.
  bool operator==(const CMI_Action& other) const;

 private:
  unsigned m_kind = CMI_ACTION_NULL;
  CMI_TVResource* m_resource = nullptr;
  CMI_CMResource* m_task = nullptr;
  std::string m_operation = "vob_op_null_op";
};
