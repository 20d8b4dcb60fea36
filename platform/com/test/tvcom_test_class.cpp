// A small in-process class for the runtime's tests: a counter with a
// property, a method, a text, and two ways to fail.
#include <cstring>
#include <string>

#include "com/tvcom.h"

namespace {

const CLSID kClsid = {0x5A1E0001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
const char* const kNames[] = {"Value", "Add", "Name", "Fail", "Throw"};

class Counter final : public IDispatch {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_IDispatch) return E_NOINTERFACE;
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, void**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, OLECHAR** names, UINT count, LCID, DISPID* ids) override {
    ++lookups;
    for (UINT i = 0; i < count; ++i) {
      const std::string n = tvcom_ansi_from_bstr(names[i]);
      ids[i] = DISPID_UNKNOWN;
      for (int k = 0; k < 5; ++k)
        if (n == kNames[k]) ids[i] = k + 1;
      if (ids[i] == DISPID_UNKNOWN) return DISP_E_UNKNOWNNAME;
    }
    return S_OK;
  }
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* p, VARIANT* result, EXCEPINFO* ei,
                 UINT*) override {
    switch (id) {
      case 1:
        if (flags & DISPATCH_PROPERTYPUT) {
          if (p->cArgs != 1 || p->rgvarg[0].vt != VT_I4) return DISP_E_TYPEMISMATCH;
          value_ = p->rgvarg[0].lVal;
          return S_OK;
        }
        *result = tvcom_var_i4(value_);
        return S_OK;
      case 2:
        // Add(a, b): arguments arrive last first.
        if (p->cArgs != 2) return DISP_E_BADPARAMCOUNT;
        value_ += p->rgvarg[1].lVal * 10 + p->rgvarg[0].lVal;
        *result = tvcom_var_i4(value_);
        return S_OK;
      case 3:
        *result = tvcom_var_str("z\xC3\xA4hler");
        return S_OK;
      case 4:
        tvcom_set_error("Counter", "counter refused");
        return E_FAIL;
      case 5:
        std::memset(ei, 0, sizeof *ei);
        ei->scode = TVCOM_HR(0x80040205u);
        ei->bstrDescription = tvcom_bstr_from_ansi("thrown");
        return DISP_E_EXCEPTION;
      default:
        return DISP_E_MEMBERNOTFOUND;
    }
  }
  static int lookups;

 private:
  ~Counter() = default;
  ULONG refs_ = 1;
  LONG value_ = 0;
};
int Counter::lookups = 0;

class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *out = this;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    ULONG n = --refs_;
    if (!n) delete this;
    return n;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) override {
    if (outer) return CLASS_E_NOAGGREGATION;
    auto* c = new Counter;
    HRESULT hr = c->QueryInterface(riid, out);
    c->Release();
    return hr;
  }
  HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  ~Factory() = default;
  ULONG refs_ = 1;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(const CLSID& clsid,
                                                                            const IID& riid,
                                                                            void** out) {
  if (clsid != kClsid) return CLASS_E_CLASSNOTAVAILABLE;
  auto* f = new Factory;
  HRESULT hr = f->QueryInterface(riid, out);
  f->Release();
  return hr;
}

extern "C" __attribute__((visibility("default"))) int tvcom_test_class_lookups() {
  return Counter::lookups;
}
