// Fuzz target: a device's HTTP answer to a description request, read by the HTTP client and then (when it is
// one) as a renderer's description. The input is the whole answer, head and body.
#include <chrono>
#include <string>

#include "dlna/device.h"
#include "dlna/http.h"
#include "fuzz_target.h"
#include "loopback_peer.h"

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  std::string answer(reinterpret_cast<const char*>(data), size);
  {
    kirova::fuzz::LoopbackPeer peer(answer);
    auto response = kirova::dlna::HttpClient(std::chrono::seconds(10)).get(peer.url("/description.xml"));
    if (response) {
      (void)response->header("content-type");
    } else {
      (void)response.error().to_string();
    }
  }
  kirova::fuzz::LoopbackPeer peer(answer);
  auto device = kirova::dlna::Device::fetch(peer.url("/description.xml"), std::chrono::seconds(10));
  if (!device) (void)device.error().to_string();
  return 0;
}
