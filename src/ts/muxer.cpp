// Packetising: header, adaptation field (PCR or stuffing), payload; one PES per call, packets until sent.
#include "ts/muxer.h"

#include "ts/constants.h"
#include "ts/pes.h"
#include "ts/tables.h"

namespace kirova::ts {
namespace {

// NAL unit type 9 with primary_pic_type 7 (any slice type) and the stop bit, after a 4-byte start code.
constexpr std::uint8_t kAccessUnitDelimiter[] = {0x00, 0x00, 0x00, 0x01, 0x09, 0xF0};
constexpr std::size_t kPcrSize = 6;

// Splits a 27 MHz count into a 90 kHz base and a remainder of 0 to 299, with six reserved 1 bits
// between them. A count of 599 gives base 1 and extension 299, so the last two bytes are FF 2B.
void write_pcr(std::vector<std::uint8_t>& out, std::uint64_t pcr) {
  const std::uint64_t base = pcr / 300;
  const std::uint64_t extension = pcr % 300;
  // The casts keep 8 bits each, so base bits above the 33rd drop out and the clock wraps without a
  // separate modulo.
  out.push_back(static_cast<std::uint8_t>(base >> 25));
  out.push_back(static_cast<std::uint8_t>(base >> 17));
  out.push_back(static_cast<std::uint8_t>(base >> 9));
  out.push_back(static_cast<std::uint8_t>(base >> 1));
  out.push_back(static_cast<std::uint8_t>(((base & 1) << 7) | 0x7E | (extension >> 8)));
  out.push_back(static_cast<std::uint8_t>(extension));
}

// A section behind its pointer_field, in one packet.
void write_section_packet(std::vector<std::uint8_t>& out, std::uint16_t pid, std::uint8_t& continuity,
                          void (*write_section)(std::vector<std::uint8_t>&)) {
  // Zero means that the section starts in the very next byte. A section must stay within 183
  // bytes: it gets one packet, and the count packetize returns is not used here.
  std::vector<std::uint8_t> payload{0x00};  // pointer_field
  write_section(payload);
  Muxer::packetize(out, pid, true, continuity, std::nullopt, false, payload);
}

// Sends a whole PES: the first packet with unit start and the given PCR and random access, the rest plain.
void write_pes(std::vector<std::uint8_t>& out, std::uint16_t pid, std::uint8_t& continuity,
               std::optional<std::uint64_t> pcr, bool random_access, std::span<const std::uint8_t> pes) {
  std::size_t sent = Muxer::packetize(out, pid, true, continuity, pcr, random_access, pes);
  // A later packet has room for 184 bytes, so each pass makes progress, and of these packets only
  // the last can need padding.
  while (sent < pes.size()) {
    sent += Muxer::packetize(out, pid, false, continuity, std::nullopt, false, pes.subspan(sent));
  }
}

}  // namespace

std::size_t Muxer::packetize(std::vector<std::uint8_t>& out, std::uint16_t pid, bool unit_start,
                             std::uint8_t& continuity, std::optional<std::uint64_t> pcr, bool random_access,
                             std::span<const std::uint8_t> data) {
  std::uint8_t flags = 0;
  if (pcr) flags |= PCR_FLAG;
  if (random_access) flags |= RANDOM_ACCESS_INDICATOR;
  // Any flag costs a length byte and a flags byte, and a PCR six more: 182 bytes remain for random
  // access alone, 176 with a PCR.
  const std::size_t room = pcr     ? TS_PAYLOAD_SIZE - 2 - kPcrSize
                           : flags ? TS_PAYLOAD_SIZE - 2
                                   : TS_PAYLOAD_SIZE;
  const std::size_t n = std::min(room, data.size());
  const bool adaptation = n < TS_PAYLOAD_SIZE;

  out.push_back(SYNC_BYTE);
  out.push_back(static_cast<std::uint8_t>((unit_start ? 0x40 : 0x00) | ((pid >> 8) & 0x1F)));
  out.push_back(static_cast<std::uint8_t>(pid));
  // 0x30 announces an adaptation field before the payload, 0x10 payload only. The mask lets the
  // caller's counter run through all eight bits.
  out.push_back(static_cast<std::uint8_t>((adaptation ? 0x30 : 0x10) | (continuity & 0x0F)));
  // Comes after the header byte is written, so the first packet on a PID carries the counter's
  // starting value.
  if (n > 0) ++continuity;

  if (adaptation) {
    // The length byte does not count itself: 10 payload bytes give 173, and 183 give 0, a lone
    // length byte without flags.
    const std::size_t length = TS_PAYLOAD_SIZE - 1 - n;
    const std::size_t field_start = out.size();
    out.push_back(static_cast<std::uint8_t>(length));
    if (length > 0) {
      out.push_back(flags);
      if (pcr) write_pcr(out, *pcr);
      // This only ever grows the list, because `room` has already set aside space for the flags
      // and the PCR. With a PCR and 176 payload bytes, length is 7 and no stuffing is added.
      out.resize(field_start + 1 + length, 0xFF);
    }
  }
  out.insert(out.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(n));
  return n;
}

void Muxer::write_tables(std::vector<std::uint8_t>& out) {
  write_section_packet(out, PID_PAT, pat_continuity_, write_pat);
  write_section_packet(out, PID_PMT, pmt_continuity_, write_pmt);
}

void Muxer::write_video(std::vector<std::uint8_t>& out, std::uint64_t pts, std::uint64_t pcr,
                        bool key_picture, std::span<const std::uint8_t> access_unit) {
  std::vector<std::uint8_t> pes;
  pes.reserve(PES_HEADER_SIZE + sizeof kAccessUnitDelimiter + access_unit.size());
  // The size argument of 0 has no effect, since an unbounded header writes a length of 0 anyway.
  write_pes_header(pes, STREAM_ID_VIDEO, pts, 0, false);
  pes.insert(pes.end(), std::begin(kAccessUnitDelimiter), std::end(kAccessUnitDelimiter));
  pes.insert(pes.end(), access_unit.begin(), access_unit.end());
  write_pes(out, PID_VIDEO, video_continuity_, pcr, key_picture, pes);
}

void Muxer::write_audio(std::vector<std::uint8_t>& out, std::uint64_t pts,
                        std::span<const std::uint8_t> adts) {
  // The temporary packet lives until the whole call ends, so the span that write_pes takes of it
  // stays valid.
  write_pes(out, PID_AUDIO, audio_continuity_, std::nullopt, false,
            pes_packet(STREAM_ID_AUDIO, pts, adts, true));
}

}  // namespace kirova::ts
