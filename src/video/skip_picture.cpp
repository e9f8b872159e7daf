// Bit-level H.264 (ITU-T H.264 7.3): exp-Golomb fields, emulation prevention, the SPS and PPS fields
// a skipped slice depends on, and slice headers written and renumbered.
#include "video/skip_picture.h"

#include <cstddef>

namespace kirova::video {
namespace {

constexpr std::uint8_t NAL_SLICE = 1, NAL_IDR = 5, NAL_SPS = 7, NAL_PPS = 8;
constexpr std::uint8_t NAL_REF_IDC_HIGHEST = 3;
constexpr std::uint32_t SLICE_TYPE_P = 0;

struct Nal {
  std::size_t begin, end;  // the NAL unit's bytes (header first), start code excluded
};

std::vector<Nal> split_annex_b(std::span<const std::uint8_t> bytes) {
  std::vector<Nal> nals;
  std::size_t i = 0, start = std::size_t(-1);
  while (i + 3 <= bytes.size()) {
    if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
      if (start != std::size_t(-1)) {
        std::size_t end = i;
        while (end > start && bytes[end - 1] == 0) --end;  // a four-byte start code's leading zero
        nals.push_back({start, end});
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != std::size_t(-1) && start < bytes.size()) nals.push_back({start, bytes.size()});
  return nals;
}

// The RBSP of a NAL unit's payload: emulation prevention bytes (00 00 03) taken out.
std::vector<std::uint8_t> unescape(std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t> out;
  out.reserve(payload.size());
  int zeros = 0;
  for (std::uint8_t b : payload) {
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out.push_back(b);
  }
  return out;
}

// Emulation prevention put in: 03 after two zeros that a byte of 00 to 03 follows.
void escape_into(std::span<const std::uint8_t> rbsp, std::vector<std::uint8_t>& out) {
  int zeros = 0;
  for (std::uint8_t b : rbsp) {
    if (zeros >= 2 && b <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out.push_back(b);
  }
}

class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::size_t position() const { return at_; }
  bool ok() const { return ok_; }
  std::uint32_t bit() {
    if (at_ >= bytes_.size() * 8) {
      ok_ = false;
      return 0;
    }
    std::uint32_t b = (bytes_[at_ / 8] >> (7 - at_ % 8)) & 1;
    ++at_;
    return b;
  }
  std::uint32_t bits(std::uint32_t n) {
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < n; ++i) v = v << 1 | bit();
    return v;
  }
  std::uint32_t ue() {
    std::uint32_t zeros = 0;
    while (ok_ && bit() == 0) {
      if (++zeros > 31) {
        ok_ = false;
        return 0;
      }
    }
    return zeros == 0 ? 0 : (1u << zeros) - 1 + bits(zeros);
  }
  std::int32_t se() {
    std::uint32_t k = ue();
    return k % 2 ? static_cast<std::int32_t>((k + 1) / 2) : -static_cast<std::int32_t>(k / 2);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

class BitWriter {
 public:
  void bit(std::uint32_t b) {
    if (used_ % 8 == 0) bytes_.push_back(0);
    if (b) bytes_.back() |= static_cast<std::uint8_t>(0x80 >> (used_ % 8));
    ++used_;
  }
  void bits(std::uint32_t value, std::uint32_t n) {
    for (std::uint32_t i = n; i-- > 0;) bit((value >> i) & 1);
  }
  void ue(std::uint32_t value) {
    const std::uint64_t v = std::uint64_t{value} + 1;
    std::uint32_t length = 0;
    while ((v >> length) > 1) ++length;
    bits(0, length);
    bits(static_cast<std::uint32_t>(v), length + 1);
  }
  // rbsp_trailing_bits: the stop bit, then zeros to the byte's end.
  std::vector<std::uint8_t> finish() {
    bit(1);
    return std::move(bytes_);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t used_ = 0;
};

void overwrite(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, std::uint32_t n) {
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t bit = at + i;
    const auto mask = static_cast<std::uint8_t>(0x80 >> (bit % 8));
    if ((value >> (n - 1 - i)) & 1)
      bytes[bit / 8] |= mask;
    else
      bytes[bit / 8] &= static_cast<std::uint8_t>(~mask);
  }
}

bool high_profile(std::uint32_t profile) {
  for (std::uint32_t p : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u})
    if (profile == p) return true;
  return false;
}

}  // namespace

std::optional<SliceSyntax> read_slice_syntax(std::span<const std::uint8_t> access_unit) {
  std::optional<SliceSyntax> sps, pps;
  for (const Nal& nal : split_annex_b(access_unit)) {
    if (nal.end <= nal.begin) continue;
    const std::uint8_t type = access_unit[nal.begin] & 0x1F;
    if (type != NAL_SPS && type != NAL_PPS) continue;
    const auto rbsp = unescape(access_unit.subspan(nal.begin + 1, nal.end - nal.begin - 1));
    BitReader r(rbsp);
    SliceSyntax s;
    if (type == NAL_SPS) {
      const std::uint32_t profile = r.bits(8);
      r.bits(16);  // constraint flags, level_idc
      r.ue();      // seq_parameter_set_id
      if (high_profile(profile)) return std::nullopt;
      s.frame_num_bits = r.ue() + 4;
      if (r.ue() != 0) return std::nullopt;  // pic_order_cnt_type
      s.poc_lsb_bits = r.ue() + 4;
      if (r.ue() != 1) return std::nullopt;  // max_num_ref_frames
      r.bit();                               // gaps_in_frame_num_value_allowed_flag
      const std::uint32_t width = r.ue() + 1, height = r.ue() + 1;
      if (r.bit() != 1) return std::nullopt;  // frame_mbs_only_flag
      s.macroblocks = width * height;
      if (!r.ok() || s.frame_num_bits > 16 || s.poc_lsb_bits > 16) return std::nullopt;
      sps = s;
    } else {
      s.pps_id = r.ue();
      r.ue();                                 // seq_parameter_set_id
      if (r.bit() != 0) return std::nullopt;  // entropy_coding_mode_flag
      if (r.bit() != 0) return std::nullopt;  // bottom_field_pic_order_in_frame_present_flag
      if (r.ue() != 0) return std::nullopt;   // num_slice_groups_minus1
      if (r.ue() != 0) return std::nullopt;   // num_ref_idx_l0_default_active_minus1
      r.ue();                                 // num_ref_idx_l1_default_active_minus1
      if (r.bit() != 0 || r.bits(2) != 0) return std::nullopt;  // weighted prediction
      r.se(), r.se(), r.se();  // pic_init_qp, pic_init_qs, chroma_qp_index_offset
      s.deblocking_control = r.bit() == 1;
      r.bit();                                // constrained_intra_pred_flag
      if (r.bit() != 0) return std::nullopt;  // redundant_pic_cnt_present_flag
      if (!r.ok()) return std::nullopt;
      pps = s;
    }
  }
  if (!sps || !pps) return std::nullopt;
  SliceSyntax all = *sps;
  all.pps_id = pps->pps_id;
  all.deblocking_control = pps->deblocking_control;
  return all;
}

std::vector<std::uint8_t> skipped_picture(const SliceSyntax& syntax, std::uint32_t frame_num,
                                          std::uint32_t poc_lsb) {
  BitWriter w;
  // slice_header()
  w.ue(0);  // first_mb_in_slice
  w.ue(SLICE_TYPE_P);
  w.ue(syntax.pps_id);
  w.bits(frame_num, syntax.frame_num_bits);
  w.bits(poc_lsb, syntax.poc_lsb_bits);
  w.bit(0);  // num_ref_idx_active_override_flag: the one reference frame
  w.bit(0);  // ref_pic_list_modification_flag_l0
  w.bit(0);  // dec_ref_pic_marking(): adaptive_ref_pic_marking_mode_flag, a sliding window
  w.ue(0);   // slice_qp_delta, as signed 0
  if (syntax.deblocking_control) {
    w.ue(1);  // disable_deblocking_filter_idc: nothing to filter where nothing is coded
  }
  // slice_data(): every macroblock skipped, so each is its reference's macroblock unmoved.
  w.ue(syntax.macroblocks);  // mb_skip_run
  const std::vector<std::uint8_t> rbsp = w.finish();
  std::vector<std::uint8_t> out = {0, 0, 0, 1,
                                   static_cast<std::uint8_t>(NAL_REF_IDC_HIGHEST << 5 | NAL_SLICE)};
  escape_into(rbsp, out);
  return out;
}

std::optional<SliceNumbers> renumber_slices(std::vector<std::uint8_t>& access_unit, const SliceSyntax& syntax,
                                            std::uint32_t frames) {
  std::optional<SliceNumbers> numbers;
  std::vector<std::uint8_t> out;
  out.reserve(access_unit.size() + 16);
  std::size_t copied = 0;
  for (const Nal& nal : split_annex_b(access_unit)) {
    if (nal.end <= nal.begin) continue;
    const std::uint8_t header = access_unit[nal.begin];
    const std::uint8_t type = header & 0x1F;
    if (type != NAL_SLICE && type != NAL_IDR) continue;
    auto rbsp = unescape(std::span(access_unit).subspan(nal.begin + 1, nal.end - nal.begin - 1));
    BitReader r(rbsp);
    r.ue(), r.ue(), r.ue();  // first_mb_in_slice, slice_type, pic_parameter_set_id
    const std::size_t frame_num_at = r.position();
    const std::uint32_t frame_num = r.bits(syntax.frame_num_bits);
    if (type == NAL_IDR) r.ue();  // idr_pic_id
    const std::size_t poc_at = r.position();
    const std::uint32_t poc = r.bits(syntax.poc_lsb_bits);
    if (!r.ok()) return std::nullopt;
    const std::uint32_t frame_mask = (1u << syntax.frame_num_bits) - 1,
                        poc_mask = (1u << syntax.poc_lsb_bits) - 1;
    numbers = SliceNumbers{(frame_num + frames) & frame_mask, (poc + 2 * frames) & poc_mask};
    if (frames == 0) continue;
    overwrite(rbsp, frame_num_at, numbers->frame_num, syntax.frame_num_bits);
    overwrite(rbsp, poc_at, numbers->poc_lsb, syntax.poc_lsb_bits);
    out.insert(out.end(), access_unit.begin() + static_cast<std::ptrdiff_t>(copied),
               access_unit.begin() + static_cast<std::ptrdiff_t>(nal.begin + 1));
    escape_into(rbsp, out);
    copied = nal.end;
  }
  if (frames == 0) return numbers;
  out.insert(out.end(), access_unit.begin() + static_cast<std::ptrdiff_t>(copied), access_unit.end());
  access_unit = std::move(out);
  return numbers;
}

}  // namespace kirova::video
