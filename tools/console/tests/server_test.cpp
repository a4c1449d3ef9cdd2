// rtc console as a process, reached as a browser reaches it: the printed
// URL, the access rules on real HTTP requests and WebSocket upgrades, the
// live channel's system snapshot, an action and its refusal in read-only
// mode, a plot's binary frames and a system file brought up step by step,
// against the probe component.
#include <cstring>
#include <regex>
#include <string>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "e2e_support.h"

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = boost::asio::ip::tcp;

// What the tests look at in an HTTP response; cookie is the Set-Cookie header, empty when there is
// none.
struct Reply {
  int status = 0;
  std::string cookie;
  std::string body;
};

Reply get(int port, const std::string& target, const std::string& host,
          const std::string& cookie = "", const std::string& origin = "") {
  boost::asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
  // 11 is Beast's way of writing HTTP/1.1, which a WebSocket upgrade needs.
  http::request<http::empty_body> request(http::verb::get, target, 11);
  request.set(http::field::host, host);
  if (!cookie.empty()) request.set(http::field::cookie, cookie);
  if (!origin.empty()) {
    // A WebSocket upgrade as a browser asks for it.
    request.set(http::field::origin, origin);
    request.set(http::field::connection, "Upgrade");
    request.set(http::field::upgrade, "websocket");
    request.set(http::field::sec_websocket_version, "13");
    request.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
  }
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // After this the parser counts as done once the header is read, so a refused upgrade gives its
  // status but an empty body.
  if (!origin.empty()) parser.skip(true);  // a 101 has no body
  http::read_header(stream, buffer, parser);
  if (!parser.is_done() && parser.get().result() != http::status::switching_protocols)
    http::read(stream, buffer, parser);
  http::response<http::string_body> response = parser.release();
  return {static_cast<int>(response.result_int()), std::string(response[http::field::set_cookie]),
          response.body()};
}

// The live channel as the page opens it.
class Channel {
 public:
  // Connects and tries the upgrade at once. A refusal does not throw, as the handshake reports
  // through ec; the test reads the outcome from status(), which is 101 when the channel is open.
  Channel(int port, const std::string& cookie, const std::string& origin) : ws_(io_) {
    beast::get_lowest_layer(ws_).connect(
        tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
    // Beast builds the upgrade request inside handshake(), so the cookie and the origin have to be
    // put in by a decorator set before that call.
    ws_.set_option(websocket::stream_base::decorator([cookie, origin](websocket::request_type& r) {
      if (!cookie.empty()) r.set(http::field::cookie, cookie);
      if (!origin.empty()) r.set(http::field::origin, origin);
    }));
    websocket::response_type response;
    beast::error_code ec;
    ws_.handshake(response, "127.0.0.1:" + std::to_string(port), "/ws", ec);
    status_ = static_cast<int>(response.result_int());
  }

  int status() const { return status_; }

  void send(const nlohmann::json& message) {
    ws_.text(true);
    ws_.write(boost::asio::buffer(message.dump()));
  }

  // The next message; binary ones come back with binary set.
  std::string next(bool& binary) {
    // Blocks until a whole message has arrived. got_binary() speaks of the message just read, so
    // it is asked after the read.
    beast::flat_buffer buffer;
    ws_.read(buffer);
    binary = ws_.got_binary();
    return beast::buffers_to_string(buffer.data());
  }

  // The first JSON message that satisfies pred, skipping others.
  nlohmann::json await(const std::function<bool(const nlohmann::json&)>& pred, int limit = 400) {
    // The limit counts every message read, binary ones too. Messages passed over are gone, so a
    // test that needs them has to collect them inside pred, which sees each JSON message in order.
    for (int i = 0; i < limit; ++i) {
      bool binary = false;
      std::string m = next(binary);
      if (binary) continue;
      nlohmann::json j = nlohmann::json::parse(m);
      if (pred(j)) return j;
    }
    // Marks the test as failed without stopping it; the caller goes on with a null value.
    ADD_FAILURE() << "no such message in " << limit;
    return nlohmann::json();
  }

 private:
  // Declared before ws_, which is built on it and must be destroyed first.
  boost::asio::io_context io_;
  websocket::stream<beast::tcp_stream> ws_;
  int status_ = 0;
};

// Runs the probe component from the base fixture and, when a test asks for it, a console watching
// the same naming service. The tests then compare what the console says with what separate rtc
// commands report.
class ConsoleTest : public rtctool::ComponentFixture {
 protected:
  void SetUp() override { startComponent(PROBE_PATH, "Probe0"); }
  void TearDown() override {
    // The console goes first, while the probe and the naming service it watches are still there.
    console_.stop();
    ComponentFixture::TearDown();
  }

