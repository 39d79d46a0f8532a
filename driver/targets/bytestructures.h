// The byte stack a debugged program pushes and pops through the executive, and the queue of bytes
// waiting to be sent to it. Both are plain lists of single bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "driver/link/icdexceptions.h"

namespace tethra {

TETHRA_EXCEPTION_CLASS(EBSStructEmpty, EICDException);

// Last in, first out.
class TByteStack {
 public:
  void Push(uint8_t byte) { bytes_.push_back(byte); }
  // Raises EBSStructEmpty when there is nothing to pop.
  uint8_t Pop();
  // The i-th byte from the top (0: the one Pop would take).
  uint8_t Peek(size_t i) const;
  size_t Count() const { return bytes_.size(); }
  // Oldest first.
  std::string Copy() const { return std::string(bytes_.begin(), bytes_.end()); }
  void Clear() { bytes_.clear(); }

 private:
  std::deque<uint8_t> bytes_;
};

// Takes and gives at its front, so the byte pushed last is popped first.
class TByteQueue {
 public:
  void Push(uint8_t byte) { bytes_.push_front(byte); }
  // Raises EBSStructEmpty when there is nothing to pop.
  uint8_t Pop();
  uint8_t Peek(size_t i) const;
  size_t Count() const { return bytes_.size(); }
  std::string Copy() const { return std::string(bytes_.begin(), bytes_.end()); }
  void Clear() { bytes_.clear(); }

 private:
  std::deque<uint8_t> bytes_;
};

}  // namespace tethra
