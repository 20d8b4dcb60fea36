// tvsum_baseline.h - the baseline commands of tvsum (tvsum_baseline.cpp).
#pragma once

int tvsum_baseline(int argc, char** argv);
int tvsum_revdeps(int argc, char** argv);
int tvsum_blname(int argc, char** argv);
