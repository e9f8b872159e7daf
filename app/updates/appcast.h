// The update feed: an RSS 2.0 channel whose items each carry a version, an enclosure (the archive's URL
// and length) with its Ed25519 signature, and an optional critical mark, in the namespace below.
#pragma once

#include <QByteArray>
#include <QUrl>
#include <vector>

#include "base/error.h"
#include "updates/framework.h"

namespace kirova::app {

// <item><lumetra:version>1.4.2</lumetra:version><lumetra:critical/>
//   <enclosure url="…" length="…" lumetra:signature="…"/></item>
inline constexpr const char* appcast_namespace = "urn:lumetra:appcast";

// Every item with a version and an enclosure URL, in feed order; an enclosure URL is resolved against
// `feed` (the feed's own URL). Items without either are left out; a missing signature stays empty and
// is refused later. Fails only when the text is not well-formed RSS.
base::Result<std::vector<UpdateItem>> parse_appcast(const QByteArray& xml, const QUrl& feed);

}  // namespace kirova::app
