// tvcom_class.cpp - initialisation counts, class lookup through
// HKEY_CLASSES_ROOT, in-process classes and the running-object table.
#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "com/tvcom.h"
#include "tbs/product.h"
#include "winreg/winreg.h"

namespace {

thread_local int tvcom__init_count = 0;

struct Active {
  DWORD cookie;
  CLSID clsid;
  IUnknown* object;  // one reference held
  std::thread::id owner;
};

std::mutex& tvcom__lock() {
  static auto* m = new std::mutex;
  return *m;
}

std::vector<Active>& tvcom__active() {
  static auto* v = new std::vector<Active>;
  return *v;
}

DWORD tvcom__next_cookie = 1;

// Libraries loaded so far, by path; never unloaded.
std::map<std::string, void*>& tvcom__libraries() {
  static auto* m = new std::map<std::string, void*>;
  return *m;
}

// The default value of a key below HKEY_CLASSES_ROOT, or "" when absent.
std::string tvcom__classes_value(const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "";
  uint8_t buf[4096];
  DWORD size = sizeof buf - 1, type = REG_NONE;
  const LONG rc = RegQueryValueExA(key, nullptr, nullptr, &type, buf, &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS || type != REG_SZ) return "";
  buf[size] = 0;
  return reinterpret_cast<const char*>(buf);
}

// A class library must sit directly in the product's lib/ folder, named
// by an absolute path without "." or ".." parts.
bool tvcom__library_allowed(const std::string& path) {
  char lib[PATH_MAX];
  if (tbs_product_lib_dir(nullptr, lib, sizeof lib) != 0) return false;
  std::string dir(lib);
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (path.empty() || path[0] != '/') return false;
  const size_t slash = path.rfind('/');
  if (path.substr(0, slash) != dir) return false;
  const std::string leaf = path.substr(slash + 1);
  return !leaf.empty() && leaf != "." && leaf != "..";
}

void tvcom__revoke_thread(std::thread::id owner) {
  std::vector<IUnknown*> drop;
  {
    std::lock_guard<std::mutex> hold(tvcom__lock());
    auto& v = tvcom__active();
    for (auto it = v.begin(); it != v.end();) {
      if (it->owner == owner) {
        drop.push_back(it->object);
        it = v.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (IUnknown* o : drop) o->Release();
}

}  // namespace

extern "C" {

HRESULT CoInitialize(void* reserved) {
  return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED);
}

HRESULT CoInitializeEx(void*, DWORD) {
  return tvcom__init_count++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize(void) {
  if (tvcom__init_count == 0) return;
  if (--tvcom__init_count == 0) tvcom__revoke_thread(std::this_thread::get_id());
}

HRESULT CLSIDFromProgID(const OLECHAR* progid, CLSID* clsid) {
  if (!progid || !clsid) return E_INVALIDARG;
  BSTR b = SysAllocString(progid);
  const std::string name = tvcom_ansi_from_bstr(b);
  SysFreeString(b);
  if (name.empty() || name.find('\\') != std::string::npos) return CO_E_CLASSSTRING;
  const std::string text = tvcom__classes_value(name + "\\CLSID");
  if (text.empty()) return CO_E_CLASSSTRING;
  BSTR wide = tvcom_bstr_from_ansi(text.c_str());
  HRESULT hr = CLSIDFromString(wide, clsid);
  SysFreeString(wide);
  return hr;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (tvcom__init_count == 0) return CO_E_NOTINITIALIZED;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!(context & CLSCTX_INPROC_SERVER)) return REGDB_E_CLASSNOTREG;
  OLECHAR g[40];
  StringFromGUID2(clsid, g, 40);
  BSTR gb = SysAllocString(g);
  const std::string text = tvcom_ansi_from_bstr(gb);
  SysFreeString(gb);
  const std::string path = tvcom__classes_value("CLSID\\" + text + "\\InprocServer32");
  if (path.empty()) return REGDB_E_CLASSNOTREG;
  if (!tvcom__library_allowed(path)) return CO_E_DLLNOTFOUND;
  void* handle = nullptr;
  {
    std::lock_guard<std::mutex> hold(tvcom__lock());
    auto& libs = tvcom__libraries();
    auto it = libs.find(path);
    if (it != libs.end()) {
      handle = it->second;
    } else {
      handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!handle) return CO_E_DLLNOTFOUND;
      libs[path] = handle;
    }
  }
  using GetClassObject = HRESULT (*)(const CLSID&, const IID&, void**);
  auto get = reinterpret_cast<GetClassObject>(dlsym(handle, "DllGetClassObject"));
  if (!get) return CO_E_ERRORINDLL;
  IClassFactory* factory = nullptr;
  HRESULT hr = get(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  if (FAILED(hr)) return hr;
  if (!factory) return CO_E_ERRORINDLL;
  hr = factory->CreateInstance(nullptr, riid, out);
  factory->Release();
  return hr;
}

HRESULT GetActiveObject(REFCLSID clsid, void*, IUnknown** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::lock_guard<std::mutex> hold(tvcom__lock());
  for (const Active& a : tvcom__active()) {
    if (a.clsid == clsid) {
      a.object->AddRef();
      *out = a.object;
      return S_OK;
    }
  }
  return MK_E_UNAVAILABLE;
}

HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD, DWORD* cookie) {
  if (!object || !cookie) return E_INVALIDARG;
  object->AddRef();
  std::lock_guard<std::mutex> hold(tvcom__lock());
  *cookie = tvcom__next_cookie++;
  tvcom__active().push_back({*cookie, clsid, object, std::this_thread::get_id()});
  return S_OK;
}

HRESULT RevokeActiveObject(DWORD cookie, void*) {
  IUnknown* drop = nullptr;
  {
    std::lock_guard<std::mutex> hold(tvcom__lock());
    auto& v = tvcom__active();
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (it->cookie == cookie) {
        drop = it->object;
        v.erase(it);
        break;
      }
    }
  }
  if (!drop) return E_INVALIDARG;
  drop->Release();
  return S_OK;
}

}  // extern "C"
