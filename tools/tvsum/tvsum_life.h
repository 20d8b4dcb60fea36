// tvsum_life.h - the making, moving and removing commands of tvsum:
// activities, their views and change-set versions, and components
// (tvsum_life.cpp).
#pragma once

int tvsum_mkact(int argc, char** argv);
int tvsum_rmact(int argc, char** argv);
int tvsum_setact(int argc, char** argv);
int tvsum_mvver(int argc, char** argv);
int tvsum_mkcomp(int argc, char** argv);
int tvsum_rmcomp(int argc, char** argv);
