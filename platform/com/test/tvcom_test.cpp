// The component runtime: counted strings and conversions, variants and
// arrays, class lookup through HKEY_CLASSES_ROOT with the library confined
// to the product's lib/, dispatch by name with cached numbers, failures
// with their descriptions, the running-object table.
#include "com/tvcom.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/support.h"
#include "winreg/winreg.h"

namespace fs = std::filesystem;

namespace {

const CLSID kClsid = {0x5A1E0001, 0x0001, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};
const char kClsidText[] = "{5A1E0001-0001-4000-8000-000000000001}";

void set_default(const std::string& path, const std::string& value) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &k, nullptr),
            ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(k, nullptr, 0, REG_SZ, reinterpret_cast<const uint8_t*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

class TvcomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    lib_ = (home_.lib() / "libtvcom_test_class.so").string();
    fs::copy_file(fs::path(tv_testing::test_lib_dir()) / "libtvcom_test_class.so", lib_);
  }
  void TearDown() override { CoUninitialize(); }
  void register_class(const std::string& path) {
    set_default("Tolvane.Counter\\CLSID", kClsidText);
    set_default(std::string("CLSID\\") + kClsidText + "\\InprocServer32", path);
  }
  IDispatch* create() {
    CLSID clsid;
    BSTR progid = tvcom_bstr_from_ansi("Tolvane.Counter");
    EXPECT_EQ(CLSIDFromProgID(progid, &clsid), S_OK);
    SysFreeString(progid);
    IDispatch* d = nullptr;
    EXPECT_EQ(
        CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&d)),
        S_OK);
    return d;
  }
  tv_testing::TempHome home_;
  tv_testing::TempDir user_{"tvcom_user"};
  tv_testing::ScopedEnv xdg_{"XDG_CONFIG_HOME", user_.str()};
  std::string lib_;
};

TEST_F(TvcomTest, StringsKeepTheirCountAndConvertThroughUtf8) {
  BSTR s = tvcom_bstr_from_ansi("a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(SysStringLen(s), 4u);  // a, e-acute, a surrogate pair
  EXPECT_EQ(SysStringByteLen(s), 8u);
  const auto* raw = reinterpret_cast<const uint8_t*>(s) - 4;
  EXPECT_EQ(raw[0], 8);
  EXPECT_EQ(s[4], 0);
  EXPECT_EQ(tvcom_ansi_from_bstr(s), "a\xC3\xA9\xF0\x9F\x98\x80");
  SysFreeString(s);
  BSTR bad = tvcom_bstr_from_ansi("x\xFFy\xC3");
  EXPECT_EQ(tvcom_ansi_from_bstr(bad), "x\xEF\xBF\xBDy\xEF\xBF\xBD");
  SysFreeString(bad);
  EXPECT_EQ(tvcom_ansi_from_bstr(nullptr), "");
  EXPECT_EQ(SysStringLen(nullptr), 0u);
}

TEST_F(TvcomTest, VariantsAndArraysCopyDeeply) {
  SAFEARRAY* a = SafeArrayCreateVector(VT_VARIANT, 1, 3);
  ASSERT_NE(a, nullptr);
  for (LONG i = 1; i <= 3; ++i) {
    VARIANT v = tvcom_var_str(std::to_string(i).c_str());
    EXPECT_EQ(SafeArrayPutElement(a, &i, &v), S_OK);
    VariantClear(&v);
  }
  LONG lb = 0, ub = 0, outside = 4;
  EXPECT_EQ(SafeArrayGetLBound(a, 1, &lb), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(a, 1, &ub), S_OK);
  EXPECT_EQ(lb, 1);
  EXPECT_EQ(ub, 3);
  VARIANT arr;
  VariantInit(&arr);
  arr.vt = VT_ARRAY | VT_VARIANT;
  arr.parray = a;
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &arr), S_OK);
  VariantClear(&arr);
  VARIANT e;
  LONG two = 2;
  ASSERT_EQ(SafeArrayGetElement(copy.parray, &two, &e), S_OK);
  EXPECT_EQ(tvcom_ansi_from_bstr(e.bstrVal), "2");
  VariantClear(&e);
  EXPECT_EQ(SafeArrayGetElement(copy.parray, &outside, &e), DISP_E_BADINDEX);
  VariantClear(&copy);
  VARIANT m = tvcom_var_missing();
  EXPECT_EQ(m.vt, VT_ERROR);
  EXPECT_EQ(m.scode, DISP_E_PARAMNOTFOUND);
  EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 1), nullptr);
}

