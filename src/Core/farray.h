//===-- Core/farray.h - Fortran-order arrays of rank 1 to 5 -----*- C++ -*-===//
/// \file
/// \brief Arrays laid out as the model's state expects them.
///
/// One contiguous allocation, first index fastest, per-dimension lower bounds
/// (1 by default; 0 and negative bounds are allowed, as in isbnd(-2:2, npa)).
/// The item index of grid arrays is the last dimension, so the levels and
/// components of one item are contiguous and the exchange datatypes can
/// address whole items.  Element access a(i, j, k) is bounds-checked when the
/// build defines TALVEX_BOUNDS_CHECK (Debug builds) and costs nothing
/// otherwise.  An unallocated array has size 0 and allocated() false.
/// a.column(j) is the view of one item (or of one column, given all but the
/// first index), indexed with the array's own bounds and checked the same
/// way.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <type_traits>
#include <utility>

namespace talvex {

/// An index range lo..hi (both included), as in a Fortran bound "lo:hi".
struct Range {
  long lo;
  long hi;
};

namespace detail {
inline Range as_range(Range r) { return r; }
template <class I, std::enable_if_t<std::is_integral_v<I>, int> = 0>
inline Range as_range(I n) { return Range{1, static_cast<long>(n)}; }
[[noreturn]] void farray_bounds_fail(int dim, long index, long lo, long hi);
/// The address `off` values before `first`, where index (0, ..., 0) of an
/// array or view with lower bounds other than 0 would lie: element
/// addresses are then this plus the indices times the strides, with no
/// subtraction of the bounds.  Unless every lower bound is 0 this address
/// lies outside the allocation (before it for positive bounds, possibly
/// past its end for negative ones) and is never dereferenced there.  It is
/// formed on the integer value of the address, but that does not make the
/// later `base[k]` defined by the letter of the language (the compiler
/// documents that an integer round trip does not lift the rule on pointer
/// arithmetic): it relies on a flat address space, where the sum lands on
/// the element.  A view is made from an in-bounds address (FArray::slice).
template <class T>
inline T* biased(T* first, long off) {
  if (first == nullptr) return nullptr;
  return reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(first) -
                              static_cast<std::uintptr_t>(off) * sizeof(T));
}
}  // namespace detail

/// The values of an FArray whose trailing indices are held fixed: the
/// leading N dimensions, indexed with the array's own bounds, so that a loop
/// over the levels of one item names the item once.  Element access is
/// bounds-checked under TALVEX_BOUNDS_CHECK and is otherwise a pointer and
/// an offset.  A view does not own its values: it is valid while the array
/// stays allocated with the same shape.
template <class T, int N>
class FSlice {
 public:
  /// An empty view (every access out of bounds), to be assigned.
  FSlice() = default;
  FSlice(T* first, const long* lb, const long* ext, const long* stride) {
    long off = 0;
    for (int d = 0; d < N; ++d) {
      lb_[d] = lb[d], ext_[d] = ext[d], stride_[d] = stride[d];
      off += lb[d] * stride[d];
    }
    base_ = detail::biased(first, off);
  }
  /// A view of values to read from one to write to.
  template <class U, std::enable_if_t<std::is_convertible_v<U*, T*>, int> = 0>
  FSlice(const FSlice<U, N>& o)
      : base_(o.base_), lb_(o.lb_), ext_(o.ext_), stride_(o.stride_) {}

  template <class... I>
  T& operator()(I... idx) const {
    static_assert(sizeof...(I) == N, "wrong number of indices");
    const long i[N] = {static_cast<long>(idx)...};
#ifdef TALVEX_BOUNDS_CHECK
    for (int d = 0; d < N; ++d)
      if (i[d] < lb_[d] || i[d] >= lb_[d] + ext_[d])
        detail::farray_bounds_fail(d + 1, i[d], lb_[d], lb_[d] + ext_[d] - 1);
#endif
    // The first stride is 1; base_ is biased by the lower bounds, so an
    // index is the plain sum of the indices times the strides.
    long k = i[0];
    for (int d = 1; d < N; ++d) k += i[d] * stride_[d];
    return base_[k];
  }
  long lbound(int dim) const { return lb_[dim - 1]; }
  long ubound(int dim) const { return lb_[dim - 1] + ext_[dim - 1] - 1; }

