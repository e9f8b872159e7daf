// Program association and program map sections with their CRC; both tables are fixed for our one program.
#include "ts/tables.h"

#include <span>

#include "ts/constants.h"
#include "ts/crc32.h"

namespace kirova::ts {
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

// table_id, section_syntax_indicator '1', '0', reserved '11', section_length, the body, CRC_32.
void write_section(std::vector<std::uint8_t>& out, std::uint8_t table_id,
                   std::span<const std::uint8_t> body) {
  const std::size_t start = out.size();
  out.push_back(table_id);
  put16(out, static_cast<std::uint16_t>(0xB000 | (body.size() + 4)));
  out.insert(out.end(), body.begin(), body.end());
  const std::uint32_t crc = crc32_mpeg2(std::span(out).subspan(start));
  put16(out, static_cast<std::uint16_t>(crc >> 16));
  put16(out, static_cast<std::uint16_t>(crc));
}

// The id field, then reserved '11', version_number 0, current_next_indicator 1, section numbers 0 and 0.
void put_table_header(std::vector<std::uint8_t>& body, std::uint16_t id) {
  put16(body, id);
  body.push_back(0xC1);
  body.push_back(0x00);
  body.push_back(0x00);
}

// reserved '111' and a 13-bit PID.
void put_pid(std::vector<std::uint8_t>& body, std::uint16_t pid) { put16(body, 0xE000 | pid); }

// reserved '1111' and a 12-bit length of 0: no descriptors.
void put_no_descriptors(std::vector<std::uint8_t>& body) { put16(body, 0xF000); }

}  // namespace

void write_pat(std::vector<std::uint8_t>& out) {
  std::vector<std::uint8_t> body;
  put_table_header(body, TRANSPORT_STREAM_ID);
  put16(body, PROGRAM_NUMBER);
  put_pid(body, PID_PMT);
  write_section(out, TABLE_ID_PAT, body);
}

void write_pmt(std::vector<std::uint8_t>& out) {
  std::vector<std::uint8_t> body;
  put_table_header(body, PROGRAM_NUMBER);
  put_pid(body, PID_PCR);
  put_no_descriptors(body);  // program_info_length
  for (auto [stream_type, pid] :
       {std::pair{STREAM_TYPE_H264, PID_VIDEO}, std::pair{STREAM_TYPE_AAC_ADTS, PID_AUDIO}}) {
    body.push_back(stream_type);
    put_pid(body, pid);
    put_no_descriptors(body);  // ES_info_length
  }
  write_section(out, TABLE_ID_PMT, body);
}

}  // namespace kirova::ts
