// ostrova_fake.cpp - the tracking product's objects over the world of
// testing/ostrova_fake.h.  One C++ class serves every kind of object; the
// dispatch numbers are positions in one table of member names, the same for
// every kind, so a caller's cache of numbers by class holds.
#include "testing/ostrova_fake.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nimboad/ostrova_com.h"
#include "tbs/product.h"
#include "winreg/winreg.h"

namespace ostrova_fake {

namespace {

const char* const kMembers[] = {"Sessions",
                                "Count",
                                "Item",
                                "Logon",
                                "Logoff",
                                "GetOAdSession",
                                "CreateForm",
                                "CreateEntityBrowser",
                                "BuildEntity",
                                "GetEntityByDbId",
                                "GetEntityByDisplayName",
                                "EditEntity",
                                "DeleteEntity",
                                "GetEntityDef",
                                "GetUserLoginName",
                                "GetSessionDatabase",
                                "ListDatabases",
                                "GetInstalledDbSets",
                                "HasSessionVariable",
                                "SessionVariable",
                                "PackageRevisions",
                                "GetEntityDefsWithPackageRev",
                                "GetLocalReplica",
                                "GetSessionFeatureLevel",
                                "IsReplicated",
                                "NewQueryDef",
                                "BuildResultSet",
                                "Workspace",
                                "GetName",
                                "GetEntityDefName",
                                "GetDisplayName",
                                "GetDbId",
                                "GetDefaultActionName",
                                "GetSession",
                                "IsEditable",
                                "SetFieldValue",
                                "Validate",
                                "Commit",
                                "Revert",
                                "Reload",
                                "GetFieldValue",
                                "GetFieldOriginalValue",
                                "GetInvalidFields",
                                "GetUpdatedFields",
                                "FireNamedHook",
                                "GetValue",
                                "GetValueAsList",
                                "IsFieldDef",
                                "IsActionDef",
                                "GetActionDestStateName",
                                "Start",
                                OSTROVA_BROWSER_SETTING_TEXT,
                                OSTROVA_BROWSER_SETTING_NUMBER,
                                OSTROVA_BROWSER_SETTING_FLAG1,
                                OSTROVA_BROWSER_SETTING_FLAG2,
                                "Display",
                                "GetSelection",
                                "NewFilterNode",
                                "AddDisplayField",
                                "DisplayFields",
                                "AddFieldToExpr",
                                "AddSubExpr",
                                "ParamCount",
                                "ParamName",
                                "AddParamValue",
                                "Execute",
                                "NextRow",
                                "GetAllColumnValues",
                                "GetColumnLabel",
                                OSTROVA_WORKSPACE_FLAG,
                                "FindQueryDef",
                                "Name",
                                "Revision"};
constexpr int kMemberCount = sizeof kMembers / sizeof kMembers[0];

enum Kind {
  K_APP,
  K_OVSESSION,
  K_ADSESSION,
  K_ENTITY,
  K_FIELDINFO,
  K_ENTITYDEF,
  K_DBDESC,
  K_PKGREV,
  K_COLLECTION,
  K_QUERYDEF,
  K_FILTER,
  K_RESULTSET,
  K_WKSPC,
  K_FORM,
  K_BROWSER,
  K_NAMED
};

const IID& kind_iid(Kind k) {
  static const IID* const ids[] = {
      &IID_OVApplication, &IID_OVSession,    &IID_OAdSession,         &IID_OAdEntity,
      &IID_OAdFieldInfo,  &IID_OAdEntityDef, &IID_OAdDatabaseDesc,    &IID_OAdPackageRev,
      &IID_OAdCollection, &IID_OAdQueryDef,  &IID_OAdQueryFilterNode, &IID_OAdResultSet,
      &IID_OWkspcMgr,     &IID_OVForm,       &IID_OVEntityBrowser,    &IID_OAdCollection};
  return *ids[k];
}

struct Filter {
  std::string field, value;
  long op = 1;
};

struct QueryState {
  std::string type;
  std::vector<std::string> display;
  std::vector<Filter> filters;
  std::vector<std::string> params;
  std::vector<std::string> param_values;
};

class Obj;
using Args = std::vector<VARIANT>;  // natural order

class Obj final : public IDispatch {
 public:
  explicit Obj(Kind k) : kind(k) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch && riid != kind_iid(kind))
      return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override {
    const ULONG n = --refs;
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    if (n) *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
    HRESULT hr = S_OK;
    for (UINT i = 0; i < count; ++i) {
      const std::string n = tvcom_ansi_from_bstr(names[i]);
      ids[i] = DISPID_UNKNOWN;
      for (int m = 0; m < kMemberCount; ++m)
        if (n == kMembers[m]) ids[i] = m + 1;
      if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                 UINT*) override;

  Kind kind;
  ULONG refs = 1;
  // What the object stands for, by kind.
  std::string db;                 // user database (sessions, records, types, queries)
  std::string user;               // logged-on user (sessions)
  bool logged_on = false;         // record-access session with a database
  long dbid = 0;                  // record
  std::string name;               // field, type, database, package, named item
  std::string text;               // package revision; form type
  std::vector<IDispatch*> items;  // collection (references held)
  std::map<std::string, std::string>* vars = nullptr;  // session variables (shared)
  std::shared_ptr<std::map<std::string, std::string>> vars_owned;
  std::shared_ptr<QueryState> query;
  long row = -1;                 // result set: current row
  std::vector<long> rows;        // result set: matching dbids
  IDispatch* session = nullptr;  // record: its session (held)

 private:
  ~Obj() {
    for (IDispatch* d : items) d->Release();
    if (session) session->Release();
  }
};

World*& world_ptr() {
  static World* w = new World;
  return w;
}

IDispatch* g_app = nullptr;  // the running application
DWORD g_app_cookie = 0;

Obj* make(Kind k) {
  return new Obj(k);
}

VARIANT disp_var(Obj* o) {  // takes o's reference
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_DISPATCH;
  v.pdispVal = o;
  return v;
}

VARIANT str_array(const std::vector<std::string>& texts, long lbound = 0) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = SafeArrayCreateVector(VT_VARIANT, lbound, static_cast<ULONG>(texts.size()));
  for (size_t i = 0; i < texts.size(); ++i) {
    LONG at = static_cast<LONG>(lbound + i);
    VARIANT e = tvcom_var_str(texts[i].c_str());
    SafeArrayPutElement(v.parray, &at, &e);
    VariantClear(&e);
  }
  return v;
}

VARIANT obj_array(const std::vector<Obj*>& objs) {  // takes the references
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_ARRAY | VT_VARIANT;
  v.parray = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(objs.size()));
  for (size_t i = 0; i < objs.size(); ++i) {
    LONG at = static_cast<LONG>(i);
    VARIANT e = disp_var(objs[i]);
    SafeArrayPutElement(v.parray, &at, &e);
    VariantClear(&e);
  }
  return v;
}

