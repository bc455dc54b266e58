/*
 * Turns property values into Qt widgets and back for the classes that component files name. Small
 * persistent parts (font, margins, size constraints, picture) hold values and emit changed only on
 * a real change. The owning control reacts to that signal by repainting, realigning its parent or
 * reapplying size limits. TControl places its children in two ways: anchors keep their distances
 * when the parent resizes, and realign packs aligned children top, bottom, left, right, then
 * client into the space left over. Picture data is checked against size limits in decodeCost,
 * which keeps the decoded image, and decode must follow to install it. registerBaseControls puts
 * the classes and the cursor and charset identifiers into the class registry.
 */
#include "Controls.h"

#include "ClassRegistry.h"
#include "DateTime.h"
#include "Exception.h"
#include "Log.h"
#include "PropertyPath.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDate>
#include <QImage>
#include <QImageReader>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QResizeEvent>
#include <QTime>
#include <QWindow>

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace classlib;

// ---------------------------------------------------------------------------------------
// Persistent parts

TFont::TFont(QObject *parent) : QObject(parent), PersistentBase(this) {}

// Every TFont setter stores the value and emits changed only when the value differs, so writing
// the same value does not start a font cascade through the child controls.
void TFont::setCharset(int v)
{
    if (m_charset != v) {
        m_charset = v;
        Q_EMIT changed();
    }
}
void TFont::setColor(TColor v)
{
    if (m_color != v) {
        m_color = v;
        Q_EMIT changed();
    }
}
void TFont::setHeight(int v)
{
    if (m_height != v) {
        m_height = v;
        Q_EMIT changed();
    }
}
void TFont::setName(const QString &v)
{
    if (m_name != v) {
        m_name = v;
        Q_EMIT changed();
    }
}
void TFont::setPitch(TFontPitch v)
{
    if (m_pitch != v) {
        m_pitch = v;
        Q_EMIT changed();
    }
}
// Worked example: a height of -16 gives -16 * 72 / 96 = -12, and negating that gives 12 points.
int TFont::size() const
{
    // Height is negative pixels of the character height at 96 pixels per inch.
    return -int(std::lround(m_height * 72.0 / 96.0));
}
// The reverse of size(): 12 points gives 12 * 96 / 72 = 16, stored as -16. Rounding can make the
// round trip inexact for some sizes. For example, 10 points becomes -13, which reads back as
// lround(-9.75) = -10, so 10.
void TFont::setSize(int points)
{
    setHeight(-int(std::lround(points * 96.0 / 72.0)));
}
void TFont::setStyle(TFontStyles v)
{
    if (m_style != v) {
        m_style = v;
        Q_EMIT changed();
    }
}

// Returns without a signal when every field already matches. Otherwise it copies all six fields
// and emits changed once, not once per field.
void TFont::assign(const TFont &o)
{
    if (sameAs(o))
        return;
    m_charset = o.m_charset;
    m_color = o.m_color;
    m_height = o.m_height;
    m_name = o.m_name;
    m_pitch = o.m_pitch;
    m_style = o.m_style;
    Q_EMIT changed();
}

bool TFont::sameAs(const TFont &o) const
{
    return m_charset == o.m_charset && m_color == o.m_color && m_height == o.m_height && m_name == o.m_name &&
           m_pitch == o.m_pitch && m_style == o.m_style;
}

// The absolute height becomes the pixel size, with a minimum of 1, so a height of 0 gives a
// 1-pixel font and a positive height is treated like its negative. Only fpFixed changes the pitch;
// any other pitch keeps QFont's default.
QFont TFont::toQFont() const
{
    QFont f(m_name);
    f.setPixelSize(std::max(1, std::abs(m_height)));
    f.setBold(m_style & fsBold);
    f.setItalic(m_style & fsItalic);
    f.setUnderline(m_style & fsUnderline);
    f.setStrikeOut(m_style & fsStrikeOut);
    if (m_pitch == fpFixed)
        f.setFixedPitch(true);
    return f;
}

TMargins::TMargins(QObject *parent) : QObject(parent), PersistentBase(this) {}
// Shared by every margin field. It writes through the reference and emits changed only on a real
// change; TControl realigns the parent on that signal.
void TMargins::set(int &field, int v)
{
    if (field != v) {
        field = v;
        Q_EMIT changed();
    }
}

TSizeConstraints::TSizeConstraints(QObject *parent) : QObject(parent), PersistentBase(this) {}
void TSizeConstraints::set(int &field, int v)
{
    if (field != v) {
        field = v;
        Q_EMIT changed();
    }
}

TPicture::TPicture(QObject *parent) : QObject(parent), PersistentBase(this) {}

namespace {

// What a pixmap takes besides its points.
constexpr qint64 kPixmapOverhead = 512;

// Checks each side and the total number of points. The product is taken in qint64 so that two
// large int sides cannot overflow before the comparison.
bool pictureFits(QSize size)
{
    return size.width() <= kMaxPictureSide && size.height() <= kMaxPictureSide &&
           qint64(size.width()) * size.height() <= kMaxPicturePixels;
}

QString pictureTooLarge(QSize size)
{
    return QStringLiteral("рисунок %1 × %2 точек больше допустимого (не более %3 точек по стороне и %4 точек всего)")
        .arg(size.width())
        .arg(size.height())
        .arg(kMaxPictureSide)
        .arg(kMaxPicturePixels);
}

// Decodes a picture file; one past the limits is refused from its header before it is
// decoded (and the decoder itself allocates no more than such a picture needs).
QImage decodePicture(const QByteArray &bytes)
{
    // The buffer reads the given bytes in place, so no temporary file is involved.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Room for the largest picture at 8 bytes a point (16-bit channels).
    reader.setAllocationLimit(int((kMaxPicturePixels * 8) >> 20));
    // size() reads only the header. If a format reports no size, the check here is skipped and the
    // decoded image is checked at the next step instead.
    const QSize size = reader.size();
    if (size.isValid() && !pictureFits(size))
        throw Exception(pictureTooLarge(size));
    // An undecodable file yields a null image rather than an exception; callers treat a null image
    // as no picture.
    QImage image = reader.read();
    if (!image.isNull() && !pictureFits(image.size()))
        throw Exception(pictureTooLarge(image.size()));
    return image;
}

// Estimates 4 bytes per point plus the pixmap overhead. Example: a 100 × 50 image costs 20000 +
// 512 = 20512 bytes; a null image costs 0.
qint64 imageBytes(const QImage &image)
{
    return image.isNull() ? 0 : qint64(image.width()) * image.height() * 4 + kPixmapOverhead;
}

// The list's picture and the images it makes, Width by Height each.
struct ImageCut {
    // The whole decoded picture; the images are cut from it left to right.
    QImage strip;
    // The number of whole cells of Width points that fit across the strip.
    int count = 0;
    // The estimated memory the cut pixmaps will take, used as the decode cost.
    qint64 bytes = 0;
};

// Example: a strip 100 wide and 16 high with Width 16 and Height 16 gives count 6, because the
// leftover 4 columns are dropped. The cost is then 6 * (16 * 16 * 4 + 512) = 9216. An empty or
// undecodable bitmap gives count 0 and cost 0. A decode refusal is rethrown as PropertyRefused
// naming the property.
ImageCut planCut(const QByteArray &bitmap, int width, int height, const QString &property)
{
    ImageCut cut;
    if (bitmap.isEmpty())
        return cut;
    try {
        cut.strip = decodePicture(bitmap);
    } catch (const Exception &e) {
        throw PropertyRefused(property, e.message());
    }
    if (cut.strip.isNull())
        return cut;
    cut.count = cut.strip.width() / width;
    if (cut.count > kMaxImageListImages)
        throw PropertyRefused(
            property,
            QStringLiteral("в списке %1 изображений, допустимо не более %2").arg(cut.count).arg(kMaxImageListImages));
    cut.bytes = cut.count * (qint64(width) * std::min(height, cut.strip.height()) * 4 + kPixmapOverhead);
    return cut;
}

} // namespace

