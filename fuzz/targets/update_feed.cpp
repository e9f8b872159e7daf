// Fuzz target: an update feed read into its items. Every item the reader gives has a version and an
// absolute enclosure URL, and the versions the updater compares order consistently.
#include <QByteArray>
#include <QUrl>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "fuzz_target.h"
#include "updates/appcast.h"
#include "updates/signature.h"
#include "updates/version.h"

namespace {

[[noreturn]] void fault(const char* what) {
  std::fprintf(stderr, "update feed: %s\n", what);
  std::abort();
}

}  // namespace

int fuzz_one(const std::uint8_t* data, std::size_t size) {
  using namespace kirova::app;
  const QUrl feed(QStringLiteral("https://updates.example/lumetra/feed.xml"));
  const auto items =
      parse_appcast(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)), feed);
  if (!items) return 0;
  std::vector<Version> versions;
  for (const auto& item : *items) {
    if (item.version.empty()) fault("an item without a version");
    if (!item.url.isValid() || item.url.isRelative()) fault("an item whose URL is not absolute");
    (void)is_signature(item.signature);
    if (auto version = Version::parse(item.version)) versions.push_back(*version);
  }
  for (const auto& a : versions) {
    for (const auto& b : versions) {
      if ((a < b) && (b < a)) fault("two versions each older than the other");
      if ((a == b) != (!(a < b) && !(b < a))) fault("equal versions that order apart");
    }
  }
  return 0;
}
