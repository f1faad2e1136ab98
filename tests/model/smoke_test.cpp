/*
 * A default-built schedule is labelled as manual, run on demand.
 */
#include <gtest/gtest.h>
#include "model/model.hpp"
TEST(Smoke, Builds) { EXPECT_EQ(quelmira::scheduleLabel({}), "Manual (Sob demanda)"); }
