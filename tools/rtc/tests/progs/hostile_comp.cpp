// hostile_comp: one "Hostile" component in a manager of its own that plays
// a hostile peer for the command line's tests. Its out-port "samples" says
// it carries TimedDoubleSeq but writes TimedDouble samples: 16 bytes each,
// whose value 1 + 2^-23 puts 0x20000000 where a TimedDoubleSeq has its
// length, so each sample claims 4 GiB of doubles in 16 bytes. One sample
// per cycle. The command line goes to the manager unchanged (-o ... options).

#include <rtm/Typename.h>
#include <rtm/idl/BasicDataTypeSkel.h>

// The port's advertised type, before any OutPort<TimedDouble> asks for it.
template <>
const char* RTC::toTypename<RTC::TimedDouble>() {
  return "TimedDoubleSeq";
}

#include <rtm/DataFlowComponentBase.h>
#include <rtm/Manager.h>
#include <rtm/OutPort.h>

#include "testsupport/component_program.h"

namespace {

const char* kProfile[] = {"implementation_id",
                          "Hostile",
                          "type_name",
                          "Hostile",
                          "description",
                          "A peer whose samples lie about their length",
                          "version",
                          "1.0.0",
                          "vendor",
                          "tabrimon",
                          "category",
                          "test",
                          "activity_type",
                          "PERIODIC",
                          "max_instance",
                          "1",
                          "language",
                          "C++",
                          "lang_type",
                          "compile",
                          ""};

class Hostile : public RTC::DataFlowComponentBase {
 public:
  explicit Hostile(RTC::Manager* manager)
      : RTC::DataFlowComponentBase(manager), m_out("samples", m_sample) {}

  RTC::ReturnCode_t onInitialize() override {
    addOutPort("samples", m_out);
    m_sample.tm.sec = 1;
    m_sample.tm.nsec = 2;
    m_sample.data = 1.0 + 1.0 / (1 << 23);  // bits 0x3FF0000020000000
    return RTC::RTC_OK;
  }

  RTC::ReturnCode_t onExecute(RTC::UniqueId) override {
    m_out.write();
    return RTC::RTC_OK;
  }

 private:
  RTC::TimedDouble m_sample;
  RTC::OutPort<RTC::TimedDouble> m_out;
};

}  // namespace

int main(int argc, char** argv) {
  return testsupport::hostComponent<Hostile>(argc, argv, kProfile);
}
