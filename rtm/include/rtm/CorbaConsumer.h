// The required side of a service port: a holder for the reference that a
// connection supplies. CorbaPort calls setObject when a connection gives
// the provider's reference and releaseObject when it goes.
// CorbaConsumer<ObjectType> narrows the reference to the service's
// interface and is used like an object reference (operator->).
#ifndef RTM_CORBACONSUMER_H
#define RTM_CORBACONSUMER_H

#include <omniORB4/CORBA.h>

namespace RTC {

class CorbaConsumerBase {
 public:
  CorbaConsumerBase() {}
  virtual ~CorbaConsumerBase() {}

  // False when `obj` is nil (or not of the service's interface).
  virtual bool setObject(CORBA::Object_ptr obj) {
    if (CORBA::is_nil(obj)) return false;
    m_objref = CORBA::Object::_duplicate(obj);
    return true;
  }
  // Not duplicated.
  virtual CORBA::Object_ptr getObject() { return m_objref.in(); }
  virtual void releaseObject() { m_objref = CORBA::Object::_nil(); }

 protected:
  CORBA::Object_var m_objref;
};

template <class ObjectType, typename ObjectTypePtr = typename ObjectType::_ptr_type,
          typename ObjectTypeVar = typename ObjectType::_var_type>
class CorbaConsumer : public CorbaConsumerBase {
 public:
  CorbaConsumer() {}
  virtual ~CorbaConsumer() {}

  virtual bool setObject(CORBA::Object_ptr obj) {
    if (CORBA::is_nil(obj)) return false;
    ObjectTypeVar narrowed = ObjectType::_narrow(obj);
    if (CORBA::is_nil(narrowed)) return false;
    CorbaConsumerBase::setObject(obj);
    m_var = narrowed;
    return true;
  }
  virtual void releaseObject() {
    CorbaConsumerBase::releaseObject();
    m_var = ObjectType::_nil();
  }

  // The service's reference (nil while not connected); not duplicated.
  inline ObjectTypePtr _ptr() { return m_var.in(); }
  inline ObjectTypePtr operator->() { return m_var.in(); }

 private:
  ObjectTypeVar m_var;
};

}  // namespace RTC

#endif
