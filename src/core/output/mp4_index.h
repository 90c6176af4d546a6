// The MPEG-4 file's index ("moov") moved in front of its samples ("mdat"),
// where players that stream or import a file look first, with items of
// Apple's own tags added to it on the way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "output/output_file.h"

namespace sorvane::output::mp4 {

// The iTunes item ("----", com.apple.iTunes) `name` = `value`: how Apple's
// apps learn an AAC stream's encoder delay and padding ("iTunSMPB").
std::vector<std::uint8_t> freeformItem(const std::string& name, const std::string& value);

// iTunSMPB's text for `samples` samples after `delay` priming samples and
// before `padding` samples of padding.
std::string itunSmpb(std::uint32_t delay, std::uint32_t padding, std::uint64_t samples);

// Rewrites the file that a muxer left as ftyp, ..., mdat, moov into ftyp,
// moov, ..., mdat: `items` appended to moov/udta/meta/ilst, every chunk
// offset moved by the index's size, the samples shifted up in blocks. False
// when the file is not laid out so or a read or write failed.
bool moveIndexToFront(OutputFile& file, const std::vector<std::uint8_t>& items);

}  // namespace sorvane::output::mp4
