// Telling whether two file names are one name on the disks a library ends up
// on: NTFS, exFAT and FAT cards, APFS and case-folding ext4 fold case
// ("Été" and "été" are one file there), and APFS also takes a composed "é"
// and "e" with a combining accent for one name.
#pragma once

#include <string>
#include <string_view>

namespace sorvane::batch {

// The key under which such disks file `utf8Name`: each character's simple
// case folding, in canonical decomposition (NFD) with its marks in canonical
// order, as UTF-8. Two names clash on some disk when their keys are equal.
// Bytes that are not UTF-8 are kept as they are.
std::string nameKey(std::string_view utf8Name);

}  // namespace sorvane::batch
