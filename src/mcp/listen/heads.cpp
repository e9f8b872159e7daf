// Non-blocking reads of each waiting head, as much as has come; the head's size limit is the HTTP
// transport's, whose thread answers a head that passes it.
#include "mcp/listen/heads.h"

#include <fmt/format.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>

#include "base/log.h"
#include "base/socket.h"
#include "mcp/listen/answer.h"
#include "mcp/listen/http.h"

namespace kirova::listen {

std::optional<std::size_t> whole_head_bytes(std::string_view received) {
  const std::size_t start = received.find_first_not_of("\r\n");
  if (start == std::string_view::npos) return std::nullopt;
  const std::size_t lf_lf = received.find("\n\n", start), lf_crlf = received.find("\n\r\n", start);
  if (lf_lf == std::string_view::npos && lf_crlf == std::string_view::npos) return std::nullopt;
  return lf_lf < lf_crlf ? lf_lf + 2 : lf_crlf + 3;
}

void PendingHeads::add(base::UniqueFd stream, Clock::time_point now) {
  reading_.push_back({std::move(stream), now, {}});
}

void PendingHeads::add_poll_entries(std::vector<pollfd>& entries) const {
  for (const ArrivedHead& head : reading_)
    entries.push_back({.fd = head.stream.get(), .events = POLLIN, .revents = 0});
}

std::optional<PendingHeads::Clock::duration> PendingHeads::time_to_next_deadline(
    Clock::time_point now) const {
  std::optional<Clock::duration> next;
  for (const ArrivedHead& head : reading_) {
    const Clock::duration left = std::max(Clock::duration::zero(), head.start + head_time_ - now);
    if (!next || left < *next) next = left;
  }
  return next;
}

void PendingHeads::read_available(Clock::time_point now) {
  std::array<char, 4096> buffer;
  std::erase_if(reading_, [&](ArrivedHead& head) {
    bool ended = false;
    while (head.received.size() < HTTP_HEAD_BYTES && !whole_head_bytes(head.received)) {
      const std::size_t room = std::min(buffer.size(), HTTP_HEAD_BYTES - head.received.size());
      const ssize_t got = ::recv(head.stream.get(), buffer.data(), room, MSG_DONTWAIT);
      if (got > 0) {
        head.received.append(buffer.data(), static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      ended = true;  // the stream ended or broke: what came is all there is
      break;
    }
    if (ended && head.received.empty()) return true;  // nothing usable: closed without an answer
    if (ended || head.received.size() >= HTTP_HEAD_BYTES || whole_head_bytes(head.received)) {
      arrived_.push_back(std::move(head));
      return true;
    }
    if (now - head.start >= head_time_) {
      // Sent without waiting: a client that stopped sending may not be reading either.
      const Answer late = error_page(408, "Request Timeout", "the request took too long");
      base::log("mcp", fmt::format("refused: {} {}", late.status, late.reason));
      const std::string bytes = answer_bytes(late);
      (void)::send(head.stream.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      return true;
    }
    return false;
  });
}

std::optional<ArrivedHead> PendingHeads::next_arrived() {
  if (arrived_.empty()) return std::nullopt;
  ArrivedHead head = std::move(arrived_.front());
  arrived_.pop_front();
  return head;
}

}  // namespace kirova::listen
