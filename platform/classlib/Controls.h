#pragma once
// The base controls that project windows hold, with the published properties, enumerations
// and sets of the original class library under their own names. Alignment (Align, Margins,
// AlignWithMargins) and anchors are laid out by TControl itself, not by Qt layouts.
//
// Properties these classes do not model are kept by the streamer and written back, so a
// shim only models what the system reads or writes; each class declares its properties in
// the order the original streams them.

#include "Color.h"
#include "Component.h"
#include "classlib_export.h"

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

class QLineEdit;
class QPushButton;
class TControl;

namespace classlib {
// Pictures of window files are decoded only up to this size: each side and all points.
inline constexpr int kMaxPictureSide = 16384;
inline constexpr qint64 kMaxPicturePixels = qint64(1) << 24;
// Images in one image list.
inline constexpr int kMaxImageListImages = 4096;

// Keeps the frame a top-level widget tells (frameGeometry, pos) the window manager's: a window
// hidden and shown again in place gets no move, so Qt's widget would go on with the frame it
// heard of while the window manager had let go of it (none, or the last one's). Once the window
// is exposed, and so framed, the widget takes its native window's frame again. Makes the native
// window's watcher once; call it when the window is first shown.
CLASSLIB_EXPORT void followFrame(QWidget *window);
} // namespace classlib

// Integer types whose values files write as identifiers (crHandPoint, DEFAULT_CHARSET).
using TCursor = int;
using TFontCharset = int;

// Font of a control; Height is stored, Size follows it (96 pixels per inch).
class CLASSLIB_EXPORT TFont : public QObject, public classlib::PersistentBase {
    Q_OBJECT
    Q_PROPERTY(TFontCharset Charset READ charset WRITE setCharset)
    Q_PROPERTY(TColor Color READ color WRITE setColor)
    Q_PROPERTY(int Height READ height WRITE setHeight)
    Q_PROPERTY(QString Name READ name WRITE setName)
    Q_PROPERTY(TFontPitch Pitch READ pitch WRITE setPitch)
    Q_PROPERTY(int Size READ size WRITE setSize STORED false)
    Q_PROPERTY(TFontStyles Style READ style WRITE setStyle)
    Q_CLASSINFO("default:Pitch", "fpDefault")
    Q_CLASSINFO("type:Charset", "TFontCharset")
    Q_CLASSINFO("type:Color", "TColor")
public:
    enum TFontPitch { fpDefault, fpVariable, fpFixed };
    Q_ENUM(TFontPitch)
    enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
    Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
    Q_FLAG(TFontStyles)

    explicit TFont(QObject *parent = nullptr);

    int charset() const { return m_charset; }
    void setCharset(int v);
    TColor color() const { return m_color; }
    void setColor(TColor v);
    int height() const { return m_height; }
    void setHeight(int v);
    QString name() const { return m_name; }
    void setName(const QString &v);
    TFontPitch pitch() const { return m_pitch; }
    void setPitch(TFontPitch v);
    int size() const;
    void setSize(int points);
    TFontStyles style() const { return m_style; }
    void setStyle(TFontStyles v);

    void assign(const TFont &other);
    bool sameAs(const TFont &other) const;
    QFont toQFont() const;

Q_SIGNALS:
    void changed();

private:
    int m_charset = 1; // DEFAULT_CHARSET
    TColor m_color = classlib::clWindowText;
    int m_height = -11;
    QString m_name = QStringLiteral("Tahoma");
    TFontPitch m_pitch = fpDefault;
    TFontStyles m_style;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TFont::TFontStyles)

// Margins used when AlignWithMargins is on.
class CLASSLIB_EXPORT TMargins : public QObject, public classlib::PersistentBase {
    Q_OBJECT
    Q_PROPERTY(int Left READ left WRITE setLeft)
    Q_PROPERTY(int Top READ top WRITE setTop)
    Q_PROPERTY(int Right READ right WRITE setRight)
    Q_PROPERTY(int Bottom READ bottom WRITE setBottom)
    Q_CLASSINFO("default:Left", "3")
    Q_CLASSINFO("default:Top", "3")
    Q_CLASSINFO("default:Right", "3")
    Q_CLASSINFO("default:Bottom", "3")
public:
    explicit TMargins(QObject *parent = nullptr);
    int left() const { return m_left; }
    int top() const { return m_top; }
    int right() const { return m_right; }
    int bottom() const { return m_bottom; }
    void setLeft(int v) { set(m_left, v); }
    void setTop(int v) { set(m_top, v); }
    void setRight(int v) { set(m_right, v); }
    void setBottom(int v) { set(m_bottom, v); }
Q_SIGNALS:
    void changed();

private:
    void set(int &field, int v);
    int m_left = 3, m_top = 3, m_right = 3, m_bottom = 3;
};

// Size limits; 0 means no limit.
class CLASSLIB_EXPORT TSizeConstraints : public QObject, public classlib::PersistentBase {
    Q_OBJECT
    Q_PROPERTY(int MaxHeight READ maxHeight WRITE setMaxHeight)
    Q_PROPERTY(int MaxWidth READ maxWidth WRITE setMaxWidth)
    Q_PROPERTY(int MinHeight READ minHeight WRITE setMinHeight)
    Q_PROPERTY(int MinWidth READ minWidth WRITE setMinWidth)
    Q_CLASSINFO("default:MaxHeight", "0")
    Q_CLASSINFO("default:MaxWidth", "0")
    Q_CLASSINFO("default:MinHeight", "0")
    Q_CLASSINFO("default:MinWidth", "0")
public:
    explicit TSizeConstraints(QObject *parent = nullptr);
    int maxHeight() const { return m_maxHeight; }
    int maxWidth() const { return m_maxWidth; }
    int minHeight() const { return m_minHeight; }
    int minWidth() const { return m_minWidth; }
    void setMaxHeight(int v) { set(m_maxHeight, v); }
    void setMaxWidth(int v) { set(m_maxWidth, v); }
    void setMinHeight(int v) { set(m_minHeight, v); }
    void setMinWidth(int v) { set(m_minWidth, v); }
Q_SIGNALS:
    void changed();

private:
    void set(int &field, int v);
    int m_maxHeight = 0, m_maxWidth = 0, m_minHeight = 0, m_minWidth = 0;
};

