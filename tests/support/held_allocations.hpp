// A replacement of the global operator new and delete for the test programs that count what
// the library still holds, and that make an allocation fail on purpose. Link
// held_allocations.cpp into a test program to have it.
#ifndef TESTS_HELD_ALLOCATIONS_HPP
#define TESTS_HELD_ALLOCATIONS_HPP

namespace held {

// How many allocations are held: made with operator new and not yet given back.
long Allocations() noexcept;

// Makes the allocation after the next `count` fail with std::bad_alloc, and every later one
// until this is called again; -1 makes none fail. Returns how many were still to be made before
// the failure (0 once it happened).
long FailAfter(long count) noexcept;

}  // namespace held

#endif
