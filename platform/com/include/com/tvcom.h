/*
 * com/tvcom.h - the client half of a small component runtime: the types and
 * calls through which the system drives automation objects of outside
 * products (result codes, counted strings, variants, one-dimensional safe
 * arrays, IUnknown and IDispatch, error information, class lookup through
 * HKEY_CLASSES_ROOT and in-process classes).
 *
 * What there is: in-process classes only.  A class is registered under
 * HKEY_CLASSES_ROOT (platform/winreg) as
 *   <ProgID>\CLSID                      default value "{xxxxxxxx-...}"
 *   CLSID\{xxxxxxxx-...}\InprocServer32 default value: absolute path of a
 *                                       library in the product's lib/
 * and the library exports
 *   HRESULT DllGetClassObject(const CLSID&, const IID&, void**)
 * giving an IClassFactory.  A library named anywhere else is refused, so a
 * registry entry can never load code from outside the product's folder.
 * Libraries stay loaded for the life of the process.  There are no
 * apartments, no marshalling and no out-of-process servers; objects are
 * called directly from any thread their own rules allow.
 *
 * BSTR: a counted UTF-16 string.  The pointer addresses the characters;
 * the four bytes before them hold the length in bytes (little-endian
 * uint32), and a NUL character follows them:
 *   offset -4  size 4   byte length n (characters * 2), without the NUL
 *   offset  0  size n   the characters (char16_t)
 *   offset  n  size 2   NUL
 * A null BSTR is the empty string.  The "ANSI code page" of this platform
 * is UTF-8: tvcom_bstr_from_ansi / tvcom_ansi_from_bstr convert, each
 * malformed byte or lone surrogate becoming U+FFFD.
 *
 * Dispatch by name: tvcom_invoke looks a member's DISPID up once per
 * object class (the dynamic C++ type) and name, then calls Invoke.  A class
 * whose dispatch numbers differ between instances must not be called
 * through it.
 */
#ifndef COM_TVCOM_H
#define COM_TVCOM_H

#include <stddef.h>
#include <stdint.h>

#include <string>

typedef int32_t HRESULT;
typedef int32_t SCODE;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t DWORD;
typedef uint32_t UINT;
typedef uint16_t WORD;
typedef uint32_t LCID;
typedef int32_t DISPID;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
typedef int BOOL;
typedef char16_t OLECHAR;
typedef OLECHAR* BSTR;

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool operator==(const GUID& a, const GUID& b) {
  return a.Data1 == b.Data1 && a.Data2 == b.Data2 && a.Data3 == b.Data3 &&
         __builtin_memcmp(a.Data4, b.Data4, 8) == 0;
}
inline bool operator!=(const GUID& a, const GUID& b) {
  return !(a == b);
}

#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)

/* Result codes. */
#define TVCOM_HR(x) ((HRESULT)(uint32_t)(x))
#define S_OK TVCOM_HR(0)
#define S_FALSE TVCOM_HR(1)
#define E_NOTIMPL TVCOM_HR(0x80004001u)
#define E_NOINTERFACE TVCOM_HR(0x80004002u)
#define E_POINTER TVCOM_HR(0x80004003u)
#define E_FAIL TVCOM_HR(0x80004005u)
#define E_UNEXPECTED TVCOM_HR(0x8000FFFFu)
#define E_OUTOFMEMORY TVCOM_HR(0x8007000Eu)
#define E_INVALIDARG TVCOM_HR(0x80070057u)
#define DISP_E_UNKNOWNINTERFACE TVCOM_HR(0x80020001u)
#define DISP_E_MEMBERNOTFOUND TVCOM_HR(0x80020003u)
#define DISP_E_PARAMNOTFOUND TVCOM_HR(0x80020004u)
#define DISP_E_TYPEMISMATCH TVCOM_HR(0x80020005u)
#define DISP_E_UNKNOWNNAME TVCOM_HR(0x80020006u)
#define DISP_E_BADVARTYPE TVCOM_HR(0x80020008u)
#define DISP_E_EXCEPTION TVCOM_HR(0x80020009u)
#define DISP_E_BADINDEX TVCOM_HR(0x8002000Bu)
#define DISP_E_BADPARAMCOUNT TVCOM_HR(0x8002000Eu)
#define CLASS_E_NOAGGREGATION TVCOM_HR(0x80040110u)
#define CLASS_E_CLASSNOTAVAILABLE TVCOM_HR(0x80040111u)
#define REGDB_E_CLASSNOTREG TVCOM_HR(0x80040154u)
#define MK_E_UNAVAILABLE TVCOM_HR(0x800401E3u)
#define CO_E_NOTINITIALIZED TVCOM_HR(0x800401F0u)
#define CO_E_CLASSSTRING TVCOM_HR(0x800401F3u)
#define CO_E_DLLNOTFOUND TVCOM_HR(0x800401F8u)
#define CO_E_ERRORINDLL TVCOM_HR(0x800401F9u)