// A picture; its data ("Picture.Data") is kept by the streamer as read.
class CLASSLIB_EXPORT TPicture : public QObject, public classlib::PersistentBase {
    Q_OBJECT
public:
    explicit TPicture(QObject *parent = nullptr);
    // The class library's picture data: a length-prefixed graphic class name, then the
    // graphic's own stream. Returns a null pixmap for data it cannot show; throws
    // classlib::Exception for a picture past kMaxPictureSide or kMaxPicturePixels.
    static QPixmap decodeData(const QByteArray &data);
    static QImage decodeImage(const QByteArray &data);
};

// A list of same-sized images that other components name (a grid column draws image i of
// it). The images are kept in "Bitmap" as one picture file (PNG when written here) with
// the images side by side, Width by Height each; what a file held is written back as it
// was until images are set anew.
class CLASSLIB_EXPORT TImageList : public TComponent {
    Q_OBJECT
    Q_PROPERTY(int Height READ Height WRITE setHeight)
    Q_PROPERTY(int Width READ Width WRITE setWidth)
    Q_PROPERTY(QByteArray Bitmap READ Bitmap WRITE setBitmap)
    Q_CLASSINFO("default:Height", "16")
    Q_CLASSINFO("default:Width", "16")
public:
    Q_INVOKABLE explicit TImageList(QObject *owner = nullptr);
    int Height() const { return m_height; }
    void setHeight(int v);
    int Width() const { return m_width; }
    void setWidth(int v);
    QByteArray Bitmap() const { return m_bitmap; }
    // Data that holds no picture leaves the list empty and says so in the message log;
    // the bytes are kept, so a save writes them back. A picture past kMaxPictureSide or
    // kMaxPicturePixels, or more than kMaxImageListImages images, is refused with
    // classlib::PropertyRefused and the list stays as it was. While the list is read the
    // images are cut once, when the whole object is read (decode()).
    void setBitmap(const QByteArray &data);

    int Count() const { return int(m_images.size()); }
    // Image i, or a null pixmap when i is outside the list.
    QPixmap image(int index) const;
    // Replaces the images: each is fitted to Width by Height.
    void setImages(const QList<QImage> &images);

    DecodeCost decodeCost() const override;
    void decode() override;

Q_SIGNALS:
    void changed();

private:
    bool reading() const { return componentState() & classlib::csReading; }
    // Cuts the images when the picture and the count are within the limits; else throws
    // PropertyRefused naming the property and leaves the list as it was.
    void recut(const QString &property, int oldHeight, int oldWidth, const QByteArray &oldBitmap);
    void cutImages(const QImage &strip);

    int m_height = 16;
    int m_width = 16;
    QByteArray m_bitmap;
    QList<QPixmap> m_images;
    mutable QImage m_readStrip; // decoded by decodeCost() for decode()
};

