#include "FakeEditor.h"

#include "opccore/live/zovOpcApplication.h"
#include "shell/ClassDictionary.h"
#include "shell/ComponentRegistry.h"
#include "shell/Plugins.h"
#include "shell/ProjectPaths.h"

#include "platform/classlib/ClassRegistry.h"
#include "platform/classlib/ComponentStream.h"
#include "platform/classlib/Encoding.h"
#include "platform/testing/TestEnv.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <gtest/gtest.h>

using namespace classlib;

namespace {

// ---- dictionaries ----

struct DictionaryCase {
    const char *name;
    QByteArray bytes;
    QStringList properties;
    QMap<QString, QString> captions;
};

// Each case is bytes in, then the expected property paths and a caption map keyed by the last
// dotted name. In "a later pair" both paths key "Left", so B replaces A. Properties come back in
// sorted order: Margins.Left is read first yet comes after Left.
TEST(ClassDictionary, ParsesPairsIntoPathsAndCaptionsByLastName)
{
    // The text is read as alternating path and caption, split on any run of blanks, tabs or line
    // breaks. With an odd count the last path gets an empty caption. A trailing dot leaves an
    // empty last name, so "Font." gets no caption.
    const QList<DictionaryCase> cases = {
        {"nested path keyed by its last name",
         encodeWindows1251(u"Font.Style.fsBold Полужирный"),
         {"Font.Style.fsBold"},
         {{"fsBold", "Полужирный"}}},
        {"short-name pair", "TzovSvgPanel SvgPanel", {"TzovSvgPanel"}, {{"TzovSvgPanel", "SvgPanel"}}},
        {"odd count: last path without caption", "Left Lv\r\nTop", {"Left", "Top"}, {{"Left", "Lv"}, {"Top", ""}}},
        {"a later pair replaces the caption", "Margins.Left A\tLeft B", {"Left", "Margins.Left"}, {{"Left", "B"}}},
        {"trailing dot: path kept, no caption", "Font. X", {"Font."}, {}},
        {"blanks, tabs and line breaks separate", "  A\t\ta\r\n\r\nB   b\n", {"A", "B"}, {{"A", "a"}, {"B", "b"}}},
        {"UTF-8 with a byte order mark",
         "\xEF\xBB\xBF" + QStringLiteral("Caption Заголовок").toUtf8(),
         {"Caption"},
         {{"Caption", "Заголовок"}}},
        {"empty text", "", {}, {}},
    };
    // The case name is streamed into every expectation, so a failure names its case.
    for (const DictionaryCase &c : cases) {
        ControlInfo entry;
        ParseClassDictionary(entry, c.bytes);
        QStringList properties(entry.Properties.begin(), entry.Properties.end());
        EXPECT_EQ(properties, c.properties) << c.name;
        EXPECT_EQ(entry.Captions, c.captions) << c.name;
    }
}

// ---- the built-in registry ----

TEST(ControlSet, RegistersTheBuiltInClassesWithTheirDictionaries)
{
    ControlSet set;
    // Built-in ids run from 1 to 11 in the order of the list below, and each class's icon index
    // equals its id.
    EXPECT_EQ(set.MaxId(), 11);
    const QStringList expected = {"TVeskApplication", "TFormSvg",          "TzovSvgPanel", "TzovArcOperLog",
                                  "TArchiveView",     "TzovDateTimePanel", "TEditBox",     "TSoundPlayer",
                                  "TUsers",           "TVideoPlayer",      "TShellExec"};
    for (int id = 1; id <= 11; ++id) {
        const QString name = expected.at(id - 1);
        EXPECT_EQ(set.GetClassNameById(id), name);
        EXPECT_EQ(set.GetIconIndex(name), id);
        EXPECT_FALSE(set.GetProperties(name).empty()) << qPrintable(name) << " has no dictionary";
    }
    // Out-of-range ids give an empty name, and unknown classes give icon -1 and no properties.
    EXPECT_TRUE(set.GetClassNameById(12).isEmpty());
    EXPECT_EQ(set.GetIconIndex(QStringLiteral("TUnknown")), -1);
    EXPECT_TRUE(set.GetProperties(QStringLiteral("TUnknown")).empty());
    // Lookups are case-sensitive: "teditbox" finds nothing although TEditBox exists.
    EXPECT_TRUE(set.GetCaptions(QStringLiteral("teditbox")).isEmpty()) << "letter case counts";
}

TEST(ControlSet, AliasesShareTheEntryOfTheirClass)
{
    ControlSet set;
    // The three edit-box aliases take TEditBox's entry, id 7, its seventh place in the list.
    for (const char *alias : {"TSpinEditBox", "TDateEditBox", "TTimeEditBox"}) {
        EXPECT_EQ(set.GetIconIndex(QLatin1String(alias)), 7);
        EXPECT_EQ(set.GetProperties(QLatin1String(alias)), set.GetProperties(QStringLiteral("TEditBox")));
        EXPECT_EQ(set.GetCaptions(QLatin1String(alias)), set.GetCaptions(QStringLiteral("TEditBox")));
    }
    // Archive aliases map the same way: TzovArcViewX to TArchiveView (5) and TzovArcOperLogSevIvl
    // to TzovArcOperLog (4).
    EXPECT_EQ(set.GetIconIndex(QStringLiteral("TzovArcViewX")), 5);
    EXPECT_EQ(set.GetIconIndex(QStringLiteral("TzovArcOperLogSevIvl")), 4);

    // An alias of a known class shares its entry (TUsers, 9); an alias of an unknown class stays
    // unknown.
    set.AddAlias(QStringLiteral("TUsers"), QStringLiteral("TMoreUsers"));
    set.AddAlias(QStringLiteral("TNobody"), QStringLiteral("TOrphan"));
    EXPECT_EQ(set.GetIconIndex(QStringLiteral("TMoreUsers")), 9);
    EXPECT_EQ(set.GetIconIndex(QStringLiteral("TOrphan")), -1);
}

TEST(ControlSet, BuiltInDictionariesCarryTheirRowsAndShortNames)
{
    ControlSet set;
    const auto captions = [&](const char *cls) { return set.GetCaptions(QLatin1String(cls)); };
    const auto properties = [&](const char *cls) { return set.GetProperties(QLatin1String(cls)); };

    EXPECT_EQ(captions("TVeskApplication").value("ArchiveOpcName"), QStringLiteral("Хранилище--ОРС-имя"));
    EXPECT_EQ(captions("TVeskApplication").value("SingleInstance"), QStringLiteral("Запускать_один_экземпляр"));
    // The application object's dictionary has exactly two property rows.
    EXPECT_EQ(properties("TVeskApplication").size(), 2u);

    // The window's layout group leaves out Align, Left and Top; StoredAlign takes its place.
    EXPECT_EQ(properties("TFormSvg").count("Align"), 0u);
    EXPECT_EQ(properties("TFormSvg").count("Left"), 0u);
    EXPECT_EQ(properties("TFormSvg").count("StoredBorderIcons.biHelp"), 1u);
    EXPECT_EQ(captions("TFormSvg").value("StoredAlign"), QStringLiteral("Выравнивание"));

    EXPECT_EQ(captions("TzovArcOperLog").value("ColKvitDT"), QStringLiteral("Столбец_\"Время_квит.\""));
    EXPECT_EQ(properties("TzovArcOperLog").count("ColSeverity.Intervals"), 1u);
    EXPECT_EQ(properties("TzovArcOperLog").count("ColNo.OrderIndex"), 1u);

    EXPECT_EQ(properties("TEditBox").count("Style.Font.Style.fsItalic"), 1u);
    EXPECT_EQ(captions("TEditBox").value("AaaType"), QStringLiteral("Тип"));
    EXPECT_EQ(captions("TEditBox").value("HighlightError"), QStringLiteral("Подсвечивать_некорректные_значения"));
    // Some properties of a class have no row, so the property editor does not offer them.
    EXPECT_EQ(properties("TEditBox").count("CheckByMessage"), 0u);

    EXPECT_EQ(captions("TShellExec").value("ExecPath"), QStringLiteral("Цель_команды_(файл,_папка...)"));
    EXPECT_EQ(properties("TShellExec").count("cmd_Exec"), 0u) << "commands are not offered";

    // Short names are fixed per class, and TzovArcViewX keeps its own short name although it
    // shares an icon with TArchiveView.
    EXPECT_EQ(set.shortName(QStringLiteral("TzovSvgPanel")), QStringLiteral("SvgPanel"));
    EXPECT_EQ(set.shortName(QStringLiteral("TFormSvg")), QStringLiteral("Form"));
    EXPECT_EQ(set.shortName(QStringLiteral("TzovArcViewX")), QStringLiteral("ArcView"));
    EXPECT_EQ(set.shortName(QStringLiteral("TEditBox")), QStringLiteral("EditBox"));
}

// ---- plug-ins ----

QString programFolder()
{
    return QCoreApplication::applicationDirPath();
}

// One plug-in folder for the whole run: a library is loaded once per process, so every test
// must reach the same files.
QString sharedPluginsDir()
{
    // The static initialiser runs once per process: it makes the folder and copies both sample
    // modules from the program folder. The trailing slash matters because callers append file
    // names to gPluginsDir() directly.
    static const QString dir = [] {
        const QString folder = QDir(testenv::makeTempDir()).filePath(QStringLiteral("Plugins"));
        QDir().mkpath(folder);
        for (const char *name : {"SampleGauge.veskp", "SampleLamp.veskp"})
            QFile::copy(QDir(programFolder()).filePath(QLatin1String(name)),
                        QDir(folder).filePath(QLatin1String(name)));
        return folder + QLatin1Char('/');
    }();
    return dir;
}

template <typename T> T sampleExport(const char *module, const char *symbol)
{
    // This opens the same file the loader loaded, so the exports read that module's own counters
    // and settings. The QLibrary object is not unloaded when it goes out of scope, so the resolved
    // pointer stays callable.
    QLibrary library(QDir(sharedPluginsDir()).filePath(QLatin1String(module)));
    return reinterpret_cast<T>(library.resolve(symbol));
}

int registerCount(const char *module)
{
    return sampleExport<int (*)()>(module, "SampleRegisterCount")();
}

class PluginsTest : public ::testing::Test {
protected:
    // Every test starts from an empty recorder, the shared plug-in folder and this fixture's
    // application object, which the modules report back through SampleOpcApplication.
    void SetUp() override
    {
        // The plug-in list, the folders and the mode are the fresh services object's.
        testenv::recorder().clear();
        gPluginsDir() = sharedPluginsDir();
        gOpcApplication = &m_application;
    }

