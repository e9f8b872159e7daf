// The three ways a renderer fails us, as error kinds that travel inside a base::Error's chain
// (in its tag) so callers can still tell them apart after contexts were added.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.h"

namespace kirova::dlna {

// A UPnP fault: an error status with an errorCode element. The texts are exactly as they stood
// between the tags.
struct Refused {
  std::string action;
  std::string code;
  std::string description;

  std::string text() const;   // "<action> failed: UPnP <code> <description>"
  std::string words() const;  // for people
  base::Error error() const;
  bool operator==(const Refused&) const = default;
};

// An error status without an errorCode element.
struct NoAnswer {
  std::string action;
  std::uint16_t status = 0;

  std::string text() const;  // "<action> failed: HTTP <status>"
  base::Error error() const;
  bool operator==(const NoAnswer&) const = default;
};

// A device description that offers no way to play.
struct CantPlay {
  std::string text;

  base::Error error() const;
  bool operator==(const CantPlay&) const = default;
};

std::optional<Refused> find_refused(const base::Error& error);
std::optional<NoAnswer> find_no_answer(const base::Error& error);
std::optional<CantPlay> find_cant_play(const base::Error& error);

// Words for people about a failed cast start, when the chain holds one of the three kinds;
// none otherwise, and the caller shows the whole chain.
std::optional<std::string> start_error_words(const base::Error& error);

}  // namespace kirova::dlna
