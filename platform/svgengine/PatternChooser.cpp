/*
 * Builds the pattern-choosing widget and the engine's calls that manage it by handle. reload walks
 * the folder's readable .svg files in locale order, parses each one, takes its patterns, renders
 * their previews and fills the list and m_patterns row for row, collecting a line for each file it
 * cannot use. choose hands a row's element, with link attributes naming its file and id, to the
 * host's callback. The engine keeps the windows in m_patternWindows under handles taken from a
 * counter; show, resize and close find them there, and close removes the handle before the window
 * is deleted later.
 */
#include "platform/svgengine/PatternChooser.h"

#include "platform/svgengine/SvgDocument.h"
#include "platform/svgengine/SvgEngine.h"
#include "platform/svgengine/SvgRenderer.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

namespace svgengine {

namespace {

constexpr int previewSide = 96;
// A folder that asks for more is shown in part, and told so: every pattern costs a parse
// and a preview.
constexpr int maxPatterns = 2000;
// 32 MiB; a larger file is listed as a problem and is not parsed.
constexpr qint64 maxFileBytes = qint64(32) << 20;

// An attribute that already has this name is overwritten in place, so a pattern that carried its
// own link attributes ends with one of each.
void setLinkAttribute(SvgXmlNode &node, const QString &name, const QString &value)
{
    for (auto &a : node.attributes)
        if (a.first == name) {
            a.second = value;
            return;
        }
    node.attributes.append({name, value});
}

// The patterns of a drawing: the root's drawn elements with ids; an Inkscape layer is no
// pattern, its elements are.
void collectPatterns(pugi::xml_node parent, std::vector<pugi::xml_node> &out)
{
    for (pugi::xml_node c : parent.children()) {
        if (c.type() != pugi::node_element)
            continue;
        NodeKind kind;
        // Elements of no known kind, and definitions, are never patterns; a group that is not a
        // layer and has no id is skipped with everything inside it.
        if (!SvgDocument::nodeKindOf(c, &kind) || kind == NodeKind::Defs)
            continue;
        if (kind == NodeKind::G && std::strcmp(c.attribute("inkscape:groupmode").value(), "layer") == 0) {
            collectPatterns(c, out);
            continue;
        }
        if (*c.attribute("id").value())
            out.push_back(c);
    }
}

} // namespace

PatternChooser::PatternChooser(const QString &folder, SelectPatternCallback notify, QWidget *parent)
    : QWidget(parent), m_folder(folder), m_notify(std::move(notify)), m_list(new QListWidget(this)),
      m_problems(new QLabel(this)), m_choose(new QPushButton(QStringLiteral("Выбрать"), this))
{
    setWindowTitle(QStringLiteral("Выбор шаблона"));
    m_list->setViewMode(QListView::IconMode);
    m_list->setIconSize(QSize(previewSide, previewSide));
    m_list->setGridSize(QSize(previewSide + 48, previewSide + 40));
    m_list->setResizeMode(QListView::Adjust);
    m_list->setMovement(QListView::Static);
    m_list->setWordWrap(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_problems->setWordWrap(true);
    m_problems->setStyleSheet(QStringLiteral("color: #b00000"));
    m_problems->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_choose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_problems);
    layout->addLayout(buttons);
    // Activating an item chooses it at once; the button chooses the current row.
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem *item) { choose(m_list->row(item)); });
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) { m_choose->setEnabled(row >= 0); });
    connect(m_choose, &QPushButton::clicked, this, [this] { choose(m_list->currentRow()); });
    if (!parent)
        resize(640, 480);
    // reload ends with the button disabled; it is enabled once a row becomes current.
    reload();
}