// Returns a null image for empty data and for data shorter than the name length it announces,
// instead of throwing.
QImage TPicture::decodeImage(const QByteArray &data)
{
    if (data.isEmpty())
        return {};
    // The first byte is the length of a name that precedes the picture. Example: a first byte of 7
    // means the picture starts at offset 8.
    const int nameLength = quint8(data[0]);
    if (data.size() < 1 + nameLength)
        return {};
    const QByteArray body = data.mid(1 + nameLength);
    // Bitmaps and JPEG images carry a 32-bit length before their file; other graphics not.
    QImage image = decodePicture(body);
    // The second attempt runs only when the first gave a null image. A size refusal thrown by the
    // first attempt is not caught here and ends the decode.
    if (image.isNull() && body.size() > 4)
        image = decodePicture(body.mid(4));
    return image;
}

// Data that does not decode gives a null pixmap.
QPixmap TPicture::decodeData(const QByteArray &data)
{
    const QImage image = decodeImage(data);
    return image.isNull() ? QPixmap() : QPixmap::fromImage(image);
}

// ---------------------------------------------------------------------------------------
// TImageList

TImageList::TImageList(QObject *owner) : TComponent(owner) {}

// Values below 1 and unchanged values are ignored. During a read the value is only stored, because
// the cut happens later in decodeCost and decode. Otherwise recut receives the old height so that
// a refusal can restore it.
void TImageList::setHeight(int v)
{
    if (v == m_height || v < 1)
        return;
    const int old = m_height;
    m_height = v;
    if (!reading())
        recut(QStringLiteral("Height"), old, m_width, m_bitmap);
}

void TImageList::setWidth(int v)
{
    if (v == m_width || v < 1)
        return;
    const int old = m_width;
    m_width = v;
    if (!reading())
        recut(QStringLiteral("Width"), m_height, old, m_bitmap);
}

// Unlike the size setters, this one has no equality check, so it always re-cuts when not reading.
// The warning fires when data is present but no whole image came out of it, either because the
// data did not decode or because it is narrower than Width.
void TImageList::setBitmap(const QByteArray &data)
{
    const QByteArray old = m_bitmap;
    m_bitmap = data;
    if (reading())
        return;
    recut(QStringLiteral("Bitmap"), m_height, m_width, old);
    if (!data.isEmpty() && m_images.isEmpty())
        logMessage(Severity::Warning, QStringLiteral("shell"),
                   QStringLiteral("Список изображений %1: в его данных нет изображения").arg(objectName()));
}

// The cut is planned before anything changes. If planCut throws, all three fields go back to the
// given old values and m_images is left untouched, so a refused property leaves the list exactly
// as it was before the exception propagates.
void TImageList::recut(const QString &property, int oldHeight, int oldWidth, const QByteArray &oldBitmap)
{
    ImageCut cut;
    try {
        cut = planCut(m_bitmap, m_width, m_height, property);
    } catch (...) {
        m_height = oldHeight;
        m_width = oldWidth;
        m_bitmap = oldBitmap;
        throw;
    }
    cutImages(cut.strip);
}

// Although the method is const, it keeps the decoded strip in m_readStrip for decode, so decode
// must run after this call. Too many images makes planCut throw here, before any pixmap is made.
PersistentBase::DecodeCost TImageList::decodeCost() const
{
    ImageCut cut = planCut(m_bitmap, m_width, m_height, QStringLiteral("Bitmap"));
    m_readStrip = std::move(cut.strip);
    return {cut.bytes, QStringLiteral("Bitmap")};
}

// Cuts the strip kept by decodeCost and then releases it, so the decoded picture is not held after
// the read.
void TImageList::decode()
{
    cutImages(m_readStrip);
    m_readStrip = QImage();
    if (!m_bitmap.isEmpty() && m_images.isEmpty())
        logMessage(Severity::Warning, QStringLiteral("shell"),
                   QStringLiteral("Список изображений %1: в его данных нет изображения").arg(objectName()));
}

// An index out of range gives a null pixmap through QList::value.
QPixmap TImageList::image(int index) const
{
    return m_images.value(index);
}

