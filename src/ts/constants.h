// The fixed numbers of our one-program transport stream, named as ISO/IEC 13818-1 names them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kirova::ts {

// Packet sizes, PIDs, table ids and stream codes shared by the packetiser, the table writers and
// the tests, so the PIDs that the tables announce are the ones the packets carry.
inline constexpr std::size_t TS_PACKET_SIZE = 188;
// 188 less the 4-byte packet header; an adaptation field takes its bytes out of these 184.
inline constexpr std::size_t TS_PAYLOAD_SIZE = 184;
inline constexpr std::uint8_t SYNC_BYTE = 0x47;

inline constexpr std::uint16_t PID_PAT = 0x0000;
inline constexpr std::uint16_t PID_PMT = 0x1000;
inline constexpr std::uint16_t PID_VIDEO = 0x0100;
inline constexpr std::uint16_t PID_AUDIO = 0x0101;
// The PCR travels in video packets, so the program map must name the video PID here.
inline constexpr std::uint16_t PID_PCR = PID_VIDEO;

inline constexpr std::uint8_t TABLE_ID_PAT = 0x00;
inline constexpr std::uint8_t TABLE_ID_PMT = 0x02;
inline constexpr std::uint16_t TRANSPORT_STREAM_ID = 1;
inline constexpr std::uint16_t PROGRAM_NUMBER = 1;

inline constexpr std::uint8_t STREAM_TYPE_H264 = 0x1B;
inline constexpr std::uint8_t STREAM_TYPE_AAC_ADTS = 0x0F;
inline constexpr std::uint8_t STREAM_ID_VIDEO = 0xE0;
inline constexpr std::uint8_t STREAM_ID_AUDIO = 0xC0;

// Adaptation field flags.
inline constexpr std::uint8_t PCR_FLAG = 0x10;
inline constexpr std::uint8_t RANDOM_ACCESS_INDICATOR = 0x40;

}  // namespace kirova::ts