/* Variant types. */
enum {
  VT_EMPTY = 0,
  VT_I4 = 3,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_ARRAY = 0x2000
};
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

/* Invoke kinds and the DISPID of the value of a property put. */
enum { DISPATCH_METHOD = 1, DISPATCH_PROPERTYGET = 2, DISPATCH_PROPERTYPUT = 4 };
#define DISPID_PROPERTYPUT ((DISPID)-3)
#define DISPID_UNKNOWN ((DISPID)-1)

/* Class contexts. */
enum {
  CLSCTX_INPROC_SERVER = 0x1,
  CLSCTX_INPROC_HANDLER = 0x2,
  CLSCTX_LOCAL_SERVER = 0x4,
  CLSCTX_REMOTE_SERVER = 0x10,
  CLSCTX_ALL = 0x17
};
enum { COINIT_APARTMENTTHREADED = 0x2, COINIT_MULTITHREADED = 0x0 };
enum { ACTIVEOBJECT_STRONG = 0, ACTIVEOBJECT_WEAK = 1 };

class IUnknown;
class IDispatch;
struct SAFEARRAY;

/* A variant.  Only the kinds above are supported; VT_ARRAY | VT_VARIANT
 * holds a one-dimensional SAFEARRAY of variants.  VT_ERROR with
 * DISP_E_PARAMNOTFOUND is the "missing" optional argument. */
struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1, wReserved2, wReserved3;
  union {
    LONG lVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    SAFEARRAY* parray;
  };
};

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};
/* A one-dimensional array of variants (cbElements is sizeof(VARIANT)). */
struct SAFEARRAY {
  uint16_t cDims;
  uint16_t fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

/* Arguments of Invoke, in reverse order (the last argument first). */
struct DISPPARAMS {
  VARIANT* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
};

struct EXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  void* pvReserved;
  void* pfnDeferredFillIn;
  SCODE scode;
};

extern const IID IID_NULL;
extern const IID IID_IUnknown;
extern const IID IID_IDispatch;
extern const IID IID_IClassFactory;
extern const IID IID_IErrorInfo;

class IUnknown {
 public:
  virtual HRESULT QueryInterface(REFIID riid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;

 protected:
  ~IUnknown() = default;
};

class IDispatch : public IUnknown {
 public:
  virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
  virtual HRESULT GetTypeInfo(UINT index, LCID lcid, void** info) = 0;
  virtual HRESULT GetIDsOfNames(REFIID riid, OLECHAR** names, UINT count, LCID lcid,
                                DISPID* ids) = 0;
  virtual HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params,
                         VARIANT* result, EXCEPINFO* excep, UINT* arg_err) = 0;

 protected:
  ~IDispatch() = default;
};

class IClassFactory : public IUnknown {
 public:
  virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** out) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

class IErrorInfo : public IUnknown {
 public:
  virtual HRESULT GetGUID(GUID* guid) = 0;
  virtual HRESULT GetSource(BSTR* source) = 0;
  virtual HRESULT GetDescription(BSTR* description) = 0;
  virtual HRESULT GetHelpFile(BSTR* file) = 0;
  virtual HRESULT GetHelpContext(DWORD* context) = 0;

