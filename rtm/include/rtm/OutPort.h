// OutPort<DataType> sends the variable the component bound to it (or a
// given value) to every connection. write() encodes the value at most once,
// as little-endian CDR into storage the port reuses, and hands the same
// bytes to each connector; it encodes nothing while no connector wants the
// sample (every connection is a "new" publisher that is busy sending or
// waiting for its period), and the OnWriteConvert hook runs only when it
// encodes. It returns false when the port has no connection or any
// connector failed; getStatus/getStatusList tell which. write() never sets
// the time stamp; setTimestamp does.
#ifndef RTM_OUTPORT_H
#define RTM_OUTPORT_H

#include <sys/time.h>

#include <rtm/OutPortBase.h>
#include <rtm/PortCallback.h>
#include <rtm/Typename.h>

namespace RTC {

template <class DataType>
class OutPort : public OutPortBase {
 public:
  OutPort(const char* name, DataType& value)
      : OutPortBase(name, toTypename<DataType>()),
        m_value(value),
        m_onWrite(0),
        m_onWriteConvert(0) {}
  // Out of the POA before any part of the port goes.
  virtual ~OutPort() { withdraw(); }

  virtual const char* name() { return getName(); }

  virtual bool write(DataType& value) {
    if (m_onWrite != 0) (*m_onWrite)(value);
    if (!hasConnectors()) return false;
    cdrMemoryStream* cdr = beginSample();
    if (cdr != 0) {
      try {
        if (m_onWriteConvert != 0) {
          (*m_onWriteConvert)(value) >>= *cdr;
        } else {
          value >>= *cdr;
        }
      } catch (const CORBA::Exception&) {
        return false;
      }
    }
    return deliver(cdr != 0);
  }

  virtual bool write() { return write(m_value); }
  bool operator<<(DataType& value) { return write(value); }

  void setOnWrite(OnWrite<DataType>* on_write) { m_onWrite = on_write; }
  void setOnWriteConvert(OnWriteConvert<DataType>* on_wconvert) { m_onWriteConvert = on_wconvert; }

 private:
  DataType& m_value;
  OnWrite<DataType>* m_onWrite;
  OnWriteConvert<DataType>* m_onWriteConvert;
};

}  // namespace RTC

// Sets data.tm to the current time (seconds and nanoseconds, microsecond
// resolution).
template <class DataType>
void setTimestamp(DataType& data) {
  struct timeval tv;
  ::gettimeofday(&tv, 0);
  data.tm.sec = static_cast<CORBA::ULong>(tv.tv_sec);
  data.tm.nsec = static_cast<CORBA::ULong>(tv.tv_usec) * 1000u;
}

#endif
