// Hooks a component can attach to its data ports. OnWrite runs at the start
// of OutPort::write with the value about to be sent; OnWriteConvert replaces
// the value that goes on the wire. OnRead runs at the start of InPort::read;
// OnReadConvert replaces the value that a successful read stores in the
// bound variable. The port does not own the hook objects.
#ifndef RTM_PORTCALLBACK_H
#define RTM_PORTCALLBACK_H

namespace RTC {

template <class DataType>
struct OnWrite {
  virtual ~OnWrite() {}
  virtual void operator()(const DataType& value) = 0;
};

template <class DataType>
struct OnWriteConvert {
  virtual ~OnWriteConvert() {}
  virtual DataType operator()(const DataType& value) = 0;
};

template <class DataType>
struct OnRead {
  virtual ~OnRead() {}
  virtual void operator()() = 0;
};

template <class DataType>
struct OnReadConvert {
  virtual ~OnReadConvert() {}
  virtual DataType operator()(const DataType& value) = 0;
};

}  // namespace RTC

#endif
