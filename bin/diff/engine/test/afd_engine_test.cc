#include <afd/afd.h>
#include <gtest/gtest.h>
TEST(Afd, Builds) {}
