// Header look-up, element text and entity handling as renderer answers need them.
#include "dlna/xml.h"

#include <gtest/gtest.h>

#include "dlna/ssdp.h"

namespace kirova::dlna {
namespace {

TEST(Header, FindsTheFirstMatchingLineInAnyCase) {
  const std::string answer =
      "HTTP/1.1 200 OK\r\n"
      "CACHE-CONTROL: max-age=1800\r\n"
      "Location  :   http://192.0.2.1:49494/description.xml  \r\n"
      "LOCATION: http://192.0.2.9/second.xml\r\n"
      "USN: uuid:1::urn:x\n"
      "EXT:\r\n"
      "\r\n";
  EXPECT_EQ(header(answer, "location"), "http://192.0.2.1:49494/description.xml");
  EXPECT_EQ(header(answer, "usn"), "uuid:1::urn:x");  // a line ended by LF alone
  EXPECT_EQ(header(answer, "ext"), "");
  EXPECT_EQ(header(answer, "server"), std::nullopt);
  // The value keeps everything after the first colon.
  EXPECT_EQ(header("Host: 239.255.255.250:1900", "HOST"), "239.255.255.250:1900");
  EXPECT_EQ(header("no colon here\r\n", "no colon here"), std::nullopt);
}

TEST(XmlText, TakesTheTextUpToTheFirstClosingTag) {
  const std::string xml =
      "<a><name>one</name><b><name>two &amp; more</name></b><empty></empty><x attr=\"1\">y</x>";
  EXPECT_EQ(xml_text(xml, "name"), "one");
  EXPECT_EQ(xml_text(xml, "name", xml.find("<b>")), "two &amp; more");  // entities stay
  EXPECT_EQ(xml_text(xml, "empty"), "");
  EXPECT_EQ(xml_text(xml, "x"), std::nullopt);  // attributes are not understood
  EXPECT_EQ(xml_text(xml, "missing"), std::nullopt);
  EXPECT_EQ(xml_text("<open>never closed", "open"), std::nullopt);
  EXPECT_EQ(xml_text("<n><n>inner</n></n>", "n"), "<n>inner");  // nesting is ignored
  EXPECT_EQ(xml_text(xml, "name", xml.size() + 10), std::nullopt);
}

TEST(XmlEscape, EscapesAndUnescapesInTheirOrder) {
  struct Case {
    const char* plain;
    const char* escaped;
  };
  const Case cases[] = {
      {"a & b", "a &amp; b"}, {"<tag attr=\"v\">", "&lt;tag attr=&quot;v&quot;&gt;"},
      {"it's", "it's"},  // the apostrophe stays
      {"&lt;", "&amp;lt;"},   {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xml_escape(c.plain), c.escaped);
    EXPECT_EQ(xml_unescape(c.escaped), c.plain);
  }
  // "&amp;" is decoded last, so a doubly escaped "<" comes out escaped once.
  EXPECT_EQ(xml_unescape("&amp;lt;"), "&lt;");
  EXPECT_EQ(xml_unescape("&apos;&#39;&nbsp;"), "'&#39;&nbsp;");
}

TEST(Utf8Lossy, ReplacesEachBrokenSequence) {
  using internal::utf8_lossy;
  EXPECT_EQ(utf8_lossy("plain"), "plain");
  EXPECT_EQ(utf8_lossy("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(utf8_lossy("a\xFF"
                       "b"),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");  // cut short at the end
  EXPECT_EQ(utf8_lossy("\xE2\x82"
                       "A"),
            "\xEF\xBF\xBD"
            "A");
  EXPECT_EQ(utf8_lossy("\xF0\x9F\x98\x80\xC0\xAF"), "\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
  EXPECT_EQ(utf8_lossy(std::string("x\0y", 3)), std::string("x\0y", 3));
}

}  // namespace
}  // namespace kirova::dlna
