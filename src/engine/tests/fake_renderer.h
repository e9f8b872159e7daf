// A media renderer on loopback for the engine's tests and benchmark: it describes itself, keeps the
// transport state the AVTransport actions give it, can refuse an action or stop answering, and after
// Play can pull the stream it was given the way a television does.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dlna/tests/fake_server.h"

namespace kirova::engine::testing {

class FakeRenderer {
 public:
  struct Options {
    std::string name = "Fake TV";
    std::string udn = "uuid:fake-tv";
    bool pull_stream = false;  // GET the stream URL after Play, until Stop
  };
  explicit FakeRenderer(Options options);
  FakeRenderer() : FakeRenderer(Options{}) {}
  ~FakeRenderer();

  std::string description_url() const;

  // `action` is answered with a UPnP fault of this code from now on.
  void refuse(const std::string& action, const std::string& code);
  // While down, every request gets "503" without a body.
  void set_down(bool down);
  // As if the set's own remote changed what it plays.
  void set_playing(std::string state, std::string uri);
  // The set hangs as some do: it stops reading the stream it pulls and goes on saying PLAYING. The next
  // Play pulls afresh.
  void stall_pull();

  std::vector<std::string> actions() const;  // every SOAP action received, in order
  // Whether `action` was ever received: a cast polls while it plays, so the last action is seldom the one
  // meant.
  bool received(std::string_view action) const;
  std::string state() const;
  std::string uri() const;
  std::string metadata() const;  // the CurrentURIMetaData of the last SetAVTransportURI, unescaped
  std::uint64_t streamed_bytes() const { return streamed_->load(); }

 private:
  dlna::testing::Answer answer(const dlna::testing::Request& request);
  void start_pull(const std::string& url);
  void end_pull();
  void end_pull_locked();

  Options options_;
  mutable std::mutex mutex_;
  std::map<std::string, std::string> refusals_;
  bool down_ = false;
  std::string state_ = "NO_MEDIA_PRESENT";
  std::string uri_;
  std::string metadata_;
  std::vector<std::string> actions_;
  std::mutex pull_mutex_;  // over the puller
  std::shared_ptr<std::atomic<bool>> pull_stop_;
  std::shared_ptr<std::atomic<bool>> pull_stalled_;
  std::shared_ptr<std::atomic<std::uint64_t>> streamed_ = std::make_shared<std::atomic<std::uint64_t>>(0);
  std::thread puller_;
  std::unique_ptr<dlna::testing::FakeHttpServer> server_;  // made last, ended first
};

// The number of threads of this process.
std::size_t thread_count();

}  // namespace kirova::engine::testing
