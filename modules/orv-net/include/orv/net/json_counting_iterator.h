#pragma once
// An input iterator over a text for nlohmann's event reader that records how
// far the reader has read, so events and faults can be given a position.

#include <cstddef>
#include <iterator>

namespace orv::json {

// Walks the characters from `p`; after every step `*consumed` holds the number
// of characters read since `base`. Two iterators are equal at the same place.
struct CountingIterator {
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  const char* base = nullptr;
  std::size_t* consumed = nullptr;

  reference operator*() const { return *p; }
  CountingIterator& operator++() {
    ++p;
    *consumed = static_cast<std::size_t>(p - base);
    return *this;
  }
  CountingIterator operator++(int) {
    auto old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return p == o.p; }
};

}  // namespace orv::json
