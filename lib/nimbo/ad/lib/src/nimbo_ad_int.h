// nimbo_ad_int.h - what the classes of libnimboad share inside the library:
// the failure of an Ostrova call, the call helpers that raise it, the
// reports and checks of the trace module, and the internal-error log.
#pragma once

#include <string>
#include <utility>

#include "com/tvcom.h"
#include "nimboad/nimbo_ad.h"
#include "nimboad/ostrova_com.h"

// A failed Ostrova call: raised by the helpers below, caught in the
// operation that made the call, never passed to a caller of the library.
struct NimboAd_ComError {
  HRESULT hr;
  std::string description;
};

// A variant owned for the length of a call.
class NadVar {
 public:
  NadVar() { VariantInit(&v); }
  explicit NadVar(const VARIANT& take) : v(take) {}
  NadVar(NadVar&& o) noexcept : v(o.v) { VariantInit(&o.v); }
  NadVar& operator=(NadVar&& o) noexcept {
    if (this != &o) {
      VariantClear(&v);
      v = o.v;
      VariantInit(&o.v);
    }
    return *this;
  }
  NadVar(const NadVar&) = delete;
  NadVar& operator=(const NadVar&) = delete;
  ~NadVar() { VariantClear(&v); }

  static NadVar str(const char* s) { return NadVar(tvcom_var_str(s ? s : "")); }
  static NadVar i4(long n) { return NadVar(tvcom_var_i4(static_cast<LONG>(n))); }
  static NadVar boolean(bool b) { return NadVar(tvcom_var_bool(b)); }
  static NadVar missing() { return NadVar(tvcom_var_missing()); }
  static NadVar disp(IDispatch* d) { return NadVar(tvcom_var_dispatch(d)); }

  bool empty() const { return v.vt == VT_EMPTY || (v.vt == VT_DISPATCH && !v.pdispVal); }
  bool is_array() const { return v.vt == (VT_ARRAY | VT_VARIANT) && v.parray; }
  IDispatch* disp() const { return v.vt == VT_DISPATCH ? v.pdispVal : nullptr; }
  // The text of a string variant; other kinds read as empty.
  SUM_String text() const;
  long i4() const;
  bool truth() const;

  VARIANT v;
};

// An interface reference owned by the holder.
class NadPtr {
 public:
  NadPtr() = default;
  explicit NadPtr(IDispatch* take) : p_(take) {}
  NadPtr(NadPtr&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  NadPtr& operator=(NadPtr&& o) noexcept {
    if (this != &o) {
      if (p_) p_->Release();
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  NadPtr(const NadPtr&) = delete;
  NadPtr& operator=(const NadPtr&) = delete;
  ~NadPtr() {
    if (p_) p_->Release();
  }
  IDispatch* get() const { return p_; }
  IDispatch* release() {
    IDispatch* p = p_;
    p_ = nullptr;
    return p;
  }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  IDispatch* p_ = nullptr;
};

// Calls a member; raises NimboAd_ComError on failure (a null object is
// E_POINTER).
NadVar nad_invoke(IDispatch* object, const char* member, WORD flags, const VARIANT* args,
                  UINT count);
template <class... A>
NadVar nad_call(IDispatch* object, const char* member, const A&... args) {
  VARIANT vs[sizeof...(A) + 1] = {args.v...};
  return nad_invoke(object, member, DISPATCH_METHOD, vs, sizeof...(A));
}
inline void nad_put(IDispatch* object, const char* member, const NadVar& value) {
  nad_invoke(object, member, DISPATCH_PROPERTYPUT, &value.v, 1);
}
// The object of a variant result with one reference of its own (null when
// none).
NadPtr nad_object(const NadVar& result);
// The object queried for an interface: a new reference, or null.
NadPtr nad_query(IDispatch* object, REFIID iid);
// Element i of a one-dimensional array variant.
NadVar nad_element(const NadVar& array, LONG index);
// Bounds of a one-dimensional array variant.
void nad_bounds(const NadVar& array, LONG& lower, LONG& upper);

// Reports and checks (the trace module).
void NimboAd_ReportComException(const NimboAd_ComError& failure, const char* module, int line);
void NimboAd_TraceComException(const NimboAd_ComError& failure, const char* module, int line);
int NimboAd_CheckComPointer(int is_null, const char* module, int line);
int NimboAd_CheckComErrorText(const char* text, const char* module, int line);
// The text of a failure: the result code's text and the description.
std::string NimboAd_ComErrorText(const NimboAd_ComError& failure);

// Logs an internal error of the module; returns 1072.
int NimboAd_IntError(const char* module, int line);

// Prints catalog message `index` as kind (IMSG_ERROR by default).
void nad_msg(int kind, int index, ...);

enum {
  NAD_OK = 0,
  NAD_FAILED = 1001,
  NAD_NOT_FOUND = 1002,
  NAD_NOT_EDITABLE = 1033,
  NAD_INT_ERROR = 1072
};

// Source modules named in internal errors and failure traces.
#define NAD_MOD_SESSION "\\olmar\\lib\\nimbo\\ad\\lib\\nimbo_adsession"
#define NAD_MOD_ENTITY "\\olmar\\lib\\nimbo\\ad\\lib\\nimbo_adentity"
#define NAD_MOD_ENTITY_DEF "\\olmar\\lib\\nimbo\\ad\\lib\\nimbo_adentity_def"
#define NAD_MOD_FORM "\\olmar\\lib\\nimbo\\ad\\lib\\nimbo_adform"
#define NAD_MOD_BROWSER "\\olmar\\lib\\nimbo\\ad\\lib\\nimbo_adent_browser"
#define NAD_MOD_QUERY "\\olmar\\lib\\nimbo\\ad\\lib\\nimbo_adquery"
#define NAD_MOD_CREDENTIAL "\\olmar\\lib\\nimbo\\ad\\lib\\nimbo_ov_credential"
#define NAD_MOD_MAP "\\olmar\\lib\\nimbo\\ad\\lib\\nimbo_adhdboslcmap"
#define NAD_MOD_OPTION "\\olmar\\lib\\nimbo\\ad\\lib\\nimbo_adoption"

// The session's process cache of user databases by connection.
void nad_clear_db_cache();
