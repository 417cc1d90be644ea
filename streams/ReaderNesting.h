// What the reader's two kinds of nesting share across its files: the frames of the iterative
// skipper, and the guard that counts a level of components or collections against
// TReader::kMaxDepth. Internal to the streams layer.
#pragma once

#include "rtl/Exceptions.h"
#include "streams/Reader.h"

#include <cstdint>

namespace tvx::reader {

// What the iterative skipper is in the middle of.
enum SkipFrame : uint8_t {
  kListValues,      // values up to vaNull
  kCollectionItems, // collection items up to vaNull
  kPropertyRecords, // property records up to the empty name
  kChildRecords,    // component records up to the empty class name
};

// Counts one level of nesting for as long as it lives.
class DepthGuard {
public:
  explicit DepthGuard(int& depth) : depth_(depth) {
    if (depth_ >= TReader::kMaxDepth) throw EReadError(msg::StreamTooDeep);
    ++depth_;
  }
  ~DepthGuard() { --depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;

private:
  int& depth_;
};

} // namespace tvx::reader
