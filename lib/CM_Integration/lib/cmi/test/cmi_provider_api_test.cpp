// Loading provider plug-ins: the file name, the nine asks, the cache, the
// result mapping, and every way a plug-in can fail to load.

#include "cmi/cmi_provider_api.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "cmi/cmi_status.h"
#include "cmi_plugin_fixture.h"

namespace {

using namespace cmitest;

const char* const kNineAsks =
    "ask ASSOCIATE\nask COMMIT\nask DISASSOCIATE\nask INITIALIZE\nask VALIDATE\nask QUERY\nask "
    "GET_TASK\n"
    "ask TRANSITION\nask CONNECT\n";

TEST(CmiProviderApi, ResultMappingThroughThePlugin) {
  struct Case {
    const char* result;
    int status;
  } cases[] = {{"0", 0},      {"1", 200015},  {"2", 200018},
               {"3", 200020}, {"-1", 200001}, {"7", 200001}};
  for (const Case& c : cases) {
    EXPECT_EQ(CMI_ProviderAPI::cm_to_cmi_status(std::atoi(c.result)), c.status) << c.result;
    std::string got = in_child([&] {
      PluginHome home;
      CMI_ProviderAPI* api = CMI_ProviderAPI::get_provider_api("cmtest", "v1_0");
      if (!api) return std::string("no api");
      setenv("CMTEST_RESULT", c.result, 1);
      char* out = nullptr;
      return std::to_string(api->associate(nullptr, "{}", &out));
    });
    EXPECT_EQ(got, std::to_string(c.status)) << c.result;
  }
}

TEST(CmiProviderApi, OneLoadAndNineAsksForTwoProviders) {
  std::string got = in_child([] {
    PluginHome home;
    CMI_ProviderAPI* a = CMI_ProviderAPI::get_provider_api("cmtest", "v1_0");
    CMI_ProviderAPI* b = CMI_ProviderAPI::get_provider_api("cmtest", "v1_0");
    std::string same = a && a == b ? "same" : "different";
    return same + "|" + (a ? a->get_key() : "") + "|" + home.record();
  });
  EXPECT_EQ(got, std::string("same|cmtestv1_0|load\n") + kNineAsks);
}

TEST(CmiProviderApi, EmptyVersionNamesTheLibraryByTypeAlone) {
  EXPECT_EQ(CMI_ProviderAPI::library_file_name("cmstub", "v1_0"), "libcmstubv1_0.so");
  EXPECT_EQ(CMI_ProviderAPI::library_file_name("cmstub", ""), "libcmstub.so");
  std::string got = in_child([] {
    PluginHome home;
    home.install_as("libcmtest.so");
    return std::string(CMI_ProviderAPI::get_provider_api("cmtest", "") ? "loaded" : "not loaded");
  });
  EXPECT_EQ(got, "loaded");
}

TEST(CmiProviderApi, MissingLibraryPrintsAndLogsEveryTime) {
  std::string got = in_child([] {
    PluginHome home;
    MessageCapture msgs;
    std::string r;
    for (int i = 0; i < 2; ++i) {
      r += CMI_ProviderAPI::get_provider_api("cmnone", "v1_0") ? "api|" : "none|";
      r += std::to_string(home.log_errors()) + "|";
    }
    return r + msgs.all();
  });
  const std::string once =
      "6:Failed to load dynamic library \"libcmnonev1_0.so\".\n"
      "6:CM Provider Type for \"cmnone\", version \"v1_0\" not found.\n";
  size_t at = got.find("6:");
  ASSERT_NE(at, std::string::npos) << got;
  EXPECT_EQ(got.substr(0, at), "none|2|none|4|");
  std::string msgs = got.substr(at);
  EXPECT_EQ(msgs, once + once);
}

TEST(CmiProviderApi, NullOperationIsRefusedWithoutMessageThree) {
  std::string got = in_child([] {
    PluginHome home;
    setenv("CMTEST_MISSING", "CONNECT", 1);
    CMI_ProviderAPI direct("cmtest", "v1_0");
    std::string r = std::to_string(direct.load_api()) + "|";
    MessageCapture msgs;
    r += CMI_ProviderAPI::get_provider_api("cmtest", "v1_0") ? "api|" : "none|";
    return r + msgs.all();
  });
  EXPECT_NE(got.find("200005|none|"), std::string::npos) << got;
  EXPECT_NE(got.find("CM Provider Type for \"cmtest\", version \"v1_0\" not found."),
            std::string::npos)
      << got;
  EXPECT_EQ(got.find("Failed to get address"), std::string::npos) << got;
}

TEST(CmiProviderApi, LibraryWithoutGetFunction) {
  std::string got = in_child([] {
    PluginHome home;
    MessageCapture msgs;
    CMI_ProviderAPI direct("cmnoget", "v1_0");
    std::string r = std::to_string(direct.load_api()) + "|";
    msgs.clear();
    r += CMI_ProviderAPI::get_provider_api("cmnoget", "v1_0") ? "api|" : "none|";
    return r + msgs.all() + "|" + std::to_string(home.log_errors());
  });
  EXPECT_EQ(got.substr(0, 12), "200005|none|") << got;
  size_t m3 = got.find(" Failed to get address of \"cm_getfunction\" funcion.\n");
  size_t m1 = got.find("CM Provider Type for \"cmnoget\", version \"v1_0\" not found.\n");
  EXPECT_NE(m3, std::string::npos) << got;
  EXPECT_NE(m1, std::string::npos) << got;
  EXPECT_LT(m3, m1);
  EXPECT_EQ(got.substr(got.size() - 2), "|0");
}

TEST(CmiProviderApi, RefusedNamesOpenNothing) {
  struct Case {
    const char* type;
    const char* version;
  } cases[] = {
      {"x/../cmtest", "v1_0"}, {"cmtest", "v1_0/../../lib/libcmtestv1_0"},
      {"..", "v1_0"},          {"cm test", "v1_0"},
      {"cmtest", "v1 0"},      {"", "v1_0"},
      {"cmtest", "."},         {"cmtest\n", "v1_0"},
  };
  for (const Case& c : cases) {
    std::string got = in_child([&] {
      PluginHome home;
      // A plug-in planted where the path would resolve if the name were used.
      fs::create_directories(home.path() / "lib" / "libx");
      home.install_as("cmtestv1_0.so");
      MessageCapture msgs;
      CMI_ProviderAPI* api = CMI_ProviderAPI::get_provider_api(c.type, c.version);
      std::string r = api ? "api|" : "none|";
      r += std::to_string(home.log_errors()) + "|" + home.record() + "|";
      r += home.log_text().find("refused provider library name") != std::string::npos ? "refused|"
                                                                                      : "|";
      return r + msgs.all();
    });
    std::string file = std::string("lib") + c.type + c.version + ".so";
    EXPECT_EQ(got.substr(0, 16), "none|2||refused|") << c.type << " " << c.version << ": " << got;
    EXPECT_NE(got.find("Failed to load dynamic library \"" + file + "\"."), std::string::npos)
        << got;
    EXPECT_NE(got.find("not found."), std::string::npos) << got;
  }
}

TEST(CmiProviderApi, FileThatIsNotALibrary) {
  std::string got = in_child([] {
    PluginHome home;
    std::ofstream(home.path() / "lib" / "libcmjunkv1_0.so") << "not an ELF object\n";
    MessageCapture msgs;
    std::string r = CMI_ProviderAPI::get_provider_api("cmjunk", "v1_0") ? "api|" : "none|";
    return r + std::to_string(home.log_errors()) + "|" + home.log_text() + "|" + msgs.all();
  });
  EXPECT_EQ(got.substr(0, 7), "none|2|") << got;
  // The loader's own text reaches the log, naming the file.
  EXPECT_NE(got.find("GetLastError() result: \""), std::string::npos) << got;
  EXPECT_NE(got.find("libcmjunkv1_0.so: "), std::string::npos) << got;
  EXPECT_NE(got.find("Failed to load dynamic library \"libcmjunkv1_0.so\"."), std::string::npos)
      << got;
}

TEST(CmiProviderApi, OutputSlotLeftNullOrSetEmpty) {
  std::string got = in_child([] {
    PluginHome home;
    CMI_ProviderAPI* api = CMI_ProviderAPI::get_provider_api("cmtest", "v1_0");
    if (!api) return std::string("no api");
    char* out = nullptr;
    api->query(nullptr, "{}", &out);
    std::string r = out ? "set|" : "null|";
    setenv("CMTEST_OUTPUT", "", 1);
    api->query(nullptr, "{}", &out);
    r += out ? "[" + std::string(out) + "]" : "null";
    delete[] out;
    return r;
  });
  EXPECT_EQ(got, "null|[]");
}

// A plug-in runs as whoever issued the command: it is loaded only when no
// one but root or the product's owner can have written it. A refusal is a
// library that does not load, with the reason in the integration log, and
// the plug-in's own code never runs (its record stays empty).
TEST(CmiProviderApi, PluginsFromWritablePlacesAreRefused) {
  struct Case {
    const char* name;
    std::function<void(const PluginHome&)> spoil;
    const char* reason;  // in the integration log; null: loads
  } cases[] = {
      {"sound home", [](const PluginHome&) {}, nullptr},
      {"world-writable lib/", [](const PluginHome& h) { chmod((h.path() / "lib").c_str(), 0777); },
       "lib: writable by others (mode 0777)"},
      {"group-writable library",
       [](const PluginHome& h) { chmod((h.path() / "lib/libcmtestv1_0.so").c_str(), 0775); },
       "libcmtestv1_0.so: writable by its group (mode 0775)"},
      {"world-writable product home", [](const PluginHome& h) { chmod(h.path().c_str(), 0703); },
       "writable by others (mode 0703)"},
      {"symbolic link out of lib/",
       [](const PluginHome& h) {
         fs::rename(h.path() / "lib/libcmtestv1_0.so", h.path() / "var/libcmtestv1_0.so");
         fs::create_symlink("../var/libcmtestv1_0.so", h.path() / "lib/libcmtestv1_0.so");
       },
       "a symbolic link leading out of"},
  };
  for (const Case& c : cases) {
    std::string got = in_child([&] {
      PluginHome home;
      c.spoil(home);
      MessageCapture msgs;
      CMI_ProviderAPI direct("cmtest", "v1_0");
      std::string r = std::to_string(direct.load_api()) + "|" + home.record() + "|";
      return r + std::to_string(home.log_errors()) + "|" + home.log_text() + "|" + msgs.all();
    });
    if (!c.reason) {
      EXPECT_EQ(got.substr(0, 2), "0|") << c.name << ": " << got;
      continue;
    }
    EXPECT_EQ(got.substr(0, 10), "200004||2|") << c.name << ": " << got;
    EXPECT_NE(got.find("Failed to load dynamic library \"libcmtestv1_0.so\"."), std::string::npos)
        << got;
    EXPECT_NE(got.find(c.reason), std::string::npos) << c.name << ": " << got;
  }
}

// Test plug-ins answer for a provider type like any other: they are built
// only into the test tree, never into the product's plug-in folder.
TEST(CmiProviderApi, TestPluginsAreBuiltOutsideTheProductLib) {
  const fs::path product_lib = fs::path(tv_testing::bin_dir()) / ".." / "lib";
  for (const char* lib : {"libcmtestv1_0.so", "libcmnogetv1_0.so", "libos_dl_fixture.so"}) {
    EXPECT_FALSE(fs::exists(product_lib / lib)) << lib;
    EXPECT_TRUE(fs::exists(fs::path(tv_testing::test_lib_dir()) / lib)) << lib;
  }
}

}  // namespace
