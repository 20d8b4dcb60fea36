// A snapshot view made through the view library, as tests and benchmarks
// need one beside a repository they made.
#pragma once

#include <filesystem>
#include <string>

#include "tbs/oid.h"

namespace tv_testing {

// Makes the view storage `storage` tagged `tag`, binds the copy area `area`
// to it and loads it by the config spec `cspec` (written to `cspec_file`).
// 0, or the status of the step that failed (view_last_error() says more).
// The view's UUID goes to *uuid when not null.
int make_snapshot_view(const std::string& storage, const std::string& tag, const std::string& area,
                       const std::filesystem::path& cspec_file, const std::string& cspec,
                       tbs_uuid_t* uuid = nullptr);

}  // namespace tv_testing
