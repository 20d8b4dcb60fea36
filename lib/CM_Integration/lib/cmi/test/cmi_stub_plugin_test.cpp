// The mock provider libcmstubv1_0 loaded the way the integration layer
// loads every provider: from the product's lib/, its nine operations bound,
// and its answers mapped to the layer's statuses.

#include <gtest/gtest.h>

#include "cmi/cmi_provider.h"
#include "cmi/cmi_provider_api.h"
#include "cmi/cmi_status.h"
#include "cmi_plugin_fixture.h"

namespace {

using namespace cmitest;

TEST(CmiStubPlugin, TheMockAnswersThroughTheLoader) {
  std::string got = in_child([] {
    PluginHome home;
    // The mock is a product plug-in: it lives in the build's lib/.
    fs::copy_file(fs::path(tv_testing::bin_dir()) / "../lib/libcmstubv1_0.so",
                  home.lib() / "libcmstubv1_0.so");
    fs::permissions(home.lib() / "libcmstubv1_0.so", fs::perms(0755));
    CMI_ProviderAPI* api = CMI_ProviderAPI::get_provider_api("cmstub", "v1_0");
    if (!api) return std::string("not loaded");
    std::string r;
    void* instance = nullptr;
    // Each call, then its output (the two are read in this order).
    auto take = [&](int rc, char*& out) {
      r += std::to_string(rc) + "|" + (out ? out : "") + "|";
      delete[] out;
      out = nullptr;
    };
    char* out = nullptr;
    int rc = api->initialize(&instance, "{}", &out);
    take(rc, out);
    rc = api->commit(instance, "{}", &out);
    take(rc, out);
    setenv("RIDUDU_NOOP_ASSOC", "1", 1);
    rc = api->associate(instance, "{}", &out);
    r += std::to_string(rc) + "|";
    delete[] out;
    setenv("RIDUDU_FAIL_CONNECT", "1", 1);
    out = nullptr;
    rc = api->connect(instance, "{}", &out);
    r += std::to_string(rc) + "|";
    delete[] out;
    return r;
  });
  EXPECT_EQ(got,
            "0|[MockProvider#1]getIinstance\n|0|{\"info_message\":\"INFORMATION: Mockprovider "
            "operation COMMIT\",\"status_code\":\"0\",\"warning_message\":\"WARNING: Mockprovider "
            "operation COMMIT\"}|" +
                std::to_string(CMI_ProviderAPI::cm_to_cmi_status(2)) + "|" +
                std::to_string(CMI_ProviderAPI::cm_to_cmi_status(-1)) + "|");
}

// A provider document of the mock's type, registered and used through
// CMI_Provider as the integration sessions will: QUERY pages and GET_TASK.
TEST(CmiStubPlugin, ARegisteredMockProviderPagesItsTasks) {
  std::string got = in_child([] {
    PluginHome home;
    fs::copy_file(fs::path(tv_testing::bin_dir()) / "../lib/libcmstubv1_0.so",
                  home.lib() / "libcmstubv1_0.so");
    fs::permissions(home.lib() / "libcmstubv1_0.so", fs::perms(0755));
    const std::string doc =
        "{\"cmprovider\":[{\"provName\":\"mock\",\"provType\":\"cmstub\",\"provVersion\":"
        "\"v1_0\",\"provContext\":{\"url\":\"none\"}}]}";
    std::string r = std::to_string(CMI_Provider::register_providers(doc, 1)) + "|";
    std::unique_ptr<CMI_Provider> p = CMI_Provider::get_provider_instance("mock");
    if (!p || !p->is_valid()) return r + "no provider";
    std::string out;
    r += std::to_string(p->initialize(p->get_init_data(), out)) + "|";
    r += std::to_string(p->query("{\"cursor\":\"2\",\"maxcount\":\"2\"}", out)) + "|" + out + "|";
    r += std::to_string(p->get_task("{\"taskid\":\"Mock1\"}", out)) + "|";
    return r;
  });
  EXPECT_EQ(got,
            "0|0|0|{\"cmtasks\":[{\"task_desc\":\"Mock3\\ Headline\",\"taskid\":\"Mock3\"},"
            "{\"task_desc\":\"Mock4\\ Headline\",\"taskid\":\"Mock4\"}],\"continue\":\"true\"}|0|");
}

}  // namespace
