// view_stubs.cpp - named stubs of view calls that are not built yet (none
// left of the view side: see view_core.cpp and view_files.cpp).
