#pragma once
// The editor's one link into the program: the Config-mode start that the entry runs for
// "/cfg", and the wiring of the editor's main window into the shell's seams.

class TFormConfig;

namespace editor {

// Makes the shell's project windows and component classes report to this editor (selection,
// modified mark, main window, registry, palette) until the window is destroyed.
void connectEditorToShell(TFormConfig *form);

// Creates the editor's forms in their order (main window, pages, inspector, palette,
// structure), opens the most recent project and shows the main window maximised. False
// when the editor cannot start.
bool runConfigMode();

// Makes runConfigMode the program's Config-mode start; uninstallEditor takes it back.
void installEditor();
void uninstallEditor();

} // namespace editor