// Places the images side by side, each scaled into its own Width × Height cell. The strip is saved
// as PNG and passed through setBitmap, so the list is re-cut from the same bytes the file will
// store. The count limit is checked before the strip is allocated.
void TImageList::setImages(const QList<QImage> &images)
{
    if (images.size() > kMaxImageListImages)
        throw PropertyRefused(QStringLiteral("Bitmap"), QStringLiteral("в списке %1 изображений, допустимо не более %2")
                                                            .arg(images.size())
                                                            .arg(kMaxImageListImages));
    QImage strip(m_width * int(images.size()), m_height, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    QPainter p(&strip);
    for (qsizetype i = 0; i < images.size(); ++i)
        p.drawImage(QRect(int(i) * m_width, 0, m_width, m_height), images.at(i));
    p.end();
    QByteArray data;
    if (!images.isEmpty()) {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        strip.save(&buffer, "PNG");
    }
    setBitmap(data);
}

// Only whole cells are taken. Example: a strip 40 wide with Width 16 gives cells at x = 0 and x =
// 16, and stops at 32 because 32 + 16 > 40. Each cell is cut to the smaller of Height and the
// strip's height. changed is emitted even when the list ends up empty.
void TImageList::cutImages(const QImage &strip)
{
    m_images.clear();
    if (!strip.isNull())
        for (int x = 0; x + m_width <= strip.width(); x += m_width)
            m_images << QPixmap::fromImage(strip.copy(x, 0, m_width, std::min(m_height, strip.height())));
    Q_EMIT changed();
}

// ---------------------------------------------------------------------------------------
// TControl

namespace {

// One cursor value: the integer the property stores, the identifier used in the text form, and the
// Qt shape shown for it.
struct CursorIdent {
    int value;
    const char *name;
    Qt::CursorShape shape;
};

// Several values share a Qt shape. Value 0 is treated separately in setCursorValue, which unsets
// the cursor instead of setting the arrow.
const CursorIdent kCursors[] = {
    {0, "crDefault", Qt::ArrowCursor},        {-1, "crNone", Qt::BlankCursor},
    {-2, "crArrow", Qt::ArrowCursor},         {-3, "crCross", Qt::CrossCursor},
    {-4, "crIBeam", Qt::IBeamCursor},         {-5, "crSize", Qt::SizeAllCursor},
    {-6, "crSizeNESW", Qt::SizeBDiagCursor},  {-7, "crSizeNS", Qt::SizeVerCursor},
    {-8, "crSizeNWSE", Qt::SizeFDiagCursor},  {-9, "crSizeWE", Qt::SizeHorCursor},
    {-10, "crUpArrow", Qt::UpArrowCursor},    {-11, "crHourGlass", Qt::WaitCursor},
    {-12, "crDrag", Qt::DragMoveCursor},      {-13, "crNoDrop", Qt::ForbiddenCursor},
    {-14, "crHSplit", Qt::SplitHCursor},      {-15, "crVSplit", Qt::SplitVCursor},
    {-16, "crMultiDrag", Qt::DragCopyCursor}, {-17, "crSQLWait", Qt::WaitCursor},
    {-18, "crNo", Qt::ForbiddenCursor},       {-19, "crAppStart", Qt::BusyCursor},
    {-20, "crHelp", Qt::WhatsThisCursor},     {-21, "crHandPoint", Qt::PointingHandCursor},
    {-22, "crSizeAll", Qt::SizeAllCursor},
};

// One charset value and the identifier the text form uses for it.
struct CharsetIdent {
    int value;
    const char *name;
};

const CharsetIdent kCharsets[] = {
    {0, "ANSI_CHARSET"},          {1, "DEFAULT_CHARSET"},      {2, "SYMBOL_CHARSET"},    {77, "MAC_CHARSET"},
    {128, "SHIFTJIS_CHARSET"},    {129, "HANGEUL_CHARSET"},    {130, "JOHAB_CHARSET"},   {134, "GB2312_CHARSET"},
    {136, "CHINESEBIG5_CHARSET"}, {161, "GREEK_CHARSET"},      {162, "TURKISH_CHARSET"}, {163, "VIETNAMESE_CHARSET"},
    {177, "HEBREW_CHARSET"},      {178, "ARABIC_CHARSET"},     {186, "BALTIC_CHARSET"},  {204, "RUSSIAN_CHARSET"},
    {222, "THAI_CHARSET"},        {238, "EASTEUROPE_CHARSET"}, {255, "OEM_CHARSET"},
};

// Controls with alNone or alCustom are moved by their anchors; all other align values are placed
// by realign.
bool isAligned(const TControl *c)
{
    return c->align() != TControl::alNone && c->align() != TControl::alCustom;
}

} // namespace

// call_once makes the registration run a single time even though every TControl constructor calls
// this. It is also safe against concurrent first calls.
void classlib::registerControlIdents()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Both converters search the table in order. The value-to-name direction returns false for
        // a value not in the table. The name-to-value direction matches names regardless of case.
        registerIntegerIdents(QStringLiteral("TCursor"),
                              IntegerIdents{[](int v, QString &ident) {
                                                for (const CursorIdent &c : kCursors)
                                                    if (c.value == v) {
                                                        ident = QLatin1String(c.name);
                                                        return true;
                                                    }
                                                return false;
                                            },
                                            [](const QString &ident, int &v) {
                                                for (const CursorIdent &c : kCursors)
                                                    if (ident.compare(QLatin1String(c.name), Qt::CaseInsensitive) ==
                                                        0) {
                                                        v = c.value;
                                                        return true;
                                                    }
                                                return false;
                                            }});
        registerIntegerIdents(QStringLiteral("TFontCharset"),
                              IntegerIdents{[](int v, QString &ident) {
                                                for (const CharsetIdent &c : kCharsets)
                                                    if (c.value == v) {
                                                        ident = QLatin1String(c.name);
                                                        return true;
                                                    }
                                                return false;
                                            },
                                            [](const QString &ident, int &v) {
                                                for (const CharsetIdent &c : kCharsets)
                                                    if (ident.compare(QLatin1String(c.name), Qt::CaseInsensitive) ==
                                                        0) {
                                                        v = c.value;
                                                        return true;
                                                    }
                                                return false;
                                            }});
    });
}

// The widget starts with no parent: the owner is a component owner, not the widget parent. The
// geometry is zero until the properties are set.
TControl::TControl(QObject *owner)
    : QWidget(nullptr), ComponentBase(this), m_margins(new TMargins(this)), m_constraints(new TSizeConstraints(this)),
      m_font(new TFont(this))
{
    registerControlIdents();
    setOwner(owner);
    setGeometry(0, 0, 0, 0);
    // A font change that does not come from applyParentFont clears m_parentFont, so a control
    // whose font is set directly stops following its parent.
    connect(m_font, &TFont::changed, this, [this] {
        if (!m_settingFont)
            m_parentFont = false;
        fontChanged();
    });
    // Margins matter only when the parent aligns this control, so a margin change asks the parent
    // to realign.
    connect(m_margins, &TMargins::changed, this, [this] {
        if (TControl *p = parentControl())
            p->realign();
    });
    connect(m_constraints, &TSizeConstraints::changed, this, [this] { applyConstraints(); });
}

TControl::~TControl() = default;

TControl *TControl::parentControl() const
{
    return qobject_cast<TControl *>(parentWidget());
}

// The geometry is saved and restored around setParent. QWidget::setParent hides the widget, so it
// is shown again when the Visible property is true. The control then takes the new parent's font
// and color and lets the new parent realign.
void TControl::setParentControl(QWidget *parent)
{
    if (parentWidget() == parent)
        return;
    const QRect r = geometry();
    setParent(parent);
    setGeometry(r);
    if (parent && m_visible)
        QWidget::setVisible(true);
    applyParentFont();
    applyParentColor();
    if (TControl *p = parentControl())
        p->realign();
}

// There is no equality check here, so every call realigns the parent.
void TControl::setAlignWithMargins(bool v)
{
    m_alignWithMargins = v;
    if (TControl *p = parentControl())
        p->realign();
}

