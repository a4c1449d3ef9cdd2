// The console's HTTP and WebSocket server on Boost.Beast: one thread runs
// the io_context and every socket; calls on peers never run there (actions
// go to the workers, the system view is read from SystemWatch's last
// snapshot). A request passes Access first (403, 401), then is one of the
// console's files (StaticFiles, else 404), the CSV of a plotted port
// (/csv?port=...&seconds=...), the robot's description (/robot), or the upgrade to the page's live
// channel /ws. On the live channel the console sends the system snapshot as JSON whenever it
// changed (looked at kSystemRate times a second), replies to requests ({"id", "ok", "message",
// "data"}), and the plots' binary frames; a session whose unsent messages exceed kBacklogBytes is
// not ready for frames. Sessions are found by number under sessionsMutex_; everything else of a
// session belongs to the io thread.
#ifndef CONSOLE_SERVER_H
#define CONSOLE_SERVER_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>

#include "access.h"
#include "sink.h"
#include "static_files.h"

namespace console {

class Actions;
class PlotHub;
class SystemWatch;
class Workers;
class WsSession;

class Server : public Sink {
 public:
  static constexpr int kSystemRate = 5;
  static constexpr std::size_t kBacklogBytes = 4 << 20;

  // Listens on address:port now (throws boost::system::system_error when
  // the port is taken); port 0 takes the first free port of 8080..8179.
  Server(const std::string& address, int port, const std::vector<std::string>& allowedHosts,
         StaticFiles files, const std::string& token = std::string());
  ~Server() override;

  int port() const { return port_; }
  const Access& access() const { return *access_; }
  // The parts that serve the live channel, set before start().
  void attach(SystemWatch& watch, Actions& actions, PlotHub& plots, Workers& workers);
  // Fixed facts the page gets with every system snapshot (read_only, joints).
  void setFacts(nlohmann::json facts) { facts_ = std::move(facts); }
  // The robot's description for the 3D view (robot_model.h), at /robot.
  void setRobot(std::string json) { robot_ = std::move(json); }
  const std::string& robot() const { return robot_; }

  void start();
  void stop();

  bool ready(std::uint64_t session) override;
  void send(std::uint64_t session, std::string message, bool binary) override;

  // For the sessions (io thread).
  void handleText(const std::shared_ptr<WsSession>& session, const std::string& text);
  void closed(std::uint64_t session);
  void opened(const std::shared_ptr<WsSession>& session);
  const StaticFiles& files() const { return files_; }
  std::string csv(const std::string& target) const;

 private:
  void accept();
  void systemTick();

  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer systemTimer_;
  int port_ = 0;
  std::unique_ptr<Access> access_;
  StaticFiles files_;
  SystemWatch* watch_ = nullptr;
  Actions* actions_ = nullptr;
  PlotHub* plots_ = nullptr;
  Workers* workers_ = nullptr;
  nlohmann::json facts_ = nlohmann::json::object();
  std::string robot_ = "{}";
  std::string lastSystem_;
  std::mutex sessionsMutex_;
  std::map<std::uint64_t, std::weak_ptr<WsSession>> sessions_;
  std::atomic<std::uint64_t> nextSession_{1};
  std::thread thread_;
};

}  // namespace console

#endif