 private:
  template <class, int>
  friend class FSlice;
  T* base_ = nullptr;  // address of the value at index (0, ..., 0)
  std::array<long, N> lb_{};
  std::array<long, N> ext_{};
  std::array<long, N> stride_{};
};

template <class T, int R>
class FArray {
  static_assert(R >= 1 && R <= 5, "FArray supports rank 1 to 5");

 public:
  using value_type = T;
  static constexpr int rank = R;

  FArray() = default;
  /// Allocates with extents: each argument is a count n (bounds 1..n) or a
  /// Range{lo, hi}.  Values are value-initialised (0 for numbers).
  template <class... E, std::enable_if_t<sizeof...(E) == R, int> = 0>
  explicit FArray(E... ext) { allocate(ext...); }

  FArray(const FArray& o) { copy_from(o); }
  FArray& operator=(const FArray& o) {
    if (this != &o) copy_from(o);
    return *this;
  }
  // A moved-from array is left unallocated: it keeps no address of the
  // values it gave away, and a checked build reports any access to it.
  FArray(FArray&& o) noexcept
      : data_(std::move(o.data_)), base_(o.base_), lb_(o.lb_), ext_(o.ext_),
        stride_(o.stride_), offset_(o.offset_), size_(o.size_), allocated_(o.allocated_) {
    o.deallocate();
  }
  FArray& operator=(FArray&& o) noexcept {
    if (this != &o) {
      data_ = std::move(o.data_);
      base_ = o.base_, lb_ = o.lb_, ext_ = o.ext_, stride_ = o.stride_;
      offset_ = o.offset_, size_ = o.size_, allocated_ = o.allocated_;
      o.deallocate();
    }
    return *this;
  }

  template <class... E, std::enable_if_t<sizeof...(E) == R, int> = 0>
  void allocate(E... ext) {
    const Range r[R] = {detail::as_range(ext)...};
    std::size_t n = 1;
    for (int d = 0; d < R; ++d) {
      lb_[d] = r[d].lo;
      ext_[d] = std::max<long>(0, r[d].hi - r[d].lo + 1);
      n *= static_cast<std::size_t>(ext_[d]);
    }
    long s = 1;
    offset_ = 0;
    for (int d = 0; d < R; ++d) {
      stride_[d] = s;
      offset_ += lb_[d] * s;
      s *= ext_[d];
    }
    size_ = n;
    data_.reset(n ? new T[n]() : nullptr);
    base_ = detail::biased(data_.get(), offset_);
    allocated_ = true;
  }

  void deallocate() {
    data_.reset();
    base_ = nullptr;
    size_ = 0;
    allocated_ = false;
    for (int d = 0; d < R; ++d) ext_[d] = 0, lb_[d] = 1;
  }

  bool allocated() const { return allocated_; }
  std::size_t size() const { return size_; }
  long size(int dim) const { return ext_[dim - 1]; }
  long lbound(int dim) const { return lb_[dim - 1]; }
  long ubound(int dim) const { return lb_[dim - 1] + ext_[dim - 1] - 1; }

  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T* begin() { return data_.get(); }
  T* end() { return data_.get() + size_; }
  const T* begin() const { return data_.get(); }
  const T* end() const { return data_.get() + size_; }

  /// Fortran "a = value".
  FArray& operator=(const T& v) {
    std::fill(begin(), end(), v);
    return *this;
  }
  void fill(const T& v) { std::fill(begin(), end(), v); }

  template <class... I>
  T& operator()(I... idx) {
    static_assert(sizeof...(I) == R, "wrong number of indices");
    return base_[linear(static_cast<long>(idx)...)];
  }
  template <class... I>
  const T& operator()(I... idx) const {
    static_assert(sizeof...(I) == R, "wrong number of indices");
    return base_[linear(static_cast<long>(idx)...)];
  }