void PatternChooser::reload()
{
    m_patterns.clear();
    m_list->clear();
    QStringList problems;
    const QFileInfo folderInfo(m_folder);
    if (m_folder.isEmpty() || !folderInfo.isDir()) {
        problems << QStringLiteral("Папка шаблонов не найдена: %1").arg(QDir::toNativeSeparators(m_folder));
    } else {
        const QDir dir(folderInfo.absoluteFilePath());
        QStringList files;
        QDirIterator it(dir.path(), {QStringLiteral("*.svg")}, QDir::Files | QDir::Readable,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << dir.relativeFilePath(it.next());
        // Sorted, so the order of the list does not depend on the order the file system gives.
        std::sort(files.begin(), files.end(),
                  [](const QString &a, const QString &b) { return QString::localeAwareCompare(a, b) < 0; });
        for (const QString &file : files) {
            if (QFileInfo(dir.filePath(file)).size() > maxFileBytes) {
                problems << QStringLiteral("%1: файл больше %2 МБ").arg(file).arg(maxFileBytes >> 20);
                continue;
            }
            SvgDocument doc;
            QString error;
            if (!doc.loadFromFile(dir.filePath(file), &error) || !doc.root()) {
                problems << QStringLiteral("%1: %2").arg(file, error.isEmpty() ? QStringLiteral("пустой файл") : error);
                continue;
            }
            std::vector<pugi::xml_node> found;
            collectPatterns(doc.root(), found);
            if (found.empty()) {
                problems << QStringLiteral("%1: нет элементов с id").arg(file);
                continue;
            }
            // room is how many patterns may still be shown: with 1990 already listed and 15 found,
            // cut is true and only 10 are kept.
            const size_t room = size_t(maxPatterns) - m_patterns.size();
            const bool cut = found.size() > room;
            if (cut)
                found.resize(room);
            QStringList ids;
            for (pugi::xml_node n : found)
                ids << QString::fromUtf8(n.attribute("id").value());
            // One render of the whole serialized drawing for all ids; previews is read in the
            // order of found, so k counts along with the loop below.
            const std::vector<QImage> previews = SvgRenderer::renderElementPreviews(
                doc.serialize(nullptr, false), ids, QSize(previewSide, previewSide), doc.baseFile());
            size_t k = 0;
            for (pugi::xml_node n : found) {
                Pattern p;
                p.file = file;
                p.id = QString::fromUtf8(n.attribute("id").value());
                const QString label = QString::fromUtf8(n.attribute("inkscape:label").value());
                const QString name = QFileInfo(file).completeBaseName();
                // A file with one pattern gives the file's base name as its caption; several are
                // told apart by label or, lacking one, by id: "sub/bus.svg" with ids a and b gives
                // "bus: a" and "bus: b".
                p.caption = found.size() == 1 ? name : name + QStringLiteral(": ") + (label.isEmpty() ? p.id : label);
                p.node = SvgXmlNode::fromXml(n);
                // Placed in a drawing, the copy names its pattern: synchronisation finds it so.
                setLinkAttribute(p.node, QStringLiteral("ulv:linkExtFile"), file);
                setLinkAttribute(p.node, QStringLiteral("ulv:nodeIdExtLink"), p.id);
                auto *item = new QListWidgetItem(QIcon(QPixmap::fromImage(previews[k++])), p.caption, m_list);
                item->setToolTip(QStringLiteral("%1, %2").arg(file, p.id));
                m_patterns.push_back(std::move(p));
            }
            // The notice is given when patterns were cut from this file, or when the limit is met
            // exactly while files remain; comparing addresses tells whether this is the last file.
            if (cut || (m_patterns.size() == size_t(maxPatterns) && &file != &files.last())) {
                problems << QStringLiteral("Показаны первые %1 шаблонов").arg(maxPatterns);
                break;
            }
        }
    }
    m_problems->setText(problems.join(QLatin1Char('\n')));
    // The label takes no room when everything was read.
    m_problems->setVisible(!problems.isEmpty());
    m_choose->setEnabled(false);
}

QString PatternChooser::problems() const
{
    return m_problems->text();
}

bool PatternChooser::choose(int row)
{
    // Rows outside m_patterns, including -1 for no current row, choose nothing.
    if (row < 0 || row >= int(m_patterns.size()))
        return false;
    if (m_notify) {
        // A copy: the host may close this window from its callback.
        const SvgXmlNode node = m_patterns[size_t(row)].node;
        SelectPatternCallback notify = m_notify;
        SvgEngine::instance().runHostCode([&] { notify(node); });
    }
    return true;
}

void PatternChooser::keyPressEvent(QKeyEvent *event)
{
    // Esc closes a window of its own, as a dialog's would; embedded, it is the host's.
    if (event->key() == Qt::Key_Escape && isWindow()) {
        close();
        return;
    }
    // Any other key, and Esc in an embedded chooser, goes the usual way to QWidget.
    QWidget::keyPressEvent(event);
}

void PatternChooser::fitToParent()
{
    if (QWidget *p = parentWidget(); p && !isWindow())
        setGeometry(p->rect());
}

// ---- the engine's calls ----

int SvgEngine::createSelectPatterns(const QString &path, SelectPatternCallback notify, QWidget *parent,
                                    bool deleteOnClose)
{
    auto *w = new PatternChooser(path, std::move(notify), parent);
    // Whether closing the window also deletes it is the host's choice.
    w->setAttribute(Qt::WA_DeleteOnClose, deleteOnClose);
    w->fitToParent();
    // Each call takes the counter's next value as its handle.
    const int h = m_nextPatternHandle++;
    m_patternWindows.insert(h, w);
    return h;
}

PatternChooser *SvgEngine::selectPatternsWindow(int handle) const
{
    // The callers below do nothing when this gives null.
    return m_patternWindows.value(handle).data();
}

void SvgEngine::showSelectPatterns(int handle)
{
    if (PatternChooser *w = selectPatternsWindow(handle)) {
        w->show();
        // Only a top-level window is raised and activated; an embedded one is just shown.
        if (w->isWindow()) {
            w->raise();
            w->activateWindow();
        }
    }
}

void SvgEngine::changeSizeSelectPatterns(int handle)
{
    if (PatternChooser *w = selectPatternsWindow(handle))
        w->fitToParent();
}

void SvgEngine::closeSelectPatterns(int handle)
{
    // Later, not now: the host may close the window from its own callback.
    if (PatternChooser *w = m_patternWindows.take(handle).data()) {
        w->hide();
        // The handle is already removed, so later calls with it find nothing, even before the
        // window is deleted.
        w->deleteLater();
    }
}

} // namespace svgengine