namespace {
// A window's Left and Top are those of its frame, as the system places windows; Qt's
// geometry is the client area's. Left 0 must not put the title bar above the screen.
void placeWindow(QWidget *window, QPoint framePos, QSize clientSize)
{
    // A hidden window that has had a frame: Qt would take the position for the client area's
    // at the next show (the window manager took the frame away), while Left still counts the
    // old frame, so each show would put the window one title bar higher. The frame it last
    // had tells where the client area goes; the window manager frames it the same way again.
    if (!window->isVisible()) {
        // Example: if the client area was at (108, 131) inside a frame at (100, 100), the inset is
        // (8, 31). A frame position of (0, 0) then puts the client area at (8, 31).
        const QPoint inset = window->geometry().topLeft() - window->frameGeometry().topLeft();
        if (!inset.isNull()) {
            window->setGeometry(QRect(framePos + inset, clientSize));
            return;
        }
    }
    window->resize(clientSize);
    window->move(framePos);
    // Once the native window exists, Qt moves by the frame it knows, which is none until the
    // window manager has framed the window: the platform is asked to place the frame instead.
    if (QWindow *native = window->windowHandle(); native && window->testAttribute(Qt::WA_WState_Created))
        native->setFramePosition(framePos);
}

// Qt's widget keeps the size of its window's frame from the window's last move. A window
// hidden and shown again where it was gets no move, so it would keep the frame it had while
// the window manager had let go of it (none): Left and Top would read the client area's
// place, and the next placement would drift by the title bar. Once the window is exposed,
// and so framed, the widget takes its native window's frame again.
class FrameFollower : public QObject {
public:
    // Parented to the native window, so it is deleted together with it. followFrame finds it by
    // its object name so that it is not installed twice.
    FrameFollower(QWindow *native, QWidget *widget) : QObject(native), m_widget(widget)
    {
        setObjectName(QStringLiteral("ulvFrameFollower"));
        native->installEventFilter(this);
    }
    // Compares the frame margins the widget holds with those of the native window. A move event at
    // the unchanged position lets the widget take the native frame again. Returning false lets the
    // Expose event proceed normally.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Expose || !m_widget)
            return false;
        auto *native = static_cast<QWindow *>(watched);
        const QRect client = m_widget->geometry(), frame = m_widget->frameGeometry();
        const QMargins held(client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
                            frame.bottom() - client.bottom());
        // A move the window has not confirmed yet stays the widget's to finish.
        if (held != native->frameMargins() && native->position() == client.topLeft()) {
            QMoveEvent again(native->position(), native->position());
            QCoreApplication::sendEvent(native, &again);
        }
        return false;
    }

private:
    // A QPointer, so once the widget is deleted the filter does nothing.
    QPointer<QWidget> m_widget;
};
} // namespace

// This is a no-op until the native window exists. resizeEvent calls it on every resize of a
// window, so the lookup by name is what keeps a single follower per window.
void classlib::followFrame(QWidget *window)
{
    QWindow *native = window->windowHandle();
    if (native && !native->findChild<QObject *>(QStringLiteral("ulvFrameFollower"), Qt::FindDirectChildrenOnly))
        new FrameFollower(native, window);
}

// Negative sizes are clamped to 0, and windows are placed by their frame. Children are laid out
// only when the size really changed. Calls that come from the parent's own realign do not loop,
// because m_inRealign stops the recursion.
void TControl::setBounds(int left, int top, int w, int h)
{
    const QSize old = size();
    if (isWindow())
        placeWindow(this, QPoint(left, top), QSize(std::max(0, w), std::max(0, h)));
    else
        setGeometry(left, top, std::max(0, w), std::max(0, h));
    if (size() != old)
        layoutChildren(old);
    if (TControl *p = parentControl(); p && isAligned(this))
        p->realign();
}

// The value is always stored. A value not in the table leaves the current cursor as it is. Value 0
// unsets the cursor, so the widget shows its parent's cursor.
void TControl::setCursorValue(int v)
{
    m_cursor = v;
    for (const CursorIdent &c : kCursors)
        if (c.value == v) {
            if (v == 0)
                unsetCursor();
            else
                setCursor(c.shape);
        }
}

void TControl::setHint(const QString &v)
{
    m_hint = v;
    setToolTip(v);
}

// Unchanged values are ignored. Any other change makes the parent place its children again.
void TControl::setAlign(TAlign v)
{
    if (m_align == v)
        return;
    m_align = v;
    if (TControl *p = parentControl())
        p->realign();
}

// captionChanged is the hook that subclasses use to show the text: a window title, a button label
// and so on.
void TControl::setCaption(const QString &v)
{
    if (m_caption == v)
        return;
    m_caption = v;
    captionChanged();
}

// m_parentColor is cleared even when the value is unchanged, so setting the color a control
// inherited still detaches it from the parent. A real change is then pushed to the children that
// still follow this control.
void TControl::setColor(TColor v)
{
    m_parentColor = false;
    if (m_color == v)
        return;
    m_color = v;
    colorChanged();
    for (TControl *c : childControls())
        if (c->m_parentColor)
            c->applyParentColor();
}

// Turning the flag off only stops following; the current color stays.
void TControl::setParentColor(bool v)
{
    m_parentColor = v;
    if (v)
        applyParentColor();
}

void TControl::setParentFont(bool v)
{
    m_parentFont = v;
    if (v)
        applyParentFont();
}

// The stored value is what setParentControl uses to show the control again after reparenting.
void TControl::setVisibleProperty(bool v)
{
    m_visible = v;
    // A free window is shown by its owner, not by reading its file.
    if (parentWidget() || !v)
        QWidget::setVisible(v);
    if (TControl *p = parentControl(); p && isAligned(this))
        p->realign();
}

// m_settingFont makes the font-changed handler keep m_parentFont set. assign emits changed, which
// reaches fontChanged, which reapplies the font to the children in turn, so one change descends
// the whole tree.
void TControl::applyParentFont()
{
    TControl *p = parentControl();
    if (!m_parentFont || !p)
        return;
    m_settingFont = true;
    m_font->assign(*p->font());
    m_settingFont = false;
}

// Returns early when the color already matches. In that case colorChanged is not called and no
// repaint happens.
void TControl::applyParentColor()
{
    TControl *p = parentControl();
    if (!m_parentColor || !p || m_color == p->color())
        return;
    m_color = p->color();
    colorChanged();
}

// A maximum of 0 or less means no limit, so QWIDGETSIZE_MAX is used instead.
void TControl::applyConstraints()
{
    setMinimumSize(m_constraints->minWidth(), m_constraints->minHeight());
    setMaximumSize(m_constraints->maxWidth() > 0 ? m_constraints->maxWidth() : QWIDGETSIZE_MAX,
                   m_constraints->maxHeight() > 0 ? m_constraints->maxHeight() : QWIDGETSIZE_MAX);
}

// Subclasses call this first and then pass the font on to their inner Qt widget.
void TControl::fontChanged()
{
    QWidget::setFont(m_font->toQFont());
    update();
    for (TControl *c : childControls())
        c->applyParentFont();
}

void TControl::colorChanged()
{
    update();
}

