// tvcom.cpp - strings, variants, arrays, error information, GUID texts and
// dispatch by name.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <typeindex>
#include <utility>

#include "com/tvcom.h"

const IID IID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IDispatch = {0x00020400, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID IID_IErrorInfo = {
    0x1CF2B120, 0x547D, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

namespace {

// ---- counted strings ----

constexpr size_t kPrefix = 4;  // the byte length before the characters

BSTR tvcom__alloc(const OLECHAR* text, size_t chars) {
  if (chars > 0x3FFFFFF0u) return nullptr;
  const size_t bytes = chars * sizeof(OLECHAR);
  auto* raw = static_cast<unsigned char*>(std::malloc(kPrefix + bytes + sizeof(OLECHAR)));
  if (!raw) return nullptr;
  const uint32_t n = static_cast<uint32_t>(bytes);
  for (int i = 0; i < 4; ++i) raw[i] = static_cast<unsigned char>(n >> (8 * i));
  BSTR s = reinterpret_cast<BSTR>(raw + kPrefix);
  if (text && chars) std::memcpy(s, text, bytes);
  if (!text && chars) std::memset(s, 0, bytes);
  s[chars] = 0;
  return s;
}

uint32_t tvcom__byte_len(BSTR s) {
  const auto* raw = reinterpret_cast<const unsigned char*>(s) - kPrefix;
  return raw[0] | (raw[1] << 8) | (raw[2] << 16) | (static_cast<uint32_t>(raw[3]) << 24);
}

// ---- error information ----

class ErrorInfo final : public IErrorInfo {
 public:
  ErrorInfo(std::string source, std::string description)
      : source_(std::move(source)), description_(std::move(description)) {}
  HRESULT QueryInterface(REFIID riid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (riid != IID_IUnknown && riid != IID_IErrorInfo) return E_NOINTERFACE;
    *out = static_cast<IErrorInfo*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG n = --refs_;
    if (n == 0) delete this;
    return n;
  }
  HRESULT GetGUID(GUID* guid) override {
    if (!guid) return E_POINTER;
    *guid = IID_NULL;
    return S_OK;
  }
  HRESULT GetSource(BSTR* out) override { return give(source_, out); }
  HRESULT GetDescription(BSTR* out) override { return give(description_, out); }
  HRESULT GetHelpFile(BSTR* out) override { return give("", out); }
  HRESULT GetHelpContext(DWORD* context) override {
    if (!context) return E_POINTER;
    *context = 0;
    return S_OK;
  }

 private:
  ~ErrorInfo() = default;
  static HRESULT give(const std::string& text, BSTR* out) {
    if (!out) return E_POINTER;
    *out = tvcom_bstr_from_ansi(text.c_str());
    return S_OK;
  }
  std::string source_, description_;
  ULONG refs_ = 1;
};

thread_local IErrorInfo* tvcom__error = nullptr;

// ---- dispatch numbers by class and name ----

std::mutex& tvcom__dispid_lock() {
  static auto* m = new std::mutex;
  return *m;
}

std::map<std::pair<std::type_index, std::string>, DISPID>& tvcom__dispids() {
  static auto* m = new std::map<std::pair<std::type_index, std::string>, DISPID>;
  return *m;
}

int tvcom__hex(OLECHAR c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

extern "C" {

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  size_t n = 0;
  while (text[n]) ++n;
  return tvcom__alloc(text, n);
}

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
  return tvcom__alloc(text, length);
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
}

UINT SysStringLen(BSTR text) {
  return text ? tvcom__byte_len(text) / sizeof(OLECHAR) : 0;
}

UINT SysStringByteLen(BSTR text) {
  return text ? tvcom__byte_len(text) : 0;
}

void VariantInit(VARIANT* v) {
  if (!v) return;
  std::memset(v, 0, sizeof *v);
  v->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  switch (v->vt) {
    case VT_BSTR:
      SysFreeString(v->bstrVal);
      break;
    case VT_DISPATCH:
      if (v->pdispVal) v->pdispVal->Release();
      break;
    case VT_UNKNOWN:
      if (v->punkVal) v->punkVal->Release();
      break;
    case VT_ARRAY | VT_VARIANT:
      SafeArrayDestroy(v->parray);
      break;
    default:
      break;
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  VARIANT out;
  VariantInit(&out);
  out.vt = src->vt;
  switch (src->vt) {
    case VT_EMPTY:
      break;
    case VT_I4:
      out.lVal = src->lVal;
      break;
    case VT_BOOL:
      out.boolVal = src->boolVal;
      break;
    case VT_ERROR:
      out.scode = src->scode;
      break;
    case VT_BSTR:
      out.bstrVal =
          src->bstrVal ? SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal)) : nullptr;
      if (src->bstrVal && !out.bstrVal) return E_OUTOFMEMORY;
      break;
    case VT_DISPATCH:
      out.pdispVal = src->pdispVal;
      if (out.pdispVal) out.pdispVal->AddRef();
      break;
    case VT_UNKNOWN:
      out.punkVal = src->punkVal;
      if (out.punkVal) out.punkVal->AddRef();
      break;
    case VT_ARRAY | VT_VARIANT: {
      SAFEARRAY* a = src->parray;
      out.parray = nullptr;
      if (a) {
        out.parray =
            SafeArrayCreateVector(VT_VARIANT, a->rgsabound[0].lLbound, a->rgsabound[0].cElements);
        if (!out.parray) return E_OUTOFMEMORY;
        auto* from = static_cast<VARIANT*>(a->pvData);
        auto* to = static_cast<VARIANT*>(out.parray->pvData);
        for (ULONG i = 0; i < a->rgsabound[0].cElements; ++i) {
          HRESULT hr = VariantCopy(&to[i], &from[i]);
          if (FAILED(hr)) {
            SafeArrayDestroy(out.parray);
            return hr;
          }
        }
      }
      break;
    }
    default:
      return DISP_E_BADVARTYPE;
  }
  VariantClear(dest);
  *dest = out;
  return S_OK;
}

SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lower_bound, ULONG count) {
  if (vt != VT_VARIANT || count > 0x1000000u) return nullptr;
  auto* a = static_cast<SAFEARRAY*>(std::calloc(1, sizeof(SAFEARRAY)));
  if (!a) return nullptr;
  a->cDims = 1;
  a->cbElements = sizeof(VARIANT);
  a->rgsabound[0].cElements = count;
  a->rgsabound[0].lLbound = lower_bound;
  a->pvData = std::calloc(count ? count : 1, sizeof(VARIANT));
  if (!a->pvData) {
    std::free(a);
    return nullptr;
  }
  auto* v = static_cast<VARIANT*>(a->pvData);
  for (ULONG i = 0; i < count; ++i) VariantInit(&v[i]);
  return a;
}

HRESULT SafeArrayDestroy(SAFEARRAY* array) {
  if (!array) return S_OK;
  auto* v = static_cast<VARIANT*>(array->pvData);
  for (ULONG i = 0; i < array->rgsabound[0].cElements; ++i) VariantClear(&v[i]);
  std::free(array->pvData);
  std::free(array);
  return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY* array) {
  return array ? array->cDims : 0;
}

HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = array->rgsabound[0].lLbound;
  return S_OK;
}

HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound) {
  if (!array || !bound) return E_INVALIDARG;
  if (dim != 1) return DISP_E_BADINDEX;
  *bound = static_cast<LONG>(static_cast<int64_t>(array->rgsabound[0].lLbound) +
                             array->rgsabound[0].cElements - 1);
  return S_OK;
}

static VARIANT* tvcom__element(SAFEARRAY* array, const LONG* index) {
  if (!array || !index) return nullptr;
  const int64_t at = static_cast<int64_t>(*index) - array->rgsabound[0].lLbound;
  if (at < 0 || at >= static_cast<int64_t>(array->rgsabound[0].cElements)) return nullptr;
  return static_cast<VARIANT*>(array->pvData) + at;
}

HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* index, void* value) {
  VARIANT* e = tvcom__element(array, index);
  if (!value) return E_INVALIDARG;
  if (!e) return DISP_E_BADINDEX;
  auto* out = static_cast<VARIANT*>(value);
  VariantInit(out);
  return VariantCopy(out, e);
}

HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* index, void* value) {
  VARIANT* e = tvcom__element(array, index);
  if (!value) return E_INVALIDARG;
  if (!e) return DISP_E_BADINDEX;
  return VariantCopy(e, static_cast<const VARIANT*>(value));
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* info) {
  if (info) info->AddRef();
  if (tvcom__error) tvcom__error->Release();
  tvcom__error = info;
  return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** info) {
  if (!info) return E_POINTER;
  *info = tvcom__error;
  tvcom__error = nullptr;
  return *info ? S_OK : S_FALSE;
}