  // Starts rtc console and reads its URL.
  void startConsole(const std::vector<std::string>& extra = {}) {
    // The port is chosen here and passed on, so the test knows which one to expect in the URL and
    // in the cookie's name.
    port_ = testsupport::freePort();
    std::vector<std::string> args = {"console", "--naming", ns_.hostPort(), "--port",
                                     std::to_string(port_)};
    args.insert(args.end(), extra.begin(), extra.end());
    console_ = start(args);
    // Output can arrive in pieces, so this waits for the line's end before the URL is parsed.
    ASSERT_TRUE(
        testsupport::waitFor([&] { return console_.out().find('\n') != std::string::npos; }, 15))
        << console_.err();
    const std::string first = console_.out().substr(0, console_.out().find('\n'));
    std::smatch m;
    // The whole line has to match: the address, the port and a token of 40 hex digits. The two
    // groups give the port and the token, from which the cookie is put together below.
    ASSERT_TRUE(std::regex_match(
        first, m, std::regex("console: http://127\\.0\\.0\\.1:([0-9]+)/\\?token=([0-9a-f]{40})")))
        << first;
    ASSERT_EQ(std::stoi(m[1]), port_);
    token_ = m[2];
    address_ = "127.0.0.1:" + std::to_string(port_);
    cookie_ = "tabrimon_console_" + std::to_string(port_) + "=" + token_;
  }

  // The probe as the console's snapshot shows it, once it has been polled.
  nlohmann::json probeView(Channel& c, const std::string& state) {
    // Waits through the system snapshots until one shows the probe in the given state. A component
    // may be listed before its state is known, so a missing state counts as an empty one and the
    // wait goes on.
    nlohmann::json found;
    c.await([&](const nlohmann::json& m) {
      if (m.value("type", "") != "system") return false;
      for (const auto& comp : m["system"]["components"])
        if (comp["path"] == path_ && comp.value("state", "") == state) {
          found = comp;
          return true;
        }
      return false;
    });
    return found;
  }

