// The status a data port reports for one connector after a write or a read:
// DataPortStatus::Enum, and DataPortStatusList with one entry per connector.
#ifndef RTM_DATAPORTSTATUS_H
#define RTM_DATAPORTSTATUS_H

#include <vector>

namespace RTC {

class DataPortStatus {
 public:
  enum Enum {
    PORT_OK = 0,
    PORT_ERROR,
    BUFFER_ERROR,
    BUFFER_FULL,
    BUFFER_EMPTY,
    BUFFER_TIMEOUT,
    SEND_FULL,
    SEND_TIMEOUT,
    RECV_EMPTY,
    RECV_TIMEOUT,
    INVALID_ARGS,
    PRECONDITION_NOT_MET,
    CONNECTION_LOST,
    UNKNOWN_ERROR
  };
};

typedef std::vector<DataPortStatus::Enum> DataPortStatusList;

}  // namespace RTC

#endif