HRESULT CLSIDFromString(const OLECHAR* text, CLSID* clsid) {
  if (!text || !clsid) return E_INVALIDARG;
  // {8-4-4-4-12}
  static const int kGroups[] = {8, 4, 4, 4, 12};
  uint8_t bytes[16];
  int nb = 0;
  const OLECHAR* p = text;
  if (*p++ != '{') return CO_E_CLASSSTRING;
  for (int g = 0; g < 5; ++g) {
    for (int i = 0; i < kGroups[g]; i += 2) {
      int hi = tvcom__hex(p[0]), lo = hi < 0 ? -1 : tvcom__hex(p[1]);
      if (hi < 0 || lo < 0) return CO_E_CLASSSTRING;
      bytes[nb++] = static_cast<uint8_t>(hi * 16 + lo);
      p += 2;
    }
    if (*p++ != (g == 4 ? '}' : '-')) return CO_E_CLASSSTRING;
  }
  if (*p) return CO_E_CLASSSTRING;
  clsid->Data1 = (uint32_t(bytes[0]) << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3];
  clsid->Data2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
  clsid->Data3 = static_cast<uint16_t>((bytes[6] << 8) | bytes[7]);
  std::memcpy(clsid->Data4, bytes + 8, 8);
  return S_OK;
}

int StringFromGUID2(REFGUID guid, OLECHAR* out, int size) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid.Data1,
                guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  if (!out || size < 39) return 0;
  for (int i = 0; i < 39; ++i) out[i] = static_cast<OLECHAR>(buf[i]);
  return 39;
}

}  // extern "C"

std::string tvcom_hresult_text(HRESULT hr) {
  struct Text {
    uint32_t code;
    const char* text;
  };
  static const Text kTexts[] = {
      {0x00000000u, "The operation completed successfully."},
      {0x80004001u, "Not implemented"},
      {0x80004002u, "No such interface supported"},
      {0x80004003u, "Invalid pointer"},
      {0x80004005u, "Unspecified error"},
      {0x8000FFFFu, "Catastrophic failure"},
      {0x8007000Eu, "Not enough memory resources are available to complete this operation."},
      {0x80070057u, "The parameter is incorrect."},
      {0x80020001u, "Unknown interface."},
      {0x80020003u, "Member not found."},
      {0x80020004u, "Parameter not found."},
      {0x80020005u, "Type mismatch."},
      {0x80020006u, "Unknown name."},
      {0x80020008u, "Bad variable type."},
      {0x80020009u, "Exception occurred."},
      {0x8002000Bu, "Invalid index."},
      {0x8002000Eu, "Invalid number of parameters."},
      {0x80040110u, "Class does not support aggregation (or class object is remote)"},
      {0x80040111u, "ClassFactory cannot supply requested class"},
      {0x80040154u, "Class not registered"},
      {0x800401E3u, "Operation unavailable"},
      {0x800401F0u, "CoInitialize has not been called."},
      {0x800401F3u, "Invalid class string"},
      {0x800401F8u, "DLL for class not found"},
      {0x800401F9u, "Error in the DLL"},
  };
  for (const Text& t : kTexts)
    if (t.code == static_cast<uint32_t>(hr)) return t.text;
  return "";
}

