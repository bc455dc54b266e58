#pragma once
// A stand-in for the project editor's main window: a registry, a palette with its image
// list and the structure tree's image list, all in memory.

#include "shell/ComponentRegistry.h"
#include "shell/InputFields.h"
#include "shell/NeighbourServices.h"

#include <QStringList>

#include <memory>

class FakeImageList : public EditorImageList {
public:
    int count() const override { return int(images.size()); }
    QPixmap image(int index) const override { return images.value(index); }
    int add(const QPixmap &image) override
    {
        images.append(image);
        return int(images.size()) - 1;
    }
    void remove(int index) override
    {
        if (index >= 0 && index < images.size())
            images.removeAt(index);
    }
    QList<QPixmap> images;
};

class FakePalette : public EditorPalette {
public:
    FakePalette()
    {
        // The built-in icons 0 to 11 and the items of classes 3 to 11.
        for (int i = 0; i <= 11; ++i) {
            QPixmap icon(48, 48);
            icon.fill(QColor(i * 20, 0, 0));
            icons.add(icon);
        }
        for (int id = 3; id <= 11; ++id) {
            captions << QStringLiteral("builtin %1").arg(id);
            imageIndexes << id;
        }
    }
    EditorImageList &images() override { return icons; }
    int itemCount() const override { return int(captions.size()); }
    bool addItem(const QString &caption, int imageIndex) override
    {
        if (!addResult)
            return false;
        captions << caption;
        imageIndexes << imageIndex;
        return true;
    }
    void removeItem(int index) override
    {
        captions.removeAt(index);
        imageIndexes.removeAt(index);
    }
    FakeImageList icons;
    QStringList captions;
    QList<int> imageIndexes;
    bool addResult = true;
};

class FakeEditor : public EditorHost {
public:
    FakeEditor()
    {
        for (int i = 0; i <= 11; ++i)
            structure.add(QPixmap(16, 16));
    }
    ControlSet *controlSet() override { return set.get(); }
    EditorPalette *palette() override { return withPalette ? &paletteWindow : nullptr; }
    EditorImageList *structureImages() override { return &structure; }

    // As the editor replaces a field: a field of the new kind in the old one's place, with
    // a unique name; the old one is freed once control returns to the loop.
    void replaceEditBox(QObject *field, int editType) override
    {
        auto *old = qobject_cast<TControl *>(field);
        TControl *fresh = CreateEditBox(old->owner(), EditType(editType));
        old->setObjectName(QStringLiteral("Deleting"));
        fresh->setParentControl(old->parentWidget());
        fresh->setBounds(old->left(), old->top(), old->width(), old->height());
        fresh->setAlign(old->align());
        fresh->setAnchors(old->anchors());
        fresh->setAlignWithMargins(old->alignWithMargins());
        fresh->setObjectName(QStringLiteral("EditBox%1").arg(++replacements));
        replaced = fresh;
        old->deleteLater();
    }

    std::unique_ptr<ControlSet> set = std::make_unique<ControlSet>();
    FakePalette paletteWindow;
    FakeImageList structure;
    bool withPalette = true;
    int replacements = 0;
    QPointer<TControl> replaced;
};

// Installs the fake editor (and Config mode) for a scope.
class EditorScope {
public:
    explicit EditorScope(FakeEditor &editor, bool configMode = true);
    ~EditorScope();

private:
    bool m_configMode;
};
