// A line of text put together from pieces, for the lines the run prints per
// booking: the same bytes as the printf conversions they stand for, without
// reading a format or measuring the texts again.
#pragma once

#include <charconv>
#include <cstddef>
#include <string_view>

#include "common/fixed_text.h"

// Holds at most Capacity bytes; a piece that does not fit is cut and the
// line remembers it (fits() is then false). Callers size Capacity from the
// widths of their fields, so that their lines always fit.
template <std::size_t Capacity>
class TextLine {
 public:
  TextLine& add(std::string_view piece) {
    const std::size_t n = piece.size() <= Capacity - used_ ? piece.size() : Capacity - used_;
    for (std::size_t i = 0; i < n; ++i) bytes_[used_ + i] = piece[i];
    used_ += n;
    fits_ = fits_ && n == piece.size();
    return *this;
  }

  // The text of a field up to its first zero byte, as "%s" prints it.
  template <std::size_t Width>
  TextLine& add(const FixedText<Width>& text) {
    std::size_t length = 0;
    while (length < Width && text.bytes[length] != '\0') ++length;
    return add(std::string_view(text.bytes, length));
  }

  // The text of a field followed by blanks up to width bytes, as "%-*s"
  // prints it: a longer text is not cut.
  template <std::size_t Width>
  TextLine& addPadded(const FixedText<Width>& text, std::size_t width) {
    const std::size_t start = used_;
    add(text);
    while (used_ - start < width && fits_) add(" ");
    return *this;
  }

  // A number in decimal, as "%d" prints it.
  TextLine& add(int number) {
    char digits[16];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    return add(std::string_view(digits, error == std::errc() ? static_cast<std::size_t>(end - digits) : 0));
  }

  std::string_view view() const { return std::string_view(bytes_, used_); }
  bool fits() const { return fits_; }

 private:
  char bytes_[Capacity];
  std::size_t used_ = 0;
  bool fits_ = true;
};
