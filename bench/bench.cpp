// The hot pieces of trirows, one at a time: building exact rows, formatting a row as a list
// line, the digit kernels, the memory estimate, and parsing the argument.
#include <benchmark/benchmark.h>
#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/listline.hpp"
#include "trilib/digits.hpp"
#include "trilib/estimate.hpp"
#include "trilib/limbs.hpp"
#include "trilib/natural.hpp"
#include "trilib/trilib.hpp"
#include "trirows/heap/heap.hpp"
#include "trirows/parse.hpp"

namespace {

void BuildExact(benchmark::State& state) {
  for (auto _ : state) {
    auto rows = trilib::Triangle<trilib::Natural>(state.range(0));
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BuildExact)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

void BuildWrapped(benchmark::State& state) {
  for (auto _ : state) {
    auto rows = trilib::Triangle(state.range(0));
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BuildWrapped)->Arg(67)->Unit(benchmark::kMicrosecond);

// One addition of two middle entries of row 1999, about 600 digits each.
void AddEntries(benchmark::State& state) {
  auto rows = trilib::Triangle<trilib::Natural>(2000);
  const auto& row = rows.back();
  for (auto _ : state) {
    trilib::Natural sum = row[999] + row[1000];
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(AddEntries);

// The last row of a 2000-row triangle: 2000 entries, about 600 000 digits.
template <bool kSymmetric>
void FormatRow(benchmark::State& state) {
  auto rows = trilib::Triangle<trilib::Natural>(state.range(0));
  const auto& row = rows.back();
  std::string line;
  std::size_t size = 0;
  for (auto _ : state) {
    if constexpr (kSymmetric) {
      size = listline::SymmetricListLine(line, row).size();  // as trirows builds its lines
    } else {
      line.clear();
      listline::AppendListLine(line, row);
      size = line.size();
    }
    benchmark::DoNotOptimize(line.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(FormatRow<false>)->Name("FormatRow")->Arg(2000)->Unit(benchmark::kMicrosecond);
BENCHMARK(FormatRow<true>)->Name("FormatSymmetricRow")->Arg(2000)->Unit(benchmark::kMicrosecond);

// Spread-out inputs for the digit kernels, made before the timing starts.
template <class Word>
std::vector<Word> Inputs(std::uint64_t bound) {
  std::vector<Word> ret;
  std::uint64_t x = 88172645463325252u;
  for (int i = 0; i < 1024; ++i) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    ret.push_back(static_cast<Word>(x % bound));
  }
  return ret;
}

// One digit kernel over spread-out inputs below `bound`, each written `width` bytes apart.
template <class Word, void (*Write)(char*, Word) noexcept, std::uint64_t kBound, int kWidth>
void Digits(benchmark::State& state) {
  const auto inputs = Inputs<Word>(kBound);
  std::vector<char> out(kWidth * inputs.size() + 16);
  for (auto _ : state) {
    char* p = out.data();
    for (Word value : inputs) {
      Write(p, value);
      p += kWidth;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(inputs.size()));
}
BENCHMARK(Digits<std::uint64_t, trilib::WriteNineteenDigits, trilib::limbs::kBase, 19>)
    ->Name("NineteenDigits");
BENCHMARK(Digits<std::uint64_t, trilib::WriteSixteenDigits, 10'000'000'000'000'000, 16>)
    ->Name("SixteenDigits");

using trilib::limbs::Version;

// Skips the benchmark of a version that this processor does not run.
bool Unavailable(benchmark::State& state, const Version& version) {
  if (trilib::limbs::Runs(version)) return false;
  state.SkipWithError("this processor does not run this version");
  return true;
}

// Two numbers of thirty-two limbs, as in the middle of row 2000, added by one version of the
// loop.
void LimbSum(benchmark::State& state, const Version& version) {
  if (Unavailable(state, version)) return;
  const auto limbs = Inputs<std::uint64_t>(trilib::limbs::kBase);
  std::vector<std::uint64_t> sum(32);
  for (auto _ : state) {
    for (std::size_t i = 0; i + 64 <= limbs.size(); i += 64) {
      benchmark::DoNotOptimize(version.add(sum.data(), std::span(limbs).subspan(i, 32),
                                           std::span(limbs).subspan(i + 32, 32)));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(limbs.size() / 2));
}

// Row 2000 from row 1999, limbs only: every sum of neighbours, from one limb to thirty-two, as
// the triangle makes them.
void RowSums(benchmark::State& state, const Version& version) {
  if (Unavailable(state, version)) return;
  const auto rows = trilib::Triangle<trilib::Natural>(2000);
  const auto& row = rows.back();
  std::vector<std::uint64_t> sum(64);
  for (auto _ : state) {
    for (std::size_t j = 1; j < row.size(); ++j) {
      auto x = trilib::Limbs(row[j - 1]);
      auto y = trilib::Limbs(row[j]);
      if (x.size() < y.size()) std::swap(x, y);
      benchmark::DoNotOptimize(version.add(sum.data(), x, y));
      benchmark::ClobberMemory();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(row.size() - 1));
}

// Thirty-two limbs, as in the middle of row 2000, written out by one version of the loop.
void Blocks(benchmark::State& state, const Version& version) {
  if (Unavailable(state, version)) return;
  const auto limbs = Inputs<std::uint64_t>(trilib::limbs::kBase);
  std::vector<char> out(trilib::limbs::kDigits * 32);
  for (auto _ : state) {
    for (std::size_t i = 0; i + 32 <= limbs.size(); i += 32) {
      version.write(out.data(), std::span(limbs).subspan(i, 32));
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(limbs.size()));
}

// The three for each version of the table, named Add/avx2 and so on; an addition that a
// version shares with the one before it is timed once.
bool RegisterVersions() {
  const Version* previous = nullptr;
  for (const Version& version : trilib::limbs::kVersions) {
    const std::string name(version.name);
    if (previous == nullptr || version.add != previous->add) {
      benchmark::RegisterBenchmark(("Add/" + name).c_str(), LimbSum, version);
      benchmark::RegisterBenchmark(("RowSums/" + name).c_str(), RowSums, version);
    }
    benchmark::RegisterBenchmark(("Blocks/" + name).c_str(), Blocks, version);
    previous = &version;
  }
  return true;
}
[[maybe_unused]] const bool kVersionsRegistered = RegisterVersions();

#if defined(MADV_POPULATE_WRITE)
// What trirows faults in ahead for 2000 rows, in MiB.
const std::int64_t kFreshMiB =
    std::llround(trirows::kFaultedShare * trilib::EstimateTriangleBytes(2000) / (1 << 20));

// The kernel's part of a run of 2000 rows: its fresh memory faulted in by one
// MADV_POPULATE_WRITE and given back, in small pages or in huge ones. Run back to back, the huge
// pages come from memory given back a moment before; a machine whose balloon reports free pages
// to its host makes them cost far more after a pause of a few seconds, which this does not show.
template <int kAdvice>
void FreshMemory(benchmark::State& state) {
  const auto size = static_cast<std::size_t>(state.range(0)) << 20;
  for (auto _ : state) {
    void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
      state.SkipWithError("no room for the mapping");
      break;
    }
    const bool populated =
        madvise(block, size, kAdvice) == 0 && madvise(block, size, MADV_POPULATE_WRITE) == 0;
    munmap(block, size);
    if (!populated) {
      state.SkipWithError("this kernel does not fault memory in on request");
      break;
    }
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(FreshMemory<MADV_NOHUGEPAGE>)
    ->Name("FreshMemorySmallPages")
    ->Arg(kFreshMiB)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FreshMemory<MADV_HUGEPAGE>)
    ->Name("FreshMemoryHugePages")
    ->Arg(kFreshMiB)
    ->Unit(benchmark::kMillisecond);
#endif

// The memory estimate that a run of trirows reckons before it builds, by each of its sums, at
// the depths where each takes over and ends: the sum entry by entry and the one row by row side
// by side where either could serve.
template <double (*kSum)(std::int64_t)>
void Estimate(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(kSum(state.range(0)));
}
BENCHMARK(Estimate<trilib::estimate::EntryByEntry>)
    ->Name("EstimateEntryByEntry")
    ->Arg(68)
    ->Arg(2048)
    ->Arg(trilib::estimate::kEntryByEntry)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(Estimate<trilib::estimate::RowByRow>)
    ->Name("EstimateRowByRow")
    ->Arg(2048)
    ->Arg(trilib::estimate::kEntryByEntry)
    ->Arg(trilib::estimate::kRowByRow)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(Estimate<trilib::estimate::Polynomial>)
    ->Name("EstimatePolynomial")
    ->Arg(trilib::estimate::kRowByRow + 1)
    ->Unit(benchmark::kMicrosecond);

void Parse(benchmark::State& state) {
  const std::string texts[] = {"2000", "+0000000000000000002000", "-9223372036854775808", "12x"};
  for (auto _ : state) {
    for (const std::string& text : texts) benchmark::DoNotOptimize(trirows::ParseInt(text));
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(Parse);

}  // namespace

BENCHMARK_MAIN();
