// Fuzz target: the small XML readers the DLNA client uses on descriptions and SOAP answers: element text by
// name from every position it is found, entity decoding and escaping back.
#include <string>
#include <string_view>

#include "dlna/xml.h"
#include "fuzz_target.h"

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
  return 0;
}
