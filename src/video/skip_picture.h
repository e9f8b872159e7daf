// A picture that repeats its reference exactly, written without the encoder (a P slice whose every
// macroblock is skipped), and the renumbering the encoder's later slices then need: their frame_num and
// picture order count move on by the pictures written in between, as if the encoder had made them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kirova::video {

// What a skipped picture and the renumbering read from the encoder's sequence and picture parameter
// sets. Only the shape OpenH264 writes for this stream is taken: one reference frame, picture order
// count type 0, frames only, CAVLC, one slice group, no weighted or redundant pictures.
struct SliceSyntax {
  std::uint32_t frame_num_bits = 0;  // log2_max_frame_num
  std::uint32_t poc_lsb_bits = 0;    // log2_max_pic_order_cnt_lsb
  std::uint32_t pps_id = 0;
  std::uint32_t macroblocks = 0;    // in the picture
  bool deblocking_control = false;  // deblocking_filter_control_present_flag
};

// Reads the syntax from the SPS and PPS of an access unit (Annex B); nothing when either is missing or
// of another shape.
std::optional<SliceSyntax> read_slice_syntax(std::span<const std::uint8_t> access_unit);

// One reference P picture of skipped macroblocks, Annex B, with these numbers.
std::vector<std::uint8_t> skipped_picture(const SliceSyntax& syntax, std::uint32_t frame_num,
                                          std::uint32_t poc_lsb);

// A picture's frame_num and pic_order_cnt_lsb.
struct SliceNumbers {
  std::uint32_t frame_num = 0, poc_lsb = 0;
};

// Adds `frames` to the frame_num and 2 × `frames` to the pic_order_cnt_lsb of every slice in the access
// unit (in place, Annex B) and gives the numbers its slices now carry; nothing when there is no slice
// or a slice header can't be read.
std::optional<SliceNumbers> renumber_slices(std::vector<std::uint8_t>& access_unit, const SliceSyntax& syntax,
                                            std::uint32_t frames);

}  // namespace kirova::video
