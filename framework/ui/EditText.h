// The edit field's text as code points, stored compactly: each code point takes 1, 2 or 4
// bytes, the width being the narrowest that holds the widest code point stored so far (Latin-1
// text costs a byte a character, the Basic Multilingual Plane two). A wider code point widens
// the buffer in place; the width narrows again when the text is emptied or replaced whole.
//
// Every index counts code points, and reading one is O(1). Insertions, erasures and
// replacements work in place with at most one growth of the buffer; UTF-8 is decoded straight
// into it (invalid sequences and U+0000 become U+FFFD), so a large paste is never held as
// UTF-32 on the way in. Stretches come out as UTF-32 or UTF-8 copies of just that stretch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tvx {

class EditText {
public:
  static constexpr size_t npos = SIZE_MAX;

  EditText() = default;
  explicit EditText(std::u32string_view s);
  EditText(const EditText& other);
  EditText(EditText&& other) noexcept;
  EditText& operator=(const EditText& other);
  EditText& operator=(EditText&& other) noexcept;
  ~EditText();

  // Decoded UTF-8 (invalid sequences and U+0000 as U+FFFD).
  static EditText FromUtf8(std::string_view utf8);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // Bytes a code point takes: 1, 2 or 4.
  unsigned Width() const { return width_; }
  // Bytes the buffer holds.
  size_t CapacityBytes() const { return capBytes_; }

  char32_t operator[](size_t i) const { return Get(i); }
  // Copies of the stretch [pos, pos + n), clamped to the text like std::u32string::substr.
  std::u32string substr(size_t pos, size_t n = npos) const;
  std::u32string ToU32() const { return substr(0); }
  std::string Utf8(size_t pos = 0, size_t n = npos) const;
  EditText Slice(size_t pos, size_t n = npos) const;
  // The first index at or after `from` that holds c, or npos.
  size_t find(char32_t c, size_t from = 0) const;
  // Whether [pos, pos + n) holds the same code points as other's [otherPos, otherPos + n)
  // (both inside their texts).
  bool RangeEquals(size_t pos, const EditText& other, size_t otherPos, size_t n) const;

  friend bool operator==(const EditText& a, const EditText& b);
  friend bool operator==(const EditText& a, std::u32string_view b);

  // Stores c at index i (< size()), widening the text when c needs it.
  void Set(size_t i, char32_t c);
  void Insert(size_t pos, std::u32string_view s);
  // Decodes utf8 into the text at pos; returns how many code points went in.
  size_t InsertUtf8(size_t pos, std::string_view utf8);
  // Removes [from, to) (clamped); a buffer left mostly empty is given back. Never throws.
  void Erase(size_t from, size_t to);
  void Replace(size_t from, size_t to, std::u32string_view s);
  // Empties the text and gives the buffer back.
  void Clear();
  // Stores the text at the narrowest width its code points allow and gives back what the
  // buffer no longer needs (one pass over the text: for edits that cost that much anyway).
  void Narrow();

private:
  char32_t Get(size_t i) const {
    switch (width_) {
    case 1:
      return data_[i];
    case 2:
      return static_cast<char32_t>(data_[2 * i]) | static_cast<char32_t>(data_[2 * i + 1]) << 8;
    default: {
      const uint8_t* p = data_ + 4 * i;
      return static_cast<char32_t>(p[0]) | static_cast<char32_t>(p[1]) << 8 |
             static_cast<char32_t>(p[2]) << 16 | static_cast<char32_t>(p[3]) << 24;
    }
    }
  }
  void Put(size_t i, char32_t c) {
    switch (width_) {
    case 1:
      data_[i] = static_cast<uint8_t>(c);
      break;
    case 2:
      data_[2 * i] = static_cast<uint8_t>(c);
      data_[2 * i + 1] = static_cast<uint8_t>(c >> 8);
      break;
    default: {
      uint8_t* p = data_ + 4 * i;
      p[0] = static_cast<uint8_t>(c);
      p[1] = static_cast<uint8_t>(c >> 8);
      p[2] = static_cast<uint8_t>(c >> 16);
      p[3] = static_cast<uint8_t>(c >> 24);
    }
    }
  }
  // Makes room for `count` code points at `width` (at least the current width), widening the
  // stored ones in place; the buffer grows at most once. Throws std::bad_alloc or
  // std::length_error and leaves the text as it was when it cannot.
  void Prepare(size_t count, unsigned width);
  // Opens a gap of n code points at pos (room already prepared).
  void OpenGap(size_t pos, size_t n);
  void Reallocate(size_t bytes);
  // Gives back the buffer beyond `bytes` (> 0) when the C library can; never throws.
  void Shrink(size_t bytes);

  uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t capBytes_ = 0;
  unsigned width_ = 1;
};

// The width a code point needs.
inline unsigned EditTextWidth(char32_t c) {
  return c <= 0xFF ? 1u : c <= 0xFFFF ? 2u : 4u;
}

} // namespace tvx
