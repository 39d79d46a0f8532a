#include "driver/targets/bytestructures.h"

namespace tethra {

namespace {

// Both structures keep their next byte at the end of Pop's side: the stack at the back, the
// queue at the front.
constexpr const char* kStackEmpty = "The TByteStack was empty";
constexpr const char* kQueueEmpty = "The TByteQueue was empty";

}  // namespace

uint8_t TByteStack::Pop() {
  if (bytes_.empty())
    throw EBSStructEmpty(kStackEmpty);
  const uint8_t byte = bytes_.back();
  bytes_.pop_back();
  return byte;
}

uint8_t TByteStack::Peek(size_t i) const {
  if (i >= bytes_.size())
    throw EBSStructEmpty(kStackEmpty);
  return bytes_[bytes_.size() - 1 - i];
}

uint8_t TByteQueue::Pop() {
  if (bytes_.empty())
    throw EBSStructEmpty(kQueueEmpty);
  const uint8_t byte = bytes_.front();
  bytes_.pop_front();
  return byte;
}

uint8_t TByteQueue::Peek(size_t i) const {
  if (i >= bytes_.size())
    throw EBSStructEmpty(kQueueEmpty);
  return bytes_[i];
}

}  // namespace tethra
