// How Triangle<Natural> lays a row's entries out in row blocks, checked entry by entry from
// where each one's limbs lie: for the tests of the library as it is built for use and as it is
// built with narrower fields.
#ifndef TESTS_ROW_LAYOUT_HPP
#define TESTS_ROW_LAYOUT_HPP

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "trilib/natural.hpp"
#include "trilib/trilib.hpp"

namespace layout {

// What a row's layout was made of.
struct Counts {
  std::size_t blocks = 0;
  std::size_t ownValues = 0;      // entries too long for a block, with storage of their own
  std::size_t filledExactly = 0;  // blocks but a row's last whose entries end just at the bound
  std::size_t closedEarly = 0;    // blocks that stop short of it, before an entry too long
};

// Checks the layout of `row`, whose blocks lie below the packed word's bound, and adds what it
// was made of to `counts`; returns what is wrong with it, or nothing. Each entry lies in a row
// block, in order, the first at place 1 (the header is word 0) and each later one where the one
// before it ends, every one at a place below kBlockWords; a block takes entries until its words
// reach kBlockWords, so that a block followed by another of the same row ends at that bound or
// past it. Only an entry longer than the count field takes is a value of its own, and it closes
// the block before it. `seen` collects the blocks, which no two runs of entries share.
inline std::string CheckRow(const std::vector<trilib::Natural>& row,
                            std::set<const trilib::detail::RowBlock*>& seen, Counts& counts) {
  using trilib::detail::NaturalAccess;
  const trilib::detail::RowBlock* open = nullptr;  // the block that the last entry lies in
  std::size_t end = 0;                             // where its entries end, in words
  for (std::size_t j = 0; j < row.size(); ++j) {
    std::span<const std::uint64_t> limbs = NaturalAccess::Limbs(row[j]);
    std::string entry =
        "entry " + std::to_string(j) + " (" + std::to_string(limbs.size()) + " limbs) ";
    const trilib::detail::RowBlock* block = NaturalAccess::BlockOf(row[j]);
    if (block == nullptr) {
      if (limbs.size() <= NaturalAccess::kMostBlockCount) return entry + "is a value of its own";
      if (open != nullptr) ++counts.closedEarly;
      ++counts.ownValues;
      open = nullptr;
      continue;
    }
    if (limbs.size() > NaturalAccess::kMostBlockCount) return entry + "lies in a block";
    auto place =
        static_cast<std::size_t>(limbs.data() - reinterpret_cast<const std::uint64_t*>(block));
    if (block != open) {
      if (open != nullptr && end < NaturalAccess::kBlockWords) {
        return entry + "starts a block after one that ends at word " + std::to_string(end);
      }
      if (open != nullptr && end == NaturalAccess::kBlockWords) ++counts.filledExactly;
      if (!seen.insert(block).second) return entry + "lies in a block that was closed";
      if (place != 1) return entry + "starts a block at place " + std::to_string(place);
      ++counts.blocks;
      open = block;
    } else if (place != end) {
      return entry + "lies at place " + std::to_string(place) + ", not " + std::to_string(end);
    }
    if (place >= NaturalAccess::kBlockWords) {
      return entry + "lies at place " + std::to_string(place) + ", past the block's bound";
    }
    end = place + limbs.size();
  }
  return {};
}

}  // namespace layout

#endif