std::string arg_str(const Args& a, size_t i) {
  if (i >= a.size()) return "";
  if (a[i].vt == VT_BSTR) return tvcom_ansi_from_bstr(a[i].bstrVal);
  if (a[i].vt == VT_I4) return std::to_string(a[i].lVal);
  return "";
}

long arg_long(const Args& a, size_t i) {
  if (i >= a.size()) return 0;
  if (a[i].vt == VT_I4) return a[i].lVal;
  if (a[i].vt == VT_BOOL) return a[i].boolVal ? 1 : 0;
  if (a[i].vt == VT_BSTR) return std::atol(tvcom_ansi_from_bstr(a[i].bstrVal).c_str());
  return 0;
}

bool arg_missing(const Args& a, size_t i) {
  return i >= a.size() || (a[i].vt == VT_ERROR && a[i].scode == DISP_E_PARAMNOTFOUND);
}

Database* find_db(const std::string& name) {
  auto it = world().databases.find(name);
  return it == world().databases.end() ? nullptr : &it->second;
}

Record* find_record(const std::string& db, long dbid) {
  Database* d = find_db(db);
  if (!d) return nullptr;
  for (Record& r : d->records)
    if (r.dbid == dbid) return &r;
  return nullptr;
}

HRESULT fail(const std::string& text) {
  tvcom_set_error("Ostrova", text.c_str());
  return E_FAIL;
}

Obj* record_obj(Obj* session, const Record& r) {
  Obj* e = make(K_ENTITY);
  e->db = session->db;
  e->dbid = r.dbid;
  e->session = session;
  session->AddRef();
  return e;
}

bool type_matches(const Database& d, const std::string& query_type, const std::string& type) {
  if (query_type == type) return true;
  auto t = d.types.find(query_type);
  return t != d.types.end() && t->second.subtypes.count(type);
}

