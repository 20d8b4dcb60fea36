// tvsum_method.h - the comparison, ancestry, virtual configuration and
// integration commands of tvsum (tvsum_method.cpp).
#pragma once

int tvsum_diffbl(int argc, char** argv);
int tvsum_ancestry(int argc, char** argv);
int tvsum_vconfig(int argc, char** argv);
int tvsum_integration(int argc, char** argv);
