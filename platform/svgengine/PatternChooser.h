#pragma once
// The engine's pattern-choosing window: the pattern drawings of a folder (its "*.svg"
// files, subfolders too), each pattern with a preview; the chosen one is handed to the
// host as an element ready to be placed as a pattern copy (its link attributes set).

#include "platform/svgengine/SvgXmlNode.h"
#include "svgengine_export.h"

#include <QWidget>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

namespace svgengine {

using SelectPatternCallback = std::function<void(const SvgXmlNode &node)>;

class SVGENGINE_EXPORT PatternChooser : public QWidget {
    Q_OBJECT
public:
    // A pattern: a top-level element of a drawing with an id (inside Inkscape's layers too).
    struct Pattern {
        QString file; // relative to the folder, with "/"
        QString id;
        QString caption;
        SvgXmlNode node;
    };

    PatternChooser(const QString &folder, SelectPatternCallback notify, QWidget *parent = nullptr);

    // Reads the folder again.
    void reload();
    const std::vector<Pattern> &patterns() const { return m_patterns; }
    // What could not be read, one line each; empty when all was read.
    QString problems() const;
    QListWidget *list() const { return m_list; }
    // Hands the pattern in this row to the host; false for no such row.
    bool choose(int row);
    // Fills the parent's area (a window of its own keeps its size).
    void fitToParent();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    QString m_folder;
    SelectPatternCallback m_notify;
    std::vector<Pattern> m_patterns;
    QListWidget *m_list;
    QLabel *m_problems;
    QPushButton *m_choose;
};

} // namespace svgengine