// Color and Font are not written while they follow the parent, so the file does not pin a value
// that was only inherited.
bool TControl::isPropertyStored(const QString &name) const
{
    if (name == QLatin1String("Color"))
        return !m_parentColor;
    if (name == QLatin1String("Font"))
        return !m_parentFont;
    return true;
}

// Runs after the whole tree is read and realigned as one step, because layout is skipped while
// loading. The current size is recorded as the baseline that later anchor moves are measured from.
void TControl::loaded()
{
    ComponentBase::loaded();
    applyParentFont();
    applyParentColor();
    m_layoutSize = size();
    realign();
}

// Only direct children that are TControl are returned, so inner widgets such as the QPushButton of
// TButton are never laid out.
QList<TControl *> TControl::childControls() const
{
    QList<TControl *> out;
    for (QObject *o : children())
        if (auto *c = qobject_cast<TControl *>(o))
            out << c;
    return out;
}

// Comparing with m_layoutSize covers resizes that do not go through setBounds, such as the user
// dragging a window edge. It also avoids a second layout after setBounds, because layoutChildren
// has already updated m_layoutSize.
void TControl::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The first resize of a window comes when it is first shown, its native window made.
    if (isWindow())
        classlib::followFrame(this);
    if (size() != m_layoutSize)
        layoutChildren(m_layoutSize);
}

// Example: the parent grows from 200 to 260 wide, so dw is 60. A child at left 150 and width 40
// anchored right only moves to left 210. Anchored both left and right, it stays at 150 and widens
// to 100. An old size that is invalid or empty moves nothing, but realign still runs.
void TControl::layoutChildren(const QSize &oldSize)
{
    if (isLoading())
        return;
    const QSize now = size();
    // Anchored controls keep their distances to the anchored edges.
    if (oldSize.isValid() && !oldSize.isEmpty() && oldSize != now) {
        const int dw = now.width() - oldSize.width();
        const int dh = now.height() - oldSize.height();
        for (TControl *c : childControls()) {
            if (isAligned(c) || c->isLoading())
                continue;
            QRect r = c->geometry();
            const TAnchors a = c->anchors();
            if ((a & akRight) && (a & akLeft))
                r.setWidth(r.width() + dw);
            else if (a & akRight)
                r.moveLeft(r.left() + dw);
            if ((a & akBottom) && (a & akTop))
                r.setHeight(r.height() + dh);
            else if (a & akBottom)
                r.moveTop(r.top() + dh);
            if (r != c->geometry())
                c->setBounds(r.x(), r.y(), r.width(), r.height());
        }
    }
    m_layoutSize = now;
    realign();
}

// Order is top, bottom, left, right, then client. Example: in a 300 × 200 parent, a top control of
// extent 30 and a bottom control of extent 20 leave rows 30 to 179. A left control of width 50
// then leaves the client control at (50, 30, 250, 150).
void TControl::realign()
{
    if (m_inRealign || isLoading())
        return;
    m_inRealign = true;
    QRect rest = rect();
    const QList<TControl *> all = childControls();
    // The slot includes the margins when AlignWithMargins is set, and they are taken back off
    // here. A slot smaller than the margins is clamped to zero size.
    auto place = [](TControl *c, QRect r) {
        if (c->alignWithMargins()) {
            const TMargins *m = c->margins();
            r.adjust(m->left(), m->top(), -m->right(), -m->bottom());
        }
        if (r.width() < 0)
            r.setWidth(0);
        if (r.height() < 0)
            r.setHeight(0);
        if (r != c->geometry())
            c->setBounds(r.x(), r.y(), r.width(), r.height());
    };
    // The extent adds the margins to the control's current size, so a control keeps its own height
    // or width across realigns.
    auto extentH = [](TControl *c) {
        return c->height() + (c->alignWithMargins() ? c->margins()->top() + c->margins()->bottom() : 0);
    };
    auto extentW = [](TControl *c) {
        return c->width() + (c->alignWithMargins() ? c->margins()->left() + c->margins()->right() : 0);
    };
    // Hidden controls take no space. stable_sort keeps child order between controls at the same
    // position.
    auto of = [&](TAlign a) {
        QList<TControl *> list;
        for (TControl *c : all)
            if (c->align() == a && !c->isHidden())
                list << c;
        // The original orders aligned controls by their position along the align direction.
        std::stable_sort(list.begin(), list.end(), [a](TControl *x, TControl *y) {
            switch (a) {
            case alTop:
                return x->y() < y->y();
            case alBottom:
                return x->y() + x->height() > y->y() + y->height();
            case alLeft:
                return x->x() < y->x();
            case alRight:
                return x->x() + x->width() > y->x() + y->width();
            default:
                return false;
            }
        });
        return list;
    };
    for (TControl *c : of(alTop)) {
        const int h = extentH(c);
        place(c, QRect(rest.left(), rest.top(), rest.width(), h));
        rest.setTop(rest.top() + h);
    }
    for (TControl *c : of(alBottom)) {
        const int h = extentH(c);
        // QRect's bottom is inclusive, which is why 1 is added to get the first row below the
        // remaining area.
        place(c, QRect(rest.left(), rest.bottom() + 1 - h, rest.width(), h));
        rest.setBottom(rest.bottom() - h);
    }
    for (TControl *c : of(alLeft)) {
        const int w = extentW(c);
        place(c, QRect(rest.left(), rest.top(), w, rest.height()));
        rest.setLeft(rest.left() + w);
    }
    for (TControl *c : of(alRight)) {
        const int w = extentW(c);
        place(c, QRect(rest.right() + 1 - w, rest.top(), w, rest.height()));
        rest.setRight(rest.right() - w);
    }
    for (TControl *c : of(alClient))
        place(c, rest);
    m_inRealign = false;
}

// paintsBackground lets a subclass skip the fill. An invalid or fully transparent color leaves the
// background unpainted.
void TControl::paintEvent(QPaintEvent *)
{
    if (!paintsBackground())
        return;
    QPainter p(this);
    const QColor c = colorToQColor(m_color);
    if (c.isValid() && c.alpha() > 0)
        p.fillRect(rect(), c);
}

// A missing font color falls back to the palette's window text color. A single & is removed:
// "&File" is drawn as "File", and "&&" is drawn as "&".
void TControl::drawCaption(QPainter &painter, const QRect &rect, int flags)
{
    painter.setFont(m_font->toQFont());
    const QColor c = colorToQColor(m_font->color());
    painter.setPen(c.isValid() ? c : palette().color(QPalette::WindowText));
    QString text = m_caption;
    text.remove(QRegularExpression(QStringLiteral("&(?!&)")));
    painter.drawText(rect, flags, text);
}

void TControl::mousePressEvent(QMouseEvent *event)
{
    m_pressed = event->button() == Qt::LeftButton;
    QWidget::mousePressEvent(event);
}

