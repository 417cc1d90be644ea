// ByteCursor: a position in a block of bytes with bounds-checked typed reads. Every reader of
// stream bytes (TReader, the text-form printer, the container index) reads through it, so there
// is one bounds check and one place that raises EReadError "Stream read error". The cursor never
// allocates: a length read from the data is checked against the bytes left before anything is
// made of it, so a huge length fails at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

namespace tvx {

class ByteCursor {
public:
  ByteCursor() = default;
  // The bytes must outlive the cursor.
  explicit ByteCursor(std::span<const uint8_t> data) : data_(data) {}

  std::span<const uint8_t> Data() const { return data_; }
  size_t Position() const { return pos_; }
  size_t Size() const { return data_.size(); }
  size_t Remaining() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ == data_.size(); }

  // The bounds check: a pointer to the next `count` bytes, which are not consumed.
  const uint8_t* Need(uint64_t count) const {
    if (count > uint64_t(Remaining())) ReadPastEnd();
    return data_.data() + pos_;
  }
  // The next `count` bytes, consumed.
  const uint8_t* Take(uint64_t count) {
    const uint8_t* p = Need(count);
    pos_ += size_t(count);
    return p;
  }
  void Skip(uint64_t count) { Take(count); }
  std::span<const uint8_t> TakeSpan(uint64_t count) { return {Take(count), size_t(count)}; }
  std::string_view TakeChars(uint64_t count) {
    return {reinterpret_cast<const char*>(Take(count)), size_t(count)};
  }
  // Copies `count` bytes.
  void Read(void* buffer, size_t count) {
    const uint8_t* p = Take(count);
    if (count) std::memcpy(buffer, p, count);
  }

  uint8_t PeekU8() const { return *Need(1); }
  uint8_t ReadU8() { return *Take(1); }
  // An integer stored little-endian in sizeof(T) bytes.
  template <class T> T ReadLE() {
    static_assert(std::is_integral_v<T>);
    using U = std::make_unsigned_t<T>;
    const uint8_t* p = Take(sizeof(T));
    U v = 0;
    for (size_t i = sizeof(T); i-- > 0;)
      v = U((uint64_t(v) << 8) | p[i]);
    return static_cast<T>(v);
  }
  // A 32-bit length; a negative one cannot be satisfied by any data.
  int32_t ReadLength() {
    const int32_t n = ReadLE<int32_t>();
    if (n < 0) ReadPastEnd();
    return n;
  }
  // A short string: a length byte, then that many bytes.
  std::string_view ReadShortString() { return TakeChars(ReadU8()); }

  // Raises EReadError "Stream read error": the one place a read beyond the data fails.
  [[noreturn]] static void ReadPastEnd();

private:
  std::span<const uint8_t> data_;
  size_t pos_ = 0;
};

} // namespace tvx
