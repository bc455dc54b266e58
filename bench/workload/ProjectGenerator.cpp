/*
 * Writes a complete project tree into a folder: a project file with a fresh GUID, settings and
 * application files, fixed dynamic configuration, and for each window a form file, an SVG drawing
 * and its binding XML, followed by a form list and one address-space XML for the simulated server.
 * Bound element e of window w is tied across drawing, binding and address space by three generated
 * names: the SVG id e001…, the item name E001… and the branch Нагрузка\W01…. ProjectShape sets the
 * counts, which elements are texts rather than lamps, and which items carry generators. Every
 * write adds its size to the returned byte total, and any failure throws std::runtime_error.
 */
#include "bench/workload/ProjectGenerator.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <stdexcept>

namespace workload {

namespace {

// Truncates the file and writes the whole buffer. A short write counts as a failure, and bytes
// grows only after a success.
void writeFile(const QString &path, const QByteArray &data, qint64 &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(data) != data.size())
        throw std::runtime_error("cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
    bytes += data.size();
}

// mkpath also creates missing parents, and it returns true when the folder already exists.
void makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        throw std::runtime_error("cannot create folder " + path.toStdString());
}

// Turns a zero-based index into a one-based name of at least two digits. Window 0 gives W01 and
// window 9 gives W10; from window 99 on, the name has three digits.
QString windowName(int window)
{
    return QStringLiteral("W%1").arg(window + 1, 2, 10, QLatin1Char('0'));
}
// The id shared by the SVG element and the binding's NameObj; element 0 gives e001.
QString elementId(int element)
{
    return QStringLiteral("e%1").arg(element + 1, 3, 10, QLatin1Char('0'));
}
// The item name used in the drawing's caption, the binding rule and the address space; element 0
// gives E001.
QString itemName(int element)
{
    return QStringLiteral("E%1").arg(element + 1, 3, 10, QLatin1Char('0'));
}

// With textEvery at zero or below, every element is a lamp. With 4, elements 0, 4, 8 and so on are
// texts.
bool isText(const ProjectShape &shape, int element)
{
    return shape.textEvery > 0 && element % shape.textEvery == 0;
}

// A 1600 x 900 drawing: a grid of cells, each with a static frame and caption and one bound
// element, a lamp (rectangle) or a measured value (text).
QByteArray drawing(const ProjectShape &shape, int window)
{
    const int columns = 20;
    // Ceiling division: 400 elements in 20 columns give 20 rows, and 401 give 21.
    const int rows = (shape.boundPerWindow + columns - 1) / columns;
    const double cellW = 1600.0 / columns;
    // The 40 px title strip is left out of the height, so 20 rows are 43 px each. qMax keeps the
    // divisor at least 1.
    const double cellH = (900.0 - 40.0) / qMax(rows, 1);
    QString s;
    s.reserve(shape.boundPerWindow * 400);
    s += QStringLiteral(
             "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\n"
             "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1600\" height=\"900\" "
             "viewBox=\"0 0 1600 900\" version=\"1.1\" id=\"svg%1\">\n"
             "  <rect id=\"background\" x=\"0\" y=\"0\" width=\"1600\" height=\"900\" style=\"fill:#1e1e1e\"/>\n"
             "  <text id=\"title\" x=\"800\" y=\"28\" style=\"font-family:'DejaVu Sans';font-size:20px;"
             "fill:#e0e0e0;text-anchor:middle\">Схема %1</text>\n")
             .arg(windowName(window));
    // Element e sits in column e % 20 and row e / 20. With 20 rows, element 45 lands at x = 5 × 80
    // = 400 and y = 40 + 2 × 43 = 126.
    for (int e = 0; e < shape.boundPerWindow; ++e) {
        const double x = (e % columns) * cellW;
        const double y = 40.0 + (e / columns) * cellH;
        const QString id = elementId(e);
        s += QStringLiteral("  <g id=\"cell_%1\">\n"
                            "    <rect id=\"%1_frame\" x=\"%2\" y=\"%3\" width=\"%4\" height=\"%5\" "
                            "style=\"fill:#262a2e;stroke:#3c3f42;stroke-width:1\"/>\n"
                            "    <text id=\"%1_name\" x=\"%6\" y=\"%7\" style=\"font-family:'DejaVu Sans';"
                            "font-size:10px;fill:#9aa0a6\">%8</text>\n")
                 .arg(id)
                 .arg(x + 2)
                 .arg(y + 2)
                 .arg(cellW - 4)
                 .arg(cellH - 4)
                 .arg(x + 6)
                 .arg(y + 14)
                 .arg(itemName(e));
        // A text shows a right-aligned placeholder near the cell's lower right corner, and a lamp
        // is a 16 px square in the same corner. Either way, the element carries the bare id that
        // the binding names.
        if (isText(shape, e))
            s += QStringLiteral(
                     "    <text xml:space=\"preserve\" id=\"%1\" x=\"%2\" y=\"%3\" style=\"font-family:'DejaVu "
                     "Sans';font-size:14px;font-weight:bold;fill:#ffd75e;text-anchor:end\">0,0</text>\n")
                     .arg(id)
                     .arg(x + cellW - 8)
                     .arg(y + cellH - 10);
        else
            s += QStringLiteral("    <rect id=\"%1\" x=\"%2\" y=\"%3\" width=\"16\" height=\"16\" "
                                "style=\"fill:#3c3f42;stroke:#808080;stroke-width:1\"/>\n")
                     .arg(id)
                     .arg(x + cellW - 24)
                     .arg(y + cellH - 22);
        s += QStringLiteral("  </g>\n");
    }
    s += QStringLiteral("</svg>\n");
    return s.toUtf8();
}

// One property line inside a state. The kind is written as TypeKind, and the other attributes are
// fixed.
QString setProp(const QString &name, const QString &value, int kind)
{
    return QStringLiteral(
               "        <ListSetProp Name=\"%1\" Value=\"%2\" NameType=\"\" TypeKind=\"%3\" PossibleValues=\"\" "
               "IsPass=\"false\" />\n")
        .arg(name, value)
        .arg(kind);
}

// Wraps property lines in a state. The first argument becomes IsCheckQuality, and the condition is
// always "=".
QString state(bool checkQuality, const QString &value, const QString &props)
{
    return QStringLiteral("      <ListSetStates IsCheckQuality=\"%1\" Value=\"%2\" Conditions=\"=\" Flags=\"0\">\n")
               .arg(checkQuality ? QStringLiteral("true") : QStringLiteral("false"), value) +
           props + QStringLiteral("      </ListSetStates>\n");
}

// The drawing's binding: each bound element names the window's branch, its rule the leaf.
QByteArray binding(const ProjectShape &shape, int window)
{
    // Class-library colours ($00BBGGRR), as the demo uses them.
    const QString grey = QStringLiteral("$00808080"), red = QStringLiteral("$002B26E8"),
                  green = QStringLiteral("$004AC922"), yellow = QStringLiteral("$005ED7FF");
    // Lamp rules, in this order: a quality-checked sqBad state, a state for value 1, and a state
    // with an empty value, each setting BrushColor.
    const QString lampStates = state(true, QStringLiteral("sqBad"), setProp(QStringLiteral("BrushColor"), grey, 1)) +
                               state(false, QStringLiteral("1"), setProp(QStringLiteral("BrushColor"), red, 1)) +
                               state(false, QString(), setProp(QStringLiteral("BrushColor"), green, 1));
    const QString textStates = state(true, QStringLiteral("sqBad"),
                                     setProp(QStringLiteral("TextCaption"), QStringLiteral("???"), 18) +
                                         setProp(QStringLiteral("TextFontColor"), grey, 1)) +
                               state(false, QString(),
                                     setProp(QStringLiteral("TextCaption"), QStringLiteral("%.1f"), 18) +
                                         setProp(QStringLiteral("TextFontColor"), yellow, 1));
    // Matches the branch that addressSpace writes for the same window, so each rule's leaf
    // resolves to an item.
    const QString branch = QStringLiteral("Нагрузка\\") + windowName(window);
    QString s;
    s.reserve(shape.boundPerWindow * 1200);
    s += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OpcWidget LastSelObjName=\"\">\n");
    for (int e = 0; e < shape.boundPerWindow; ++e) {
        s += QStringLiteral("  <ListOpcObjs NameObj=\"%1\" OpcName=\"%2\" VisNoCon=\"true\" VisAsParent=\"true\">\n"
                            "    <ListSetRules OpcName=\"%3\" IsAsString=\"false\" IsBlink=\"false\">\n")
                 .arg(elementId(e), branch, itemName(e));
        // The state strings are built once and appended for each element, so every element of a
        // kind carries identical rules.
        s += isText(shape, e) ? textStates : lampStates;
        s += QStringLiteral("    </ListSetRules>\n  </ListOpcObjs>\n");
    }
    s += QStringLiteral("</OpcWidget>\n");
    return s.toUtf8();
}

