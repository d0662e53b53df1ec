// Required<T>: a field of an options struct that every caller must set. It has no default, so that
// a designated initializer that leaves it out does not compile, where a default would be taken
// silently.
#pragma once

namespace tolv {

template <class T>
class Required {
 public:
  constexpr Required(T value) : value_(value) {}  // implicit, for `.field = value`
  constexpr operator T() const { return value_; }

 private:
  T value_;
};

}  // namespace tolv