// The visual control: the base of every shim widget. Publishes what the original's
// control publishes at this level; the rest (Align, Caption, Color, Font ...) is published
// by each class in its own order through the accessors here.
class CLASSLIB_EXPORT TControl : public QWidget, public classlib::ComponentBase {
    Q_OBJECT
    Q_PROPERTY(QString Name READ name WRITE setName STORED false)
    Q_PROPERTY(int Tag READ tag WRITE setTag)
    Q_PROPERTY(bool AlignWithMargins READ alignWithMargins WRITE setAlignWithMargins)
    Q_PROPERTY(int Left READ left WRITE setLeft)
    Q_PROPERTY(int Top READ top WRITE setTop)
    Q_PROPERTY(int Width READ width WRITE setWidth)
    Q_PROPERTY(int Height READ height WRITE setHeight)
    Q_PROPERTY(TCursor Cursor READ cursorValue WRITE setCursorValue)
    Q_PROPERTY(QString Hint READ hint WRITE setHint)
    Q_PROPERTY(TMargins *Margins READ margins CONSTANT)
    Q_CLASSINFO("default:Tag", "0")
    Q_CLASSINFO("default:AlignWithMargins", "False")
    Q_CLASSINFO("default:Cursor", "crDefault")
    Q_CLASSINFO("type:Cursor", "TCursor")
    Q_CLASSINFO("type:Color", "TColor")
public:
    enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };
    Q_ENUM(TAlign)
    enum TAnchorKind { akLeft = 1, akTop = 2, akRight = 4, akBottom = 8 };
    Q_DECLARE_FLAGS(TAnchors, TAnchorKind)
    Q_FLAG(TAnchors)
    enum TAlignment { taLeftJustify, taRightJustify, taCenter };
    Q_ENUM(TAlignment)
    enum class TBorderStyle { bsNone, bsSingle };
    Q_ENUM(TBorderStyle)
    enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };
    Q_ENUM(TBevelCut)
    enum TTextLayout { tlTop, tlCenter, tlBottom };
    Q_ENUM(TTextLayout)

    Q_INVOKABLE explicit TControl(QObject *owner = nullptr);
    ~TControl() override;

    QString name() const { return objectName(); }
    void setName(const QString &name) { setObjectName(name); }

    // The control that holds this one (Qt's parent widget when that is a control).
    TControl *parentControl() const;
    void setParentControl(QWidget *parent);

    bool alignWithMargins() const { return m_alignWithMargins; }
    void setAlignWithMargins(bool v);
    int left() const { return x(); }
    int top() const { return y(); }
    void setLeft(int v) { setBounds(v, y(), width(), height()); }
    void setTop(int v) { setBounds(x(), v, width(), height()); }
    void setWidth(int v) { setBounds(x(), y(), v, height()); }
    void setHeight(int v) { setBounds(x(), y(), width(), v); }
    virtual void setBounds(int left, int top, int width, int height);
    int cursorValue() const { return m_cursor; }
    void setCursorValue(int v);
    QString hint() const { return m_hint; }
    void setHint(const QString &v);
    TMargins *margins() const { return m_margins; }

    // Accessors of the properties that subclasses publish.
    TAlign align() const { return m_align; }
    void setAlign(TAlign v);
    TAnchors anchors() const { return m_anchors; }
    void setAnchors(TAnchors v) { m_anchors = v; }
    QString caption() const { return m_caption; }
    void setCaption(const QString &v);
    TColor color() const { return m_color; }
    void setColor(TColor v);
    bool parentColor() const { return m_parentColor; }
    void setParentColor(bool v);
    TSizeConstraints *constraints() const { return m_constraints; }
    TFont *font() const { return m_font; }
    bool parentFont() const { return m_parentFont; }
    void setParentFont(bool v);
    bool isVisibleProperty() const { return m_visible; }
    void setVisibleProperty(bool v);
    bool isEnabledProperty() const { return isEnabled(); }
    void setEnabledProperty(bool v) { setEnabled(v); }
    int tabOrder() const { return m_tabOrder; }
    void setTabOrder(int v) { m_tabOrder = v; }

    bool isPropertyStored(const QString &name) const override;
    void loaded() override;

    // Lays out the child controls: anchors first (for a size change), then alignment.
    void realign();
    // Child controls, in Qt's child order.
    QList<TControl *> childControls() const;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

    virtual void captionChanged() { update(); }
    virtual void fontChanged();
    virtual void colorChanged();
    // Whether this control paints its Color as background.
    virtual bool paintsBackground() const { return true; }

    // The space the caption of a panel or label is drawn in, with its alignment.
    void drawCaption(QPainter &painter, const QRect &rect, int flags);

    TColor m_color = classlib::clBtnFace;
    bool m_parentColor = false;
    bool m_parentFont = true;

private:
    void applyParentFont();
    void applyParentColor();
    void applyConstraints();
    void layoutChildren(const QSize &oldSize);

    TMargins *m_margins;
    TSizeConstraints *m_constraints;
    TFont *m_font;
    bool m_alignWithMargins = false;
    int m_cursor = 0;
    QString m_hint;
    TAlign m_align = alNone;
    TAnchors m_anchors = TAnchors(akLeft | akTop);
    QString m_caption;
    bool m_visible = true;
    int m_tabOrder = -1;
    QSize m_layoutSize;
    bool m_inRealign = false;
    bool m_settingFont = false;
    bool m_pressed = false;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TControl::TAnchors)

// A window. Forms store their client size; Width and Height only when the file gave them.
class CLASSLIB_EXPORT TForm : public TControl {
    Q_OBJECT
    Q_PROPERTY(TAlign Align READ align WRITE setAlign)
    Q_PROPERTY(TBorderIcons BorderIcons READ borderIcons WRITE setBorderIcons)
    Q_PROPERTY(TFormBorderStyle BorderStyle READ borderStyle WRITE setBorderStyle)
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(int ClientHeight READ clientHeight WRITE setClientHeight)
    Q_PROPERTY(int ClientWidth READ clientWidth WRITE setClientWidth)
    Q_PROPERTY(TColor Color READ color WRITE setColor)
    Q_PROPERTY(TSizeConstraints *Constraints READ constraints CONSTANT)
    Q_PROPERTY(TFont *Font READ font CONSTANT)
    Q_PROPERTY(bool ParentFont READ parentFont WRITE setParentFont)
    Q_PROPERTY(TPosition Position READ position WRITE setPosition)
    Q_PROPERTY(bool Visible READ isVisibleProperty WRITE setVisibleProperty)
    Q_PROPERTY(TWindowState WindowState READ windowStateValue WRITE setWindowStateValue)
    Q_CLASSINFO("default:Align", "alNone")
    Q_CLASSINFO("default:BorderIcons", "[biSystemMenu, biMinimize, biMaximize]")
    Q_CLASSINFO("default:BorderStyle", "bsSizeable")
    Q_CLASSINFO("default:ParentFont", "False")
    Q_CLASSINFO("default:Position", "poDefaultPosOnly")
    Q_CLASSINFO("default:Visible", "False")
    Q_CLASSINFO("default:WindowState", "wsNormal")
public:
    enum TBorderIcon { biSystemMenu = 1, biMinimize = 2, biMaximize = 4, biHelp = 8 };
    Q_DECLARE_FLAGS(TBorderIcons, TBorderIcon)
    Q_FLAG(TBorderIcons)
    enum class TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
    Q_ENUM(TFormBorderStyle)
    enum TPosition {
        poDesigned,
        poDefault,
        poDefaultPosOnly,
        poDefaultSizeOnly,
        poScreenCenter,
        poDesktopCenter,
        poMainFormCenter,
        poOwnerFormCenter
    };
    Q_ENUM(TPosition)
    enum TWindowState { wsNormal, wsMinimized, wsMaximized };
    Q_ENUM(TWindowState)

