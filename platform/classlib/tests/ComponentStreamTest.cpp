/*
 * Tests the text form reader and writer end to end. readComponentText builds a component tree from
 * window text, either as a new root or into a given instance, with an optional owner.
 * setPropertyText changes values in that tree, and writeComponentText turns it back into text. The
 * checks cover exact round trips, owner versus Qt parent, references fixed after the whole tree,
 * event binding by method name, defaults left out and values in declaration order, and errors that
 * name the property path and free partly built trees. They also cover the memory limits on decoded
 * pictures and image lists. The helpers at the end build window text holding PNG data as braced
 * hex.
 */
#include "platform/classlib/ComponentStream.h"
#include "platform/classlib/ClassRegistry.h"
#include "platform/classlib/Controls.h"
#include "platform/classlib/Exception.h"
#include "platform/classlib/PropertyPath.h"

#include <QBuffer>
#include <QFile>
#include <QLineEdit>
#include <gtest/gtest.h>

using namespace classlib;

// A severity row: a collection item with a set, a colour and a float.
class TSeverityItem : public TCollectionItem {
    Q_OBJECT
    Q_PROPERTY(QString Caption MEMBER m_caption)
    Q_PROPERTY(TColor Color MEMBER m_color)
    Q_PROPERTY(int LowValue MEMBER m_low)
    Q_PROPERTY(double HighValue MEMBER m_high)
    Q_PROPERTY(TSeverityFlags Flags READ flags WRITE setFlags)
    Q_CLASSINFO("default:Color", "clRed")
    Q_CLASSINFO("type:Color", "TColor")
    Q_CLASSINFO("default:LowValue", "0")
    Q_CLASSINFO("default:Flags", "[]")
public:
    // The flags are single bits so that Q_FLAG can combine them into the set property Flags, whose
    // declared default is the empty set written as [].
    enum TSeverityFlag { sfBlink = 1, sfSound = 2 };
    Q_DECLARE_FLAGS(TSeverityFlags, TSeverityFlag)
    Q_FLAG(TSeverityFlags)
    Q_INVOKABLE TSeverityItem() = default;
    // Flags goes through this getter and setFlags rather than MEMBER, unlike the other properties
    // of the item.
    TSeverityFlags flags() const { return m_flags; }
    void setFlags(TSeverityFlags f) { m_flags = f; }
    QString m_caption;
    // Starts at clRed, the declared default for Color, so an item whose colour is never changed
    // matches its default.
    TColor m_color = clRed;
    // Matches the declared default "0" for LowValue. HighValue declares no default in class info.
    int m_low = 0;
    double m_high = 0;
    TSeverityFlags m_flags;
};

// Stands in for the project window class, which a later part of the system brings.
class TFormSvg : public TForm {
    Q_OBJECT
    Q_PROPERTY(TypesPanel PanelType MEMBER m_panelType)
    Q_PROPERTY(bool IsMainForm MEMBER m_isMainForm)
    Q_PROPERTY(TBorderIcons StoredBorderIcons READ storedIcons WRITE setStoredIcons)
    Q_PROPERTY(bool AutoStart MEMBER m_autoStart)
    Q_PROPERTY(TCollection *Severities READ severities CONSTANT)
    Q_PROPERTY(bool cmd_Open MEMBER m_open)
    Q_CLASSINFO("default:PanelType", "tpNone")
    Q_CLASSINFO("default:IsMainForm", "False")
    Q_CLASSINFO("default:StoredBorderIcons", "[]")
    Q_CLASSINFO("default:AutoStart", "False")
    Q_CLASSINFO("default:cmd_Open", "False")
public:
    // Q_ENUM lets the reader turn a name such as tpMain into a value; the Main fixture sets
    // tpMain. tpNone is both the initial value and the declared default.
    enum TypesPanel { tpNone, tpMain, tpMnemopnl, tpEquipment };
    Q_ENUM(TypesPanel)
    Q_INVOKABLE explicit TFormSvg(QObject *owner = nullptr)
        : TForm(owner), m_severities(new TCollection(&TSeverityItem::staticMetaObject, this))
    {
    }
    // Severities has no setter, so reading can only fill the collection made in the constructor
    // with TSeverityItem rows. The Main fixture gives it two.
    TCollection *severities() const { return m_severities; }
    TBorderIcons storedIcons() const { return m_storedIcons; }
    void setStoredIcons(TBorderIcons v) { m_storedIcons = v; }
    // Q_INVOKABLE makes this method findable by name from an OnClick line. It records the sender's
    // object name, so a click on the button adds "ButtonOk".
    Q_INVOKABLE void ButtonOkClick(QObject *sender) { clicks << sender->objectName(); }
    // The name is all lower case, so binding it relies on the case-insensitive match. It takes no
    // sender, so a handler with no parameters must also bind.
    Q_INVOKABLE void labeltimeclick() { clicks << QStringLiteral("label"); }

