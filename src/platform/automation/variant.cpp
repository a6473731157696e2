// Building and indexing the host's arrays; every bad index is the host's
// "Subscript out of range" error rather than undefined behaviour.
#include "platform/automation/variant.h"

#include <limits>

#include "platform/automation/error.h"

namespace tv {
namespace {

// Position of a host index inside one dimension, or raises error 9.
size_t offsetIn(const SafeArray::Bound& b, int32_t index) {
  int64_t off = static_cast<int64_t>(index) - b.lower;
  if (off < 0 || off >= b.count) raise(err::SubscriptOutOfRange);
  return static_cast<size_t>(off);
}

size_t elementOffset(const SafeArray& a, int32_t i) {
  if (a.dims() != 1) raise(err::SubscriptOutOfRange);
  return offsetIn(a.bounds[0], i);
}

size_t elementOffset(const SafeArray& a, int32_t i, int32_t j) {
  if (a.dims() != 2) raise(err::SubscriptOutOfRange);
  size_t first = offsetIn(a.bounds[0], i);
  size_t second = offsetIn(a.bounds[1], j);
  return second * static_cast<size_t>(a.bounds[0].count) + first;
}

template <class V>
auto& element(V& elements, size_t offset) {
  if (offset >= elements.size()) raise(err::SubscriptOutOfRange);
  return elements[offset];
}

}  // namespace

std::shared_ptr<SafeArray> SafeArray::vector(std::vector<Variant> items, int32_t lower) {
  // The upper bound lower + count - 1 must stay a 32-bit number.
  if (items.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()) ||
      static_cast<int64_t>(lower) + static_cast<int64_t>(items.size()) - 1 > std::numeric_limits<int32_t>::max())
    raise(err::Overflow);
  auto a = std::make_shared<SafeArray>();
  a->bounds.push_back(Bound{lower, static_cast<int32_t>(items.size())});
  a->elements = std::move(items);
  return a;
}

std::shared_ptr<SafeArray> SafeArray::matrix(int32_t dim1, int32_t dim2) {
  if (dim1 < 0 || dim2 < 0) raise(err::SubscriptOutOfRange);
  auto a = std::make_shared<SafeArray>();
  a->bounds.push_back(Bound{0, dim1});
  a->bounds.push_back(Bound{0, dim2});
  a->elements.resize(static_cast<size_t>(dim1) * static_cast<size_t>(dim2));
  return a;
}

// An array whose element list was built shorter than its bounds is refused the same way.
Variant& SafeArray::at(int32_t i) { return element(elements, elementOffset(*this, i)); }
const Variant& SafeArray::at(int32_t i) const { return element(elements, elementOffset(*this, i)); }
Variant& SafeArray::at(int32_t i, int32_t j) { return element(elements, elementOffset(*this, i, j)); }
const Variant& SafeArray::at(int32_t i, int32_t j) const {
  return element(elements, elementOffset(*this, i, j));
}

}  // namespace tv
