// Publishers send the samples an out-port writes to one push connection.
// PublisherFlush calls put() in the writer's thread. PublisherThread copies
// each sample into the connection's own ring buffer (a short lock for a
// swap) and sends from its own thread: on every write ("new") or at
// publisher.push_rate Hz ("periodic"), choosing what to send by
// publisher.push_policy: new (only the newest, default), all, fifo (the
// oldest, one per wake-up) or skip (every skip_count+1-th). A publisher
// whose peer is gone reports it once through its LostHandler and from then
// on refuses samples with CONNECTION_LOST.
#ifndef RTM_SRC_PUBLISHER_H
#define RTM_SRC_PUBLISHER_H

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <rtm/DataPortStatus.h>

#include "CdrRingBuffer.h"
#include "InPortCdrConsumer.h"

namespace RTC {

// Called once when the peer is found gone, with the failure's name.
typedef std::function<void(const char* reason)> LostHandler;

class Publisher {
 public:
  virtual ~Publisher() {}
  virtual DataPortStatus::Enum write(const unsigned char* bytes, std::size_t size) = 0;
};

class PublisherFlush : public Publisher {
 public:
  PublisherFlush(std::unique_ptr<InPortCdrConsumer> consumer, LostHandler on_lost);
  DataPortStatus::Enum write(const unsigned char* bytes, std::size_t size) override;

 private:
  std::unique_ptr<InPortCdrConsumer> m_consumer;
  LostHandler m_onLost;
  bool m_lost;
};

class PublisherThread : public Publisher {
 public:
  enum PushPolicy { PUSH_NEW, PUSH_ALL, PUSH_FIFO, PUSH_SKIP };
  // rate_hz > 0 makes it periodic; 0 sends on every write.
  PublisherThread(std::unique_ptr<InPortCdrConsumer> consumer, LostHandler on_lost, double rate_hz,
                  PushPolicy policy, int skip_count, const coil::Properties& buffer_prop);
  ~PublisherThread() override;
  DataPortStatus::Enum write(const unsigned char* bytes, std::size_t size) override;

  // "new" (default), "all", "fifo", "skip"; false for anything else.
  static bool parsePolicy(const std::string& text, PushPolicy& policy);

 private:
  void run();
  bool waitForWork();
  void sendWaiting();
  bool send();

  std::unique_ptr<InPortCdrConsumer> m_consumer;
  LostHandler m_onLost;
  const bool m_periodic;
  const std::chrono::nanoseconds m_period;
  std::chrono::steady_clock::time_point m_next;
  const PushPolicy m_policy;
  const int m_skipCount;
  long m_skipped;
  CdrRingBuffer m_buffer;
  std::vector<unsigned char> m_spare;    // the writer's
  std::vector<unsigned char> m_sending;  // the thread's
  std::atomic<bool> m_lost;
  std::mutex m_wakeMutex;
  std::condition_variable m_wake;
  bool m_pending;
  bool m_stop;
  std::thread m_thread;
};

}  // namespace RTC

#endif