    // Holds the handlers' calls in the order they ran, for the event test to compare.
    QStringList clicks;
    TypesPanel m_panelType = tpNone;
    bool m_isMainForm = false;
    TBorderIcons m_storedIcons;
    bool m_autoStart = false;
    // Backs cmd_Open, whose default is False. Only after it is set to True does the writer emit a
    // line for it.
    bool m_open = false;

private:
    // Created with this form as Qt parent, so the collection is deleted together with the form.
    TCollection *m_severities;
};

namespace {

// Reads a fixture file from the test data textform folder. If it cannot be opened, the failure
// names the file and an empty array is returned, so the later read fails as well.
QByteArray fixture(const char *name)
{
    QFile f(QStringLiteral(ULV_TEST_DATA "/textform/") + QLatin1String(name));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return f.readAll();
}

// SetUp runs before every test, so the base controls and TFormSvg are registered again for each
// one. The reader needs them to create objects by class name.
class ComponentStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        registerBaseControls();
        ClassRegistry::instance().registerClass<TFormSvg>();
    }
};

} // namespace

// Reading and then writing the Main fixture must give back the same bytes. Both sides are compared
// as std::string so that a failure prints both texts.
TEST_F(ComponentStream, WindowFileRoundTripsByteForByte)
{
    const QByteArray original = fixture("Main");
    std::unique_ptr<QObject> form(readComponentText(original, nullptr));
    ASSERT_TRUE(form);
    EXPECT_EQ(QString::fromLatin1(writeComponentText(form.get())).toStdString(),
              QString::fromLatin1(original).toStdString());
}

