// Fuzz target: the small XML readers the DLNA client uses on descriptions and SOAP answers: element text by
// name from every position it is found, entity decoding and escaping back, and the AVTransport type found
// at any version, which must stand in the text where it is said to, as the type text and a version, and
// never pass over the version-1 type.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dlna/device.h"
#include "dlna/xml.h"
#include "fuzz_target.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "dlna_xml: %s\n", what);
  std::abort();
}

void check_av_transport(std::string_view xml) {
  using kirova::dlna::kAvTransport;
  using kirova::dlna::kAvTransportPrefix;
  auto found = kirova::dlna::find_av_transport(xml);
  // The version-1 type standing on its own (no digit after it) is found there or earlier, as it always was.
  for (auto at = xml.find(kAvTransport); at != std::string_view::npos; at = xml.find(kAvTransport, at + 1)) {
    const std::size_t after = at + kAvTransport.size();
    if (after < xml.size() && xml[after] >= '0' && xml[after] <= '9') continue;
    if (!found || found->at > at) fault("the version-1 type was missed");
    break;
  }
  if (!found) return;
  if (xml.substr(found->at, found->type.size()) != found->type)
    fault("the type is not where it is said to be");
  if (!found->type.starts_with(kAvTransportPrefix)) fault("the type is not an AVTransport type");
  const std::string_view version = found->type.substr(kAvTransportPrefix.size());
  if (version.empty() || version.size() > 9 || version[0] == '0' ||
      version.find_first_not_of("0123456789") != std::string_view::npos)
    fault("the version is not a whole number from 1 up");
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  std::string_view xml(reinterpret_cast<const char*>(data), size);
  for (std::string_view name : {"friendlyName", "UDN", "serviceType", "controlURL", "s:Body", "errorCode"}) {
    std::size_t start = 0;
    for (int found = 0; found < 64; ++found) {
      auto at = kirova::dlna::xml_find(xml, name, start);
      if (!at || *at < start) break;
      if (auto text = kirova::dlna::xml_text(xml, name, *at)) {
        std::string plain = kirova::dlna::xml_unescape(*text);
        (void)kirova::dlna::xml_escape(plain);
        (void)kirova::dlna::trim(plain);
      }
      start = *at + 1;
    }
  }
  check_av_transport(xml);
  return 0;
}
