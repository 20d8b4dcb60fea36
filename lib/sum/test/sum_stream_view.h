// sum_stream_view.h - test helper: a snapshot view the view library knows,
// attached to a stream (an activity is set only in a view of its own
// stream); made under home the first time its tag is asked for.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "sum/sum_stream.h"
#include "testing/snapshot_view.h"
#include "view/view.h"

inline void attach_stream_view(const std::filesystem::path& home, const char* tag,
                               const SUM_Stream& s) {
  const std::string dir = (home / tag).string();
  if (!std::filesystem::exists(dir + ".vws")) {
    ASSERT_EQ(
        0, tv_testing::make_snapshot_view(dir + ".vws", tag, dir, home / (std::string(tag) + ".cs"),
                                          "element * /main/LATEST\n"))
        << view_last_error();
  }
  SUM_String u;
  ASSERT_EQ(0, s.univ_selector(u));
  view_handle_t* h = nullptr;
  ASSERT_EQ(0, view_get_handle_by_tag(tag, 0, &h));
  EXPECT_EQ(0,
            view_wkf_set_stream(h, (std::string("stream:") + static_cast<const char*>(u)).c_str()));
  view_free_handle(h);
}