std::string value_of(const Record& r, const std::string& field) {
  if (field == "record_type") return r.type;
  auto it = r.fields.find(field);
  return it == r.fields.end() ? "" : it->second;
}

// ---- members, one function per kind ----

HRESULT app_member(Obj* self, const std::string& m, const Args& a, VARIANT* out) {
  World& w = world();
  if (m == "Sessions") {
    Obj* c = make(K_COLLECTION);
    for (IDispatch* s : self->items) {
      s->AddRef();
      c->items.push_back(s);
    }
    *out = disp_var(c);
    return S_OK;
  }
  if (m == "Logon") {
    ++w.logons;
    const std::string user = arg_str(a, 1), pw = arg_str(a, 2), dbset = arg_str(a, 4);
    std::string dbname = arg_str(a, 3);
    if (!dbset.empty()) {
      auto c = w.connections.find(dbset);
      bool held = false;
      if (c != w.connections.end())
        for (const std::string& n : c->second) held = held || n == dbname;
      if (!held) return S_OK;  // no session
    }
    Database* d = find_db(dbname);
    if (!d) return S_OK;
    auto u = d->users.find(user);
    if (u == d->users.end() || u->second != pw)
      return fail("The user name or password is not valid.");
    if (!w.logon_lands_on.empty()) dbname = w.logon_lands_on;
    Obj* s = make(K_OVSESSION);
    s->db = dbname;
    s->user = user;
    s->vars_owned = std::make_shared<std::map<std::string, std::string>>();
    s->AddRef();
    self->items.push_back(s);
    *out = disp_var(s);
    return S_OK;
  }
  return DISP_E_MEMBERNOTFOUND;
}

Obj* ad_session_for(Obj* ov) {
  Obj* s = make(K_ADSESSION);
  s->db = ov->db;
  s->user = ov->user;
  s->logged_on = true;
  s->vars_owned = ov->vars_owned;
  s->vars = ov->vars_owned.get();
  return s;
}

