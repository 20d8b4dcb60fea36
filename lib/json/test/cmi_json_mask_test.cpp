// The exported masking: documents shown in trace and log lines never carry
// the values of keys that contain "password".

#include <gtest/gtest.h>

#include <string>

#include "cmijson/cmi_json.h"

namespace {

TEST(CmiJsonMask, ParsedAndUnparsedDocuments) {
  CMI_JSON_Object obj(
      "{\"user\":\"u\",\"dbPassWord\":\"s1\",\"n\":{\"password\":[{\"k\":\"s2\"}]}}");
  ASSERT_NE(obj.parse(), nullptr);
  std::string masked = obj.get_masked_JSON_string();
  EXPECT_EQ(masked.find("s1"), std::string::npos) << masked;
  EXPECT_EQ(masked.find("s2"), std::string::npos) << masked;
  EXPECT_NE(masked.find("\"user\":\"u\""), std::string::npos) << masked;
  EXPECT_NE(obj.get_JSON_string().find("s1"), std::string::npos)
      << "the document itself is unchanged";

  struct {
    const char* text;
    const char* hidden;
  } cases[] = {
      {"{\"password\":\"s3\",\"a\":\"b\"}", "s3"},
      {"{\"password\":\"s4\"", "s4"},
      {"[{\"PASSWORD\":\"s5\"}]", "s5"},
      {"password=s6", "s6"},
  };
  for (const auto& c : cases) {
    std::string m = CMI_JSON_Base::mask_document(c.text);
    EXPECT_EQ(m.find(c.hidden), std::string::npos) << c.text << " -> " << m;
    EXPECT_NE(m.find("****"), std::string::npos) << c.text;
  }
  EXPECT_EQ(CMI_JSON_Base::mask_document("{\"a\":\"b\"}"), "{\"a\":\"b\"}");
  EXPECT_EQ(CMI_JSON_Base::mask_document(nullptr), "");
  // Unlike the library's own trace lines, the exported form is not cut.
  std::string big = "{\"a\":\"" + std::string(5000, 'x') + "\"}";
  EXPECT_EQ(CMI_JSON_Base::mask_document(big.c_str()), big);
}

}  // namespace