void TControl::mouseReleaseEvent(QMouseEvent *event)
{
    // A click needs the left button both pressed and released, with the release inside the
    // control. Dragging out before releasing fires nothing.
    const bool click = m_pressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    m_pressed = false;
    QWidget::mouseReleaseEvent(event);
    if (click)
        guarded([this] { fireEvent(QStringLiteral("OnClick")); });
}

void TControl::mouseDoubleClickEvent(QMouseEvent *event)
{
    QWidget::mouseDoubleClickEvent(event);
    // Qt delivers the press and release before the double click, so OnClick has already fired for
    // the first click.
    guarded([this] { fireEvent(QStringLiteral("OnDblClick")); });
}

// ---------------------------------------------------------------------------------------
// Forms and containers

TForm::TForm(QObject *owner) : TControl(owner)
{
    // Forms keep their own font, start hidden and start at 320 × 240.
    m_parentFont = false;
    setVisibleProperty(false);
    setGeometry(0, 0, 320, 240);
}

// The value is always stored, but the flags are applied only while the form is a top-level window.
void TForm::setBorderIcons(TBorderIcons v)
{
    m_borderIcons = v;
    Qt::WindowFlags f = windowFlags();
    f.setFlag(Qt::WindowSystemMenuHint, v & biSystemMenu);
    // The system menu carries Close: a form with it has a close button on its frame.
    f.setFlag(Qt::WindowCloseButtonHint, v & biSystemMenu);
    f.setFlag(Qt::WindowMinimizeButtonHint, v & biMinimize);
    f.setFlag(Qt::WindowMaximizeButtonHint, v & biMaximize);
    f.setFlag(Qt::WindowContextHelpButtonHint, v & biHelp);
    if (isWindow())
        setWindowFlags(f);
}

void TForm::setBorderStyle(TFormBorderStyle v)
{
    m_borderStyle = v;
    // A file being read sets the property of a window that is not placed yet; whoever shows
    // the window applies it (the project window does so in Work mode).
    if (isWindow() && !isLoading())
        applyBorderStyle();
}

// Example: bsToolWindow makes the window Qt::Tool, and a later non-tool style turns a Tool back
// into Qt::Window. The early return matters because setWindowFlags hides the widget. When the
// flags do change, a visible form is shown again.
void TForm::applyBorderStyle()
{
    Qt::WindowFlags f = windowFlags();
    const bool tool =
        m_borderStyle == TFormBorderStyle::bsToolWindow || m_borderStyle == TFormBorderStyle::bsSizeToolWin;
    const Qt::WindowType type = tool ? Qt::Tool : ((f & Qt::WindowType_Mask) == Qt::Tool ? Qt::Window : windowType());
    f = (f & ~Qt::WindowType_Mask) | type;
    f.setFlag(Qt::FramelessWindowHint, m_borderStyle == TFormBorderStyle::bsNone);
    if (f == windowFlags())
        return;
    const bool shown = isVisible();
    setWindowFlags(f);
    if (shown)
        show();
}

// Goes to TControl::setBounds directly, not TForm::setBounds, so the client-size values read from
// a file do not clear m_storeClientSize.
void TForm::setClientHeight(int v)
{
    TControl::setBounds(x(), y(), width(), v);
}

void TForm::setClientWidth(int v)
{
    TControl::setBounds(x(), y(), v, height());
}

void TForm::setBounds(int left, int top, int w, int h)
{
    // Width or Height read from a file: the file stores the outer size, so keep it so.
    if (isLoading() && (w != width() || h != height()))
        m_storeClientSize = false;
    TControl::setBounds(left, top, w, h);
}

// While reading, the value is only stored. Otherwise the minimized and maximized bits are replaced
// and the other window state bits are kept.
void TForm::setWindowStateValue(TWindowState v)
{
    m_windowState = v;
    if (!isWindow() || isLoading())
        return;
    Qt::WindowStates state = windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    if (v == wsMinimized)
        state |= Qt::WindowMinimized;
    else if (v == wsMaximized)
        state |= Qt::WindowMaximized;
    setWindowState(state);
}

// Exactly one pair is written: Width and Height, or ClientWidth and ClientHeight. A form's Color
// is always written, even though forms do not follow a parent color.
bool TForm::isPropertyStored(const QString &name) const
{
    if (name == QLatin1String("Width") || name == QLatin1String("Height"))
        return !m_storeClientSize;
    if (name == QLatin1String("ClientWidth") || name == QLatin1String("ClientHeight"))
        return m_storeClientSize;
    if (name == QLatin1String("Color"))
        return true;
    return TControl::isPropertyStored(name);
}

void TForm::captionChanged()
{
    setWindowTitle(caption());
}

TFrame::TFrame(QObject *owner) : TControl(owner)
{
    // Frames follow their parent's color from the start, so Color is not written for a frame by
    // default.
    m_parentColor = true;
    setGeometry(0, 0, 320, 240);
}

TSplitter::TSplitter(QObject *owner) : TControl(owner)
{
    // Not aligned until told: a bar placed and sized first then takes its place beside the
    // control it is aligned against.
    setGeometry(0, 0, 3, 100);
}

// Example: a bar aligned alTop at y 100, and an alTop control at y 40 with height 60, give a gap
// of 0, so that control is chosen. A negative gap means the control is on the wrong side or
// overlaps the bar, and it is skipped.
TControl *TSplitter::resizedControl() const
{
    TControl *parent = parentControl();
    if (!parent || (align() != alTop && align() != alBottom && align() != alLeft && align() != alRight))
        return nullptr;
    // The nearest control aligned the same way whose edge touches the bar's far side.
    TControl *best = nullptr;
    int bestGap = 0;
    for (TControl *c : parent->childControls()) {
        if (c == this || c->align() != align() || c->isHidden())
            continue;
        int gap = -1;
        switch (align()) {
        case alBottom:
            gap = c->y() - (y() + height());
            break;
        case alTop:
            gap = y() - (c->y() + c->height());
            break;
        case alRight:
            gap = c->x() - (x() + width());
            break;
        case alLeft:
            gap = x() - (c->x() + c->width());
            break;
        default:
            break;
        }
        if (gap >= 0 && (!best || gap < bestGap)) {
            best = c;
            bestGap = gap;
        }
    }
    return best;
}

void TSplitter::enterEvent(QEnterEvent *event)
{
    setCursor(vertical() ? Qt::SizeVerCursor : Qt::SizeHorCursor);
    TControl::enterEvent(event);
}

// Records the resized control, the global mouse position and that control's starting size. Moves
// are measured against these rather than step by step.
void TSplitter::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return TControl::mousePressEvent(event);
    m_resized = resizedControl();
    m_startPos = event->globalPosition().toPoint();
    m_startSize = m_resized ? (vertical() ? m_resized->height() : m_resized->width()) : 0;
}

