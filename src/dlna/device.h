// One media renderer as read from its device description, and the SOAP requests sent to its
// AVTransport service.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "dlna/http.h"
#include "dlna/net.h"

namespace kirova::dlna {

inline constexpr std::string_view kAvTransport = "urn:schemas-upnp-org:service:AVTransport:1";
// Every later version keeps version 1's actions, so a renderer describing one is sent its own type.
inline constexpr std::string_view kAvTransportPrefix = "urn:schemas-upnp-org:service:AVTransport:";

using SoapArguments = std::vector<std::pair<std::string, std::string>>;

// Never changes once fetched; the engine shares it by handle.
struct Device {
  std::string friendly_name;               // entities decoded; "?" when missing
  std::string description_url;             // as given to fetch
  std::string udn;                         // trimmed, entities kept; empty when missing
  std::string control_url;                 // the AVTransport control URL, absolute
  std::string service_type{kAvTransport};  // the AVTransport type as described, version and all
  HttpClient client;                       // every request to this renderer goes through it
  IpAddress ip;                            // the description URL's host

  // Reads the description at `url` within `limit`. Fails with CantPlay when it describes no
  // AVTransport service or control URL. `described_name`, when given, gets the friendly name of any
  // description read, one turned down too.
  static base::Result<Device> fetch(std::string_view url, std::chrono::milliseconds limit,
                                    std::string* described_name = nullptr);

  // POSTs one AVTransport action; a 2xx answer gives its body, any other status a Refused (with
  // an errorCode element) or a NoAnswer.
  base::Result<std::string> soap(std::string_view action, const SoapArguments& arguments,
                                 std::chrono::seconds limit) const;
};

// The control URL made absolute against the description URL: an "http…" URL unchanged, anything
// else appended to the description's scheme, host and port (never its folder).
std::string absolute_control_url(std::string_view description_url, std::string_view control);

// Where the description names its AVTransport service: the first place the type text stands with a
// version from 1 up (digits, no leading zero, at most 9 of them), and that type.
struct AvTransportType {
  std::size_t at;
  std::string_view type;
};
std::optional<AvTransportType> find_av_transport(std::string_view description);

// The SOAP request body for one action of the service `service_type`.
std::string soap_envelope(std::string_view service_type, std::string_view action,
                          const SoapArguments& arguments);

}  // namespace kirova::dlna