QByteArray addressSpace(const ProjectShape &shape)
{
    QString s;
    s.reserve(shape.windows * shape.boundPerWindow * 120);
    s += QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<addressSpace vendor=\"ZOV\" decimal=\"comma\">\n"
                        "  <item name=\"updateRate\" type=\"I4\" access=\"r\" value=\"1000\"/>\n"
                        "  <branch name=\"Нагрузка\">\n");
    // n counts elements across all windows, so the generator spacing runs on over window borders.
    int n = 0;
    for (int w = 0; w < shape.windows; ++w) {
        s += QStringLiteral("    <branch name=\"%1\">\n").arg(windowName(w));
        for (int e = 0; e < shape.boundPerWindow; ++e, ++n) {
            // With generatorEvery 10 and 400 elements per window, items 0, 10, 20 and so on move:
            // 40 per window, 2000 over the default 50 windows. A value of zero or below turns
            // generators off.
            const bool moves = shape.generatorEvery > 0 && n % shape.generatorEvery == 0;
            const QString name = itemName(e);
            if (isText(shape, e)) {
                // Text items are R8, starting at n % 100 + 0.5. Item 20 starts at 20.5, moves, and
                // gets the period 10000 + 6 × 1000 = 16000.
                s += QStringLiteral("      <item name=\"%1\" type=\"R8\" access=\"r\" value=\"%2\"")
                         .arg(name)
                         .arg(n % 100 + 0.5);
                if (moves)
                    s += QStringLiteral("><generator kind=\"sine\" amplitude=\"5\" offset=\"50\" period=\"%1\" "
                                        "interval=\"1000\"/></item>\n")
                             .arg(10000 + n % 7 * 1000);
                else
                    s += QStringLiteral("/>\n");
            } else {
                // Lamp items are I4, starting at 0 or 1 by the parity of n. A moving lamp such as
                // n = 10 toggles with the interval 2000 + 0 × 1000 = 2000.
                s += QStringLiteral("      <item name=\"%1\" type=\"I4\" access=\"r\" value=\"%2\"")
                         .arg(name)
                         .arg(n % 2);
                if (moves)
                    s += QStringLiteral("><generator kind=\"toggle\" interval=\"%1\"/></item>\n")
                             .arg(2000 + n % 5 * 1000);
                else
                    s += QStringLiteral("/>\n");
            }
        }
        s += QStringLiteral("    </branch>\n");
    }
    s += QStringLiteral("  </branch>\n</addressSpace>\n");
    return s.toUtf8();
}

