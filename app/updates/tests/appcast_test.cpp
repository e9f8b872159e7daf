// The feed reader: the namespace's version, critical mark and signature, the enclosure's URL (resolved
// against the feed's) and length; items without a version or URL left out; broken XML refused.
#include <gtest/gtest.h>

#include "updates/appcast.h"

namespace kirova::app {
namespace {

const QUrl feed("https://updates.example.test/lumetra/appcast.xml");

TEST(Appcast, ReadsItemsInFeedOrder) {
  const QByteArray xml = R"(<?xml version="1.0"?>
<rss version="2.0" xmlns:lumetra="urn:lumetra:appcast" xmlns:other="urn:other">
 <channel>
  <title>Lumetra</title>
  <item>
   <title>1.2.0</title><pubDate>Mon, 14 Dec 2026 10:00:00 +0000</pubDate>
   <lumetra:version> 1.2.0 </lumetra:version>
   <description><![CDATA[<p>Fixes</p>]]></description>
   <enclosure url="https://cdn.example.test/Lumetra-1.2.0.tar.gz" length="1234" type="application/gzip"
              lumetra:signature="c2lnbmF0dXJl"/>
  </item>
  <item>
   <lumetra:version>1.3.0</lumetra:version><lumetra:critical/>
   <enclosure url="Lumetra-1.3.0.tar.gz" length="99" lumetra:signature=""/>
  </item>
  <item><lumetra:version>1.4.0</lumetra:version></item>
  <item><other:version>9.0</other:version><enclosure url="x.tar.gz" length="1"/></item>
  <item><enclosure url="y.tar.gz" length="1"/></item>
 </channel>
</rss>)";
  const auto items = parse_appcast(xml, feed);
  ASSERT_TRUE(items) << items.error().to_string();
  ASSERT_EQ(items->size(), 2u);
  EXPECT_EQ((*items)[0], (UpdateItem{"1.2.0", QUrl("https://cdn.example.test/Lumetra-1.2.0.tar.gz"), 1234,
                                     "c2lnbmF0dXJl", false}));
  EXPECT_EQ(
      (*items)[1],
      (UpdateItem{"1.3.0", QUrl("https://updates.example.test/lumetra/Lumetra-1.3.0.tar.gz"), 99, "", true}));
}

TEST(Appcast, RefusesWhatIsNotAFeed) {
  EXPECT_EQ(
      parse_appcast("<rss><channel><item>", feed).error().to_string().rfind("the feed is not valid XML", 0),
      0u);
  EXPECT_EQ(parse_appcast("<html></html>", feed).error().to_string(), "the feed is not an RSS document");
  EXPECT_EQ(parse_appcast("", feed).error().to_string().rfind("the feed is not", 0), 0u);
  const auto empty = parse_appcast("<rss version=\"2.0\"><channel/></rss>", feed);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

}  // namespace
}  // namespace kirova::app