 protected:
  ~IErrorInfo() = default;
};

extern "C" {

/* Initialisation counts per thread: the first call of a thread gives S_OK,
 * later ones S_FALSE; every one is matched by CoUninitialize.  The thread's
 * last CoUninitialize revokes the active objects it registered. */
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize(void);

/* Counted strings (layout above).  SysAllocString(null) gives null. */
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);
UINT SysStringByteLen(BSTR text);

void VariantInit(VARIANT* v);
/* Frees what the variant owns (string, reference, array); then VT_EMPTY. */
HRESULT VariantClear(VARIANT* v);
/* Deep copy: a new string, a new reference, a new array. */
HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);

/* One-dimensional arrays of variants (vt must be VT_VARIANT). */
SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lower_bound, ULONG count);
HRESULT SafeArrayDestroy(SAFEARRAY* array);
UINT SafeArrayGetDim(SAFEARRAY* array);
HRESULT SafeArrayGetLBound(SAFEARRAY* array, UINT dim, LONG* bound);
HRESULT SafeArrayGetUBound(SAFEARRAY* array, UINT dim, LONG* bound);
/* Copies element *index out of (into) the array; DISP_E_BADINDEX outside. */
HRESULT SafeArrayGetElement(SAFEARRAY* array, LONG* index, void* value);
HRESULT SafeArrayPutElement(SAFEARRAY* array, LONG* index, void* value);

/* The calling thread's error information: SetErrorInfo replaces it (null
 * clears), GetErrorInfo hands it over and clears it (S_FALSE when none). */
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info);
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** info);

/* "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}" and back; StringFromGUID2
 * returns the characters written with the NUL (39), 0 when size is short. */
HRESULT CLSIDFromString(const OLECHAR* text, CLSID* clsid);
int StringFromGUID2(REFGUID guid, OLECHAR* out, int size);
/* The class of a program id, through HKEY_CLASSES_ROOT\<progid>\CLSID. */
HRESULT CLSIDFromProgID(const OLECHAR* progid, CLSID* clsid);

/* A new object of an in-process class (outer must be null). */
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** out);
/* The running object of a class registered in this process by
 * RegisterActiveObject; MK_E_UNAVAILABLE when none. */
HRESULT GetActiveObject(REFCLSID clsid, void* reserved, IUnknown** out);
HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* cookie);
HRESULT RevokeActiveObject(DWORD cookie, void* reserved);

}  // extern "C"

/* ---- helpers of this runtime ---- */

/* The system's text of a result code without a line end, or "" when it has
 * none. */
std::string tvcom_hresult_text(HRESULT hr);

BSTR tvcom_bstr_from_ansi(const char* text);
std::string tvcom_ansi_from_bstr(BSTR text);

/* Variants made by value: the variant owns what it holds. */
VARIANT tvcom_var_i4(LONG v);
VARIANT tvcom_var_bool(bool v);
VARIANT tvcom_var_str(const char* text);
VARIANT tvcom_var_missing(void);
VARIANT tvcom_var_dispatch(IDispatch* object); /* adds a reference */

/* Calls member `name` of the object with args in their natural order
 * (flags DISPATCH_METHOD, _PROPERTYGET or _PROPERTYPUT; for a put the last
 * argument is the value).  result may be null.  A failure's description,
 * from the exception information or the thread's error information, goes
 * to *description when it is not null. */
HRESULT tvcom_invoke(IDispatch* object, const char* name, WORD flags, const VARIANT* args,
                     UINT count, VARIANT* result, std::string* description);

/* Makes the calling thread's error information from a source and a text
 * (for servers: set it, then return the failure). */
void tvcom_set_error(const char* source, const char* description);

/* The reference count an object reports after one AddRef and Release. */
ULONG tvcom_ref_count(IUnknown* object);

#endif /* COM_TVCOM_H */
