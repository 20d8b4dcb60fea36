#include <gtest/gtest.h>
TEST(T,X){}