HRESULT ovsession_member(Obj* self, const std::string& m, const Args& a, VARIANT* out) {
  World& w = world();
  if (m == "Logoff") {
    ++w.logoffs;
    return S_OK;
  }
  if (m == "GetOAdSession") {
    *out = disp_var(ad_session_for(self));
    return S_OK;
  }
  if (m == "CreateForm") {
    ++w.create_form_calls;
    std::string call = "CreateForm(" + arg_str(a, 0);
    for (size_t i = 1; i < 4; ++i) {
      if (arg_missing(a, i))
        call += ",<missing>";
      else if (i < a.size() && a[i].vt == VT_BOOL)
        call += a[i].boolVal ? ",true" : ",false";
      else
        call += "," + arg_str(a, i);
    }
    w.calls.push_back(call + ")");
    Obj* f = make(K_FORM);
    f->text = arg_str(a, 0);
    *out = disp_var(f);
    return S_OK;
  }
  if (m == "CreateEntityBrowser") {
    w.calls.push_back("CreateEntityBrowser");
    *out = disp_var(make(K_BROWSER));
    return S_OK;
  }
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT adsession_member(Obj* self, const std::string& m, const Args& a, VARIANT* out) {
  World& w = world();
  if (m == "GetInstalledDbSets") {
    if (w.connections.empty()) return S_OK;  // empty variant
    std::vector<std::string> names;
    for (const auto& [n, dbs] : w.connections) names.push_back(n);
    *out = str_array(names);
    return S_OK;
  }
  if (m == "ListDatabases") {
    ++w.list_databases_calls;
    auto c = w.connections.find(arg_str(a, 2));
    if (c == w.connections.end() || c->second.empty()) return S_OK;
    std::vector<Obj*> descs;
    for (const std::string& n : c->second) {
      Obj* d = make(K_DBDESC);
      d->name = n;
      descs.push_back(d);
    }
    *out = obj_array(descs);
    return S_OK;
  }
  if (!self->logged_on) return fail("The session is not logged on.");
  Database* d = find_db(self->db);
  if (!d) return fail("No such user database.");
  if (m == "GetSessionDatabase") {
    Obj* desc = make(K_DBDESC);
    desc->name = self->db;
    *out = disp_var(desc);
    return S_OK;
  }
  if (m == "GetUserLoginName") {
    *out = tvcom_var_str(self->user.c_str());
    return S_OK;
  }
  if (m == "GetSessionFeatureLevel") {
    *out = tvcom_var_i4(d->feature_level);
    return S_OK;
  }
  if (m == "IsReplicated") {
    *out = tvcom_var_bool(d->replicated);
    return S_OK;
  }
  if (m == "HasSessionVariable") {
    *out = tvcom_var_bool(self->vars && self->vars->count(arg_str(a, 0)));
    return S_OK;
  }
  if (m == "SessionVariable") {
    if (!self->vars) return fail("No session variables.");
    if (a.size() == 2) {
      (*self->vars)[arg_str(a, 0)] = arg_str(a, 1);
      return S_OK;
    }
    auto v = self->vars->find(arg_str(a, 0));
    *out = tvcom_var_str(v == self->vars->end() ? "" : v->second.c_str());
    return S_OK;
  }
  if (m == "PackageRevisions") {
    Obj* c = make(K_COLLECTION);
    for (const auto& [n, r] : d->packages) {
      Obj* p = make(K_PKGREV);
      p->name = n;
      p->text = r;
      c->items.push_back(p);
    }
    *out = disp_var(c);
    return S_OK;
  }
  if (m == "GetEntityDefsWithPackageRev") {
    Obj* c = make(K_COLLECTION);
    for (const auto& [n, t] : d->types) {
      if (t.package.first != arg_str(a, 0) || t.package.second != arg_str(a, 1)) continue;
      Obj* def = make(K_ENTITYDEF);
      def->db = self->db;
      def->name = n;
      c->items.push_back(def);
    }
    *out = disp_var(c);
    return S_OK;
  }
  if (m == "GetLocalReplica") {
    Record* r = find_record(self->db, d->local_replica);
    if (r) *out = disp_var(record_obj(self, *r));
    return S_OK;
  }
  if (m == "BuildEntity") {
    const std::string type = arg_str(a, 0);
    if (!d->types.count(type)) return fail("Unknown record type " + type + ".");
    Record r;
    r.type = type;
    r.dbid = static_cast<long>(0x2000000 + d->records.size() + 1);
    r.editing = true;
    r.action = "Submit";
    d->records.push_back(r);
    *out = disp_var(record_obj(self, d->records.back()));
    return S_OK;
  }
  if (m == "GetEntityByDbId" || m == "GetEntityByDisplayName") {
    const std::string type = arg_str(a, 0);
    for (const Record& r : d->records) {
      const bool hit =
          m == "GetEntityByDbId" ? r.dbid == arg_long(a, 1) : value_of(r, "id") == arg_str(a, 1);
      if (hit && type_matches(*d, type, r.type)) {
        *out = disp_var(record_obj(self, r));
        return S_OK;
      }
    }
    return fail("Record not found.");
  }
  if (m == "EditEntity" || m == "DeleteEntity") {
    if (a.empty() || a[0].vt != VT_DISPATCH || !a[0].pdispVal) return E_INVALIDARG;
    auto* e = static_cast<Obj*>(a[0].pdispVal);
    Record* r = find_record(e->db, e->dbid);
    if (!r) return fail("Record not found.");
    w.calls.push_back(m + "(" + value_of(*r, "id") + "," + arg_str(a, 1) + ")");
    if (m == "EditEntity") {
      r->editing = true;
      r->action = arg_str(a, 1);
      r->before = r->fields;
      return S_OK;
    }
    if (!w.delete_error.empty()) {
      *out = tvcom_var_str(w.delete_error.c_str());
      return S_OK;
    }
    for (size_t i = 0; i < d->records.size(); ++i)
      if (d->records[i].dbid == e->dbid)
        d->records.erase(d->records.begin() + static_cast<long>(i));
    *out = tvcom_var_str("");
    return S_OK;
  }
  if (m == "GetEntityDef") {
    if (!d->types.count(arg_str(a, 0))) return fail("Unknown record type " + arg_str(a, 0) + ".");
    Obj* def = make(K_ENTITYDEF);
    def->db = self->db;
    def->name = arg_str(a, 0);
    *out = disp_var(def);
    return S_OK;
  }
  if (m == "NewQueryDef") {
    Obj* q = make(K_QUERYDEF);
    q->db = self->db;
    q->query = std::make_shared<QueryState>();
    q->query->type = arg_str(a, 0);
    *out = disp_var(q);
    return S_OK;
  }
  if (m == "BuildResultSet") {
    if (a.empty() || a[0].vt != VT_DISPATCH || !a[0].pdispVal) return E_INVALIDARG;
    auto* q = static_cast<Obj*>(a[0].pdispVal);
    Obj* rs = make(K_RESULTSET);
    rs->db = self->db;
    rs->query = q->query;
    *out = disp_var(rs);
    return S_OK;
  }
  if (m == "Workspace") {
    Obj* ws = make(K_WKSPC);
    ws->db = self->db;
    *out = disp_var(ws);
    return S_OK;
  }
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT entity_member(Obj* self, const std::string& m, const Args& a, VARIANT* out) {
  World& w = world();
  Record* r = find_record(self->db, self->dbid);
  if (!r) return fail("The record no longer exists.");
  Database* d = find_db(self->db);
  if (m == "GetEntityDefName") {
    *out = tvcom_var_str(r->type.c_str());
  } else if (m == "GetDisplayName") {
    *out = tvcom_var_str(value_of(*r, "id").c_str());
  } else if (m == "GetDbId") {
    *out = tvcom_var_i4(r->dbid);
  } else if (m == "GetDefaultActionName") {
    *out = tvcom_var_str(d->types[r->type].default_action.c_str());
  } else if (m == "GetSession") {
    if (self->session) {
      self->session->AddRef();
      *out = disp_var(static_cast<Obj*>(self->session));
    }
  } else if (m == "IsEditable") {
    *out = tvcom_var_bool(r->editing);
  } else if (m == "SetFieldValue") {
    const std::string field = arg_str(a, 0);
    w.calls.push_back("SetFieldValue(" + field + "," + arg_str(a, 1) + ")");
    auto e = w.set_field_errors.find(field);
    if (e != w.set_field_errors.end()) {
      *out = tvcom_var_str(e->second.c_str());
    } else if (!r->editing) {
      *out = tvcom_var_str("The record is not being edited.");
    } else {
      r->fields[field] = arg_str(a, 1);
      *out = tvcom_var_str("");
    }
  } else if (m == "Validate") {
    *out = tvcom_var_str(w.validate_error.c_str());
  } else if (m == "Commit") {
    w.calls.push_back("Commit");
    if (!w.commit_error.empty()) {
      if (!w.commit_refusal_keeps_edit) r->editing = false;
      *out = tvcom_var_str(w.commit_error.c_str());
    } else {
      r->editing = false;
      *out = tvcom_var_str("");
    }
  } else if (m == "Revert") {
    w.calls.push_back("Revert");
    r->fields = r->before;
    r->editing = false;
  } else if (m == "Reload") {
    w.calls.push_back("Reload");
  } else if (m == "GetFieldValue" || m == "GetFieldOriginalValue") {
    const std::string field = arg_str(a, 0);
    if (!d->types[r->type].fields.count(field) && field != "record_type" && field != "id")
      return fail("No field " + field + ".");
    Obj* fi = make(K_FIELDINFO);
    fi->db = self->db;
    fi->dbid = r->dbid;
    fi->name = field;
    fi->text = m == "GetFieldOriginalValue" && r->editing
                   ? (r->before.count(field) ? r->before[field] : "")
                   : value_of(*r, field);
    *out = disp_var(fi);
  } else if (m == "GetInvalidFields" || m == "GetUpdatedFields") {
    std::vector<Obj*> infos;
    std::vector<std::string> names;
    if (m == "GetInvalidFields") {
      names.assign(r->invalid.begin(), r->invalid.end());
    } else if (r->editing) {
      for (const auto& [f, v] : r->fields) {
        auto b = r->before.find(f);
        if (b == r->before.end() || b->second != v) names.push_back(f);
      }
    }
    if (names.empty()) return S_OK;
    for (const std::string& n : names) {
      Obj* fi = make(K_FIELDINFO);
      fi->name = n;
      for (char& c : fi->name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      infos.push_back(fi);
    }
    *out = obj_array(infos);
  } else if (m == "FireNamedHook") {
    w.calls.push_back("FireNamedHook(" + arg_str(a, 0) + "," + arg_str(a, 1) + ")");
    *out = tvcom_var_str(w.hook_answer.c_str());
  } else {
    return DISP_E_MEMBERNOTFOUND;
  }
  return S_OK;
}

HRESULT fieldinfo_member(Obj* self, const std::string& m, const Args&, VARIANT* out) {
  if (m == "GetName") {
    *out = tvcom_var_str(self->name.c_str());
  } else if (m == "GetValue") {
    *out = tvcom_var_str(self->text.c_str());
  } else if (m == "GetValueAsList") {
    Record* r = find_record(self->db, self->dbid);
    if (!r) return fail("The record no longer exists.");
    auto l = r->lists.find(self->name);
    if (l != r->lists.end() && !l->second.empty()) *out = str_array(l->second, 1);
  } else {
    return DISP_E_MEMBERNOTFOUND;
  }
  return S_OK;
}

HRESULT entitydef_member(Obj* self, const std::string& m, const Args& a, VARIANT* out) {
  Database* d = find_db(self->db);
  if (!d || !d->types.count(self->name)) return fail("No record type.");
  const RecordType& t = d->types[self->name];
  if (m == "GetName") {
    *out = tvcom_var_str(self->name.c_str());
  } else if (m == "IsFieldDef") {
    *out = tvcom_var_bool(t.fields.count(arg_str(a, 0)));
  } else if (m == "IsActionDef") {
    *out = tvcom_var_bool(t.actions.count(arg_str(a, 0)));
  } else if (m == "GetActionDestStateName") {
    auto it = t.actions.find(arg_str(a, 0));
    if (it == t.actions.end()) return fail("No action " + arg_str(a, 0) + ".");
    *out = tvcom_var_str(it->second.c_str());
  } else {
    return DISP_E_MEMBERNOTFOUND;
  }
  return S_OK;
}

HRESULT querydef_member(Obj* self, const std::string& m, const Args& a, VARIANT* out) {
  QueryState& q = *self->query;
  if (m == "NewFilterNode" || m == "AddSubExpr") {
    Obj* f = make(K_FILTER);
    f->query = self->query;
    *out = disp_var(f);
  } else if (m == "AddDisplayField") {
    q.display.push_back(arg_str(a, 0));
  } else if (m == "AddFieldToExpr") {
    q.filters.push_back({arg_str(a, 0), arg_str(a, 2), arg_long(a, 1)});
  } else if (m == "DisplayFields") {
    Obj* c = make(K_COLLECTION);
    for (const std::string& n : q.display) {
      Obj* f = make(K_NAMED);
      f->name = n;
      c->items.push_back(f);
    }
    *out = disp_var(c);
  } else {
    return DISP_E_MEMBERNOTFOUND;
  }
  return S_OK;
}

HRESULT resultset_member(Obj* self, const std::string& m, const Args& a, VARIANT* out) {
  QueryState& q = *self->query;
  Database* d = find_db(self->db);
  if (!d) return fail("No user database.");
  if (m == "ParamCount") {
    *out = tvcom_var_i4(static_cast<LONG>(q.params.size()));
  } else if (m == "ParamName") {
    const long i = arg_long(a, 0);
    if (i < 1 || i > static_cast<long>(q.params.size())) return DISP_E_BADINDEX;
    *out = tvcom_var_str(q.params[static_cast<size_t>(i - 1)].c_str());
  } else if (m == "AddParamValue") {
    q.param_values.push_back(arg_str(a, 1));
  } else if (m == "Execute") {
    self->rows.clear();
    self->row = -1;
    for (const Record& r : d->records) {
      if (!type_matches(*d, q.type, r.type)) continue;
      bool ok = true;
      for (const Filter& f : q.filters) ok = ok && value_of(r, f.field) == f.value;
      for (size_t i = 0; i < q.param_values.size() && i < q.params.size(); ++i)
        ok = ok && value_of(r, q.params[i]) == q.param_values[i];
      if (ok) self->rows.push_back(r.dbid);
    }
  } else if (m == "NextRow") {
    ++self->row;
    *out = tvcom_var_i4(self->row < static_cast<long>(self->rows.size()) ? 1 : 2);
  } else if (m == "GetAllColumnValues") {
    if (self->row < 0 || self->row >= static_cast<long>(self->rows.size())) return fail("No row.");
    Record* r = find_record(self->db, self->rows[static_cast<size_t>(self->row)]);
    std::vector<std::string> cells;
    for (const std::string& f : q.display) {
      cells.push_back(f);
      cells.push_back(r ? value_of(*r, f) : "");
    }
    if (!cells.empty()) *out = str_array(cells);
  } else if (m == "GetColumnLabel") {
    const long c = arg_long(a, 0);
    if (c < 1 || c > static_cast<long>(q.display.size())) return DISP_E_BADINDEX;
    *out = tvcom_var_str(q.display[static_cast<size_t>(c - 1)].c_str());
  } else {
    return DISP_E_MEMBERNOTFOUND;
  }
  return S_OK;
}

HRESULT other_member(Obj* self, const std::string& m, const Args& a, VARIANT* out) {
  World& w = world();
  switch (self->kind) {
    case K_DBDESC:
    case K_NAMED:
      if (m == "GetName" || m == "Name") {
        *out = tvcom_var_str(self->name.c_str());
        return S_OK;
      }
      break;
    case K_PKGREV:
      if (m == "Name" || m == "Revision") {
        *out = tvcom_var_str(m == "Name" ? self->name.c_str() : self->text.c_str());
        return S_OK;
      }
      break;
    case K_COLLECTION:
      if (m == "Count") {
        *out = tvcom_var_i4(static_cast<LONG>(self->items.size()));
        return S_OK;
      }
      if (m == "Item") {
        const long i = arg_long(a, 0);
        if (i < 0 || i >= static_cast<long>(self->items.size())) return DISP_E_BADINDEX;
        *out = tvcom_var_dispatch(self->items[static_cast<size_t>(i)]);
        return S_OK;
      }
      break;
    case K_WKSPC:
      if (m == OSTROVA_WORKSPACE_FLAG) return S_OK;
      if (m == "FindQueryDef") {
        Database* d = find_db(self->db);
        auto it = d ? d->saved.find(arg_str(a, 0)) : decltype(d->saved.end()){};
        if (!d || it == d->saved.end()) return fail("No query at " + arg_str(a, 0) + ".");
        Obj* q = make(K_QUERYDEF);
        q->db = self->db;
        q->query = std::make_shared<QueryState>();
        q->query->type = it->second.type;
        q->query->display = it->second.display;
        q->query->params = it->second.params;
        *out = disp_var(q);
        return S_OK;
      }
      break;
    case K_FORM:
      if (m == "SetFieldValue") {
        w.calls.push_back("Form.SetFieldValue(" + arg_str(a, 0) + "," + arg_str(a, 1) + ")");
        return S_OK;
      }
      if (m == "Start") {
        w.calls.push_back(std::string("Form.Start(") + (arg_long(a, 0) ? "true" : "false") + ")");
        *out = tvcom_var_i4(7);
        return S_OK;
      }
      break;
    case K_BROWSER:
      if (m == OSTROVA_BROWSER_SETTING_TEXT || m == OSTROVA_BROWSER_SETTING_NUMBER ||
          m == OSTROVA_BROWSER_SETTING_FLAG1 || m == OSTROVA_BROWSER_SETTING_FLAG2) {
        w.calls.push_back("Browser." + m + "=" + arg_str(a, 0));
        return S_OK;
      }
      if (m == "Display") {
        w.calls.push_back("Browser.Display(" + arg_str(a, 0) + "," + arg_str(a, 1) + "," +
                          arg_str(a, 2) + ")");
        *out = tvcom_var_i4(w.browser_code);
        return S_OK;
      }
      if (m == "GetSelection") {
        if (!w.selection_empty) *out = str_array(w.selection, w.selection_lbound);
        return S_OK;
      }
      break;
    default:
      break;
  }
  return DISP_E_MEMBERNOTFOUND;
}

HRESULT Obj::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO*,
                    UINT*) {
  if (id < 1 || id > kMemberCount) return DISP_E_MEMBERNOTFOUND;
  const std::string m = kMembers[id - 1];
  World& w = world();
  auto f = w.failures.find(m);
  if (f != w.failures.end()) {
    tvcom_set_error("Ostrova", f->second.second.c_str());
    return f->second.first;
  }
  Args a;
  for (UINT i = 0; p && i < p->cArgs; ++i) a.push_back(p->rgvarg[p->cArgs - 1 - i]);
  (void)flags;
  VARIANT local;
  VariantInit(&local);
  VARIANT* out = result ? result : &local;
  VariantInit(out);
  HRESULT hr = DISP_E_MEMBERNOTFOUND;
  switch (kind) {
    case K_APP:
      hr = app_member(this, m, a, out);
      break;
    case K_OVSESSION:
      hr = ovsession_member(this, m, a, out);
      break;
    case K_ADSESSION:
      hr = adsession_member(this, m, a, out);
      break;
    case K_ENTITY:
      hr = entity_member(this, m, a, out);
      break;
    case K_FIELDINFO:
      hr = fieldinfo_member(this, m, a, out);
      break;
    case K_ENTITYDEF:
      hr = entitydef_member(this, m, a, out);
      break;
    case K_QUERYDEF:
    case K_FILTER:
      hr = querydef_member(this, m, a, out);
      break;
    case K_RESULTSET:
      hr = resultset_member(this, m, a, out);
      break;
    default:
      hr = other_member(this, m, a, out);
      break;
  }
  VariantClear(&local);
  return hr;
}

class Factory final : public IClassFactory {
 public:
  explicit Factory(Kind k) : kind_(k) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    Obj* o = make(kind_);
    HRESULT hr = o->QueryInterface(riid, out);
    if (SUCCEEDED(hr) && kind_ == K_APP && !g_app) {
      // The application runs once per process: later callers find it.
      g_app = o;
      RegisterActiveObject(o, CLSID_OstrovaApplication, ACTIVEOBJECT_STRONG, &g_app_cookie);
    }
    o->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ~Factory() = default;
  Kind kind_;
  ULONG refs_ = 1;
};

void set_classes_default(const std::string& path, const std::string& value) {
  HKEY k = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                      nullptr) != ERROR_SUCCESS)
    return;
  RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                 static_cast<DWORD>(value.size() + 1));
  RegCloseKey(k);
}