  testsupport::Process console_;
  int port_ = 0;
  std::string token_, address_, cookie_;  // address_: the console's host:port
};

TEST_F(ConsoleTest, AccessRules) {
  startConsole();
  const std::string q = "?token=" + token_;
  Reply page = get(port_, "/" + q, address_);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<title>Tabrimon console</title>"), std::string::npos);
  // Opening the page with the token in the URL hands it back as a cookie, which is what later
  // requests without the token rely on.
  EXPECT_EQ(page.cookie, cookie_ + "; Path=/; HttpOnly; SameSite=Strict");
  struct Case {
    const char* what;
    std::string target, host, cookie;
    int status;
  };
  // The 404 rows carry the right token, so they get past the access check and show that the path
  // itself is refused. In the CSV row q.substr(1) drops the "?", which gives
  // "/csv?port=x&token=...".
  const Case cases[] = {
      {"no token", "/", address_, "", 401},
      {"wrong token", "/?token=" + std::string(40, 'a'), address_, "", 401},
      {"cookie", "/app.js", address_, cookie_, 200},
      {"library file", "/vendor/uPlot.esm.js", "localhost:" + std::to_string(port_), cookie_, 200},
      {"foreign Host", "/" + q, "attacker.example:" + std::to_string(port_), "", 403},
      {"outside the files", "/../CMakeLists.txt" + q, address_, "", 404},
      {"encoded dots", "/%2e%2e%2fCMakeLists.txt" + q, address_, "", 404},
      {"a source file", "/tools/console/src/access.cpp" + q, address_, "", 404},
      {"a CSV of no plot", "/csv?port=x&" + q.substr(1), address_, "", 404},
  };
  for (const Case& c : cases)
    EXPECT_EQ(get(port_, c.target, c.host, c.cookie).status, c.status) << c.what;

  EXPECT_EQ(Channel(port_, cookie_, "http://" + address_).status(), 101);
  // The plain request is first shown to succeed, so the two refusals after it can only come from
  // the foreign origin and from the absent cookie.
  EXPECT_EQ(get(port_, "/ws", address_, cookie_, "http://" + address_).status, 101);
  EXPECT_EQ(get(port_, "/ws", address_, cookie_, "http://attacker.example").status, 403);
  EXPECT_EQ(get(port_, "/ws", address_, "", "http://" + address_).status, 401);

  // The same port again is refused, saying why.
  rtctool::RunResult twice =
      run({"console", "--naming", ns_.hostPort(), "--port", std::to_string(port_)});
  // The port was asked for by name, so the second console must give up and not move on to the next
  // free one.
  EXPECT_EQ(twice.status, 1);
  EXPECT_NE(twice.err.find("port " + std::to_string(port_)), std::string::npos) << twice.err;
  EXPECT_NE(twice.err.find("taken"), std::string::npos) << twice.err;
}

TEST_F(ConsoleTest, ActionsChangeTheSystemAndPlotsSendFrames) {
  startConsole();
  Channel c(port_, cookie_, "http://" + address_);
  ASSERT_EQ(c.status(), 101);
  nlohmann::json probe = probeView(c, "Inactive");
  std::vector<std::string> ports;
  for (const auto& p : probe["ports"]) ports.push_back(p["name"]);
  EXPECT_NE(std::find(ports.begin(), ports.end(), "q_hand_cur_out"), ports.end());

  // The probe's context is an external-trigger one: the activation is done
  // at its next tick.
  c.send({{"op", "activate"}, {"id", 1}, {"path", path_}});
  nlohmann::json reply = c.await([](const nlohmann::json& m) { return m["type"] == "reply"; });
  EXPECT_TRUE(reply["ok"]) << reply.dump();
  EXPECT_EQ(run({"tick", path_}).status, 0);
  EXPECT_EQ(run({"state", path_}).out, "Active\n");
  // The same request again, now that the component is Active, shows that a peer's refusal reaches
  // the page with the call, the return code and the state that explains it.
  c.send({{"op", "activate"}, {"id", 2}, {"path", path_}});
  reply = c.await([](const nlohmann::json& m) { return m["type"] == "reply"; });
  EXPECT_FALSE(reply["ok"]);
  EXPECT_EQ(reply["message"],
            "activate_component of " + path_ + " returned PRECONDITION_NOT_MET (it is Active)");
  EXPECT_NE(console_.err().find("console: activate " + path_), std::string::npos);

  // The cycle counter on q_hand_cur_out, as the probe's context is ticked
  // (the activating tick runs no cycle).
  c.send({{"op", "plot"},
          {"plot", 7},
          {"generation", 1},
          {"port", path_ + ":q_hand_cur_out"},
          {"entries", {0}},
          {"seconds", 5},
          {"columns", 100}});
  // The request to plot is answered by a new connector on the port, made in the background.
  // Ticking before it exists would lose the first samples, so the test waits until `rtc cat` lists
  // it.
  ASSERT_TRUE(testsupport::waitFor(
      [&] {
        return run({"cat", path_}).out.find("console:q_hand_cur_out") != std::string::npos;
      },
      10, 0.1))
      << console_.err();
  EXPECT_EQ(run({"tick", "-n", "19", path_}).status, 0);
  double highest = 0;
  // Rows may be spread over several frames, so this reads on until the counter's last value has
  // been seen, for at most 400 messages. Text messages in between count towards that limit.
  for (int i = 0; i < 400 && highest < 19; ++i) {
    bool binary = false;
    std::string m = c.next(binary);
    if (!binary) continue;
    ASSERT_EQ(m.size() % sizeof(double), 0u);
    std::vector<double> v(m.size() / sizeof(double));
    // Copied, because the bytes of a string need not be aligned for doubles.
    std::memcpy(v.data(), m.data(), m.size());
    ASSERT_GE(v.size(), 5u);
    // A frame is five header numbers, then the rows: v[0] is the plot, v[1] the generation, v[2]
    // the number of rows and v[3] the numbers per row. With two rows of t, min and max the size is
    // 5 + 2 * 3 = 11, and the maxima are at v[7] and v[10].
    EXPECT_EQ(v[0], 7);
    EXPECT_EQ(v[1], 1);
    EXPECT_EQ(v[3], 3);  // t, min, max
    EXPECT_EQ(v.size(), 5 + v[2] * v[3]);
    for (std::size_t r = 0; r < v[2]; ++r) highest = std::max(highest, v[5 + r * 3 + 2]);
  }
  // The activating tick ran no cycle, so the 19 ticks after the connection bring the counter to
  // 19.
  EXPECT_EQ(highest, 19);
  Reply csv = get(port_, "/csv?port=" + path_ + ":q_hand_cur_out&seconds=60", address_, cookie_);
  EXPECT_EQ(csv.status, 200);
  // The CSV gives the sample itself, time stamp and value, where the frames give a minimum and a
  // maximum.
  EXPECT_NE(csv.body.find("12.000000005,19\n"), std::string::npos) << csv.body;
}

TEST_F(ConsoleTest, ReadOnlyRefusesEveryChange) {
  startConsole({"--read-only"});
  Channel c(port_, cookie_, "http://" + address_);
  probeView(c, "Inactive");
  // Several of these name things the test never sets up, such as the connector "x". The reply must
  // speak of "read-only", so an error from trying the action would not pass. An operation added to
  // the console that changes the system belongs in this list.
  const nlohmann::json changes[] = {
      {{"op", "activate"}, {"path", path_}},
      {{"op", "exit"}, {"path", path_}},
      {{"op", "conf-set"}, {"path", path_}, {"param", "gain"}, {"value", "3"}},
      {{"op", "conf-activate"}, {"path", path_}, {"set", "double"}},
      {{"op", "ec-rate"}, {"path", path_}, {"rate", 10}},
      {{"op", "connect"}, {"from", path_ + ":q_ref_out"}, {"to", path_ + ":q_arm_ref_in"}},
      {{"op", "disconnect"}, {"port", path_ + ":q_ref_out"}, {"connector", "x"}},
      {{"op", "mgr-load"}, {"manager", "/x/m.mgr"}, {"module", "TestProbe.so"}},
      {{"op", "mgr-create"}, {"manager", "/x/m.mgr"}, {"type", "Probe"}},
      {{"op", "mgr-delete"}, {"manager", "/x/m.mgr"}, {"instance", "Probe0"}},
      {{"op", "sys-up"}, {"file", "system.yaml"}},
      {{"op", "sys-down"}, {"file", "system.yaml"}},
  };
  int id = 0;
  // Taken by value, so that each request can be given its own id; the reply is matched by that id.
  for (nlohmann::json request : changes) {
    request["id"] = ++id;
    c.send(request);
    nlohmann::json reply =
        c.await([&](const nlohmann::json& m) { return m["type"] == "reply" && m["id"] == id; });
    EXPECT_FALSE(reply["ok"]) << request.dump();
    EXPECT_NE(reply.value("message", "").find("read-only"), std::string::npos) << reply.dump();
  }
  // Reading must still work. The commands after it look at the probe from outside the console: it
  // is still Inactive, its settings are the original ones and no connector was made.
  c.send({{"op", "conf"}, {"id", 99}, {"path", path_}});
  nlohmann::json conf = c.await([](const nlohmann::json& m) { return m["type"] == "reply"; });
  EXPECT_TRUE(conf["ok"]) << conf.dump();
  EXPECT_EQ(run({"state", path_}).out, "Inactive\n");
  const std::string settings = run({"conf", path_}).out;
  EXPECT_EQ(settings, "default (active)\n  gain: 1\ndouble\n  gain: 2\n");
  EXPECT_EQ(run({"cat", path_}).out.find("Connector"), std::string::npos);
}

}  // namespace

