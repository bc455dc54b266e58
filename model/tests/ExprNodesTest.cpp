#include "model/ExprNodes.h"

#include <gtest/gtest.h>

TEST(Placeholder, Nodes) {}