std::string guid_text(const GUID& g) {
  OLECHAR buf[40];
  StringFromGUID2(g, buf, 40);
  BSTR b = SysAllocString(buf);
  std::string s = tvcom_ansi_from_bstr(b);
  SysFreeString(b);
  return s;
}

}  // namespace

World& world() {
  return *world_ptr();
}

void reset() {
  if (g_app) {
    RevokeActiveObject(g_app_cookie, nullptr);
    g_app = nullptr;
  }
  *world_ptr() = World();
}

void install() {
  Dl_info info;
  std::memset(&info, 0, sizeof info);
  dladdr(reinterpret_cast<void*>(&install), &info);
  char lib[PATH_MAX];
  if (!info.dli_fname || tbs_product_lib_dir(nullptr, lib, sizeof lib) != 0) return;
  const std::string link = std::string(lib) + "/libostrovafake.so";
  std::error_code ec;
  std::filesystem::remove(link, ec);
  std::filesystem::create_symlink(std::filesystem::absolute(info.dli_fname), link, ec);
  const struct {
    const char* progid;
    const CLSID* clsid;
  } classes[] = {{OSTROVA_PROGID_APPLICATION, &CLSID_OstrovaApplication},
                 {OSTROVA_PROGID_OADSESSION, &CLSID_OAdSession}};
  for (const auto& c : classes) {
    set_classes_default(std::string(c.progid) + "\\CLSID", guid_text(*c.clsid));
    set_classes_default("CLSID\\" + guid_text(*c.clsid) + "\\InprocServer32", link);
  }
}

