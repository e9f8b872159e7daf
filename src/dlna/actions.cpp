// AVTransport actions over Device::soap.
#include "dlna/actions.h"

#include <fmt/format.h>

#include "dlna/xml.h"

namespace kirova::dlna {

using std::chrono::seconds;

std::string didl_lite(std::string_view stream_url, std::string_view title, std::string_view mime,
                      std::string_view dlna_field) {
  return fmt::format(
      "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
      "xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\"><item id=\"0\" parentID=\"-1\" "
      "restricted=\"1\"><dc:title>{}</dc:title><upnp:class>object.item.videoItem</upnp:class><res "
      "protocolInfo=\"http-get:*:{}:{}\">{}</res></item></DIDL-Lite>",
      xml_escape(title), mime, dlna_field, xml_escape(stream_url));
}

base::Result<void> set_av_transport_uri(const Device& device, std::string_view stream_url,
                                        std::string_view title, std::string_view mime,
                                        std::string_view dlna_field) {
  KIROVA_TRY(device.soap("SetAVTransportURI",
                         {{"InstanceID", "0"},
                          {"CurrentURI", std::string(stream_url)},
                          {"CurrentURIMetaData", didl_lite(stream_url, title, mime, dlna_field)}},
                         seconds(10)));
  return {};
}

base::Result<void> play(const Device& device) {
  KIROVA_TRY(device.soap("Play", {{"InstanceID", "0"}, {"Speed", "1"}}, seconds(10)));
  return {};
}

base::Result<void> stop(const Device& device, std::chrono::seconds limit) {
  KIROVA_TRY(device.soap("Stop", {{"InstanceID", "0"}}, limit));
  return {};
}

base::Result<std::string> get_transport_info(const Device& device, std::chrono::seconds limit) {
  std::string body = KIROVA_TRY(device.soap("GetTransportInfo", {{"InstanceID", "0"}}, limit));
  return std::string(xml_text(body, "CurrentTransportState").value_or("?"));
}

base::Result<std::string> get_media_info(const Device& device) {
  std::string body = KIROVA_TRY(device.soap("GetMediaInfo", {{"InstanceID", "0"}}, seconds(4)));
  auto uri = xml_text(body, "CurrentURI");
  return uri ? xml_unescape(*uri) : std::string();
}

}  // namespace kirova::dlna
