// tvsum_mkbl.h - making and removing baselines with tvsum (tvsum_mkbl.cpp).
#pragma once

int tvsum_mkbl(int argc, char** argv);
int tvsum_rmbl(int argc, char** argv);