std::string direct_field_value(IDispatch* record, const std::string& field) {
  // The two members a read by dispatch runs, called as C++ functions.
  auto* e = static_cast<Obj*>(record);
  Args args = {tvcom_var_str(field.c_str())};
  VARIANT info, value;
  VariantInit(&info);
  VariantInit(&value);
  std::string out;
  if (SUCCEEDED(entity_member(e, "GetFieldValue", args, &info)) && info.vt == VT_DISPATCH &&
      SUCCEEDED(fieldinfo_member(static_cast<Obj*>(info.pdispVal), "GetValue", {}, &value)))
    out = tvcom_ansi_from_bstr(value.bstrVal);
  VariantClear(&value);
  VariantClear(&info);
  VariantClear(&args[0]);
  return out;
}

}  // namespace ostrova_fake

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& clsid,
                                                                            const IID& riid,
                                                                            void** out) {
  using namespace ostrova_fake;
  Kind k;
  if (clsid == CLSID_OstrovaApplication)
    k = K_APP;
  else if (clsid == CLSID_OAdSession)
    k = K_ADSESSION;
  else
    return CLASS_E_CLASSNOTAVAILABLE;
  auto* f = new Factory(k);
  HRESULT hr = f->QueryInterface(riid, out);
  f->Release();
  return hr;
}
