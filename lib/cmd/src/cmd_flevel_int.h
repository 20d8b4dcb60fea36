// cmd_flevel_int.h - what chflevel shares with its tests.
#pragma once

// The highest replica feature level a host of the release text supports.
int cmd__flevel_for_release(const char* release);
