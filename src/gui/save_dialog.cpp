/*
 * Ties the save dialog's file type to an output format and makes the path follow it. The
 * constructor connects the GTK filter signal before it selects the opening type, and PathToWrite
 * applies the chosen format to the name once more. The type lasts between runs as a format name in
 * the toolkit's configuration.
 */
#include "save_dialog.h"

#include <algorithm>

#include <wx/config.h>

#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif

#include "conv_to_wav_text.h"
#include "format_choice.h"
#include "translate.h"

namespace {

const wxString kTypeKey = L"/Output/Format";  // the format's name: "wav", "flac", ...

#ifdef __WXGTK__
extern "C" void OnFilterChanged(GtkFileChooser* chooser, GParamSpec*, gpointer data)
{
    gchar* current = gtk_file_chooser_get_current_name(chooser);
    if (!current)
        return;
    const wxString name = wxString::FromUTF8(current);
    g_free(current);
    if (name.empty())
        return;  // nothing typed yet: nothing to rename
    const wxString renamed = FromNative(NameForFormat(NativePath(name), static_cast<SaveDialog*>(data)->ChosenFormat()));
    // Written back only when it differs, so a name that already fits is left alone.
    if (renamed != name)
        gtk_file_chooser_set_current_name(chooser, renamed.utf8_str());
}
#endif

}  // namespace

SaveDialog::SaveDialog(wxWindow* parent, const wxString& folder, const wxString& proposedName, sorvane::OutputFormat type)
    : wxFileDialog(parent, translate("保存するファイル"), folder, proposedName, FileTypes(), wxFD_SAVE | wxFD_OVERWRITE_PROMPT)
{
    FollowTypeInName();
    SelectType(type);
}

void SaveDialog::SelectType(sorvane::OutputFormat type)
{
    const auto formats = sorvane::outputFormats();
    // A filter index is a position in outputFormats(), so FileTypes() must keep that order; a type
    // missing from the table leaves the filter unchanged.
    for (std::size_t index = 0; index < formats.size(); ++index)
        if (formats[index].format == type)
            SetFilterIndex(static_cast<int>(index));
}

void SaveDialog::FollowTypeInName()
{
#ifdef __WXGTK__
    // GTK leaves the name as it is; its applications follow the filter themselves.
    g_signal_connect(GetHandle(), "notify::filter", G_CALLBACK(OnFilterChanged), this);
#endif
}

sorvane::OutputFormat SaveDialog::ChosenFormat() const
{
    const auto formats = sorvane::outputFormats();
    // Clamped at both ends: -1 gives the first format, and 9 in a table of five gives the last,
    // index 4.
    const auto index = static_cast<std::size_t>(std::max(GetFilterIndex(), 0));
    return formats[std::min(index, formats.size() - 1)].format;
}

std::filesystem::path SaveDialog::PathToWrite() const { return NameForFormat(NativePath(GetPath()), ChosenFormat()); }

sorvane::OutputFormat SaveDialog::RememberedType()
{
    // A missing entry reads as "wav", and a stored name that formatCalled does not know also ends
    // as Wav.
    return sorvane::formatCalled(wxConfigBase::Get()->Read(kTypeKey, L"wav").utf8_string()).value_or(sorvane::OutputFormat::Wav);
}

void SaveDialog::RememberType(sorvane::OutputFormat type)
{
    wxConfigBase* config = wxConfigBase::Get();
    config->Write(kTypeKey, wxString::FromUTF8(sorvane::infoOf(type).name.data()));
    config->Flush();
}