QByteArray windowFile(const ProjectShape &shape, int window)
{
    // Window 0 is the main form, always started; every other window is a scheme panel.
    const bool main = window == 0;
    QString s = QStringLiteral("object %1: TFormSvg\n"
                               "  Left = 0\n  Top = 0\n"
                               "  BorderIcons = [biSystemMenu, biMinimize]\n"
                               "  Caption = 'Load scheme %1'\n"
                               "  ClientHeight = 900\n  ClientWidth = 1600\n  Color = 1973790\n"
                               "  Font.Charset = DEFAULT_CHARSET\n  Font.Color = clWindowText\n  Font.Height = -11\n"
                               "  Font.Name = 'Tahoma'\n  Font.Style = []\n  Position = poDesigned\n")
                    .arg(windowName(window));
    s += main ? QStringLiteral("  PanelType = tpMain\n  IsMainForm = True\n")
              : QStringLiteral("  PanelType = tpMnemopnl\n");
    s += QStringLiteral("  StoredBorderIcons = [biSystemMenu, biMinimize, biMaximize]\n");
    // The main window always starts automatically; the others only when allAutoStart is set.
    if (main || shape.allAutoStart)
        s += QStringLiteral("  AutoStart = True\n");
    // The panel names SVG\Wnn.svg, the relative path that generateProject writes this window's
    // drawing to.
    s += QStringLiteral("  object SvgPanel: TzovSvgPanel\n"
                        "    Left = 0\n    Top = 0\n    Width = 1600\n    Height = 900\n"
                        "    NotifyIfFileNotFound = False\n"
                        "    FileName = 'SVG\\%1.svg'\n"
                        "    Scale = 1.000000000000000000\n    BackgroundColor = 1973790\n"
                        "    MinimumScale = 0.010000000000000000\n    MaximumScale = 100.000000000000000000\n"
                        "    Align = alClient\n  end\nend\n")
             .arg(windowName(window));
    return s.toUtf8();
}

} // namespace

