// Instance numbering: a factory asks its policy for a number when it makes
// an object and hands the number back when the object is destroyed. The
// default policy answers the lowest number that no living object holds, so
// that the names Foo0, Foo1, ... are reused after deletions.
#ifndef RTM_NUMBERINGPOLICY_H
#define RTM_NUMBERINGPOLICY_H

#include <string>
#include <vector>

namespace RTC {

class NumberingPolicy {
 public:
  virtual ~NumberingPolicy() {}
  // The number given to obj, as text.
  virtual std::string onCreate(void* obj) = 0;
  // Frees the number of obj; an unknown object is ignored.
  virtual void onDelete(void* obj) = 0;
};

class DefaultNumberingPolicy : public NumberingPolicy {
 public:
  DefaultNumberingPolicy() {}
  virtual ~DefaultNumberingPolicy() {}
  virtual std::string onCreate(void* obj);
  virtual void onDelete(void* obj);

 private:
  // Slot i holds the object numbered i, or 0 when the number is free.
  std::vector<void*> m_objects;
};

}  // namespace RTC

#endif
