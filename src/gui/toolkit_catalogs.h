// The program's catalog and the toolkit's own (its stock dialogs' texts), in
// one language.
#pragma once

// Loads the program's catalog for the user's languages
// (sorvane::texts::LoadCatalog), then the toolkit's for the same language:
// Japanese where the program's texts are shown as written. Again at each call.
void LoadCatalogs();