// Example: for an alTop bar dragged down 20 points, change is +20, so the control above grows by
// 20. The result is at least m_minSize, then at most the room the parent leaves beside the bar,
// and never below 0.
void TSplitter::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_resized)
        return TControl::mouseMoveEvent(event);
    const QPoint delta = event->globalPosition().toPoint() - m_startPos;
    // Moving the bar toward the resized control makes it smaller.
    int change = 0;
    switch (align()) {
    case alBottom:
        change = -delta.y();
        break;
    case alTop:
        change = delta.y();
        break;
    case alRight:
        change = -delta.x();
        break;
    case alLeft:
        change = delta.x();
        break;
    default:
        break;
    }
    int size = qMax(m_minSize, m_startSize + change);
    // The bar stays inside its parent.
    if (TControl *parent = parentControl()) {
        const int room = vertical() ? parent->height() - height() : parent->width() - width();
        size = qMax(qMin(size, room), 0);
    }
    if (vertical())
        m_resized->setHeight(size);
    else
        m_resized->setWidth(size);
}

// Ends the drag; later moves go to the base class.
void TSplitter::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_resized)
        return TControl::mouseReleaseEvent(event);
    m_resized = nullptr;
}

TPanel::TPanel(QObject *owner) : TControl(owner)
{
    setGeometry(0, 0, 185, 41);
}

// The outer bevel, the border width and the inner bevel each shrink the rectangle in turn, and the
// caption is drawn in what remains. A raised bevel is light on the top and left edges. bvNone and
// bvSpace draw nothing and take no pixel.
void TPanel::paintEvent(QPaintEvent *event)
{
    TControl::paintEvent(event);
    QPainter p(this);
    QRect r = rect();
    auto bevel = [&](TBevelCut cut) {
        if (cut == bvNone || cut == bvSpace)
            return;
        const QColor light = palette().color(QPalette::Light);
        const QColor dark = palette().color(QPalette::Dark);
        const QColor tl = cut == bvRaised ? light : dark;
        const QColor br = cut == bvRaised ? dark : light;
        p.setPen(tl);
        p.drawLine(r.topLeft(), r.topRight());
        p.drawLine(r.topLeft(), r.bottomLeft());
        p.setPen(br);
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        r.adjust(1, 1, -1, -1);
    };
    bevel(m_bevelOuter);
    r.adjust(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    bevel(m_bevelInner);
    if (m_showCaption && !caption().isEmpty()) {
        int flags = Qt::AlignVCenter;
        flags |= m_alignment == taCenter ? Qt::AlignHCenter
                                         : (m_alignment == taRightJustify ? Qt::AlignRight : Qt::AlignLeft);
        drawCaption(p, r, flags);
    }
}

TLabel::TLabel(QObject *owner) : TControl(owner)
{
    m_parentColor = true;
    setGeometry(0, 0, 65, 17);
}

// A label that follows its parent's color paints no background, so the parent shows through behind
// the text.
void TLabel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    if (!m_parentColor) {
        const QColor c = colorToQColor(color());
        if (c.isValid() && c.alpha() > 0)
            p.fillRect(rect(), c);
    }
    int flags = m_wordWrap ? Qt::TextWordWrap : 0;
    flags |=
        m_alignment == taCenter ? Qt::AlignHCenter : (m_alignment == taRightJustify ? Qt::AlignRight : Qt::AlignLeft);
    flags |= m_layout == tlCenter ? Qt::AlignVCenter : (m_layout == tlBottom ? Qt::AlignBottom : Qt::AlignTop);
    drawCaption(p, rect(), flags);
}

// The inner QPushButton covers the whole control. Its clicks reach click() inside guarded.
TButton::TButton(QObject *owner) : TControl(owner), m_button(new QPushButton(this))
{
    setGeometry(0, 0, 75, 25);
    m_button->setGeometry(rect());
    connect(m_button, &QPushButton::clicked, this, [this] { guarded([this] { click(); }); });
}

void TButton::click()
{
    fireEvent(QStringLiteral("OnClick"));
}

void TButton::setDefault(bool v)
{
    m_default = v;
    m_button->setDefault(v);
}

void TButton::resizeEvent(QResizeEvent *event)
{
    TControl::resizeEvent(event);
    m_button->setGeometry(rect());
}

void TButton::captionChanged()
{
    m_button->setText(caption());
}

void TButton::fontChanged()
{
    TControl::fontChanged();
    m_button->setFont(font()->toQFont());
}

TImage::TImage(QObject *owner) : TControl(owner), m_picture(new TPicture(this))
{
    setGeometry(0, 0, 105, 105);
}

void TImage::setPixmap(const QPixmap &pixmap)
{
    m_pixmap = pixmap;
    update();
}

// Decodes the kept Picture.Data line only when it holds a binary value. The cost is 0 when there
// is no picture, and a refusal is reported under that property name.
PersistentBase::DecodeCost TImage::decodeCost() const
{
    const QString property = QStringLiteral("Picture.Data");
    m_readImage = QImage();
    if (const TextFormProperty *data = keptProperty(property))
        if (data->value.kind() == TextFormValue::Kind::Binary) {
            try {
                m_readImage = TPicture::decodeImage(data->value.bytes());
            } catch (const Exception &e) {
                throw PropertyRefused(property, e.message());
            }
        }
    return {imageBytes(m_readImage), property};
}

// Installs the image that decodeCost kept and releases it.
void TImage::decode()
{
    if (!m_readImage.isNull())
        setPixmap(QPixmap::fromImage(m_readImage));
    m_readImage = QImage();
}

// Example: a 200 × 100 pixmap in a 100 × 100 control with Proportional set and Stretch not set is
// drawn at 100 × 50. Stretch without Proportional fills the control. The image is drawn at the
// top-left unless Center is set.
void TImage::paintEvent(QPaintEvent *)
{
    if (m_pixmap.isNull())
        return;
    QPainter p(this);
    QSize target = m_pixmap.size();
    if (m_stretch)
        target = m_proportional ? m_pixmap.size().scaled(size(), Qt::KeepAspectRatio) : size();
    else if (m_proportional && (target.width() > width() || target.height() > height()))
        target = m_pixmap.size().scaled(size(), Qt::KeepAspectRatio);
    QRect r(QPoint(0, 0), target);
    if (m_center)
        r.moveCenter(rect().center());
    p.drawPixmap(r, m_pixmap);
}

// ---------------------------------------------------------------------------------------
// Edits

TEdit::TEdit(QObject *owner) : TControl(owner), m_edit(new QLineEdit(this))
{
    m_color = clWindow;
    setGeometry(0, 0, 121, 21);
    m_edit->setGeometry(rect());
    // textChanged also fires for text set by code, so setText also raises OnChange.
    connect(m_edit, &QLineEdit::textChanged, this, [this] { guarded([this] { change(); }); });
}

void TEdit::change()
{
    Q_EMIT textChanged();
    fireEvent(QStringLiteral("OnChange"));
}