    TzovOpcApplication m_application;
};

TEST_F(PluginsTest, ConfigModeGivesTwoPluginsIds12And13AgainAfterReopening)
{
    // The editor scope stays alive for the whole test; the palette and image-list counts below are
    // the FakeEditor's.
    FakeEditor editor;
    EditorScope scope(editor);
    ControlSet &set = *editor.set;

    ASSERT_TRUE(QFile::exists(gPluginsDir() + "SampleGauge.veskp"))
        << "sample plug-ins were not built next to the tests";

    LoadPlugins();
    ASSERT_EQ(PluginList().size(), 2);
    // This counter is kept to compare with the value after reopening, since the loaded module
    // keeps its state for the whole run.
    const int registered = registerCount("SampleGauge.veskp");
    EXPECT_TRUE(sampleExport<bool (*)()>("SampleGauge.veskp", "SampleConfigMode")());
    EXPECT_EQ(sampleExport<TzovOpcApplication *(*)()>("SampleGauge.veskp", "SampleOpcApplication")(), &m_application);
    EXPECT_EQ(sampleExport<QCoreApplication *(*)()>("SampleLamp.veskp", "SampleApplication")(),
              QCoreApplication::instance());

    // Adding the plug-in classes must show no message; otherwise the recorded texts are printed.
    set.AddPluginClasses();
    EXPECT_TRUE(testenv::recorder().records().isEmpty()) << qPrintable(testenv::recorder().messageTexts().join('\n'));
    EXPECT_EQ(set.GetClassNameById(12), QStringLiteral("TSampleGauge"));
    EXPECT_EQ(set.GetClassNameById(13), QStringLiteral("TSampleLamp"));
    // Palette items 9 and 10: the caption the module gives, else its class name.
    ASSERT_EQ(editor.paletteWindow.itemCount(), 11);
    EXPECT_EQ(editor.paletteWindow.captions.at(9), QStringLiteral("Стрелочный прибор"));
    EXPECT_EQ(editor.paletteWindow.captions.at(10), QStringLiteral("TSampleLamp"));
    // Their icons, from each module's own resources, at 48 and 16 pixels.
    EXPECT_EQ(set.GetIconIndex(QStringLiteral("TSampleGauge")), 12);
    EXPECT_EQ(set.GetIconIndex(QStringLiteral("TSampleLamp")), 13);
    EXPECT_EQ(editor.paletteWindow.icons.image(12).size(), QSize(48, 48));
    EXPECT_EQ(editor.structure.image(13).size(), QSize(16, 16));
    EXPECT_NE(editor.paletteWindow.icons.image(12).toImage(), editor.paletteWindow.icons.image(13).toImage());
    // The dictionaries, 8-bit Windows-1251 in the modules.
    EXPECT_EQ(set.GetCaptions(QStringLiteral("TSampleGauge")).value("Value"), QStringLiteral("Значение"));
    EXPECT_EQ(set.GetCaptions(QStringLiteral("TSampleLamp")).value("LitColor"), QStringLiteral("Цвет_свечения"));
    EXPECT_EQ(set.shortName(QStringLiteral("TSampleLamp")), QStringLiteral("Lamp"));
    // The modules registered their classes for streaming.
    QObject *lamp = readComponentText(QByteArray("object Lamp_1: TSampleLamp\r\n  Lit = True\r\nend\r\n"), nullptr);
    ASSERT_NE(lamp, nullptr);
    EXPECT_TRUE(lamp->property("Lit").toBool());
    delete lamp;

    // Closing the project.
    set.RemovePluginClasses();
    UnloadPlugins();
    EXPECT_EQ(set.MaxId(), 11);
    EXPECT_EQ(editor.paletteWindow.itemCount(), 9);
    EXPECT_EQ(editor.paletteWindow.icons.count(), 12);
    EXPECT_EQ(editor.structure.count(), 12);
    EXPECT_TRUE(PluginList().isEmpty());

    // Opening it again registers the same modules again, from id 12.
    LoadPlugins();
    set.AddPluginClasses();
    EXPECT_EQ(registerCount("SampleGauge.veskp"), registered + 1);
    EXPECT_EQ(set.GetClassNameById(12), QStringLiteral("TSampleGauge"));
    EXPECT_EQ(set.GetClassNameById(13), QStringLiteral("TSampleLamp"));
    EXPECT_EQ(editor.paletteWindow.itemCount(), 11);
}

TEST_F(PluginsTest, WorkModeUnregistersTheModulesAndReportsAMissingUnregister)
{
    // With config mode off, the module sees Work mode, and unloading calls each module's
    // PluginUnRegister.
    gConfigMode() = false;
    LoadPlugins();
    ASSERT_EQ(PluginList().size(), 2);
    EXPECT_FALSE(sampleExport<bool (*)()>("SampleGauge.veskp", "SampleConfigMode")());
    const int unregistered = sampleExport<int (*)()>("SampleGauge.veskp", "SampleUnRegisterCount")();

    UnloadPlugins();
    EXPECT_EQ(sampleExport<int (*)()>("SampleGauge.veskp", "SampleUnRegisterCount")(), unregistered + 1);
    EXPECT_TRUE(PluginList().isEmpty());
    // SampleLamp has no PluginUnRegister.
    ASSERT_EQ(testenv::recorder().records().size(), 1);
    EXPECT_EQ(testenv::recorder().records().at(0).caption, QStringLiteral("Выгрузка внешних компонентов"));
    EXPECT_EQ(testenv::recorder().records().at(0).text,
              QStringLiteral("Не удалось выполнить функцию PluginUnRegister в модуле !"));
    EXPECT_EQ(testenv::recorder().records().at(0).messageKind, MessageKind::Warning);
}

TEST_F(PluginsTest, RefusedModulesAreReportedAndNotListed)
{
    const QString dir = testenv::makeTempDir();
    const QString missing = dir + "/Gone.veskp";
    const QString notALibrary = dir + "/Text.veskp";
    QFile text(notALibrary);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a library");
    text.close();
    const QString noRegister = QDir(programFolder()).filePath(QStringLiteral("SampleNoRegister.veskp"));

    // Three refusals, one per cause: no file, a file that is not a library, and a library without
    // PluginRegister. None of the three is listed.
    LoadPlugin(missing);
    LoadPlugin(notALibrary);
    LoadPlugin(noRegister);
    EXPECT_TRUE(PluginList().isEmpty());

    const auto &records = testenv::recorder().records();
    ASSERT_EQ(records.size(), 3);
    for (const auto &record : records) {
        EXPECT_EQ(record.caption, QStringLiteral("Загрузка внешних компонентов"));
        EXPECT_EQ(record.messageKind, MessageKind::Warning);
    }
    EXPECT_EQ(records.at(0).text, QStringLiteral("Не удалось найти файл ") + missing + QStringLiteral(" !"));
    EXPECT_TRUE(records.at(1).text.startsWith(QStringLiteral("Не удалось загрузить модуль ") + notALibrary +
                                              QStringLiteral(" ! ")));
    // For the file that is not a library, the system's reason is appended after the fixed text, so
    // only the prefix and a longer length are checked.
    EXPECT_GT(records.at(1).text.size(), (QStringLiteral("Не удалось загрузить модуль ") + notALibrary + " ! ").size())
        << "the system's reason follows";
    EXPECT_EQ(records.at(2).text, QStringLiteral("Не удалось выполнить функцию PluginRegister в модуле ") + noRegister +
                                      QStringLiteral(" !"));
}

TEST_F(PluginsTest, AMissingPluginsFolderLoadsNothing)
{
    // A missing folder is not an error: nothing is loaded and nothing is reported.
    gPluginsDir() = testenv::makeTempDir() + "/NoSuchFolder/";
    LoadPlugins();
    EXPECT_TRUE(PluginList().isEmpty());
    EXPECT_TRUE(testenv::recorder().records().isEmpty());
}

// Stand-in modules for what the sample libraries do not show.
void infoWithoutIcon(QString *name)
{
    *name = QStringLiteral("TIconless");
}
void emptyInfo(QString *name)
{
    // An empty class name makes AddPluginToPalette register nothing.
    name->clear();
}

PluginModule standIn(GetPluginInfoProc info)
{
    // The lookup answers only "GetPluginInfo", and only when an info function was given. Any other
    // symbol, or a null info, resolves to null, like a module without that export.
    return PluginModule(QStringLiteral("standin.veskp"), [info](const char *symbol) -> QFunctionPointer {
        if (info && qstrcmp(symbol, "GetPluginInfo") == 0)
            return reinterpret_cast<QFunctionPointer>(info);
        return nullptr;
    });
}

TEST_F(PluginsTest, PaletteFailuresLeaveTheRegistryAlone)
{
    FakeEditor editor;
    EditorScope scope(editor);
    ControlSet &set = *editor.set;

    // With no GetPluginInfo, exactly one message is shown and no class is added.
    const PluginModule noInfo = standIn(nullptr);
    AddPluginToPalette(set, &noInfo);
    ASSERT_EQ(testenv::recorder().messageTexts(), QStringList{"Не удалось выполнить функцию GetPluginInfo !"});

    const PluginModule empty = standIn(emptyInfo);
    AddPluginToPalette(set, &empty);
    EXPECT_EQ(set.MaxId(), 11);

    testenv::recorder().clear();
    // The palette refuses the item here, so the class is reported and not registered: the id count
    // stays at 11.
    editor.paletteWindow.addResult = false;
    const PluginModule iconless = standIn(infoWithoutIcon);
    AddPluginToPalette(set, &iconless);
    EXPECT_EQ(testenv::recorder().messageTexts(), QStringList{"Не удалось добавить компонент TIconless в палитру!"});
    EXPECT_EQ(set.MaxId(), 11);

    // Without a palette, nothing is registered either.
    editor.withPalette = false;
    AddPluginToPalette(set, &iconless);
    EXPECT_EQ(set.MaxId(), 11) << "no palette, no class";
}

TEST_F(PluginsTest, APluginWithoutIconShowsImage0AndKeepsItWhenRemoved)
{
    FakeEditor editor;
    EditorScope scope(editor);
    ControlSet &set = *editor.set;
    PluginModule iconless = standIn(infoWithoutIcon);
    PluginList().append(&iconless);

    set.AddPluginClasses();
    EXPECT_EQ(set.GetClassNameById(12), QStringLiteral("TIconless"));
    // A module without an icon takes image 0, both in the registry and on its palette item.
    EXPECT_EQ(set.GetIconIndex(QStringLiteral("TIconless")), 0);
    EXPECT_EQ(editor.paletteWindow.imageIndexes.last(), 0);
    EXPECT_TRUE(set.GetProperties(QStringLiteral("TIconless")).empty()) << "no dictionary";

    set.RemovePluginClasses();
    EXPECT_EQ(editor.paletteWindow.itemCount(), 9);
    EXPECT_EQ(editor.paletteWindow.icons.count(), 12) << "image 0 stays";
    EXPECT_EQ(set.MaxId(), 11);
}

} // namespace