    Q_INVOKABLE explicit TForm(QObject *owner = nullptr);

    TBorderIcons borderIcons() const { return m_borderIcons; }
    void setBorderIcons(TBorderIcons v);
    TFormBorderStyle borderStyle() const { return m_borderStyle; }
    void setBorderStyle(TFormBorderStyle v);
    int clientHeight() const { return height(); }
    int clientWidth() const { return width(); }
    void setClientHeight(int v);
    void setClientWidth(int v);
    TPosition position() const { return m_position; }
    void setPosition(TPosition v) { m_position = v; }
    TWindowState windowStateValue() const { return m_windowState; }
    void setWindowStateValue(TWindowState v);
    void setBounds(int left, int top, int width, int height) override;

    bool isPropertyStored(const QString &name) const override;

protected:
    void captionChanged() override;
    // Gives the real window the frame BorderStyle asks for: none, a tool window's or the
    // normal one.
    void applyBorderStyle();

private:
    TBorderIcons m_borderIcons = TBorderIcons(biSystemMenu | biMinimize | biMaximize);
    TFormBorderStyle m_borderStyle = TFormBorderStyle::bsSizeable;
    TPosition m_position = poDefaultPosOnly;
    TWindowState m_windowState = wsNormal;
    bool m_storeClientSize = true;
};
Q_DECLARE_OPERATORS_FOR_FLAGS(TForm::TBorderIcons)

// A frame: a container whose class has a file of its own; placed "inline" in a window.
class CLASSLIB_EXPORT TFrame : public TControl {
    Q_OBJECT
    Q_PROPERTY(TAlign Align READ align WRITE setAlign)
    Q_PROPERTY(TAnchors Anchors READ anchors WRITE setAnchors)
    Q_PROPERTY(TSizeConstraints *Constraints READ constraints CONSTANT)
    Q_PROPERTY(TColor Color READ color WRITE setColor)
    Q_PROPERTY(TFont *Font READ font CONSTANT)
    Q_PROPERTY(bool ParentColor READ parentColor WRITE setParentColor)
    Q_PROPERTY(bool ParentFont READ parentFont WRITE setParentFont)
    Q_PROPERTY(int TabOrder READ tabOrder WRITE setTabOrder)
    Q_PROPERTY(bool Visible READ isVisibleProperty WRITE setVisibleProperty)
    Q_CLASSINFO("default:Align", "alNone")
    Q_CLASSINFO("default:Anchors", "[akLeft, akTop]")
    Q_CLASSINFO("default:ParentColor", "True")
    Q_CLASSINFO("default:ParentFont", "True")
    Q_CLASSINFO("default:TabOrder", "-1")
    Q_CLASSINFO("default:Visible", "True")
public:
    Q_INVOKABLE explicit TFrame(QObject *owner = nullptr);
};

