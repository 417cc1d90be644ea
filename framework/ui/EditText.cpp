#include "ui/EditText.h"

#include "rtl/Utf.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

namespace tvx {

namespace {

constexpr char32_t Replacement = 0xFFFD;
// A buffer at least this large whose text fills less than a quarter of it is shrunk.
constexpr size_t kShrinkFloor = 64 * 1024;

// One code point of utf8 at i as the text stores it: an invalid byte and U+0000 as U+FFFD.
char32_t DecodeStored(std::string_view utf8, size_t& i) {
  char32_t cp;
  if (!DecodeUtf8(utf8, i, cp)) {
    ++i;
    return Replacement;
  }
  return cp == 0 ? Replacement : cp;
}

size_t Bytes(size_t count, unsigned width) {
  if (count > SIZE_MAX / 4) throw std::length_error("EditText: text too long");
  return count * width;
}

} // namespace

EditText::EditText(std::u32string_view s) {
  Insert(0, s);
}

EditText::EditText(const EditText& other) : width_(other.width_) {
  if (other.size_ == 0) {
    width_ = 1;
    return;
  }
  Reallocate(other.size_ * other.width_);
  std::memcpy(data_, other.data_, other.size_ * other.width_);
  size_ = other.size_;
}

EditText::EditText(EditText&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      capBytes_(std::exchange(other.capBytes_, 0)), width_(std::exchange(other.width_, 1)) {}

EditText& EditText::operator=(const EditText& other) {
  if (this != &other) {
    EditText copy(other);
    *this = std::move(copy);
  }
  return *this;
}

EditText& EditText::operator=(EditText&& other) noexcept {
  if (this != &other) {
    std::free(data_);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capBytes_ = std::exchange(other.capBytes_, 0);
    width_ = std::exchange(other.width_, 1);
  }
  return *this;
}

EditText::~EditText() {
  std::free(data_);
}

EditText EditText::FromUtf8(std::string_view utf8) {
  EditText t;
  t.InsertUtf8(0, utf8);
  return t;
}

void EditText::Reallocate(size_t bytes) {
  if (bytes == 0) {
    std::free(data_);
    data_ = nullptr;
    capBytes_ = 0;
    return;
  }
  // realloc keeps what is stored; for a large block the C library moves pages rather than
  // copying them, so growing a large text does not hold two copies of it.
  void* p = std::realloc(data_, bytes);
  if (!p) throw std::bad_alloc();
  data_ = static_cast<uint8_t*>(p);
  capBytes_ = bytes;
}

void EditText::Shrink(size_t bytes) {
  // A buffer that cannot be made smaller is kept as it is.
  if (void* p = std::realloc(data_, bytes)) {
    data_ = static_cast<uint8_t*>(p);
    capBytes_ = bytes;
  }
}

void EditText::Prepare(size_t count, unsigned width) {
  width = std::max(width, width_);
  const size_t need = Bytes(count, width);
  if (need > capBytes_) {
    // Geometric growth keeps a run of small insertions linear in all.
    size_t grown = capBytes_ + capBytes_ / 2;
    Reallocate(std::max({need, grown, size_t{16}}));
  }
  if (width > width_) {
    // From the end down: each code point's new place starts at or after its old one and
    // after the old places of those before it.
    const unsigned from = width_;
    for (size_t i = size_; i-- > 0;) {
      width_ = from;
      char32_t c = Get(i);
      width_ = width;
      Put(i, c);
    }
    width_ = width;
  }
}

void EditText::OpenGap(size_t pos, size_t n) {
  std::memmove(data_ + (pos + n) * width_, data_ + pos * width_, (size_ - pos) * width_);
  size_ += n;
}

std::u32string EditText::substr(size_t pos, size_t n) const {
  pos = std::min(pos, size_);
  n = std::min(n, size_ - pos);
  std::u32string out(n, U'\0');
  for (size_t k = 0; k < n; ++k)
    out[k] = Get(pos + k);
  return out;
}

std::string EditText::Utf8(size_t pos, size_t n) const {
  pos = std::min(pos, size_);
  n = std::min(n, size_ - pos);
  std::string out;
  out.reserve(n);
  if (width_ == 1) {
    for (size_t k = 0; k < n; ++k) {
      const uint8_t b = data_[pos + k];
      if (b < 0x80)
        out += static_cast<char>(b);
      else
        AppendUtf8(out, b);
    }
  } else {
    for (size_t k = 0; k < n; ++k)
      AppendUtf8(out, Get(pos + k));
  }
  return out;
}

EditText EditText::Slice(size_t pos, size_t n) const {
  pos = std::min(pos, size_);
  n = std::min(n, size_ - pos);
  EditText out;
  if (n == 0) return out;
  out.width_ = width_;
  out.Reallocate(n * width_);
  std::memcpy(out.data_, data_ + pos * width_, n * width_);
  out.size_ = n;
  return out;
}

size_t EditText::find(char32_t c, size_t from) const {
  if (EditTextWidth(c) > width_) return npos;
  for (size_t i = from; i < size_; ++i)
    if (Get(i) == c) return i;
  return npos;
}

bool EditText::RangeEquals(size_t pos, const EditText& other, size_t otherPos, size_t n) const {
  if (n == 0) return true;
  if (width_ == other.width_)
    return std::memcmp(data_ + pos * width_, other.data_ + otherPos * width_, n * width_) == 0;
  for (size_t k = 0; k < n; ++k)
    if (Get(pos + k) != other.Get(otherPos + k)) return false;
  return true;
}

bool operator==(const EditText& a, const EditText& b) {
  return a.size_ == b.size_ && a.RangeEquals(0, b, 0, a.size_);
}

bool operator==(const EditText& a, std::u32string_view b) {
  if (a.size_ != b.size()) return false;
  for (size_t k = 0; k < b.size(); ++k)
    if (a.Get(k) != b[k]) return false;
  return true;
}

void EditText::Set(size_t i, char32_t c) {
  if (EditTextWidth(c) > width_) Prepare(size_, EditTextWidth(c));
  Put(i, c);
}

void EditText::Insert(size_t pos, std::u32string_view s) {
  if (s.empty()) return;
  pos = std::min(pos, size_);
  unsigned width = 1;
  for (char32_t c : s)
    width = std::max(width, EditTextWidth(c));
  if (s.size() > SIZE_MAX / 4 - size_) throw std::length_error("EditText: text too long");
  Prepare(size_ + s.size(), width);
  OpenGap(pos, s.size());
  for (size_t k = 0; k < s.size(); ++k)
    Put(pos + k, s[k]);
}

size_t EditText::InsertUtf8(size_t pos, std::string_view utf8) {
  // Once to learn how many code points there are and how wide they need to be, once to store
  // them: the buffer grows once and no other copy of the text is made.
  size_t count = 0;
  unsigned width = 1;
  for (size_t i = 0; i < utf8.size(); ++count) {
    if (static_cast<unsigned char>(utf8[i]) < 0x80 && utf8[i] != '\0') {
      ++i;
      continue;
    }
    width = std::max(width, EditTextWidth(DecodeStored(utf8, i)));
  }
  if (count == 0) return 0;
  pos = std::min(pos, size_);
  if (count > SIZE_MAX / 4 - size_) throw std::length_error("EditText: text too long");
  Prepare(size_ + count, width);
  OpenGap(pos, count);
  size_t k = pos;
  for (size_t i = 0; i < utf8.size();)
    Put(k++, DecodeStored(utf8, i));
  return count;
}

void EditText::Erase(size_t from, size_t to) {
  to = std::min(to, size_);
  from = std::min(from, to);
  if (from == to) return;
  std::memmove(data_ + from * width_, data_ + to * width_, (size_ - to) * width_);
  size_ -= to - from;
  if (size_ == 0) {
    Clear();
    return;
  }
  const size_t used = size_ * width_;
  if (capBytes_ >= kShrinkFloor && used < capBytes_ / 4) Shrink(2 * used);
}

void EditText::Replace(size_t from, size_t to, std::u32string_view s) {
  to = std::min(to, size_);
  from = std::min(from, to);
  const size_t old = to - from;
  unsigned width = 1;
  for (char32_t c : s)
    width = std::max(width, EditTextWidth(c));
  if (s.size() <= old) {
    // Written over what it replaces; the rest is erased.
    if (width > width_) Prepare(size_, width);
    for (size_t k = 0; k < s.size(); ++k)
      Put(from + k, s[k]);
    Erase(from + s.size(), to);
  } else {
    const size_t more = s.size() - old;
    if (more > SIZE_MAX / 4 - size_) throw std::length_error("EditText: text too long");
    Prepare(size_ + more, width);
    OpenGap(to, more);
    for (size_t k = 0; k < s.size(); ++k)
      Put(from + k, s[k]);
  }
}

void EditText::Clear() {
  std::free(data_);
  data_ = nullptr;
  size_ = capBytes_ = 0;
  width_ = 1;
}

void EditText::Narrow() {
  unsigned width = 1;
  for (size_t i = 0; i < size_ && width < width_; ++i)
    width = std::max(width, EditTextWidth(Get(i)));
  if (width < width_) {
    // From the front up: each code point's new place ends before the old place of the next
    // one starts.
    const unsigned from = width_;
    for (size_t i = 0; i < size_; ++i) {
      width_ = from;
      char32_t c = Get(i);
      width_ = width;
      Put(i, c);
    }
    width_ = width;
  }
  if (size_ == 0)
    Clear();
  else if (capBytes_ > size_ * width_)
    Shrink(size_ * width_);
}

} // namespace tvx
