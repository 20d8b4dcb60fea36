// sum_vermap_stubs.h - what baselines ask of their version maps, until the
// version-map class of the method's foundation lands (see
// sum_vermap_stubs.cpp).
#pragma once

class SUM_VobObject;

// 1 when the version map (a label type) labels only the changes since the
// labeled predecessor.
int sum_vermap_is_incremental(const SUM_VobObject& map, int& incremental);
