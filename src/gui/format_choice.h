// The output formats and quality steps as the windows offer them: their
// names, what they mean for the sound, and the quality last chosen.
#pragma once

#include <filesystem>

#include <wx/string.h>

#include "output/formats.h"

// The format's own name: "FLAC", "Apple Lossless".
wxString FormatName(sorvane::OutputFormat format);
// In the batch window's 形式 choice: "FLAC（ロスレス圧縮）".
wxString FormatLabel(sorvane::OutputFormat format);
// As a save dialog's file type: "FLAC ファイル (*.flac)".
wxString FileTypeLabel(sorvane::OutputFormat format);
// What choosing the format means for the sound: lossless, or smaller and changed.
wxString FormatNote(sorvane::OutputFormat format);
// A quality step: "高音質（おすすめ）".
wxString QualityLabel(sorvane::Quality quality);

// The file types of a save dialog, every format's, in the table's order.
wxString FileTypes();

// The quality chosen last in the batch window, which the main window's conversions use too.
sorvane::Quality RememberedQuality();
void RememberQuality(sorvane::Quality quality);

// `path` with the extension of `format`: a known audio extension replaced, a missing one added.
std::filesystem::path NameForFormat(const std::filesystem::path& path, sorvane::OutputFormat format);