TEST_F(ComponentStream, ReadTreeHasOwnersParentsValuesAndReferences)
{
    std::unique_ptr<QObject> root(readComponentText(fixture("Main"), nullptr));
    auto *form = qobject_cast<TFormSvg *>(root.get());
    ASSERT_TRUE(form);
    EXPECT_EQ(form->caption(), QStringLiteral("Главная схема"));
    EXPECT_EQ(form->m_panelType, TFormSvg::tpMain);
    EXPECT_EQ(form->severities()->count(), 2);
    // isLoading is false here: the loading state is cleared once the whole tree has been read.
    EXPECT_FALSE(form->isLoading());

    auto *top = form->findChild<TPanel *>(QStringLiteral("PanelTop"));
    auto *label = form->findChild<TLabel *>(QStringLiteral("LabelTime"));
    auto *edit = form->findChild<TEdit *>(QStringLiteral("EditValue"));
    auto *frame = form->findChild<TFrame *>(QStringLiteral("FrameInfo"));
    auto *info = form->findChild<TLabel *>(QStringLiteral("LabelInfo"));
    ASSERT_TRUE(top && label && edit && frame && info);
    // The owner of a component is its window; Qt's parent is the control holding it.
    EXPECT_EQ(label->owner(), form);
    EXPECT_EQ(label->parentWidget(), top);
    EXPECT_EQ(info->owner(), frame); // inside an inline frame
    EXPECT_EQ(top->caption(), QStringLiteral("Подстанция 110 кВ"));
    EXPECT_EQ(top->font()->style(), TFont::fsBold | TFont::fsItalic);
    EXPECT_EQ(label->font()->name(), QStringLiteral("Arial")); // ParentFont
    EXPECT_EQ(label->focusControl(), edit);                    // fixed after the whole tree
    EXPECT_EQ(edit->anchors(), TControl::akLeft | TControl::akTop | TControl::akRight);
    EXPECT_EQ(label->cursorValue(), -21);
    auto *image = form->findChild<TImage *>(QStringLiteral("ImageLogo"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixmap().size(), QSize(1, 1)); // decoded from Picture.Data
    // Kept lines stay readable.
    EXPECT_EQ(form->keptProperty(QStringLiteral("PixelsPerInch"))->value.toInteger(), 96);
}

TEST_F(ComponentStream, EventsResolveToPublishedMethodsOfTheWindow)
{
    std::unique_ptr<QObject> root(readComponentText(fixture("Main"), nullptr));
    auto *form = qobject_cast<TFormSvg *>(root.get());
    auto *button = form->findChild<TButton *>(QStringLiteral("ButtonOk"));
    auto *label = form->findChild<TLabel *>(QStringLiteral("LabelTime"));
    auto *edit = form->findChild<TEdit *>(QStringLiteral("EditValue"));
    // click() must reach the OnClick handler bound at read time, passing the button as sender,
    // which puts "ButtonOk" first in clicks.
    button->click();
    EXPECT_TRUE(label->fireEvent(QStringLiteral("OnClick"))); // name compared ignoring case
    EXPECT_EQ(form->clicks, (QStringList{QStringLiteral("ButtonOk"), QStringLiteral("label")}));
    // A handler the window does not publish is kept but does nothing.
    EXPECT_EQ(edit->eventHandler(QStringLiteral("OnChange")), QStringLiteral("EditValueChange"));
    // fireEvent returns false when the stored handler name matches no published method of the
    // window.
    EXPECT_FALSE(edit->fireEvent(QStringLiteral("OnChange")));
}

TEST_F(ComponentStream, ChangedValuesAreWrittenAndDefaultsLeftOut)
{
    std::unique_ptr<QObject> root(readComponentText(fixture("Main"), nullptr));
    auto *form = qobject_cast<TFormSvg *>(root.get());
    auto *top = form->findChild<TPanel *>(QStringLiteral("PanelTop"));
    // Setting BevelOuter back to its default must remove its line from the output rather than
    // write the default.
    setPropertyText(top, QStringLiteral("BevelOuter"), QStringLiteral("bvRaised")); // back to default
    setPropertyText(form, QStringLiteral("cmd_Open"), QStringLiteral("True"));
    const QString text = QString::fromLatin1(writeComponentText(form));
    EXPECT_FALSE(text.contains(QStringLiteral("BevelOuter = bvRaised")));
    // Align and Caption stay adjacent at four-space indent, the depth of a child object. Every
    // line ends in CRLF.
    EXPECT_TRUE(text.contains(QStringLiteral("    Align = alTop\r\n    Caption = ")));
    // A new value takes its declared place, before the lines that always end the window.
    EXPECT_TRUE(text.contains(QStringLiteral("    end>\r\n  cmd_Open = True\r\n  PixelsPerInch = 96\r\n")));
}

TEST_F(ComponentStream, NewTreeWritesInDeclarationOrder)
{
    // The tree is built in code rather than read. loaded() is then called so the alignment layout
    // runs before writing.
    TForm form;
    form.setObjectName(QStringLiteral("F"));
    form.setClientWidth(200);
    form.setClientHeight(100);
    auto *panel = new TPanel(&form);
    panel->setObjectName(QStringLiteral("P"));
    panel->setParentControl(&form);
    panel->setAlign(TControl::alBottom);
    panel->setBounds(0, 0, 10, 30);
    panel->setCaption(QStringLiteral("Ё'"));
    form.loaded();
    // With a 200 by 100 client area, the bottom-aligned panel of height 30 gets Top 70 (100 - 30)
    // and Width 200. The form writes its Color and Font defaults in full. The caption "Ё'" is
    // written as the character codes #1025#39.
    EXPECT_EQ(
        QString::fromLatin1(writeComponentText(&form)).toStdString(),
        std::string("object F: TForm\r\n  Left = 0\r\n  Top = 0\r\n  ClientHeight = 100\r\n  ClientWidth = 200\r\n"
                    "  Color = clBtnFace\r\n  Font.Charset = DEFAULT_CHARSET\r\n  Font.Color = clWindowText\r\n"
                    "  Font.Height = -11\r\n  Font.Name = 'Tahoma'\r\n  Font.Style = []\r\n"
                    "  object P: TPanel\r\n    Left = 0\r\n    Top = 70\r\n    Width = 200\r\n    Height = 30\r\n"
                    "    Align = alBottom\r\n    Caption = #1025#39\r\n  end\r\nend\r\n"));
}

// Each row pairs broken window text with the exact message expected; the messages give the path,
// such as P.Left or F.Font.Style.
TEST_F(ComponentStream, ReadErrorsNameTheirPlaceAndFreeWhatWasMade)
{
    struct Row {
        const char *text;
        const char *message;
    };
    // 'abc' is a string where Left needs an integer, alNowhere is not an alignment, and fsBold
    // without brackets is not a set.
    const Row rows[] = {
        {"object F: TForm\r\n  object X: TNoSuchClass\r\n  end\r\nend\r\n", "Класс TNoSuchClass не найден"},
        {"object F: TForm\r\n  object P: TPanel\r\n    Left = 'abc'\r\n  end\r\nend\r\n",
         "Ошибка чтения свойства P.Left: Недопустимое значение свойства"},
        {"object F: TForm\r\n  Align = alNowhere\r\nend\r\n",
         "Ошибка чтения свойства F.Align: Недопустимое значение свойства"},
        {"object F: TForm\r\n  Font.Style = fsBold\r\nend\r\n",
         "Ошибка чтения свойства F.Font.Style: Недопустимое значение свойства"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        TForm holder;
        try {
            // holder is passed as owner. After the throw it must own no components, so everything
            // created before the failure has been freed.
            readComponentText(QByteArray(r.text), nullptr, &holder);
            // Reached only when the read did not throw.
            FAIL() << "no error";
        } catch (const Exception &e) {
            EXPECT_EQ(e.message(), QString::fromUtf8(r.message));
        }
        EXPECT_TRUE(holder.components().isEmpty());
    }
}

// Reading into an existing TFormSvg returns that same pointer, sets its name from the file and
// makes it the owner of P.
TEST_F(ComponentStream, ReadsIntoAGivenInstance)
{
    TFormSvg form;
    QObject *result = readComponentText(
        QByteArray("object W: TFormSvg\r\n  Caption = 'x'\r\n  object P: TPanel\r\n  end\r\nend\r\n"), &form);
    EXPECT_EQ(result, &form);
    EXPECT_EQ(form.objectName(), QStringLiteral("W"));
    EXPECT_EQ(form.components().size(), 1);
}

// FocusControl names a component of another window, which cannot be found. The reference is kept
// as text and written back unchanged, so the whole text round-trips.
TEST_F(ComponentStream, UnresolvedReferencesAreKept)
{
    const QByteArray text =
        "object F: TForm\r\n  Left = 0\r\n  Top = 0\r\n  ClientHeight = 240\r\n  ClientWidth = 320\r\n"
        "  Color = clBtnFace\r\n  Font.Charset = DEFAULT_CHARSET\r\n  Font.Color = clWindowText\r\n"
        "  Font.Height = -11\r\n  Font.Name = 'Tahoma'\r\n  Font.Style = []\r\n"
        "  object L: TLabel\r\n    Left = 0\r\n    Top = 0\r\n    Width = 65\r\n    Height = 17\r\n"
        "    FocusControl = Other.Edit1\r\n  end\r\nend\r\n";
    std::unique_ptr<QObject> form(readComponentText(text, nullptr));
    EXPECT_EQ(writeComponentText(form.get()), text);
}
#include "ComponentStreamTest.moc"

namespace {

// One bit a point: quick to write and to read at any size.
QByteArray png(int width, int height)
{
    // One bit per point keeps the encoded PNG small even for a width such as 1000000, so only the
    // decoded size is large.
    QImage image(width, height, QImage::Format_Mono);
    image.fill(1);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Writes binary data the way the text format does: upper-case hex inside braces.
QByteArray binary(const QByteArray &bytes)
{
    return "{" + bytes.toHex().toUpper() + "}";
}

// The properties come before Bitmap so each test chooses which values the reader has seen when the
// picture arrives.
QByteArray imageList(const char *name, const QByteArray &properties, const QByteArray &picture)
{
    return QByteArray("  object ") + name + ": TImageList\r\n" + properties + "    Bitmap = " + binary(picture) +
           "\r\n  end\r\n";
}

QByteArray image(const char *name, const QByteArray &picture)
{
    // Picture.Data begins with a length byte, 9, and then the nine-character class name TPngImage,
    // followed by the PNG bytes.
    return QByteArray("  object ") + name +
           ": TImage\r\n    Picture.Data = " + binary(QByteArray("\x09TPngImage") + picture) + "\r\n  end\r\n";
}

QByteArray window(const QByteArray &body)
{
    return "object F: TForm\r\n" + body + "end\r\n";
}

// The message of the read's error, or empty when the tree was read.
QString readError(const QByteArray &text, QObject **read = nullptr)
{
    // On success the caller takes ownership of the root when it passes read; otherwise the root is
    // deleted here.
    try {
        QObject *root = readComponentText(text, nullptr);
        if (read)
            *read = root;
        else
            delete root;
        return {};
    } catch (const Exception &e) {
        return e.message();
    }
}

} // namespace

// A small file must not make a picture, or a number of images, whose memory is out of all
// proportion to it: each limit holds at its bound and refuses one past it, naming the property.
TEST_F(ComponentStream, PicturesAndImageListsPastTheirLimitsAreRefusedNamingTheProperty)
{
    // The limits are 4096 images per list, 16384 points per side and 16777216 (4096 × 4096) points
    // in total.
    const QString tooMany = QStringLiteral("в списке %1 изображений, допустимо не более 4096");
    const QString tooLarge = QStringLiteral(
        "рисунок %1 × %2 точек больше допустимого (не более 16384 точек по стороне и 16777216 точек всего)");
    const QString error = QStringLiteral("Ошибка чтения свойства %1: %2");
    struct Row {
        QByteArray body;
        QString message; // empty: the window is read
        int images = -1; // of the list IL, when it is read
    };
    // 16384 × 1 at width 4 and 4096 × 1 at width 1 each give exactly 4096 images. 4097 × 1 gives
    // 4097 and is refused. 4096 × 4097 is refused by the total, not by the side.
    const Row rows[] = {
        {imageList("IL", "    Height = 1\r\n    Width = 4\r\n", png(16384, 1)), {}, 4096},
        {imageList("IL", "    Height = 1\r\n    Width = 1\r\n", png(4096, 1)), {}, 4096},
        {imageList("IL", "    Height = 1\r\n    Width = 1\r\n", png(4097, 1)),
         error.arg(QStringLiteral("IL.Bitmap"), tooMany.arg(4097))},
        // The width after the picture counts as much as before it.
        {imageList("IL", "", png(4097, 1)).replace("  end\r\n", "    Width = 1\r\n  end\r\n"),
         error.arg(QStringLiteral("IL.Bitmap"), tooMany.arg(4097))},
        {imageList("IL", "    Width = 1\r\n", png(1000000, 1)),
         error.arg(QStringLiteral("IL.Bitmap"), tooLarge.arg(1000000).arg(1))},
        {imageList("IL", "", png(16385, 1)), error.arg(QStringLiteral("IL.Bitmap"), tooLarge.arg(16385).arg(1))},
        {imageList("IL", "", png(4096, 4097)), error.arg(QStringLiteral("IL.Bitmap"), tooLarge.arg(4096).arg(4097))},
        {image("I", png(16384, 2)), {}},
        {image("I", png(1, 16385)), error.arg(QStringLiteral("I.Picture.Data"), tooLarge.arg(1).arg(16385))},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.body.left(120).toStdString());
        QObject *read = nullptr;
        EXPECT_EQ(readError(window(r.body), &read), r.message);
        std::unique_ptr<QObject> root(read);
        if (r.images >= 0) {
            ASSERT_TRUE(root);
            // Only checked for rows that read successfully, where IL must hold exactly the
            // expected number of images.
            EXPECT_EQ(root->findChild<TImageList *>(QStringLiteral("IL"))->Count(), r.images);
        }
    }

    // An engineer's change past a limit is refused too, and the list stays as it was.
    TImageList list;
    // Height 1, width 2 and a bitmap 8192 points wide give 8192 / 2 = 4096 images, exactly the
    // limit.
    list.setHeight(1);
    list.setWidth(2);
    list.setBitmap(png(8192, 1));
    ASSERT_EQ(list.Count(), 4096);
    // Width 1 would make 8192 images, so the change is refused and both width and count stay
    // unchanged.
    EXPECT_THROW(list.setWidth(1), PropertyRefused);
    EXPECT_EQ(list.Width(), 2);
    EXPECT_EQ(list.Count(), 4096);
    // 8194 / 2 = 4097 images is one too many, so the earlier bitmap is kept; the comparison uses
    // the size of its encoded bytes.
    EXPECT_THROW(list.setBitmap(png(8194, 1)), PropertyRefused);
    EXPECT_EQ(list.Bitmap().size(), png(8192, 1).size());
}

// The pictures of one window file share one budget of decoded memory.
TEST_F(ComponentStream, TheDecodedPicturesOfOneFileAreBounded)
{
    // 4096 × 4096 points at four bytes each is 64 MiB, and the budget is 256 MiB.
    const QByteArray full = png(4096, 4096); // 64 MiB decoded, a quarter of the budget
    const QByteArray body = imageList("A", "    Height = 4096\r\n    Width = 4096\r\n", full) + image("B", full) +
                            imageList("C", "    Height = 4096\r\n    Width = 4096\r\n", full);
    // A row short of the budget (three pixmaps' overhead aside), and a row past it.
    EXPECT_EQ(readError(window(body + image("D", png(4096, 4095)))), QString());
    // A, B and C use 192 MiB. A D one row short (4096 × 4095) stays under the budget, while a full
    // D reaches 256 MiB plus overhead and is refused, with the message naming D.Picture.Data.
    EXPECT_EQ(readError(window(body + image("D", full))),
              QStringLiteral("Ошибка чтения свойства D.Picture.Data: рисункам окна нужно больше 256 МБ памяти"));
}
