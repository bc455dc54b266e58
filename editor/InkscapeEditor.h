#pragma once
// The editor's side of drawing an SVG panel's picture in Inkscape: the commands ("Создать
// мнемосхему", "Редактировать мнемосхему", "Выйти из режима редактирования") and the host
// InkscapeSession embeds the program's window in (the editor's main window).

#include "InkscapeSession.h"

#include <QObject>

class QAction;
class TFormConfig;

class InkscapeEditor : public QObject, public InkscapeHost {
    Q_OBJECT
public:
    explicit InkscapeEditor(TFormConfig *config);

    InkscapeSession *session() const { return m_session; }
    // Shown in the menu bar, alone with "Помощь", while Inkscape edits.
    QAction *actionExitInkscape = nullptr;

    // A new picture for the selected panel, copied from the program's pattern; empty when
    // none could be made (no project folder yet, a full disk).
    QString NewSvgFile();
    // Edits fileName (a new picture when empty) for the selected panel.
    void EditSvgInInkscape(const QString &fileName);
    // The selected panel's picture, or a new one when it has none.
    void editSelected();
    // Asks Inkscape to close (it may still ask about unsaved work).
    void close();
    bool running() const;

    // ---- InkscapeHost ----
    QWidget *inkscapeParent() override;
    QRect inkscapeArea() const override;
    void inkscapeEditing(bool editing) override;
    void inkscapePagesEnabled(bool enabled) override;
    void inkscapeFileMade(TzovSvgPanel *panel, const QString &file) override;
    QString inkscapeCaption() const override;

private:
    TFormConfig *m_config;
    InkscapeSession *m_session;
};
