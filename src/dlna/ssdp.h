// Finding media renderers with an SSDP search, and finding one again by its UDN after its
// address or port changed.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/utf8.h"
#include "dlna/device.h"

namespace kirova::dlna {

inline constexpr std::string_view kSsdpGroup = "239.255.255.250:1900";
inline constexpr std::string_view kMediaRenderer = "urn:schemas-upnp-org:device:MediaRenderer:1";
// Answers come from anyone on the network; at most this many renderers (distinct USNs) are kept
// (and fetched) per search, far more than a home or office has, and at most kMaxPerSender from one
// address, so one host's flood leaves room for the others.
inline constexpr std::size_t kMaxCandidates = 512;
inline constexpr std::size_t kMaxPerSender = 4;

// The search datagram, 129 bytes.
std::string m_search();

// LOCATION texts in order of first arrival, after listening for `listening` past the send.
base::Result<std::vector<std::string>> search(std::chrono::milliseconds listening);
base::Result<std::vector<std::string>> search(std::string_view target, std::chrono::milliseconds listening);

// The renderer whose description has this UDN, searching through `ssdp_addr` ("host:port").
base::Result<std::optional<Device>> find_by_udn(std::string_view udn, std::string_view ssdp_addr,
                                                std::chrono::milliseconds listening);

// The local address the system would use toward the renderer.
base::Result<IpAddress> local_ip_for(const Device& device);

namespace internal {

struct Answer {
  std::string location;
  std::string usn;  // empty when the answer had none
};

// Sends the search to `target` and keeps each answer with a new LOCATION and a new USN whose LOCATION
// names the answer's own sender (at most `per_sender` from one, `most` in all), until `listening` has
// passed or an answer's USN matches `stop_at_udn`.
base::Result<std::vector<Answer>> collect(std::string_view target, std::chrono::milliseconds listening,
                                          std::optional<std::string_view> stop_at_udn,
                                          std::size_t per_sender = kMaxCandidates,
                                          std::size_t most = kMaxCandidates);

// Of collected answers, the renderer whose description has this UDN: the answer naming it, else each
// answer without a USN in turn.
std::optional<Device> choose(std::string_view udn, const std::vector<Answer>& answers);

// Whether a LOCATION names its datagram's sender by IP literal; anything else could point us at a host of
// a third party's choosing.
bool names_sender(std::string_view location, const sockaddr_storage& sender);

// The USN up to its first "::".
std::string_view usn_udn(std::string_view usn);

// Bytes as UTF-8 with every invalid sequence replaced by U+FFFD (the core's one lossy decoder).
inline std::string utf8_lossy(std::string_view bytes) { return base::lossy_utf8(bytes); }

}  // namespace internal

}  // namespace kirova::dlna