  /// Pointer to the first value of the column whose trailing indices are
  /// given (a(lbound, j, k, ...)): the contiguous values of one item.
  template <class... I>
  T* col(I... idx) {
    static_assert(sizeof...(I) == R - 1, "col takes all but the first index");
    return &base_[linear(lb_[0], static_cast<long>(idx)...)];
  }
  template <class... I>
  const T* col(I... idx) const {
    static_assert(sizeof...(I) == R - 1, "col takes all but the first index");
    return &base_[linear(lb_[0], static_cast<long>(idx)...)];
  }

  /// View of the values whose trailing indices are given: a.column(j) of a
  /// rank-2 array is the column of item j, a.column(j) of a rank-3 array the
  /// (first, second) block of item j, a.column(k, j) its column k.  The view
  /// is indexed with the array's bounds: a.column(j)(k) is a(k, j).
  template <class... I>
  auto column(I... idx) {
    return slice<T>(static_cast<long>(idx)...);
  }
  template <class... I>
  auto column(I... idx) const {
    return slice<const T>(static_cast<long>(idx)...);
  }

  /// Number of values of one item (product of all but the last extent).
  long item_extent() const {
    long s = 1;
    for (int d = 0; d < R - 1; ++d) s *= ext_[d];
    return s;
  }

 private:
  template <class U, class... I>
  FSlice<U, R - sizeof...(I)> slice(I... idx) const {
    constexpr int n = static_cast<int>(sizeof...(I));
    static_assert(n >= 1 && n < R, "column takes one to all but the first index");
    constexpr int lead = R - n;
    const long t[n] = {idx...};
    long k = 0;
    for (int d = lead; d < R; ++d) {
#ifdef TALVEX_BOUNDS_CHECK
      if (t[d - lead] < lb_[d] || t[d - lead] >= lb_[d] + ext_[d])
        detail::farray_bounds_fail(d + 1, t[d - lead], lb_[d], lb_[d] + ext_[d] - 1);
#endif
      k += t[d - lead] * stride_[d];
    }
    // The view's values start at index (lbound, .., lbound, idx...), k - offset_
    // values into the allocation.
    for (int d = 0; d < lead; ++d) k += lb_[d] * stride_[d];
    return FSlice<U, lead>(data_.get() + (k - offset_), lb_.data(), ext_.data(), stride_.data());
  }

  // Index of a value from base_ (the first stride is 1).
  template <class... I>
  long linear(I... idx) const {
    const long i[R] = {idx...};
#ifdef TALVEX_BOUNDS_CHECK
    for (int d = 0; d < R; ++d)
      if (i[d] < lb_[d] || i[d] >= lb_[d] + ext_[d])
        detail::farray_bounds_fail(d + 1, i[d], lb_[d], lb_[d] + ext_[d] - 1);
#endif
    // The first stride is 1: the first index runs along contiguous memory.
    long k = i[0];
    for (int d = 1; d < R; ++d) k += i[d] * stride_[d];
    return k;
  }

  void copy_from(const FArray& o) {
    lb_ = o.lb_;
    ext_ = o.ext_;
    stride_ = o.stride_;
    offset_ = o.offset_;
    size_ = o.size_;
    allocated_ = o.allocated_;
    data_.reset(size_ ? new T[size_] : nullptr);
    base_ = detail::biased(data_.get(), offset_);
    std::copy(o.begin(), o.end(), data_.get());
  }

  std::unique_ptr<T[]> data_;
  T* base_ = nullptr;  // address of index (0, ..., 0): data_ less offset_ values
  std::array<long, R> lb_{};
  std::array<long, R> ext_{};
  std::array<long, R> stride_{};
  long offset_ = 0;
  std::size_t size_ = 0;
  bool allocated_ = false;
};

template <class T> using FArray1 = FArray<T, 1>;
template <class T> using FArray2 = FArray<T, 2>;
template <class T> using FArray3 = FArray<T, 3>;
template <class T> using FArray4 = FArray<T, 4>;
template <class T> using FArray5 = FArray<T, 5>;

}  // namespace talvex
