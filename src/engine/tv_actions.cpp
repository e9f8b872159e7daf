// Poll, recast and the schedule's Stop, each one pass of the engine thread's work on the television.
#include "engine/tv_actions.h"

#include <fmt/format.h>

#include <chrono>

#include "dlna/actions.h"
#include "dlna/errors.h"
#include "dlna/ssdp.h"

namespace kirova::engine {
namespace {

using namespace std::chrono_literals;
using recovery::OurStream;
using recovery::RecastOutcome;

constexpr std::string_view kBlank = " \t\r\n\f\v";

std::string_view trim(std::string_view text) {
  auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

bool same_television(const dlna::Device& old, const dlna::Device& fetched) {
  if (old.udn.empty() && fetched.udn.empty()) return old.friendly_name == fetched.friendly_name;
  return old.udn == fetched.udn;
}

// The same television at the old description URL, else the one that answers a search for its UDN.
// None (after recording why) when neither is there.
std::optional<std::shared_ptr<const dlna::Device>> find_again(const TvLink& link, const dlna::Device& old) {
  auto fetched = dlna::Device::fetch(old.description_url, 4s);
  if (fetched && same_television(old, *fetched)) {
    return std::make_shared<const dlna::Device>(std::move(*fetched));
  }
  if (link.stopping()) {
    recast_unreachable(link, base::Error(fmt::format("{} isn't on the network", old.friendly_name)));
    return std::nullopt;
  }
  auto found = dlna::find_by_udn(old.udn, link.ssdp_addr, link.refind_time);
  if (!found) {
    recast_unreachable(link, found.error());
    return std::nullopt;
  }
  if (!*found) {
    recast_unreachable(link, base::Error(fmt::format("{} isn't on the network", old.friendly_name)));
    return std::nullopt;
  }
  return std::make_shared<const dlna::Device>(std::move(**found));
}

// Plays our stream at the address it can reach us on now: one at an address of ours that is gone plays
// nothing, whatever it says.
bool already_plays(const dlna::Device& device, std::uint16_t port, const dlna::IpAddress& local) {
  auto state = dlna::get_transport_info(device);
  if (!state || *state != "PLAYING") return false;
  auto uri = dlna::get_media_info(device);
  return uri && is_our_stream(port, *uri) == OurStream::Yes &&
         uri->find(local.to_string()) != std::string::npos;
}

// SetAVTransportURI, then Play unless the cast is stopping by now. A Play refused with 701 (the set is
// already in that transition) counts as played.
base::Result<void> give_stream(const TvLink& link, const dlna::Device& device, const std::string& url) {
  KIROVA_TRY(dlna::set_av_transport_uri(device, url, link.title, dlna::kStreamMime, dlna::kDlnaField));
  if (link.stopping()) return {};
  auto played = dlna::play(device);
  if (!played) {
    auto refused = dlna::find_refused(played.error());
    if (refused && refused->code == "701") return {};
  }
  return played;
}

}  // namespace

std::string stream_url_for(const dlna::IpAddress& local, std::uint16_t port) {
  if (local.family == AF_INET6) return fmt::format("http://[{}]:{}/live.ts", local.to_string(), port);
  return fmt::format("http://{}:{}/live.ts", local.to_string(), port);
}

OurStream is_our_stream(std::uint16_t port, std::string_view uri) {
  uri = trim(uri);
  if (uri.empty()) return OurStream::CannotTell;
  uri = uri.substr(0, uri.find_first_of("?#"));
  while (!uri.empty() && uri.back() == '/') uri.remove_suffix(1);
  return uri.ends_with(fmt::format(":{}/live.ts", port)) ? OurStream::Yes : OurStream::No;
}

std::optional<recovery::TvAnswer> poll_tv(const TvLink& link, bool ask_media) {
  auto device = link.device();
  auto state = dlna::get_transport_info(*device);
  {
    auto status = link.status->lock();
    if (!state) {
      status.set_tv_error(state.error().to_string());
      status->tv_state = "";
      return std::nullopt;
    }
    status.set_tv_error(std::nullopt);
    status->tv_state = *state;
  }
  recovery::TvAnswer answer{*state, OurStream::CannotTell};
  if (*state == "PLAYING" && ask_media) {
    auto uri = dlna::get_media_info(*device);
    if (uri) answer.ours = is_our_stream(link.port, *uri);
  }
  return answer;
}

std::optional<std::string> current_stream_url(const TvLink& link) {
  auto local = dlna::local_ip_for(*link.device());
  if (!local) return std::nullopt;
  return stream_url_for(*local, link.port);
}

RecastOutcome recast(const TvLink& link, bool afresh) {
  auto old = link.device();
  auto found = find_again(link, *old);
  if (!found) return RecastOutcome::unreachable();
  auto device = std::move(*found);

  link.target->set_tv_addr(device->ip);
  link.device_cell->put(device);

  auto local = dlna::local_ip_for(*device);
  if (!local) return recast_unreachable(link, local.error());
  const std::string url = stream_url_for(*local, link.port);

  if (link.stopping()) return RecastOutcome::unreachable();

  base::Result<void> given{};
  if (afresh) {
    // Some sets take a new URI only from STOPPED; a failed Stop changes nothing the URI won't.
    (void)dlna::stop(*device);
    if (link.stopping()) return RecastOutcome::unreachable();
    given = give_stream(link, *device, url);
  } else if (!already_plays(*device, link.port, *local)) {
    given = give_stream(link, *device, url);
  }

  auto status = link.status->lock();
  if (given) {
    status.set_tv_error(std::nullopt);
    status->stream_url = url;
    status->tv_name = device->friendly_name;
    return RecastOutcome::done();
  }
  status.set_tv_error(given.error().to_string());
  if (auto refused = dlna::find_refused(given.error())) return RecastOutcome::rejected(refused->words());
  return RecastOutcome::unreachable();
}

RecastOutcome recast_unreachable(const TvLink& link, const base::Error& error) {
  auto status = link.status->lock();
  status.set_tv_error(error.to_string());
  status->tv_state = "";
  return RecastOutcome::unreachable();
}

void stop_tv_for_schedule(const TvLink& link) {
  auto stopped = dlna::stop(*link.device());
  auto status = link.status->lock();
  if (stopped) {
    status.set_tv_error(std::nullopt);
    status->tv_state = "STOPPED";
  } else {
    status.set_tv_error(stopped.error().to_string());
    status->tv_state = "";
  }
}

}  // namespace kirova::engine
