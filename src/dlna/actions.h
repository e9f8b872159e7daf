// The five AVTransport actions the engine sends, with their time limits, and the DIDL-Lite
// metadata that describes our stream.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "base/error.h"
#include "dlna/device.h"

namespace kirova::dlna {

inline constexpr std::string_view kStreamTitle = "Agent Dashboard";
inline constexpr std::string_view kStreamMime = "video/mpeg";
// No seeking, not converted; streaming and background transfer, connection stalling, DLNA 1.5.
inline constexpr std::string_view kDlnaField =
    "DLNA.ORG_OP=00;DLNA.ORG_CI=0;DLNA.ORG_FLAGS=01700000000000000000000000000000";

std::string didl_lite(std::string_view stream_url, std::string_view title, std::string_view mime,
                      std::string_view dlna_field);

base::Result<void> set_av_transport_uri(const Device& device, std::string_view stream_url,
                                        std::string_view title, std::string_view mime,
                                        std::string_view dlna_field);
base::Result<void> play(const Device& device);
// The time limits are the engine's; tests against a real renderer on a loaded machine give more.
base::Result<void> stop(const Device& device, std::chrono::seconds limit = std::chrono::seconds(4));
// The CurrentTransportState text as sent; "?" when the answer names none.
base::Result<std::string> get_transport_info(const Device& device,
                                             std::chrono::seconds limit = std::chrono::seconds(4));
// The CurrentURI text with entities decoded; empty when the answer names none.
base::Result<std::string> get_media_info(const Device& device);

}  // namespace kirova::dlna
