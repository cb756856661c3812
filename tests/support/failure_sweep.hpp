// The check that an allocation failing anywhere in building a triangle leaves the result empty
// and nothing held, for the test programs that link held_allocations.cpp.
#ifndef TESTS_FAILURE_SWEEP_HPP
#define TESTS_FAILURE_SWEEP_HPP

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/support/held_allocations.hpp"
#include "trilib/trilib.hpp"

namespace held {

// Builds Triangle<trilib::Natural>(depth) with each of its allocations failing in turn (each of
// the first 64, then every `step`-th, and a few past the last), and checks each result.
inline void ExpectEveryFailureGivesBack(std::int64_t depth, long step) {
  FailAfter(-1);
  long before = Allocations();
  long total = 0;  // the allocations of a whole triangle
  {
    auto rows = trilib::Triangle<trilib::Natural>(depth);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(depth));
    total = Allocations() - before;
  }
  ASSERT_EQ(Allocations(), before);
  for (long fail = 0; fail < total + 50; fail += fail < 64 ? 1 : step) {
    FailAfter(fail);
    auto rows = trilib::Triangle<trilib::Natural>(depth);
    bool failed = FailAfter(-1) == 0;
    EXPECT_EQ(rows.empty(), failed) << fail;
    rows = {};
    EXPECT_EQ(Allocations(), before) << fail;
  }
}

}  // namespace held

#endif
