// Data samples and their bytes on the wire. cdrEncode() gives the CDR bytes
// that an out-port puts for one value of a generated data type (a plain
// little-endian memory stream, no byte-order octet, alignment from byte 0).
// A Sample is a time stamp and the values of the data member as doubles
// (every supported element type fits a double exactly). A SampleCodec
// belongs to one data type of the basic data types: encode() gives a
// sample's bytes, decode() reads them back with the middleware's own
// decoder (RTC::cdrDecode, which checks every sequence length against the
// bytes left in 64 bits, so a hostile length is refused before anything is
// allocated) and refuses bytes that are not exactly one well-formed sample.
#ifndef PEER_CDR_CODEC_H
#define PEER_CDR_CODEC_H

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <rtm/idl/DataPortSkel.h>

namespace peer {

template <class T>
void cdrEncode(const T& value, OpenRTM::CdrData& bytes) {
  cdrMemoryStream cdr;
  cdr.setByteSwapFlag(true);
  value >>= cdr;
  bytes.length(cdr.bufSize());
  if (cdr.bufSize() > 0) std::memcpy(bytes.get_buffer(), cdr.bufPtr(), cdr.bufSize());
}

struct Sample {
  CORBA::ULong sec = 0;
  CORBA::ULong nsec = 0;
  std::vector<double> values;
};

class SampleCodec {
 public:
  virtual ~SampleCodec() = default;

  // nullptr for a type that is not one of the basic data types above.
  static std::unique_ptr<SampleCodec> forType(const std::string& typeName);
  static std::string supportedTypes();  // comma list, for messages

  virtual const std::string& typeName() const = 0;

  // "" when the values fit the type: an integer type takes integers in its
  // range, a boolean 0 or 1, a type that is not a sequence exactly one value.
  virtual std::string check(const std::vector<double>& values) const = 0;

  // The values must have passed check().
  virtual void encode(const Sample& sample, OpenRTM::CdrData& bytes) const = 0;

  // False when the bytes are not one well-formed sample of this type.
  virtual bool decode(const OpenRTM::CdrData& bytes, Sample& sample) const = 0;
};

}  // namespace peer

#endif