namespace {

TEST_F(ConsoleTest, SeveralNamingServicesOneOfThemDown) {
  testsupport::NamingService second;
  // Nothing is started on this port, so calls to that naming service fail.
  const std::string down = "127.0.0.1:" + std::to_string(testsupport::freePort());
  startConsole({"--naming", second.hostPort(), "--naming", down});
  Channel c(port_, cookie_, "http://" + address_);
  nlohmann::json naming;
  c.await([&](const nlohmann::json& m) {
    if (m.value("type", "") != "system") return false;
    naming = m["system"]["naming"];
    // Each service is walked by its own thread, so the first snapshots may show some still
    // "unknown". The wait ends when all three have a result, whatever the result of the third.
    return naming.size() == 3 && naming[0].value("status", "") == "ok" &&
           naming[1].value("status", "") == "ok" && naming[2].value("status", "") != "unknown";
  });
  // The snapshot keeps the order of the command line: the fixture's own service, which
  // startConsole names first, then the two given here.
  EXPECT_EQ(naming[0]["address"], ns_.hostPort());
  EXPECT_EQ(naming[0]["tree"][0]["name"], ComponentFixture::host_ + ".host_cxt");
  EXPECT_EQ(naming[0]["tree"][0]["children"][0]["kind"], "component");
  EXPECT_EQ(naming[1]["address"], second.hostPort());
  // A service with nothing bound in it is "ok" with an empty tree, which the page can tell from
  // one that does not answer.
  EXPECT_TRUE(naming[1]["tree"].empty());
  EXPECT_EQ(naming[2]["address"], down);
  EXPECT_EQ(naming[2]["status"], "not answering");
}

}  // namespace