BSTR tvcom_bstr_from_ansi(const char* text) {
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(text ? text : "");
  while (*p) {
    uint32_t c = *p;
    int extra = c < 0x80             ? 0
                : (c & 0xE0) == 0xC0 ? 1
                : (c & 0xF0) == 0xE0 ? 2
                : (c & 0xF8) == 0xF0 ? 3
                                     : -1;
    uint32_t cp = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
    bool ok = extra >= 0;
    int i = 1;
    for (; ok && i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    static const uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out += u'\uFFFD';
      ++p;  // one malformed byte, one replacement
      continue;
    }
    p += extra + 1;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return SysAllocStringLen(out.data(), static_cast<UINT>(out.size()));
}

std::string tvcom_ansi_from_bstr(BSTR text) {
  std::string out;
  const UINT n = SysStringLen(text);
  for (UINT i = 0; i < n; ++i) {
    uint32_t cp = text[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

VARIANT tvcom_var_i4(LONG v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_I4;
  r.lVal = v;
  return r;
}

VARIANT tvcom_var_bool(bool v) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BOOL;
  r.boolVal = v ? VARIANT_TRUE : VARIANT_FALSE;
  return r;
}

VARIANT tvcom_var_str(const char* text) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_BSTR;
  r.bstrVal = tvcom_bstr_from_ansi(text);
  return r;
}

VARIANT tvcom_var_missing(void) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_ERROR;
  r.scode = DISP_E_PARAMNOTFOUND;
  return r;
}

VARIANT tvcom_var_dispatch(IDispatch* object) {
  VARIANT r;
  VariantInit(&r);
  r.vt = VT_DISPATCH;
  r.pdispVal = object;
  if (object) object->AddRef();
  return r;
}

HRESULT tvcom_invoke(IDispatch* object, const char* name, WORD flags, const VARIANT* args,
                     UINT count, VARIANT* result, std::string* description) {
  if (description) description->clear();
  if (!object || !name) return E_POINTER;
  if (count && !args) return E_INVALIDARG;
  const std::pair<std::type_index, std::string> key(std::type_index(typeid(*object)), name);
  DISPID id = DISPID_UNKNOWN;
  bool cached = false;
  {
    std::lock_guard<std::mutex> hold(tvcom__dispid_lock());
    auto it = tvcom__dispids().find(key);
    if (it != tvcom__dispids().end()) {
      id = it->second;
      cached = true;
    }
  }
  if (!cached) {
    BSTR wide = tvcom_bstr_from_ansi(name);
    OLECHAR* names[1] = {wide};
    HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
    SysFreeString(wide);
    if (FAILED(hr)) return hr;
    std::lock_guard<std::mutex> hold(tvcom__dispid_lock());
    tvcom__dispids()[key] = id;
  }
  // Invoke takes the arguments last first; they are only read.
  VARIANT small[8];
  VARIANT* rev = count <= 8 ? small : new (std::nothrow) VARIANT[count];
  if (!rev) return E_OUTOFMEMORY;
  for (UINT i = 0; i < count; ++i) rev[i] = args[count - 1 - i];
  DISPID put = DISPID_PROPERTYPUT;
  DISPPARAMS params = {rev, nullptr, count, 0};
  if (flags & DISPATCH_PROPERTYPUT) {
    params.rgdispidNamedArgs = &put;
    params.cNamedArgs = 1;
  }
  EXCEPINFO ei;
  std::memset(&ei, 0, sizeof ei);
  VARIANT local;
  VariantInit(&local);
  HRESULT hr =
      object->Invoke(id, IID_NULL, 0, flags, &params, result ? result : &local, &ei, nullptr);
  if (rev != small) delete[] rev;
  VariantClear(&local);
  if (hr == DISP_E_EXCEPTION) {
    if (ei.scode) hr = ei.scode;
    if (description) *description = tvcom_ansi_from_bstr(ei.bstrDescription);
  } else if (FAILED(hr) && description) {
    IErrorInfo* info = nullptr;
    if (GetErrorInfo(0, &info) == S_OK && info) {
      BSTR d = nullptr;
      if (SUCCEEDED(info->GetDescription(&d))) *description = tvcom_ansi_from_bstr(d);
      SysFreeString(d);
      info->Release();
    }
  }
  SysFreeString(ei.bstrSource);
  SysFreeString(ei.bstrDescription);
  SysFreeString(ei.bstrHelpFile);
  return hr;
}

void tvcom_set_error(const char* source, const char* description) {
  auto* info = new (std::nothrow) ErrorInfo(source ? source : "", description ? description : "");
  if (!info) return;
  SetErrorInfo(0, info);
  info->Release();
}

ULONG tvcom_ref_count(IUnknown* object) {
  if (!object) return 0;
  object->AddRef();
  return object->Release();
}
