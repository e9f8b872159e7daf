// One media renderer as read from its device description, and the SOAP requests sent to its
// AVTransport service.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "dlna/http.h"
#include "dlna/net.h"

namespace kirova::dlna {

inline constexpr std::string_view kAvTransport = "urn:schemas-upnp-org:service:AVTransport:1";

using SoapArguments = std::vector<std::pair<std::string, std::string>>;

// Never changes once fetched; the engine shares it by handle.
struct Device {
  std::string friendly_name;    // entities decoded; "?" when missing
  std::string description_url;  // as given to fetch
  std::string udn;              // trimmed, entities kept; empty when missing
  std::string control_url;      // the AVTransport control URL, absolute
  HttpClient client;            // every request to this renderer goes through it
  IpAddress ip;                 // the description URL's host

  // Reads the description at `url` within `limit`. Fails with CantPlay when it describes no
  // AVTransport service or control URL.
  static base::Result<Device> fetch(std::string_view url, std::chrono::milliseconds limit);

  // POSTs one AVTransport action; a 2xx answer gives its body, any other status a Refused (with
  // an errorCode element) or a NoAnswer.
  base::Result<std::string> soap(std::string_view action, const SoapArguments& arguments,
                                 std::chrono::seconds limit) const;
};

// The control URL made absolute against the description URL: an "http…" URL unchanged, anything
// else appended to the description's scheme, host and port (never its folder).
std::string absolute_control_url(std::string_view description_url, std::string_view control);

// The SOAP request body for one action.
std::string soap_envelope(std::string_view action, const SoapArguments& arguments);

}  // namespace kirova::dlna
