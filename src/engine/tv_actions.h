// What the engine thread does to the television: poll it, cast to it again, and stop it when the cast
// schedule's hours are over. Each writes what it learnt into the cast status.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "dlna/net.h"
#include "engine/state/tv_link.h"
#include "recovery/tracker.h"

namespace kirova::engine {

// "http://<address>:<port>/live.ts"; an IPv6 address goes in brackets so the URL stays readable.
std::string stream_url_for(const dlna::IpAddress& local, std::uint16_t port);

// Whether the URI the television reported is this cast's stream: only its tail ":<port>/live.ts" is
// compared, so a set that writes our address its own way still counts.
recovery::OurStream is_our_stream(std::uint16_t port, std::string_view uri);

// GetTransportInfo, and GetMediaInfo too when the set plays and `ask_media` is true. None when the
// set did not answer.
std::optional<recovery::TvAnswer> poll_tv(const TvLink& link, bool ask_media);

// Finds the television again (at its description URL, else by its UDN) and gives it the stream, unless
// it already plays it. `afresh`: the stream it holds is dead (it took none of it, or our address
// changed), so it is told Stop and given the stream again whatever it says it plays.
recovery::RecastOutcome recast(const TvLink& link, bool afresh = false);

// The stream URL the television would reach us on now: our local address toward it may have changed
// under a running cast (a new DHCP lease, another network). None when there is no route to it.
std::optional<std::string> current_stream_url(const TvLink& link);

// Records `error` as the television's and gives Unreachable.
recovery::RecastOutcome recast_unreachable(const TvLink& link, const base::Error& error);

// Stop, once, when the schedule's hours end; a failure is recorded and not repeated.
void stop_tv_for_schedule(const TvLink& link);

}  // namespace kirova::engine
