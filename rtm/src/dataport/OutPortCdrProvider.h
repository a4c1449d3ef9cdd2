// The OutPortCdr object an out-port creates for one pull connection. The
// writer stores each sample (copied into the writer's spare storage, then
// swapped in under a short lock); get() hands the peer a copy of the last
// sample, or BUFFER_EMPTY before the first write.
#ifndef RTM_SRC_DATAPORT_OUTPORTCDRPROVIDER_H
#define RTM_SRC_DATAPORT_OUTPORTCDRPROVIDER_H

#include <cstddef>
#include <mutex>
#include <vector>

#include <rtm/RTC.h>

namespace RTC {

class OutPortCdrProvider : public virtual POA_OpenRTM::OutPortCdr,
                           public virtual PortableServer::RefCountServantBase {
 public:
  OutPortCdrProvider();
  OpenRTM::PortStatus get(OpenRTM::CdrData_out data) override;
  void store(const unsigned char* bytes, std::size_t size);

 private:
  std::vector<unsigned char> m_spare;  // the writer's
  std::mutex m_mutex;
  std::vector<unsigned char> m_last;
  bool m_written;
};

}  // namespace RTC

#endif
