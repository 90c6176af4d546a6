// The MPEG-4 files Sorvane writes (.m4a: Apple Lossless and AAC), after
// libavformat's muxer: the index ("moov") moved in front of the samples
// ("mdat"), where players that stream or import a file look first, with
// items of Apple's own tags added to it on the way; and the check of such a
// file left by a crash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "output/container_rules.h"
#include "output/output_file.h"

namespace sorvane::platform {
class InputFile;
}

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

// Where the boxes in front of the samples (ftyp, moov and any others before
// mdat) end, in a file laid out by moveIndexToFront; 0 for another layout.
std::uint64_t frontBoxesEnd(OutputFile& file);

// The index `moov` as it must read in front of the samples: every chunk
// offset moved on by its own size, tables of 32-bit offsets widened to
// 64 bits (co64) where one would pass 4 GiB. None for a malformed index.
std::optional<std::vector<std::uint8_t>> indexInFront(std::vector<std::uint8_t> moov);

// What the encoded formats' writer does for each MPEG-4 format: Apple's
// tags and cover art, the index moved in front with the loudness values'
// items and, for AAC, its priming and padding (iTunSMPB).
std::unique_ptr<ContainerRules> appleLosslessRules(const Tags& tags);
std::unique_ptr<ContainerRules> aacRules(const Tags& tags);

// Whether the file is an MPEG-4 file Sorvane wrote (the encoder item of its
// index) whose boxes the file does not all hold. Any other file is its owner's: false.
bool isIncomplete(platform::InputFile& file);

}  // namespace sorvane::output::mp4
