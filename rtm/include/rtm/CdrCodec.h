// Conversion between a data sample and the bytes that travel in a CdrData:
// the sample's plain CDR encoding with no byte-order octet, alignment counted
// from byte 0. cdrDecode accepts a buffer only when it holds exactly one
// well-formed value; anything else (truncated, trailing bytes, lengths that
// run past the end) is refused and may leave the target partly written, so
// callers decode untrusted bytes into scratch storage first. CdrSampleCheck
// lets the type-independent receivers of an in-port test bytes against the
// port's data type.
#ifndef RTM_CDRCODEC_H
#define RTM_CDRCODEC_H

#include <cstddef>
#include <new>

#include <omniORB4/CORBA.h>

namespace RTC {

// A read-only stream over a sample's bytes. Its overrun check computes the
// size of a sequence in 64 bits: omniORB's own check multiplies the element
// size by the length in 32 bits, so a hostile length such as 0x20000000
// doubles would pass it, and decoding would allocate gigabytes.
class CdrSampleStream : public cdrMemoryStream {
 public:
  CdrSampleStream(const unsigned char* bytes, std::size_t size)
      : cdrMemoryStream(const_cast<unsigned char*>(bytes), size) {}

  _CORBA_Boolean checkInputOverrun(_CORBA_ULong itemSize, _CORBA_ULong nItems,
                                   omni::alignment_t align = omni::ALIGN_1) override {
    const omni::ptr_arith_t start = inMkr(align);
    const omni::ptr_arith_t end = inEnd();
    return start <= end && static_cast<unsigned long long>(itemSize) * nItems <=
                               static_cast<unsigned long long>(end - start);
  }
};

template <class DataType>
bool cdrDecode(const unsigned char* bytes, std::size_t size, bool little_endian, DataType& value) {
  if (bytes == 0 || size == 0) return false;
  try {
    CdrSampleStream cdr(bytes, size);
    cdr.setByteSwapFlag(little_endian);
    value <<= cdr;
    return !cdr.checkInputOverrun(1, 1);
  } catch (const CORBA::Exception&) {
    return false;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

class CdrSampleCheck {
 public:
  virtual ~CdrSampleCheck() {}
  // True when the bytes are one well-formed sample of the port's type.
  virtual bool accepts(const unsigned char* bytes, std::size_t size, bool little_endian) = 0;
};

// Decodes into its own scratch value, which keeps its storage between calls,
// so checking samples of a fixed size allocates nothing after the first.
template <class DataType>
class TypedCdrSampleCheck : public CdrSampleCheck {
 public:
  bool accepts(const unsigned char* bytes, std::size_t size, bool little_endian) override {
    return cdrDecode(bytes, size, little_endian, m_scratch);
  }

 private:
  DataType m_scratch;
};

}  // namespace RTC

#endif
