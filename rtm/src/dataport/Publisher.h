// Publishers send the samples an out-port writes to one push connection.
// PublisherFlush sends inside write(): either itself, in the writer's
// thread, or, when the port has several flush connections, on a sender
// thread of its own that the writer starts (start) and waits for (finish),
// so that the puts of one write run at the same time and hung peers cost
// the writer one time limit together. The hand-off is a pointer under a
// short lock; the writer holds the sample until finish returns. The other
// two send
// from a thread of their own, on every write ("new") or at
// publisher.push_rate Hz ("periodic"):
// - PublisherNewest serves push_policy "new", where only the newest sample
//   matters. It raises the port's demand count when it is ready for a
//   sample (idle, and for "periodic" its period has come); the port encodes
//   a sample only while some connector wants one, and the publisher keeps
//   a reference to that shared sample instead of a copy. It therefore
//   sends the first sample written after it became ready; samples written
//   while it sends or waits for its period are superseded and count as
//   delivered.
// - PublisherThread serves all, fifo (the oldest, one per wake-up) and
//   skip (every skip_count+1-th), which need every sample: it copies each
//   one into the connection's own ring buffer (a short lock for a swap).
// A publisher whose peer is gone reports it once through its LostHandler
// and from then on refuses samples with CONNECTION_LOST.
#ifndef RTM_SRC_DATAPORT_PUBLISHER_H
#define RTM_SRC_DATAPORT_PUBLISHER_H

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
#include "CdrSample.h"
#include "InPortCdrConsumer.h"

namespace RTC {

// Called once when the peer is found gone, with the failure's name.
typedef std::function<void(const char* reason)> LostHandler;

class Publisher {
 public:
  virtual ~Publisher() {}
  // Offers this write's sample; null when the port encoded none, because
  // no connector wanted one.
  virtual DataPortStatus::Enum write(CdrSample* sample) = 0;
  // True when the publisher needs every sample written; false when it
  // asks for samples through the port's demand count.
  virtual bool takesEverySample() const = 0;
  // True when write() calls the peer (flush), so that start() and finish()
  // can run that call on a thread of the publisher's own.
  virtual bool sendsInWrite() const { return false; }
  virtual bool start(CdrSample*) { return false; }
  virtual DataPortStatus::Enum finish() { return DataPortStatus::PORT_OK; }
};

class PublisherFlush : public Publisher {
 public:
  PublisherFlush(std::unique_ptr<InPortCdrConsumer> consumer, LostHandler on_lost);
  ~PublisherFlush() override;
  DataPortStatus::Enum write(CdrSample* sample) override;
  bool takesEverySample() const override { return true; }
  bool sendsInWrite() const override { return true; }

  // Hands the sample to the sender thread; false (nothing started) when
  // there is nothing to send or the peer is gone: write() then answers.
  bool start(CdrSample* sample) override;
  // Waits for the send start() began and returns its status.
  DataPortStatus::Enum finish() override;

 private:
  DataPortStatus::Enum send(CdrSample* sample);
  void run();

  std::unique_ptr<InPortCdrConsumer> m_consumer;
  LostHandler m_onLost;
  std::atomic<bool> m_lost;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_done;
  CdrSample* m_pending;  // handed over, not yet sent
  bool m_sending;        // started and not yet finished
  DataPortStatus::Enum m_result;
  bool m_stop;
  std::thread m_thread;
};

class PublisherNewest : public Publisher {
 public:
  // rate_hz > 0 makes it periodic; 0 sends whenever a sample comes.
  // `demand` is the port's count of connectors that want the next sample;
  // it must outlive the publisher.
  PublisherNewest(std::unique_ptr<InPortCdrConsumer> consumer, LostHandler on_lost, double rate_hz,
                  std::atomic<int>& demand);
  ~PublisherNewest() override;
  DataPortStatus::Enum write(CdrSample* sample) override;
  bool takesEverySample() const override { return false; }

 private:
  void run();
  bool send(CdrSample* sample);

  std::unique_ptr<InPortCdrConsumer> m_consumer;
  LostHandler m_onLost;
  const bool m_periodic;
  const std::chrono::nanoseconds m_period;
  std::atomic<int>& m_demand;
  std::atomic<bool> m_ready;
  std::atomic<bool> m_lost;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  CdrSample* m_pending;
  bool m_stop;
  std::thread m_thread;
};

class PublisherThread : public Publisher {
 public:
  enum PushPolicy { PUSH_ALL, PUSH_FIFO, PUSH_SKIP };
  // rate_hz > 0 makes it periodic; 0 sends on every write.
  PublisherThread(std::unique_ptr<InPortCdrConsumer> consumer, LostHandler on_lost, double rate_hz,
                  PushPolicy policy, int skip_count, const CdrRingBuffer::Settings& buffer);
  ~PublisherThread() override;
  DataPortStatus::Enum write(CdrSample* sample) override;
  bool takesEverySample() const override { return true; }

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

// The period of a push rate in Hz; zero for a rate of 0 or less.
std::chrono::nanoseconds pushPeriod(double rate_hz);

}  // namespace RTC

#endif
