// Reading a renderer's device description and sending it SOAP actions.
#include "dlna/device.h"

#include <fmt/format.h>

#include "base/log.h"
#include "dlna/errors.h"
#include "dlna/xml.h"

namespace kirova::dlna {
namespace {

// Scheme, the empty piece and host-and-port: the URL up to the first "/" after the host.
std::string_view base_of(std::string_view url) {
  std::size_t at = 0;
  for (int slashes = 0; slashes < 3; ++slashes) {
    auto next = url.find('/', at);
    if (next == std::string_view::npos) return url;
    at = next + 1;
  }
  return url.substr(0, at - 1);
}

}  // namespace

std::string absolute_control_url(std::string_view description_url, std::string_view control) {
  if (control.starts_with("http")) return std::string(control);
  while (control.starts_with('/')) control.remove_prefix(1);
  return fmt::format("{}/{}", base_of(description_url), control);
}

std::optional<AvTransportType> find_av_transport(std::string_view description) {
  constexpr std::size_t kMaxDigits = 9;
  for (auto at = description.find(kAvTransportPrefix); at != std::string_view::npos;
       at = description.find(kAvTransportPrefix, at + 1)) {
    const std::size_t version = at + kAvTransportPrefix.size();
    std::size_t end = version;
    while (end < description.size() && description[end] >= '0' && description[end] <= '9') ++end;
    // Only the digits count, as the exact version-1 text never looked past its own "1".
    if (end == version || description[version] == '0' || end - version > kMaxDigits) continue;
    return AvTransportType{at, description.substr(at, end - at)};
  }
  return std::nullopt;
}

base::Result<Device> Device::fetch(std::string_view url, std::chrono::milliseconds limit,
                                   std::string* described_name) {
  Device device;
  device.description_url = std::string(url);
  // The host must be an IP literal; checking it first keeps a host name from being looked up.
  device.ip = KIROVA_TRY(parse_url(url)).ip;

  HttpResponse response = KIROVA_TRY(device.client.get(url, limit));
  std::string_view body = response.body;

  auto name = xml_text(body, "friendlyName");
  device.friendly_name = name ? xml_unescape(*name) : "";
  // A set that gives no name is told apart by its address, in the menu as in the log.
  if (trim(device.friendly_name).empty()) device.friendly_name = "TV at " + device.ip.to_string();
  if (described_name) *described_name = device.friendly_name;
  auto udn = xml_text(body, "UDN");
  device.udn = udn ? std::string(trim(*udn)) : "";

  auto service = find_av_transport(body);
  if (!service) {
    return base::fail(CantPlay{fmt::format("{} has no AVTransport service", device.friendly_name)}.error());
  }
  device.service_type = std::string(service->type);
  auto control_path = xml_text(body, "controlURL", service->at);
  if (!control_path) return base::fail(CantPlay{"AVTransport has no controlURL"}.error());
  device.control_url = absolute_control_url(url, *control_path);

  // SOAP requests must go to the renderer that described itself, not to a host it names.
  auto control = parse_url(device.control_url);
  if (!control || control->ip != device.ip) {
    return base::fail(fmt::format("AVTransport controlURL \"{}\" is not on the description's host",
                                  base::peer_text(device.control_url)));
  }
  return device;
}

std::string soap_envelope(std::string_view service_type, std::string_view action,
                          const SoapArguments& arguments) {
  std::string elements;
  for (const auto& [name, value] : arguments)
    elements += fmt::format("<{0}>{1}</{0}>", name, xml_escape(value));
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
      "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:{0} "
      "xmlns:u=\"{1}\">{2}</u:{0}></s:Body></s:Envelope>",
      action, service_type, elements);
}

base::Result<std::string> Device::soap(std::string_view action, const SoapArguments& arguments,
                                       std::chrono::seconds limit) const {
  Headers headers = {{"Content-Type", "text/xml; charset=\"utf-8\""},
                     {"SOAPACTION", fmt::format("\"{}#{}\"", service_type, action)}};
  HttpResponse response =
      KIROVA_TRY(client.post(control_url, headers, soap_envelope(service_type, action, arguments), limit));
  if (response.status >= 200 && response.status <= 299) return std::move(response.body);
  if (auto code = xml_text(response.body, "errorCode")) {
    auto description = xml_text(response.body, "errorDescription");
    return base::fail(
        Refused{std::string(action), std::string(*code), std::string(description.value_or(""))}.error());
  }
  return base::fail(NoAnswer{std::string(action), response.status}.error());
}

}  // namespace kirova::dlna
