// What each fuzz target does with one input. The libFuzzer entry points and the unit test that
// replays the saved regression inputs both call these, so a fixed crash stays fixed.
//
// An input may make the code under test raise any of the framework's exceptions: that is its
// documented way of refusing bad data. Anything else (a crash, a sanitizer report, a leak, a
// foreign exception, or a broken round trip, which aborts) is a finding.
#pragma once

#include "forms/Registration.h"
#include "rtl/Exceptions.h"
#include "streams/Reader.h"
#include "streams/TextForm.h"
#include "styles/StyleContainer.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tvx::fuzz {

// The most processor time one input may take, in seconds: scripts/fuzz passes it to every fuzz
// run as -timeout, and the unit tests replay the saved inputs under it.
constexpr unsigned kTimeoutSeconds = 2;

inline void Setup() {
  static const bool done = (RegisterAllClasses(), true);
  (void)done;
}

// One reader primitive, chosen by the step number, so that every primitive meets every tag.
inline void ReaderPrimitive(TReader& r, unsigned step) {
  switch (step % 16) {
  case 0:
    r.ReadInteger();
    break;
  case 1:
    r.ReadInt64();
    break;
  case 2:
    r.ReadFloat();
    break;
  case 3:
    r.ReadDouble();
    break;
  case 4:
    r.ReadSingle();
    break;
  case 5:
    r.ReadCurrency();
    break;
  case 6:
    r.ReadDate();
    break;
  case 7:
    r.ReadString();
    break;
  case 8:
    r.ReadChar();
    break;
  case 9:
    r.ReadIdent();
    break;
  case 10:
    r.ReadBoolean();
    break;
  case 11:
    if (r.EndOfList())
      r.ReadListEnd();
    else
      r.ReadListBegin();
    break;
  case 12:
    r.ReadBinary();
    break;
  case 13:
    r.ReadStr();
    break;
  case 14:
    r.SkipProperty();
    break;
  default:
    r.SkipValue();
    break;
  }
}

// The binary reader: every primitive and the skipping over the bytes, then the bytes read as a
// stream into live objects of the program's classes, then as a style container.
inline void ReaderOne(const uint8_t* data, size_t size) {
  Setup();
  const std::span<const uint8_t> bytes(data, size);

  unsigned step = 0;
  for (size_t start = 0; start < size;) {
    TReader r(bytes.subspan(start));
    try {
      while (r.Position() < r.Size())
        ReaderPrimitive(r, step++);
      break;
    } catch (const Exception&) {
    }
    start += std::max<size_t>(1, r.Position());
  }

  try {
    TReader r(bytes);
    r.ReadSignature();
    r.SkipComponent(true);
  } catch (const Exception&) {
  }

  try {
    std::unique_ptr<TComponent> root(ReadComponentFromBytes(bytes, nullptr));
  } catch (const Exception&) {
  }

  try {
    std::unique_ptr<TTreeObject> style = styles::LoadStyleContainer(bytes);
  } catch (const Exception&) {
  }
}

// The text form in both directions. A text that compiles must come back from its own dump to
// the same bytes; bytes that dump must compile back to the stream they hold.
inline void TextFormOne(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<uint8_t> binary;
  bool compiled = false;
  try {
    binary = TextToBinary(text);
    compiled = true;
  } catch (const EParserError&) {
  }
  if (compiled && TextToBinary(BinaryToText(binary)) != binary) std::abort();

  std::string dumped;
  bool read = false;
  try {
    dumped = BinaryToText(std::span(data, size));
    read = true;
  } catch (const EReadError&) {
  }
  if (read) {
    std::vector<uint8_t> back = TextToBinary(dumped);
    if (back.size() > size || std::memcmp(back.data(), data, back.size()) != 0) std::abort();
  }
}

} // namespace tvx::fuzz
