// Binding files parsed on worker threads ahead of their first use: the binding that loads the
// file takes the parse over and ends up as a load of its own would leave it, errors included,
// which come where the binding loads, not where the parse ran.

#include "BindingTestUtil.h"

#include "opccore/model/zovOpcBindings.h"
#include "platform/testing/TestEnv.h"

using namespace bindingtest;

namespace {

// A drawing's name in a fresh folder with the fixture copied beside it as its binding.
QString drawingWithBinding(const QByteArray &binding)
{
    const QString svg = testenv::makeTempDir() + QStringLiteral("/Схема.svg");
    writeBytes(zovOpcBindingFileNameOf(svg), binding);
    return svg;
}

// What the binding holds, to compare a taken-over parse with a load of its own.
QStringList contents(TzovOpcWidget &binding)
{
    QStringList out{binding.LastSelObjName(), binding.ListUserFuncNames().join(u'|')};
    for (TzovOpcObj *obj : *binding.ListOpcObjs())
        out << QStringLiteral("%1 %2 %3").arg(obj->NameObj(), obj->OpcName()).arg(obj->ListRules()->Count());
    return out;
}

// The message and whether the program is ended, of one load.
std::pair<QString, bool> loadError(TzovOpcWidget &binding)
{
    try {
        binding.Load();
    } catch (const classlib::Exception &e) {
        return {e.message(), e.isExit()};
    }
    return {};
}

} // namespace

TEST(BindingPrefetch, TakenParseLoadsAsTheBindingsOwnAndSavesTheSameFile)
{
    for (const char *name : {"full-utf8.xml", "full-1251.xml"}) {
        SCOPED_TRACE(name);
        const QByteArray bytes = readBytes(fixture(QString::fromLatin1(name)));
        const QString own = drawingWithBinding(bytes);
        const QString ahead = drawingWithBinding(bytes);
        TzovOpcBindings bindings;
        bindings.prefetchSvgBindings({ahead});
        TzovOpcSvgWidget *prefetched = bindings.svgWidgetFor(ahead);
        TzovOpcSvgWidget *direct = bindings.svgWidgetFor(own);

        EXPECT_EQ(contents(*prefetched), contents(*direct));
        ASSERT_EQ(prefetched->ListOpcObjs()->Count(), 2);
        // Only the parse ahead leaves the document behind, as a running window gives it up.
        EXPECT_EQ(prefetched->XMLWidget(), nullptr);
        EXPECT_NE(direct->XMLWidget(), nullptr);

        // A save reads the file again for what the model does not hold: the same bytes.
        for (TzovOpcSvgWidget *binding : {prefetched, direct}) {
            binding->ListOpcObjs()->Get(0)->setOpcName(QStringLiteral("Другое"));
            binding->Modified();
            binding->Save();
        }
        const QByteArray written = readBytes(zovOpcBindingFileNameOf(ahead));
        EXPECT_NE(written, bytes);
        expectSameBytes(written, readBytes(zovOpcBindingFileNameOf(own)));
    }
}

TEST(BindingPrefetch, ErrorsComeWhereTheBindingLoadsAsWithoutTheParseAhead)
{
    const struct {
        const char *what;
        QByteArray bytes;
        bool unreadable;
    } cases[] = {
        {"does not parse", "<OpcWidget><ListOpcObjs></OpcWidget>", true},
        {"another root", "<Other/>", true},
        {"a required attribute missing",
         "<OpcWidget><ListOpcObjs NameObj=\"A\" OpcName=\"a\" VisNoCon=\"true\" VisAsParent=\"false\"/>"
         "<ListOpcObjs NameObj=\"B\" OpcName=\"b\" VisNoCon=\"true\"/></OpcWidget>",
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString own = drawingWithBinding(c.bytes);
        const QString ahead = drawingWithBinding(c.bytes);
        TzovOpcBindings bindings;
        testenv::recorder().clear();
        bindings.prefetchSvgBindings({ahead});
        // Nothing is said until the window's binding loads.
        TzovOpcSvgWidget *prefetched = bindings.svgWidgetFor(ahead);
        EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty());

        const auto [message, ends] = loadError(*prefetched);
        const QStringList shown = testenv::recorder().messageTexts();
        testenv::recorder().clear();
        const auto [ownMessage, ownEnds] = loadError(*bindings.svgWidgetFor(own));
        // The model shows nothing and ends nothing by itself: the application object, its
        // host in the program, does both for an unreadable file (locked with the application).
        EXPECT_FALSE(ends);
        EXPECT_FALSE(ownEnds);
        EXPECT_EQ(message, QString(ownMessage).replace(zovOpcBindingFileNameOf(own), zovOpcBindingFileNameOf(ahead)));
        EXPECT_TRUE(shown.isEmpty());
        EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty());
        if (c.unreadable)
            EXPECT_TRUE(message.startsWith(QStringLiteral("Ошибка чтения файла ") + zovOpcBindingFileNameOf(ahead) +
                                           QStringLiteral("\nОшибка чтения XML-файла ")) ||
                        message.endsWith(QStringLiteral("\nКорневой элемент \"Other\" вместо \"OpcWidget\"")))
                << message.toStdString();
        else
            EXPECT_TRUE(message.contains(QStringLiteral("\"VisAsParent\""))) << message.toStdString();

        // The binding is not loaded: the next use reads the file, and fails the same way.
        EXPECT_FALSE(prefetched->isLoaded());
        EXPECT_EQ(loadError(*prefetched).first, message);
    }
}

TEST(BindingPrefetch, OnlyExistingUnreadFilesArePrefetchedAndWhatIsNotTakenIsDropped)
{
    const QString svg = drawingWithBinding(readBytes(fixture(QStringLiteral("full-utf8.xml"))));
    const QString binding = zovOpcBindingFileNameOf(svg);
    const QString missing = testenv::makeTempDir() + QStringLiteral("/none.xml");

    TzovOpcBindingPrefetch prefetch;
    prefetch.prefetch({binding, missing, binding});
    EXPECT_EQ(prefetch.pendingCount(), 1);
    EXPECT_EQ(prefetch.take(missing), nullptr);
    const std::unique_ptr<TzovOpcParsedBinding> parsed = prefetch.take(binding);
    ASSERT_NE(parsed, nullptr);
    EXPECT_TRUE(parsed->isRead);
    EXPECT_EQ(parsed->objs->Count(), 2);
    EXPECT_EQ(prefetch.take(binding), nullptr) << "taken once";

    prefetch.prefetch({binding});
    prefetch.clear();
    EXPECT_EQ(prefetch.pendingCount(), 0);
    EXPECT_EQ(prefetch.take(binding), nullptr);

    // A binding read already is not read again; a missing binding file is an empty binding.
    TzovOpcBindings bindings;
    TzovOpcSvgWidget *loaded = bindings.svgWidgetFor(svg);
    ASSERT_EQ(loaded->ListOpcObjs()->Count(), 2);
    const QString noBinding = testenv::makeTempDir() + QStringLiteral("/bare.svg");
    bindings.prefetchSvgBindings({svg, noBinding});
    EXPECT_EQ(bindings.takeParsedBinding(binding), nullptr);
    EXPECT_EQ(bindings.svgWidgetFor(noBinding)->ListOpcObjs()->Count(), 0);
    EXPECT_TRUE(testenv::recorder().messageTexts().isEmpty());
}