TEST_F(TvcomTest, GuidTextsRoundTripAndBadOnesAreRefused) {
  OLECHAR buf[40];
  ASSERT_EQ(StringFromGUID2(kClsid, buf, 40), 39);
  BSTR b = SysAllocString(buf);
  EXPECT_EQ(tvcom_ansi_from_bstr(b), kClsidText);
  CLSID back;
  EXPECT_EQ(CLSIDFromString(b, &back), S_OK);
  EXPECT_TRUE(back == kClsid);
  SysFreeString(b);
  for (const char* bad :
       {"", "{5A1E0001-0001-4000-8000-00000000000}", "5A1E0001-0001-4000-8000-000000000001",
        "{5A1E0001-0001-4000-8000-000000000001}x", "{5A1E000G-0001-4000-8000-000000000001}"}) {
    BSTR t = tvcom_bstr_from_ansi(bad);
    EXPECT_EQ(CLSIDFromString(t ? t : u"", &back), CO_E_CLASSSTRING) << bad;
    SysFreeString(t);
  }
}

TEST_F(TvcomTest, ARegisteredClassIsMadeAndCalledByName) {
  register_class(lib_);
  IDispatch* d = create();
  ASSERT_NE(d, nullptr);
  VARIANT args[2] = {tvcom_var_i4(4), tvcom_var_i4(2)};
  VARIANT r;
  VariantInit(&r);
  EXPECT_EQ(tvcom_invoke(d, "Add", DISPATCH_METHOD, args, 2, &r, nullptr), S_OK);
  EXPECT_EQ(r.lVal, 42);  // the arguments kept their order
  VARIANT put = tvcom_var_i4(7);
  EXPECT_EQ(tvcom_invoke(d, "Value", DISPATCH_PROPERTYPUT, &put, 1, nullptr, nullptr), S_OK);
  EXPECT_EQ(tvcom_invoke(d, "Value", DISPATCH_PROPERTYGET, nullptr, 0, &r, nullptr), S_OK);
  EXPECT_EQ(r.lVal, 7);
  EXPECT_EQ(tvcom_invoke(d, "Name", DISPATCH_METHOD, nullptr, 0, &r, nullptr), S_OK);
  EXPECT_EQ(tvcom_ansi_from_bstr(r.bstrVal), "z\xC3\xA4hler");
  VariantClear(&r);
  EXPECT_EQ(tvcom_invoke(d, "Nope", DISPATCH_METHOD, nullptr, 0, &r, nullptr), DISP_E_UNKNOWNNAME);

  // Names are looked up once per class: a second object asks no more.
  void* h = dlopen(lib_.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(h, nullptr);
  auto lookups = reinterpret_cast<int (*)()>(dlsym(h, "tvcom_test_class_lookups"));
  const int before = lookups();
  IDispatch* d2 = create();
  for (int i = 0; i < 10; ++i)
    EXPECT_EQ(tvcom_invoke(d2, "Value", DISPATCH_PROPERTYGET, nullptr, 0, &r, nullptr), S_OK);
  EXPECT_EQ(lookups(), before);
  dlclose(h);

  std::string why;
  EXPECT_EQ(tvcom_invoke(d, "Fail", DISPATCH_METHOD, nullptr, 0, &r, &why), E_FAIL);
  EXPECT_EQ(why, "counter refused");
  IErrorInfo* left = nullptr;
  EXPECT_EQ(GetErrorInfo(0, &left), S_FALSE);  // handed over once
  EXPECT_EQ(tvcom_invoke(d, "Throw", DISPATCH_METHOD, nullptr, 0, &r, &why), TVCOM_HR(0x80040205u));
  EXPECT_EQ(why, "thrown");
  EXPECT_EQ(tvcom_ref_count(d), 1u);
  d->Release();
  d2->Release();
}

TEST_F(TvcomTest, ClassesAreFoundOnlyInTheProductLib) {
  CLSID clsid = kClsid;
  IDispatch* d = nullptr;
  // Not registered.
  EXPECT_EQ(
      CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&d)),
      REGDB_E_CLASSNOTREG);
  BSTR progid = tvcom_bstr_from_ansi("Tolvane.Counter");
  EXPECT_EQ(CLSIDFromProgID(progid, &clsid), CO_E_CLASSSTRING);
  // A library outside lib/, a relative path, a ".." path: refused.
  const std::string outside =
      (fs::path(tv_testing::test_lib_dir()) / "libtvcom_test_class.so").string();
  for (const std::string& path : {outside, std::string("libtvcom_test_class.so"),
                                  home_.lib().string() + "/../lib/libtvcom_test_class.so"}) {
    register_class(path);
    EXPECT_EQ(
        CoCreateInstance(kClsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&d)),
        CO_E_DLLNOTFOUND)
        << path;
  }
  register_class(lib_);
  // Only in-process servers exist; and no call before initialisation.
  EXPECT_EQ(CoCreateInstance(kClsid, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&d)),
            REGDB_E_CLASSNOTREG);
  CoUninitialize();
  EXPECT_EQ(
      CoCreateInstance(kClsid, nullptr, CLSCTX_ALL, IID_IDispatch, reinterpret_cast<void**>(&d)),
      CO_E_NOTINITIALIZED);
  EXPECT_EQ(CoInitialize(nullptr), S_OK);
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
  CoUninitialize();
  SysFreeString(progid);
}