GeneratedProject generateProject(const QString &folder, const ProjectShape &shape)
{
    GeneratedProject out;
    const QDir root(folder);
    // Subfolders come first, because the writes that follow go into them.
    for (const char *sub : {"Static", "Dynamic", "SVG", "Plugins"})
        makeFolder(root.filePath(QLatin1String(sub)));

    // One fresh, upper-case, braced GUID goes both into the .veskx file and into VeskGUID in
    // Static/Application.
    const QString guid = QUuid::createUuid().toString(QUuid::WithBraces).toUpper();
    out.projectFile = root.filePath(QStringLiteral("Load.veskx"));
    writeFile(out.projectFile, guid.toUtf8() + '\n', out.bytes);
    writeFile(
        root.filePath(QStringLiteral("Settings.xml")),
        "<?xml version=\"1.0\"?>\n<Settings>\n"
        "  <CommonSettings FileNamesCompatibility=\"false\" OPCServerName=\"\" RunExternApps=\"false\" "
        "UseOPCServer=\"false\" WorkModeTagState=\"distance\" MainWindowPanelVisible=\"true\" "
        "MainWindowDisableClose=\"false\" MainWindowDisableMinimize=\"false\" MainWindowDisableMaximize=\"false\" />\n"
        "  <SvgConfig BlurEnabled=\"false\" FontAntialias=\"true\" />\n</Settings>\n",
        out.bytes);
    // No single-instance lock: runs of the benchmark must not see each other.
    writeFile(root.filePath(QStringLiteral("Static/Application")),
              ("object Project: TVeskApplication\n  Left = 0\n  Top = 0\n  Width = 0\n  Height = 0\n  VeskGUID = '" +
               guid + "'\n  SingleInstance = False\nend\n")
                  .toUtf8(),
              out.bytes);
    // The dynamic application and form files are fixed text, the same for any shape.
    writeFile(root.filePath(QStringLiteral("Dynamic/Ulvenor.xml")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<OpcApplication Version=\"1\" DefaultAliasName=\"zovOpcModel\">\n"
              "  <ListOpcAliases Name=\"zovOpcModel\" OpcServerName=\"Zov.Model.1\" HostName=\"\" Separator=\"\\\" "
              "IsAllowWrite=\"true\" IsAutoConnect=\"true\" IntervalPing=\"2000\" IntervalBrowseRead=\"1000\" "
              "IsAutoBrowseConnect=\"true\" UseBridge=\"false\" BridgePort=\"2700\" />\n"
              "  <ListOpcWidgets ClassName=\"TFormSvg\" FileName=\"SimpleForm.xml\" />\n</OpcApplication>\n",
              out.bytes);
    writeFile(root.filePath(QStringLiteral("Dynamic/SimpleForm.xml")),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<OpcWidget ClassName=\"TFormSvg\" LastSelObjName=\"\" />\n",
              out.bytes);

    // The form list is gathered while the windows are written and saved after the loop, naming W01
    // onward in order.
    QByteArray list = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<FormList>\n";
    for (int w = 0; w < shape.windows; ++w) {
        const QString name = windowName(w);
        list += "  <Forms FormName=\"" + name.toUtf8() + "\" />\n";
        // Three files per window: the form under Static, then the drawing and its binding side by
        // side under SVG.
        writeFile(root.filePath(QStringLiteral("Static/") + name), windowFile(shape, w), out.bytes);
        writeFile(root.filePath(QStringLiteral("SVG/%1.svg").arg(name)), drawing(shape, w), out.bytes);
        writeFile(root.filePath(QStringLiteral("SVG/%1.xml").arg(name)), binding(shape, w), out.bytes);
    }
    list += "</FormList>\n";
    writeFile(root.filePath(QStringLiteral("Static/ListOfForms.xml")), list, out.bytes);

    out.addressSpaceFile = root.filePath(QStringLiteral("opc-space.xml"));
    writeFile(out.addressSpaceFile, addressSpace(shape), out.bytes);
    // Each bound element has exactly one address-space item, so items equals boundElements: 50 ×
    // 400 = 20,000 by default.
    out.boundElements = shape.windows * shape.boundPerWindow;
    out.items = out.boundElements;
    return out;
}

} // namespace workload
