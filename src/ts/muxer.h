// The transport stream muxer: program tables, video and audio PES cut into 188-byte packets.
// It keeps only the continuity counters; every timestamp comes from the caller, and bytes are appended
// to the caller's list.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kirova::ts {

class Muxer {
 public:
  // One packet with the program association section, then one with the program map section.
  void write_tables(std::vector<std::uint8_t>& out);

  // An access unit delimiter and the access unit as one unbounded PES on the video PID; the first packet
  // carries the PCR (27 MHz) and, for a key picture, the random access indicator.
  void write_video(std::vector<std::uint8_t>& out, std::uint64_t pts, std::uint64_t pcr, bool key_picture,
                   std::span<const std::uint8_t> access_unit);

  // One or more ADTS frames as one bounded PES on the audio PID.
  void write_audio(std::vector<std::uint8_t>& out, std::uint64_t pts, std::span<const std::uint8_t> adts);

  // Appends one transport packet carrying as many of `data` as fit, padded through the adaptation field;
  // returns how many bytes it carried. `continuity` goes up only when the packet carries payload.
  static std::size_t packetize(std::vector<std::uint8_t>& out, std::uint16_t pid, bool unit_start,
                               std::uint8_t& continuity, std::optional<std::uint64_t> pcr, bool random_access,
                               std::span<const std::uint8_t> data);

 private:
  std::uint8_t pat_continuity_ = 0;
  std::uint8_t pmt_continuity_ = 0;
  std::uint8_t video_continuity_ = 0;
  std::uint8_t audio_continuity_ = 0;
};

}  // namespace kirova::ts