TEST_F(TvcomTest, TheRunningObjectIsFoundUntilRevokedOrUninitialised) {
  register_class(lib_);
  IUnknown* found = nullptr;
  EXPECT_EQ(GetActiveObject(kClsid, nullptr, &found), MK_E_UNAVAILABLE);
  IDispatch* d = create();
  DWORD cookie = 0;
  ASSERT_EQ(RegisterActiveObject(d, kClsid, ACTIVEOBJECT_STRONG, &cookie), S_OK);
  ASSERT_EQ(GetActiveObject(kClsid, nullptr, &found), S_OK);
  EXPECT_EQ(static_cast<void*>(found), static_cast<void*>(d));
  found->Release();
  EXPECT_EQ(RevokeActiveObject(cookie, nullptr), S_OK);
  EXPECT_EQ(GetActiveObject(kClsid, nullptr, &found), MK_E_UNAVAILABLE);
  // The thread's last CoUninitialize drops what it registered.
  ASSERT_EQ(RegisterActiveObject(d, kClsid, ACTIVEOBJECT_STRONG, &cookie), S_OK);
  EXPECT_EQ(tvcom_ref_count(d), 2u);
  CoUninitialize();
  EXPECT_EQ(tvcom_ref_count(d), 1u);
  CoInitialize(nullptr);
  d->Release();
}

TEST_F(TvcomTest, ResultCodesHaveTheSystemsTexts) {
  EXPECT_EQ(tvcom_hresult_text(E_FAIL), "Unspecified error");
  EXPECT_EQ(tvcom_hresult_text(DISP_E_MEMBERNOTFOUND), "Member not found.");
  EXPECT_EQ(tvcom_hresult_text(TVCOM_HR(0x80040201u)), "");
}

}  // namespace