void TEdit::setAlignment(TAlignment v)
{
    m_alignment = v;
    m_edit->setAlignment(v == taCenter ? Qt::AlignHCenter : (v == taRightJustify ? Qt::AlignRight : Qt::AlignLeft));
}

void TEdit::setBorderStyle(TBorderStyle v)
{
    m_borderStyle = v;
    m_edit->setFrame(v == TBorderStyle::bsSingle);
}

// A value of 0 or less is stored as is, while the line edit gets the fixed limit shown.
void TEdit::setMaxLength(int v)
{
    m_maxLength = v;
    m_edit->setMaxLength(v > 0 ? v : 32767);
}

bool TEdit::readOnly() const
{
    return m_edit->isReadOnly();
}

void TEdit::setReadOnly(bool v)
{
    m_edit->setReadOnly(v);
}

QString TEdit::text() const
{
    return m_edit->text();
}

// Comparing first avoids a textChanged signal, and so an OnChange, when the text is unchanged.
void TEdit::setText(const QString &v)
{
    if (m_edit->text() != v)
        m_edit->setText(v);
}

void TEdit::resizeEvent(QResizeEvent *event)
{
    TControl::resizeEvent(event);
    m_edit->setGeometry(rect());
}

void TEdit::fontChanged()
{
    TControl::fontChanged();
    m_edit->setFont(font()->toQFont());
}

void TEdit::colorChanged()
{
    QPalette pal = m_edit->palette();
    const QColor c = colorToQColor(color());
    if (c.isValid())
        pal.setColor(QPalette::Base, c);
    m_edit->setPalette(pal);
}

TJvEdit::TJvEdit(QObject *owner) : TEdit(owner) {}

TJvSpinEdit::TJvSpinEdit(QObject *owner) : TEdit(owner)
{
    setText(QStringLiteral("0"));
}

// A comma is accepted as the decimal separator: " 1,5 " gives 1.5. Text that does not parse gives
// 0.
double TJvSpinEdit::value() const
{
    QString t = text().trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    return t.toDouble();
}

void TJvSpinEdit::setValue(double v)
{
    // Uses 15 significant digits, so 0.1 is written as "0.1" rather than showing binary rounding
    // noise.
    setText(QString::number(v, 'g', 15));
}

TJvSpinButton::TJvSpinButton(QObject *owner) : TControl(owner)
{
    setGeometry(0, 0, 16, 21);
}

TcxEditStyle::TcxEditStyle(QObject *parent) : QObject(parent), PersistentBase(this), m_font(new TFont(this))
{
    connect(m_font, &TFont::changed, this, &TcxEditStyle::changed);
}

void TcxEditStyle::setColor(TColor v)
{
    if (m_color != v) {
        m_color = v;
        Q_EMIT changed();
    }
}

bool TcxEditStyle::isPropertyStored(const QString &name) const
{
    // The style's font is written only when it differs from a fresh one.
    if (name == QLatin1String("Font"))
        return !m_font->sameAs(TFont());
    return true;
}

TcxEditAlignment::TcxEditAlignment(QObject *parent) : QObject(parent), PersistentBase(this) {}

TcxEditProperties::TcxEditProperties(QObject *parent)
    : QObject(parent), PersistentBase(this), m_alignment(new TcxEditAlignment(this))
{
}

// Every change to the style, including a change to its font, pushes the font and the Base color to
// the inner line edit.
TcxCustomEdit::TcxCustomEdit(QObject *owner)
    : TControl(owner), m_edit(new QLineEdit(this)), m_properties(new TcxEditProperties(this)),
      m_style(new TcxEditStyle(this))
{
    setGeometry(0, 0, 121, 21);
    m_edit->setGeometry(rect());
    connect(m_style, &TcxEditStyle::changed, this, [this] {
        m_edit->setFont(m_style->font()->toQFont());
        QPalette pal = m_edit->palette();
        const QColor c = colorToQColor(m_style->color());
        if (c.isValid())
            pal.setColor(QPalette::Base, c);
        m_edit->setPalette(pal);
    });
}

void TcxCustomEdit::resizeEvent(QResizeEvent *event)
{
    TControl::resizeEvent(event);
    m_edit->setGeometry(rect());
}

TcxDateEdit::TcxDateEdit(QObject *owner) : TcxCustomEdit(owner) {}

// Day 0 is 30.12.1899 and the fraction is dropped. Example: 1.75 shows 31.12.1899, and -1.5 rounds
// down to -2 and shows 28.12.1899. A NaN fails both comparisons and shows an empty field.
void TcxDateEdit::setDate(double v)
{
    m_date = v;
    // Days outside 0001..9999 (or NaN, from a file or a server) show no date.
    if (!(v > -kDateDelta && v < 2958466.0)) {
        m_edit->setText(QString());
        return;
    }
    const QDate d = QDate(1899, 12, 30).addDays(qint64(std::floor(v)));
    m_edit->setText(d.toString(QStringLiteral("dd.MM.yyyy")));
}

TcxTimeEdit::TcxTimeEdit(QObject *owner) : TcxCustomEdit(owner) {}

// Only the fraction of the day counts, rounded to whole seconds. Example: 0.75 gives 64800
// seconds, shown as 18:00:00; -0.25 has the fraction 0.75 and shows the same. A fraction that
// rounds to 86400 seconds wraps to 00:00:00.
void TcxTimeEdit::setTime(double v)
{
    m_time = v;
    const double frac = v - std::floor(v);
    const int seconds = int(std::lround(frac * 86400.0)) % 86400;
    m_edit->setText(QTime(0, 0).addSecs(seconds).toString(QStringLiteral("HH:mm:ss")));
}

TcxCustomInnerTextEdit::TcxCustomInnerTextEdit(QObject *owner) : TControl(owner) {}

TcxCustomDropDownInnerEdit::TcxCustomDropDownInnerEdit(QObject *owner) : TcxCustomInnerTextEdit(owner) {}

void classlib::registerBaseControls()
{
    // The identifiers are registered before the classes, so they exist before any file is read
    // through the registry.
    registerControlIdents();
    ClassRegistry &r = ClassRegistry::instance();
    r.registerClass<TComponent>();
    r.registerClass<TControl>();
    r.registerClass<TForm>();
    r.registerClass<TFrame>();
    r.registerClass<TPanel>();
    r.registerClass<TLabel>();
    r.registerClass<TButton>();
    r.registerClass<TImage>();
    r.registerClass<TImageList>();
    r.registerClass<TEdit>();
    r.registerClass<TJvEdit>();
    r.registerClass<TJvSpinEdit>();
    r.registerClass<TJvSpinButton>();
    r.registerClass<TcxCustomEdit>();
    r.registerClass<TcxDateEdit>();
    r.registerClass<TcxTimeEdit>();
    r.registerClass<TcxCustomInnerTextEdit>();
    r.registerClass<TcxCustomDropDownInnerEdit>();
}
