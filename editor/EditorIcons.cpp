/*
 * Builds an image list: the constructor draws twelve built-in icons, each a rounded box tinted by
 * its index, with a bold mark only above 24 pixels. add appends a caller's image scaled to the
 * list's size and returns its index. remove ignores indexes out of range, and the later images
 * shift down one place.
 */
#include "EditorIcons.h"

#include <QPainter>

namespace {
QPixmap drawIcon(int index, int size)
{
    static const char *const marks[] = {"", "", "", "S", "Ж", "А", "T", "E", "♪", "U", "V", ">"};
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The hue steps 37 degrees per index and wraps at 360, so index 11 gives 407 % 360 = 47.
    p.setBrush(QColor::fromHsv((index * 37) % 360, 90, 230));
    p.setPen(QPen(QColor(60, 60, 60), size > 24 ? 1.5 : 1.0));
    const QRectF box(size / 12.0, size / 12.0, size * 10 / 12.0, size * 10 / 12.0);
    p.drawRoundedRect(box, size / 8.0, size / 8.0);
    if (size > 24) {
        QFont f = p.font();
        f.setPixelSize(size * 22 / 48);
        f.setBold(true);
        p.setFont(f);
        p.drawText(box, Qt::AlignCenter, QString::fromUtf8(marks[index % 12]));
    }
    return pm;
}
} // namespace

EditorIcons::EditorIcons(int size) : m_size(size)
{
    for (int i = 0; i <= 11; ++i)
        m_images.append(drawIcon(i, size));
}

int EditorIcons::add(const QPixmap &image)
{
    m_images.append(image.scaled(m_size, m_size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    return int(m_images.size()) - 1;
}

void EditorIcons::remove(int index)
{
    if (index >= 0 && index < m_images.size())
        m_images.removeAt(index);
}
