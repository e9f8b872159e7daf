// Starting a real renderer for the namespace tests, and knowing when it is up. rygel gets a session bus,
// a configuration and a home of its own in the test's folder, so nothing of this machine's is read or kept.
#include "renderer_peer.h"

#include <fmt/format.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "dlna/device.h"
#include "dlna/http.h"
#include "dlna/ssdp.h"
#include "dlna/xml.h"

namespace kirova::dlna::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint16_t kPort = 49494;

// Playbin as the only plugin, both sinks fakesink, no transcoding, on the pair's link only.
std::string rygel_config(const std::string& interface, const std::string& name) {
  std::string config = fmt::format(
      "[general]\nipv6=false\nenable-transcoding=false\nmedia-engine=librygel-media-engine-gst.so\n"
      "interface={}\nport={}\nlog-level=*:4\nallow-upload=false\nallow-deletion=false\n"
      "acl-fallback-policy=true\n\n"
      "[Playbin]\nenabled=true\ntitle={}\naudio-sink=fakesink\nvideo-sink=fakesink\n",
      interface, kPort, name);
  for (const char* other :
       {"MediaExport", "Tracker", "Tracker3", "LMS", "GstLaunch", "MPRIS", "External", "Ruih", "Test"})
    config += fmt::format("\n[{}]\nenabled=false\n", other);
  return config;
}

}  // namespace

const char* program_of(RendererKind kind) { return kind == RendererKind::rygel ? "rygel" : "gmediarender"; }

RendererPeer::RendererPeer(RendererKind kind, const NetnsPair& pair, fs::path folder, std::string name,
                           std::string udn)
    : kind_(kind), pair_(pair), folder_(std::move(folder)), name_(std::move(name)), udn_(std::move(udn)) {
  if (kind_ == RendererKind::gmediarender)
    description_url_ = fmt::format("http://192.0.2.1:{}/description.xml", kPort);
}

RendererPeer::~RendererPeer() {
  process_.reset();  // before its bus
  bus_.reset();
}

void RendererPeer::start() {
  process_.reset();
  const std::string log_path = (folder_ / (std::string(program_of(kind_)) + ".log")).string();
  if (kind_ == RendererKind::gmediarender) {
    process_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"ip", "netns", "exec", pair_.renderer_ns, "gmediarender", "-I",
                                 pair_.renderer_if, "-f", name_, "-u", udn_.substr(5),
                                 "--gstout-videosink=fakesink", "--gstout-audiosink=fakesink",
                                 "--logfile=stdout"},
        log_path);
    return;
  }
  const fs::path home = folder_ / "rygel";
  const fs::path bus = home / "bus";
  // In the renderer's namespace, with nothing of this machine's environment.
  const auto isolated = [&](std::vector<std::string> command) {
    std::vector<std::string> argv = {"ip",
                                     "netns",
                                     "exec",
                                     pair_.renderer_ns,
                                     "env",
                                     "-i",
                                     "PATH=/usr/bin:/bin",
                                     "HOME=" + home.string(),
                                     "XDG_CONFIG_HOME=" + (home / "config").string(),
                                     "XDG_CACHE_HOME=" + (home / "cache").string(),
                                     "XDG_DATA_HOME=" + (home / "data").string(),
                                     "XDG_RUNTIME_DIR=" + home.string(),
                                     "GSETTINGS_BACKEND=memory",
                                     "DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus.string()};
    argv.insert(argv.end(), command.begin(), command.end());
    return argv;
  };
  if (!bus_) {
    // The bus outlives restarts of rygel, as a desktop session's would.
    fs::create_directories(home / "config");
    fs::permissions(home, fs::perms::owner_all);
    std::ofstream(home / "config" / "rygel.conf") << rygel_config(pair_.renderer_if, name_);
    bus_ = std::make_unique<ChildProcess>(isolated({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                                                    "--address=unix:path=" + bus.string()}),
                                          (home / "bus.log").string());
    for (auto until = std::chrono::steady_clock::now() + 30s;
         !fs::exists(bus) && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(50ms);
  }
  process_ = std::make_unique<ChildProcess>(isolated({"rygel"}), log_path);
}

void RendererPeer::kill() { process_.reset(); }

bool RendererPeer::describes_itself() {
  if (kind_ == RendererKind::gmediarender) return Device::fetch(description_url_, 1s).has_value();
  // rygel picks its own UDN, and with it the description's path: found by a search. Up is judged from
  // the description itself, not from Device::fetch, so a set the code under test turns down still fails
  // the test instead of passing for a peer that never started.
  auto locations = search(1500ms);
  if (!locations) return false;
  for (const auto& location : *locations) {
    auto description = HttpClient().get(location, 1s);
    if (description && description->status == 200 &&
        xml_text(description->body, "friendlyName") == std::optional<std::string_view>(name_)) {
      description_url_ = location;
      return true;
    }
  }
  return false;
}

bool RendererPeer::answers(std::chrono::milliseconds limit) {
  bool up = false;
  NetnsPair::run_in(pair_.our_ns, [&] {
    for (auto until = std::chrono::steady_clock::now() + limit;
         !(up = describes_itself()) && std::chrono::steady_clock::now() < until;)
      std::this_thread::sleep_for(100ms);
  });
  return up;
}

std::string RendererPeer::log() const {
  std::ifstream in(folder_ / (std::string(program_of(kind_)) + ".log"));
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace kirova::dlna::testing
