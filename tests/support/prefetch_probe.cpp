// The printer's prefetch hint as the body of a function of its own, for prefetch_test.py to
// find in the machine code.
#include "common/listline.hpp"
#include "trilib/natural.hpp"

[[gnu::noinline]] void PrintersPrefetch(const trilib::Natural& value) {
  listline::PrefetchElement(value);
}

int main() { PrintersPrefetch(trilib::Natural(1)); }