namespace {

// A system file of the systems folder brought up and down over the live
// channel: opened it changes nothing; each step reaches the page as it
// runs, in the order of the reply's account, and the component is as the
// file says.
TEST_F(ConsoleTest, ASystemFileIsCheckedThenBroughtUpStepByStepAndDown) {
  // The gain of 3 differs from the probe's own 1, so bringing the system up has a setting to
  // change as well as a component to activate.
  testsupport::writeFile(dir_ + "/probe.yaml",
                         "components:\n"
                         "  - name: p\n"
                         "    path: \"%h.host_cxt/Probe0.rtc\"\n"
                         "    configuration: {default: {gain: \"3\"}}\n"
                         "activation: [p]\n");
  startConsole({"--systems", dir_});
  Channel c(port_, cookie_, "http://" + address_);
  // Sends a request and waits for the reply with its id, gathering in steps the system-step
  // messages that come before it. A step told after the reply would be missed and show up as a
  // wrong count.
  auto request = [&](nlohmann::json r, int id, std::vector<nlohmann::json>* steps) {
    r["id"] = id;
    c.send(r);
    return c.await([&](const nlohmann::json& m) {
      if (m["type"] == "system-step" && m["id"] == id && steps != nullptr) steps->push_back(m);
      return m["type"] == "reply" && m["id"] == id;
    });
  };
  nlohmann::json open = request({{"op", "sys-open"}, {"file", "probe.yaml"}}, 1, nullptr);
  ASSERT_TRUE(open["ok"]) << open.dump();
  // The outer "ok" says that the operation ran, the one in "data" what it found, so both are
  // checked.
  EXPECT_TRUE(open["data"]["ok"]) << open.dump();
  // One step for the gain and one for the activation. The state read next is still Inactive, as
  // opening a file only plans.
  EXPECT_EQ(open["data"]["steps"].size(), 2u) << open.dump();
  EXPECT_EQ(run({"state", path_}).out, "Inactive\n");

  std::vector<nlohmann::json> told;
  nlohmann::json up = request({{"op", "sys-up"}, {"file", "probe.yaml"}}, 2, &told);
  ASSERT_TRUE(up["ok"]) << up.dump();
  ASSERT_TRUE(up["data"]["ok"]) << up.dump();
  const nlohmann::json& steps = up["data"]["steps"];
  // Every step in the reply must have been told beforehand, once and in the same order.
  ASSERT_EQ(told.size(), steps.size());
  for (std::size_t i = 0; i < told.size(); ++i) {
    EXPECT_EQ(told[i]["step"]["text"], steps[i]["text"]);
    EXPECT_EQ(told[i]["step"]["outcome"], "done");
  }
  EXPECT_EQ(steps[0]["kind"], "set");
  EXPECT_EQ(steps[1]["kind"], "activate");
  // Read by a separate command, so the new gain is seen on the component itself and not just in
  // the console's account.
  EXPECT_NE(run({"conf", path_}).out.find("default (active)\n  gain: 3\n"), std::string::npos);

  nlohmann::json down = request({{"op", "sys-down"}, {"file", "probe.yaml"}}, 3, nullptr);
  EXPECT_TRUE(down["data"]["ok"]) << down.dump();
  for (const char* line : {"console: up probe.yaml:2: set p default.gain = 3\n",
                           "console: up probe.yaml:2: activated p\n"})
    EXPECT_NE(console_.err().find(line), std::string::npos) << console_.err();
}

}  // namespace
