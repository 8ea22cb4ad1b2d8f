#pragma once
// A byte string of fixed capacity that lives without the heap. Assigning or
// appending beyond the capacity keeps only the characters that fit.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvelin {

template <std::size_t Capacity>
class ShortText {
  static_assert(Capacity >= 1 && Capacity <= 255);

 public:
  static constexpr std::size_t kCapacity = Capacity;

  ShortText() = default;
  ShortText(std::string_view text) { Assign(text); }  // NOLINT: texts convert freely
  // Copies move only the characters in use, not the whole capacity.
  ShortText(const ShortText& other) : length_(other.length_) {
    std::copy_n(other.chars_, length_, chars_);
  }
  ShortText& operator=(const ShortText& other) {
    length_ = other.length_;
    std::copy_n(other.chars_, length_, chars_);
    return *this;
  }
  ShortText(const char* text) : ShortText(std::string_view(text)) {}

  template <std::size_t Other>
  ShortText(const ShortText<Other>& text) {  // NOLINT: cutting copy between capacities
    Assign(text.View());
  }

  ShortText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  ShortText& operator=(const char* text) { return *this = std::string_view(text); }
  template <std::size_t Other>
  ShortText& operator=(const ShortText<Other>& text) {
    Assign(text.View());
    return *this;
  }

  void Assign(std::string_view text) {
    length_ = static_cast<std::uint8_t>(std::min(text.size(), Capacity));
    std::copy_n(text.data(), length_, chars_);
  }

  ShortText& Append(std::string_view text) {
    std::size_t room = Capacity - length_;
    std::size_t n = std::min(room, text.size());
    std::copy_n(text.data(), n, chars_ + length_);
    length_ = static_cast<std::uint8_t>(length_ + n);
    return *this;
  }
  ShortText& Append(char c) { return Append(std::string_view(&c, 1)); }
  // Appends count copies of c, as many as fit.
  ShortText& AppendFill(std::size_t count, char c) {
    std::size_t n = std::min(Capacity - length_, count);
    std::fill_n(chars_ + length_, n, c);
    length_ = static_cast<std::uint8_t>(length_ + n);
    return *this;
  }
  ShortText& operator+=(std::string_view text) { return Append(text); }
  ShortText& operator+=(char c) { return Append(c); }

  // Shortens to at most n characters; never lengthens.
  void Cut(std::size_t n) {
    length_ = static_cast<std::uint8_t>(std::min<std::size_t>(n, length_));
  }
  void Erase(std::size_t index) {
    if (index >= length_) return;
    std::copy(chars_ + index + 1, chars_ + length_, chars_ + index);
    --length_;
  }

  std::size_t Length() const { return length_; }
  bool Empty() const { return length_ == 0; }
  std::string_view View() const { return {chars_, length_}; }
  operator std::string_view() const { return View(); }  // NOLINT
  std::string Str() const { return std::string(View()); }

  char& operator[](std::size_t i) { return chars_[i]; }
  char operator[](std::size_t i) const { return chars_[i]; }
  char Back() const { return chars_[length_ - 1]; }

  friend bool operator==(const ShortText& a, const ShortText& b) { return a.View() == b.View(); }
  friend bool operator==(const ShortText& a, std::string_view b) { return a.View() == b; }
  friend bool operator==(const ShortText& a, const char* b) { return a.View() == b; }

 private:
  std::uint8_t length_ = 0;
  char chars_[Capacity];  // only the first length_ are ever read
};

using NameText = ShortText<15>;
using PatternText = ShortText<40>;
using PathText = ShortText<127>;
using LineText = ShortText<255>;

}  // namespace korvelin