class CLASSLIB_EXPORT TPanel : public TControl {
    Q_OBJECT
    Q_PROPERTY(TAlign Align READ align WRITE setAlign)
    Q_PROPERTY(TAlignment Alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(TAnchors Anchors READ anchors WRITE setAnchors)
    Q_PROPERTY(TBevelCut BevelInner READ bevelInner WRITE setBevelInner)
    Q_PROPERTY(TBevelCut BevelOuter READ bevelOuter WRITE setBevelOuter)
    Q_PROPERTY(int BorderWidth READ borderWidth WRITE setBorderWidth)
    Q_PROPERTY(TBorderStyle BorderStyle READ borderStyle WRITE setBorderStyle)
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(TColor Color READ color WRITE setColor)
    Q_PROPERTY(TSizeConstraints *Constraints READ constraints CONSTANT)
    Q_PROPERTY(bool Enabled READ isEnabledProperty WRITE setEnabledProperty)
    Q_PROPERTY(TFont *Font READ font CONSTANT)
    Q_PROPERTY(bool ParentColor READ parentColor WRITE setParentColor)
    Q_PROPERTY(bool ParentFont READ parentFont WRITE setParentFont)
    Q_PROPERTY(bool ShowCaption READ showCaption WRITE setShowCaption)
    Q_PROPERTY(int TabOrder READ tabOrder WRITE setTabOrder)
    Q_PROPERTY(bool Visible READ isVisibleProperty WRITE setVisibleProperty)
    Q_CLASSINFO("default:Align", "alNone")
    Q_CLASSINFO("default:Alignment", "taCenter")
    Q_CLASSINFO("default:Anchors", "[akLeft, akTop]")
    Q_CLASSINFO("default:BevelInner", "bvNone")
    Q_CLASSINFO("default:BevelOuter", "bvRaised")
    Q_CLASSINFO("default:BorderWidth", "0")
    Q_CLASSINFO("default:BorderStyle", "bsNone")
    Q_CLASSINFO("default:Color", "clBtnFace")
    Q_CLASSINFO("default:Enabled", "True")
    Q_CLASSINFO("default:ParentColor", "False")
    Q_CLASSINFO("default:ParentFont", "True")
    Q_CLASSINFO("default:ShowCaption", "True")
    Q_CLASSINFO("default:TabOrder", "-1")
    Q_CLASSINFO("default:Visible", "True")
public:
    Q_INVOKABLE explicit TPanel(QObject *owner = nullptr);
    TAlignment alignment() const { return m_alignment; }
    void setAlignment(TAlignment v)
    {
        m_alignment = v;
        update();
    }
    TBevelCut bevelInner() const { return m_bevelInner; }
    void setBevelInner(TBevelCut v)
    {
        m_bevelInner = v;
        update();
    }
    TBevelCut bevelOuter() const { return m_bevelOuter; }
    void setBevelOuter(TBevelCut v)
    {
        m_bevelOuter = v;
        update();
    }
    int borderWidth() const { return m_borderWidth; }
    void setBorderWidth(int v)
    {
        m_borderWidth = v;
        update();
    }
    TBorderStyle borderStyle() const { return m_borderStyle; }
    void setBorderStyle(TBorderStyle v)
    {
        m_borderStyle = v;
        update();
    }
    bool showCaption() const { return m_showCaption; }
    void setShowCaption(bool v)
    {
        m_showCaption = v;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TAlignment m_alignment = taCenter;
    TBevelCut m_bevelInner = bvNone;
    TBevelCut m_bevelOuter = bvRaised;
    int m_borderWidth = 0;
    TBorderStyle m_borderStyle = TBorderStyle::bsNone;
    bool m_showCaption = true;
};

// A bar between aligned controls: dragging it resizes the control it is aligned against,
// the nearest sibling with the same alignment on the far side of the bar (for alBottom the
// control below it), never below MinSize.
class CLASSLIB_EXPORT TSplitter : public TControl {
    Q_OBJECT
    Q_PROPERTY(TAlign Align READ align WRITE setAlign)
    Q_PROPERTY(TColor Color READ color WRITE setColor)
    Q_PROPERTY(int MinSize READ minSize WRITE setMinSize)
    Q_PROPERTY(bool Visible READ isVisibleProperty WRITE setVisibleProperty)
    Q_CLASSINFO("default:Align", "alNone")
    Q_CLASSINFO("default:Color", "clBtnFace")
    Q_CLASSINFO("default:MinSize", "30")
    Q_CLASSINFO("default:Visible", "True")
public:
    Q_INVOKABLE explicit TSplitter(QObject *owner = nullptr);
    int minSize() const { return m_minSize; }
    void setMinSize(int v) { m_minSize = qMax(1, v); }
    // The control the bar resizes, or none.
    TControl *resizedControl() const;

protected:
    void enterEvent(QEnterEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool vertical() const { return align() == alTop || align() == alBottom; }

    int m_minSize = 30;
    QPointer<TControl> m_resized;
    int m_startSize = 0;
    QPoint m_startPos;
};

class CLASSLIB_EXPORT TLabel : public TControl {
    Q_OBJECT
    Q_PROPERTY(TAlign Align READ align WRITE setAlign)
    Q_PROPERTY(TAlignment Alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(TAnchors Anchors READ anchors WRITE setAnchors)
    Q_PROPERTY(bool AutoSize READ autoSize WRITE setAutoSize)
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(TColor Color READ color WRITE setColor)
    Q_PROPERTY(TSizeConstraints *Constraints READ constraints CONSTANT)
    Q_PROPERTY(TControl *FocusControl READ focusControl WRITE setFocusControl)
    Q_PROPERTY(TFont *Font READ font CONSTANT)
    Q_PROPERTY(bool ParentColor READ parentColor WRITE setParentColor)
    Q_PROPERTY(bool ParentFont READ parentFont WRITE setParentFont)
    Q_PROPERTY(TTextLayout Layout READ layout WRITE setLayout)
    Q_PROPERTY(bool Visible READ isVisibleProperty WRITE setVisibleProperty)
    Q_PROPERTY(bool WordWrap READ wordWrap WRITE setWordWrap)
    Q_CLASSINFO("default:Align", "alNone")
    Q_CLASSINFO("default:Alignment", "taLeftJustify")
    Q_CLASSINFO("default:Anchors", "[akLeft, akTop]")
    Q_CLASSINFO("default:AutoSize", "True")
    Q_CLASSINFO("default:ParentColor", "True")
    Q_CLASSINFO("default:ParentFont", "True")
    Q_CLASSINFO("default:Layout", "tlTop")
    Q_CLASSINFO("default:Visible", "True")
    Q_CLASSINFO("default:WordWrap", "False")
public:
    Q_INVOKABLE explicit TLabel(QObject *owner = nullptr);
    TAlignment alignment() const { return m_alignment; }
    void setAlignment(TAlignment v)
    {
        m_alignment = v;
        update();
    }
    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool v) { m_autoSize = v; }
    TControl *focusControl() const { return m_focusControl; }
    void setFocusControl(TControl *v) { m_focusControl = v; }
    TTextLayout layout() const { return m_layout; }
    void setLayout(TTextLayout v)
    {
        m_layout = v;
        update();
    }
    bool wordWrap() const { return m_wordWrap; }
    void setWordWrap(bool v)
    {
        m_wordWrap = v;
        update();
    }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool paintsBackground() const override { return false; }

private:
    TAlignment m_alignment = taLeftJustify;
    bool m_autoSize = true;
    QPointer<TControl> m_focusControl;
    TTextLayout m_layout = tlTop;
    bool m_wordWrap = false;
};

class CLASSLIB_EXPORT TButton : public TControl {
    Q_OBJECT
    Q_PROPERTY(TAlign Align READ align WRITE setAlign)
    Q_PROPERTY(TAnchors Anchors READ anchors WRITE setAnchors)
    Q_PROPERTY(bool Cancel READ cancel WRITE setCancel)
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(TSizeConstraints *Constraints READ constraints CONSTANT)
    Q_PROPERTY(bool Default READ isDefault WRITE setDefault)
    Q_PROPERTY(bool Enabled READ isEnabledProperty WRITE setEnabledProperty)
    Q_PROPERTY(TFont *Font READ font CONSTANT)
    Q_PROPERTY(int ModalResult READ modalResult WRITE setModalResult)
    Q_PROPERTY(bool ParentFont READ parentFont WRITE setParentFont)
    Q_PROPERTY(int TabOrder READ tabOrder WRITE setTabOrder)
    Q_PROPERTY(bool Visible READ isVisibleProperty WRITE setVisibleProperty)
    Q_CLASSINFO("default:Align", "alNone")
    Q_CLASSINFO("default:Anchors", "[akLeft, akTop]")
    Q_CLASSINFO("default:Cancel", "False")
    Q_CLASSINFO("default:Default", "False")
    Q_CLASSINFO("default:Enabled", "True")
    Q_CLASSINFO("default:ModalResult", "0")
    Q_CLASSINFO("default:ParentFont", "True")
    Q_CLASSINFO("default:TabOrder", "-1")
    Q_CLASSINFO("default:Visible", "True")
public:
    Q_INVOKABLE explicit TButton(QObject *owner = nullptr);
    bool cancel() const { return m_cancel; }
    void setCancel(bool v) { m_cancel = v; }
    bool isDefault() const { return m_default; }
    void setDefault(bool v);
    int modalResult() const { return m_modalResult; }
    void setModalResult(int v) { m_modalResult = v; }
    // Clicks as the operator makes them: OnClick with this button as sender.
    void click();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void captionChanged() override;
    void fontChanged() override;
    bool paintsBackground() const override { return false; }

private:
    QPushButton *m_button;
    bool m_cancel = false;
    bool m_default = false;
    int m_modalResult = 0;
};

class CLASSLIB_EXPORT TImage : public TControl {
    Q_OBJECT
    Q_PROPERTY(TAlign Align READ align WRITE setAlign)
    Q_PROPERTY(TAnchors Anchors READ anchors WRITE setAnchors)
    Q_PROPERTY(bool AutoSize READ autoSize WRITE setAutoSize)
    Q_PROPERTY(bool Center READ center WRITE setCenter)
    Q_PROPERTY(TSizeConstraints *Constraints READ constraints CONSTANT)
    Q_PROPERTY(TPicture *Picture READ picture CONSTANT)
    Q_PROPERTY(bool Proportional READ proportional WRITE setProportional)
    Q_PROPERTY(bool Stretch READ stretch WRITE setStretch)
    Q_PROPERTY(bool Visible READ isVisibleProperty WRITE setVisibleProperty)
    Q_CLASSINFO("default:Align", "alNone")
    Q_CLASSINFO("default:Anchors", "[akLeft, akTop]")
    Q_CLASSINFO("default:AutoSize", "False")
    Q_CLASSINFO("default:Center", "False")
    Q_CLASSINFO("default:Proportional", "False")
    Q_CLASSINFO("default:Stretch", "False")
    Q_CLASSINFO("default:Visible", "True")
public:
    Q_INVOKABLE explicit TImage(QObject *owner = nullptr);
    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool v) { m_autoSize = v; }
    bool center() const { return m_center; }
    void setCenter(bool v)
    {
        m_center = v;
        update();
    }
    TPicture *picture() const { return m_picture; }
    bool proportional() const { return m_proportional; }
    void setProportional(bool v)
    {
        m_proportional = v;
        update();
    }
    bool stretch() const { return m_stretch; }
    void setStretch(bool v)
    {
        m_stretch = v;
        update();
    }
    const QPixmap &pixmap() const { return m_pixmap; }
    void setPixmap(const QPixmap &pixmap);
    // "Picture.Data" is decoded once the image is read.
    DecodeCost decodeCost() const override;
    void decode() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool paintsBackground() const override { return false; }

private:
    TPicture *m_picture;
    QPixmap m_pixmap;
    mutable QImage m_readImage; // decoded by decodeCost() for decode()
    bool m_autoSize = false;
    bool m_center = false;
    bool m_proportional = false;
    bool m_stretch = false;
};

// A one-line edit.
class CLASSLIB_EXPORT TEdit : public TControl {
    Q_OBJECT
    Q_PROPERTY(TAlign Align READ align WRITE setAlign)
    Q_PROPERTY(TAlignment Alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(TAnchors Anchors READ anchors WRITE setAnchors)
    Q_PROPERTY(bool AutoSize READ autoSize WRITE setAutoSize)
    Q_PROPERTY(TBorderStyle BorderStyle READ borderStyle WRITE setBorderStyle)
    Q_PROPERTY(TColor Color READ color WRITE setColor)
    Q_PROPERTY(TSizeConstraints *Constraints READ constraints CONSTANT)
    Q_PROPERTY(bool Enabled READ isEnabledProperty WRITE setEnabledProperty)
    Q_PROPERTY(TFont *Font READ font CONSTANT)
    Q_PROPERTY(int MaxLength READ maxLength WRITE setMaxLength)
    Q_PROPERTY(bool NumbersOnly READ numbersOnly WRITE setNumbersOnly)
    Q_PROPERTY(bool ParentColor READ parentColor WRITE setParentColor)
    Q_PROPERTY(bool ParentFont READ parentFont WRITE setParentFont)
    Q_PROPERTY(bool ReadOnly READ readOnly WRITE setReadOnly)
    Q_PROPERTY(int TabOrder READ tabOrder WRITE setTabOrder)
    Q_PROPERTY(QString Text READ text WRITE setText)
    Q_PROPERTY(bool Visible READ isVisibleProperty WRITE setVisibleProperty)
    Q_CLASSINFO("default:Align", "alNone")
    Q_CLASSINFO("default:Alignment", "taLeftJustify")
    Q_CLASSINFO("default:Anchors", "[akLeft, akTop]")
    Q_CLASSINFO("default:AutoSize", "True")
    Q_CLASSINFO("default:BorderStyle", "bsSingle")
    Q_CLASSINFO("default:Color", "clWindow")
    Q_CLASSINFO("default:Enabled", "True")
    Q_CLASSINFO("default:MaxLength", "0")
    Q_CLASSINFO("default:NumbersOnly", "False")
    Q_CLASSINFO("default:ParentColor", "False")
    Q_CLASSINFO("default:ParentFont", "True")
    Q_CLASSINFO("default:ReadOnly", "False")
    Q_CLASSINFO("default:TabOrder", "-1")
    Q_CLASSINFO("default:Visible", "True")
public:
    Q_INVOKABLE explicit TEdit(QObject *owner = nullptr);
    TAlignment alignment() const { return m_alignment; }
    void setAlignment(TAlignment v);
    bool autoSize() const { return m_autoSize; }
    void setAutoSize(bool v) { m_autoSize = v; }
    TBorderStyle borderStyle() const { return m_borderStyle; }
    void setBorderStyle(TBorderStyle v);
    int maxLength() const { return m_maxLength; }
    void setMaxLength(int v);
    bool numbersOnly() const { return m_numbersOnly; }
    void setNumbersOnly(bool v) { m_numbersOnly = v; }
    bool readOnly() const;
    void setReadOnly(bool v);
    QString text() const;
    void setText(const QString &v);
    QLineEdit *lineEdit() const { return m_edit; }

Q_SIGNALS:
    void textChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void fontChanged() override;
    void colorChanged() override;
    bool paintsBackground() const override { return false; }
    // Called on every change of the text; fires OnChange.
    virtual void change();

private:
    QLineEdit *m_edit;
    TAlignment m_alignment = taLeftJustify;
    bool m_autoSize = true;
    TBorderStyle m_borderStyle = TBorderStyle::bsSingle;
    int m_maxLength = 0;
    bool m_numbersOnly = false;
};

// The component pack's edit that the text input field derives from.
class CLASSLIB_EXPORT TJvEdit : public TEdit {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TJvEdit(QObject *owner = nullptr);
};

// The component pack's spin edit: a number with limits that are checked only when enabled.
class CLASSLIB_EXPORT TJvSpinEdit : public TEdit {
    Q_OBJECT
    Q_PROPERTY(bool CheckMaxValue READ checkMaxValue WRITE setCheckMaxValue)
    Q_PROPERTY(bool CheckMinValue READ checkMinValue WRITE setCheckMinValue)
    Q_PROPERTY(int Decimal READ decimal WRITE setDecimal)
    Q_PROPERTY(double Increment READ increment WRITE setIncrement)
    Q_PROPERTY(double MaxValue READ maxValue WRITE setMaxValue)
    Q_PROPERTY(double MinValue READ minValue WRITE setMinValue)
    Q_PROPERTY(double Value READ value WRITE setValue)
    Q_PROPERTY(QString Text READ text WRITE setText STORED false)
    Q_CLASSINFO("default:CheckMaxValue", "True")
    Q_CLASSINFO("default:CheckMinValue", "True")
    Q_CLASSINFO("default:Decimal", "2")
    Q_CLASSINFO("default:Increment", "1")
public:
    Q_INVOKABLE explicit TJvSpinEdit(QObject *owner = nullptr);
    bool checkMaxValue() const { return m_checkMax; }
    void setCheckMaxValue(bool v) { m_checkMax = v; }
    bool checkMinValue() const { return m_checkMin; }
    void setCheckMinValue(bool v) { m_checkMin = v; }
    int decimal() const { return m_decimal; }
    void setDecimal(int v) { m_decimal = v; }
    double increment() const { return m_increment; }
    void setIncrement(double v) { m_increment = v; }
    double maxValue() const { return m_max; }
    void setMaxValue(double v) { m_max = v; }
    double minValue() const { return m_min; }
    void setMinValue(double v) { m_min = v; }
    double value() const;
    void setValue(double v);

private:
    bool m_checkMax = true;
    bool m_checkMin = true;
    int m_decimal = 2;
    double m_increment = 1.0;
    double m_max = 0.0;
    double m_min = 0.0;
};

// The spin buttons of the spin edit; streamed by some files as a child of their own.
class CLASSLIB_EXPORT TJvSpinButton : public TControl {
    Q_OBJECT
    Q_PROPERTY(TAlign Align READ align WRITE setAlign)
    Q_PROPERTY(TAnchors Anchors READ anchors WRITE setAnchors)
    Q_PROPERTY(bool Visible READ isVisibleProperty WRITE setVisibleProperty)
    Q_CLASSINFO("default:Align", "alNone")
    Q_CLASSINFO("default:Anchors", "[akLeft, akTop]")
    Q_CLASSINFO("default:Visible", "True")
public:
    Q_INVOKABLE explicit TJvSpinButton(QObject *owner = nullptr);
};

// Style of the component pack's editors: border, colour and font.
class CLASSLIB_EXPORT TcxEditStyle : public QObject, public classlib::PersistentBase {
    Q_OBJECT
    Q_PROPERTY(TColor Color READ color WRITE setColor)
    Q_PROPERTY(TFont *Font READ font CONSTANT)
    Q_CLASSINFO("default:Color", "clWindow")
    Q_CLASSINFO("type:Color", "TColor")
public:
    explicit TcxEditStyle(QObject *parent = nullptr);
    TColor color() const { return m_color; }
    void setColor(TColor v);
    TFont *font() const { return m_font; }
    bool isPropertyStored(const QString &name) const override;

Q_SIGNALS:
    void changed();

private:
    TColor m_color = classlib::clWindow;
    TFont *m_font;
};

// Horizontal alignment of an editor's text.
class CLASSLIB_EXPORT TcxEditAlignment : public QObject, public classlib::PersistentBase {
    Q_OBJECT
    Q_PROPERTY(TControl::TAlignment Horz READ horz WRITE setHorz)
    Q_CLASSINFO("default:Horz", "taLeftJustify")
public:
    explicit TcxEditAlignment(QObject *parent = nullptr);
    TControl::TAlignment horz() const { return m_horz; }
    void setHorz(TControl::TAlignment v) { m_horz = v; }

private:
    TControl::TAlignment m_horz = TControl::taLeftJustify;
};

// Properties of the component pack's editors; the rest of the pack's options are kept.
class CLASSLIB_EXPORT TcxEditProperties : public QObject, public classlib::PersistentBase {
    Q_OBJECT
    Q_PROPERTY(TcxEditAlignment *Alignment READ alignment CONSTANT)
    Q_PROPERTY(bool ReadOnly READ readOnly WRITE setReadOnly)
    Q_CLASSINFO("default:ReadOnly", "False")
public:
    explicit TcxEditProperties(QObject *parent = nullptr);
    TcxEditAlignment *alignment() const { return m_alignment; }
    bool readOnly() const { return m_readOnly; }
    void setReadOnly(bool v) { m_readOnly = v; }

private:
    TcxEditAlignment *m_alignment;
    bool m_readOnly = false;
};

// Common base of the component pack's date and time editors.
class CLASSLIB_EXPORT TcxCustomEdit : public TControl {
    Q_OBJECT
    Q_PROPERTY(TAlign Align READ align WRITE setAlign)
    Q_PROPERTY(TAnchors Anchors READ anchors WRITE setAnchors)
    Q_PROPERTY(TcxEditProperties *Properties READ properties CONSTANT)
    Q_PROPERTY(TcxEditStyle *Style READ style CONSTANT)
    Q_PROPERTY(int TabOrder READ tabOrder WRITE setTabOrder)
    Q_PROPERTY(bool Visible READ isVisibleProperty WRITE setVisibleProperty)
    Q_CLASSINFO("default:Align", "alNone")
    Q_CLASSINFO("default:Anchors", "[akLeft, akTop]")
    Q_CLASSINFO("default:TabOrder", "-1")
    Q_CLASSINFO("default:Visible", "True")
public:
    Q_INVOKABLE explicit TcxCustomEdit(QObject *owner = nullptr);
    TcxEditProperties *properties() const { return m_properties; }
    TcxEditStyle *style() const { return m_style; }
    QLineEdit *lineEdit() const { return m_edit; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool paintsBackground() const override { return false; }
    QLineEdit *m_edit;

private:
    TcxEditProperties *m_properties;
    TcxEditStyle *m_style;
};

// Date editor; the date is a TDateTime (days since 1899-12-30) and is not stored itself.
class CLASSLIB_EXPORT TcxDateEdit : public TcxCustomEdit {
    Q_OBJECT
    Q_PROPERTY(double Date READ date WRITE setDate STORED false)
public:
    Q_INVOKABLE explicit TcxDateEdit(QObject *owner = nullptr);
    double date() const { return m_date; }
    void setDate(double v);

private:
    double m_date = 0.0;
};

// Time editor; the time is the fraction of a TDateTime and is not stored itself.
class CLASSLIB_EXPORT TcxTimeEdit : public TcxCustomEdit {
    Q_OBJECT
    Q_PROPERTY(double Time READ time WRITE setTime STORED false)
public:
    Q_INVOKABLE explicit TcxTimeEdit(QObject *owner = nullptr);
    double time() const { return m_time; }
    void setTime(double v);

private:
    double m_time = 0.0;
};

// Inner edits of the component pack's editors, which some files stream as children.
class CLASSLIB_EXPORT TcxCustomInnerTextEdit : public TControl {
    Q_OBJECT
    Q_PROPERTY(TAlign Align READ align WRITE setAlign)
    Q_PROPERTY(bool Visible READ isVisibleProperty WRITE setVisibleProperty)
    Q_CLASSINFO("default:Align", "alNone")
    Q_CLASSINFO("default:Visible", "True")
public:
    Q_INVOKABLE explicit TcxCustomInnerTextEdit(QObject *owner = nullptr);
};

class CLASSLIB_EXPORT TcxCustomDropDownInnerEdit : public TcxCustomInnerTextEdit {
    Q_OBJECT
public:
    Q_INVOKABLE explicit TcxCustomDropDownInnerEdit(QObject *owner = nullptr);
};

namespace classlib {
// Registers the identifier tables of TCursor and TFontCharset values (done once; the
// streamer and the facade call it).
CLASSLIB_EXPORT void registerControlIdents();
// Registers the shim controls above with the class registry.
CLASSLIB_EXPORT void registerBaseControls();
} // namespace classlib
