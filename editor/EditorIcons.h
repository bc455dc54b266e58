#pragma once
// An image list of the editor: the palette's 48-pixel icons and the structure tree's
// 16-pixel ones. Both start with the built-in images 0 to 11, drawn (the program carries no
// picture files for them); the shell appends the icons of plug-in classes.

#include "shell/NeighbourServices.h"

#include <QList>

class EditorIcons : public EditorImageList {
public:
    explicit EditorIcons(int size);
    int count() const override { return int(m_images.size()); }
    QPixmap image(int index) const override { return m_images.value(index); }
    int add(const QPixmap &image) override;
    void remove(int index) override;

private:
    int m_size;
    QList<QPixmap> m_images;
};
