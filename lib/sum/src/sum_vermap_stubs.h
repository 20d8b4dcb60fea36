// sum_vermap_stubs.h - the version map's incremental flag for readers that
// hold the map as a plain object (defined in sum_baseline_vermaps.cpp).
#pragma once

class SUM_VobObject;

// 1 when the version map (a label type) labels only the changes since the
// labeled predecessor.
int sum_vermap_is_incremental(const SUM_VobObject& map, int& incremental);
