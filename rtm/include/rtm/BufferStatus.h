// The result of an operation on a port's ring buffer.
#ifndef RTM_BUFFERSTATUS_H
#define RTM_BUFFERSTATUS_H

namespace RTC {

class BufferStatus {
 public:
  enum Enum { BUFFER_OK = 0, BUFFER_ERROR, BUFFER_FULL, BUFFER_EMPTY, NOT_SUPPORTED, TIMEOUT };
};

}  // namespace RTC

#endif
