// Reading the feed with QXmlStreamReader: only rss/channel/item and the fields named in appcast.h count,
// so other RSS elements (title, description, pubDate) pass unread.
#include "updates/appcast.h"

#include <fmt/format.h>
#include <QXmlStreamReader>

namespace kirova::app {
namespace {

void read_item(QXmlStreamReader& xml, const QUrl& feed, std::vector<UpdateItem>& items) {
  UpdateItem item;
  bool has_url = false;
  while (xml.readNextStartElement()) {
    const bool ours = xml.namespaceUri() == QLatin1String(appcast_namespace);
    if (ours && xml.name() == QLatin1String("version")) {
      item.version = xml.readElementText().trimmed().toStdString();
    } else if (ours && xml.name() == QLatin1String("critical")) {
      item.critical = true;
      xml.skipCurrentElement();
    } else if (xml.namespaceUri().isEmpty() && xml.name() == QLatin1String("enclosure")) {
      const auto attributes = xml.attributes();
      const auto url = attributes.value("url").toString().trimmed();
      if (!url.isEmpty()) {
        item.url = feed.resolved(QUrl(url));
        has_url = item.url.isValid();
      }
      bool ok = false;
      const auto length = attributes.value("length").toLongLong(&ok);
      item.length = ok ? length : -1;
      item.signature = attributes.value(appcast_namespace, "signature").toString().trimmed().toStdString();
      xml.skipCurrentElement();
    } else {
      xml.skipCurrentElement();
    }
  }
  if (!item.version.empty() && has_url) items.push_back(std::move(item));
}

}  // namespace

base::Result<std::vector<UpdateItem>> parse_appcast(const QByteArray& text, const QUrl& feed) {
  QXmlStreamReader xml(text);
  std::vector<UpdateItem> items;
  if (!xml.readNextStartElement() || xml.name() != QLatin1String("rss")) {
    if (xml.hasError()) {
      return base::fail(fmt::format("the feed is not valid XML: {} (line {})",
                                    xml.errorString().toStdString(), xml.lineNumber()));
    }
    return base::fail("the feed is not an RSS document");
  }
  while (xml.readNextStartElement()) {
    if (xml.name() != QLatin1String("channel")) {
      xml.skipCurrentElement();
      continue;
    }
    while (xml.readNextStartElement()) {
      if (xml.name() == QLatin1String("item")) {
        read_item(xml, feed, items);
      } else {
        xml.skipCurrentElement();
      }
    }
  }
  if (xml.hasError()) {
    return base::fail(fmt::format("the feed is not valid XML: {} (line {})", xml.errorString().toStdString(),
                                  xml.lineNumber()));
  }
  return items;
}

}  // namespace kirova::app
