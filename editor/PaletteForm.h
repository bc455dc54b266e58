#pragma once
// TFormPalette: the kinds of component a window can hold, each with a 48 x 48 icon. Docked
// (created with the editor as owner) it is a drag source; without owner it is the modal
// "Добавить" dialog of "Добавить компонент...". Item index + 3 is the registry's class id.

#include "EditorIcons.h"

#include <QDialog>
#include <QListWidget>

class QPushButton;
class QFrame;
class TFormConfig;

// The list; its drags carry the class id.
class PaletteList : public QListWidget {
    Q_OBJECT
public:
    static const QString MimeType; // "application/x-ulvenor-palette-class-id"
    using QListWidget::QListWidget;

protected:
    QMimeData *mimeData(const QList<QListWidgetItem *> &items) const override;
};

// The selected class id, shared by the docked palette and the add dialog; -1 for none. Kept
// by the services object; reads and assignments keep the spelling of a plain variable.
class SelectedClassIdRef {
public:
    operator int() const;
    const SelectedClassIdRef &operator=(int id) const;
};

class TFormPalette : public QDialog, public EditorPalette {
    Q_OBJECT
public:
    static constexpr SelectedClassIdRef SelectedClassId{};

    // config: the docked palette's editor; nullptr makes the add dialog.
    explicit TFormPalette(TFormConfig *config, QWidget *parent = nullptr);

    bool isDialog() const { return m_config == nullptr; }
    // Fills the list from another palette (the add dialog copies the docked one's items).
    void copyItemsFrom(const TFormPalette &other);

    EditorImageList &images() override { return m_images; }
    int itemCount() const override { return JvListView1->count(); }
    bool addItem(const QString &caption, int imageIndex) override;
    void removeItem(int index) override;

    PaletteList *JvListView1;
    QFrame *PanelButtons;
    QPushButton *ButtonAdd;
    QPushButton *ButtonCancel;

    void JvListView1SelectItem();
    void JvListView1DblClick();

private:
    TFormConfig *m_config;
    EditorIcons m_images{48};
    QList<int> m_imageOfItem;
};
