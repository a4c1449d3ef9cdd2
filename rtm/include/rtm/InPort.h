// InPort<DataType> delivers samples that peers send to the port into the
// variable the component bound to it. read() decodes the next waiting
// sample (oldest first) into the variable and returns true; when nothing
// new has arrived it reads the last sample again (true, isNew() false), or
// returns false and leaves the variable untouched when nothing ever
// arrived or the port has no connection. Samples that arrived before a
// connection went are still read, oldest first. Decoding reuses the variable's
// storage, so fixed-size samples allocate nothing. The constructor's
// buffer and blocking arguments are accepted and ignored: the buffer is
// set up from the port's properties.
#ifndef RTM_INPORT_H
#define RTM_INPORT_H

#include <rtm/CdrCodec.h>
#include <rtm/InPortBase.h>
#include <rtm/PortCallback.h>
#include <rtm/Typename.h>

namespace RTC {

template <class DataType>
class InPort : public InPortBase {
 public:
  InPort(const char* name, DataType& value, int = 64, bool = false, bool = false, int = 0, int = 0)
      : InPortBase(name, toTypename<DataType>()), m_value(value), m_onRead(0), m_onReadConvert(0) {}
  // Out of the POA before any part of the port goes.
  virtual ~InPort() { withdraw(); }

  virtual const char* name() { return getName(); }

  virtual bool read() {
    if (m_onRead != 0) (*m_onRead)();
    if (takeSample() == NO_SAMPLE) return false;
    if (!cdrDecode(sampleBytes(), sampleSize(), sampleLittleEndian(), m_value)) return false;
    if (m_onReadConvert != 0) m_value = (*m_onReadConvert)(m_value);
    return true;
  }

  virtual void update() { read(); }
  void operator>>(DataType& rhs) {
    read();
    rhs = m_value;
  }

  virtual bool isNew() { return hasNewSample(); }
  virtual bool isEmpty() { return !hasNewSample(); }

  void setOnRead(OnRead<DataType>* on_read) { m_onRead = on_read; }
  void setOnReadConvert(OnReadConvert<DataType>* on_rconvert) { m_onReadConvert = on_rconvert; }

 protected:
  virtual CdrSampleCheck* createSampleCheck() const { return new TypedCdrSampleCheck<DataType>(); }

 private:
  DataType& m_value;
  OnRead<DataType>* m_onRead;
  OnReadConvert<DataType>* m_onReadConvert;
};

}  // namespace RTC

#endif
