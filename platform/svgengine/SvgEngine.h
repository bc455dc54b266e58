#pragma once
// The SVG engine: views that show SVG documents, the engine-wide options, the property
// table, the animation step and the callbacks through which the engine reports mouse
// events and asks the host for OPC data. Everything runs on the GUI thread; every call
// into host code is guarded, so no exception leaves a callback.

#include "platform/svgengine/Posters.h"
#include "platform/svgengine/SvgTypes.h"
#include "svgengine_export.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QWidget;

namespace svgengine {

class SvgView;
class PatternChooser;
struct SvgXmlNode;
class PosterBook;

using SelectCallback = std::function<void(SvgView *view, const QString &ids, bool &goNextNode)>;
using EventCallback = std::function<void(SvgView *view, const QString &ids, EventKind kind)>;

// What the engine may ask of the host.
struct SVGENGINE_EXPORT HostCallbacks {
    std::function<void()> beginCall, endCall;
    std::function<QString(SvgView *, const QString &nodeId)> obtainFullOpcName;
    std::function<QString(SvgView *, const QString &fullOpcName)> getAssignedSvgNodes;
    std::function<int(const QString &tag, quint16 &quality, double &dateTime, qint32 &status)> readFromTagInt;
    std::function<QString(const QString &tag, quint16 &quality, double &dateTime, qint32 &status)> readFromTagStr;
    // The same read from the server itself, past the workstation's subscribed copy: what a
    // read-modify-write of a shared item (the posters) must compare with, and what the
    // interlock judges a command on. Without it the posters are unknown at the moment of a
    // command, which is then refused; the subscribed read never stands in for it.
    std::function<QString(const QString &tag, quint16 &quality, double &dateTime, qint32 &status)> readFromDeviceStr;
    std::function<qint32(const QString &tag, int value)> writeToTagInt;
    std::function<qint32(const QString &tag, const QString &value)> writeToTagStr;
    std::function<qint32(const QString &tag, const QString &clientIdTag, int value, int clientId)>
        writeToTagIntWClientID;
    std::function<int()> userLogin; // category of the logged-on user, -1 for none
    std::function<QString()> userName;
    // Posters: the item of the element an id belongs to (empty: none), every element item
    // of a view, the outermost element of an item on a view, the server item that holds an element's posters, and a
    // line for the operational log (placing, removing, refused commands).
    std::function<QString(SvgView *, const QString &nodeId)> posterElementItem;
    std::function<QStringList(SvgView *)> posterElementItems;
    std::function<QString(SvgView *, const QString &elementItem)> posterElementId;
    std::function<QString(const QString &elementItem)> posterItemName;
    std::function<void(const posters::PosterEvent &event)> posterEvent;
};

class SVGENGINE_EXPORT SvgEngine {
public:
    static SvgEngine &instance();

    // Views. Rendering kind 1 (OpenGL) falls back to native rendering.
    SvgView *createView(QWidget *parent = nullptr, int renderingKind = 0);
    void destroyView(SvgView *view);
    QList<SvgView *> views() const;

    // Mouse reports: one function of each kind for all views.
    void setSelectListNodes(SelectCallback fn) { m_select = std::move(fn); }
    void setClickListNodes(EventCallback fn) { m_click = std::move(fn); }
    void setMoveListNodes(EventCallback fn) { m_move = std::move(fn); }
    HostCallbacks &host() { return m_host; }
    // The posters of every view.
    PosterBook &posters();

    // Called by views; guarded, bracketed by the host's begin/end calls.
    bool reportSelect(SvgView *view, const QString &ids);
    void reportClick(SvgView *view, const QString &ids, EventKind kind);
    void reportMove(SvgView *view, const QString &ids, EventKind kind);

    // Options of a view, or the engine-wide defaults for new views when view is null.
    void setOptionBool(SvgView *view, int option, bool value);
    bool getOptionBool(SvgView *view, int option) const;

    // One animation step of every view, then each changed view is repainted once.
    void timeoutAnimation();
    // True while a host timer drives the steps: views then repaint only on steps.
    bool animationDriven() const;

    static const std::vector<PropertyEntry> &listProperties() { return propertyTable(); }

    // Writes text to a file atomically (temporary file, then rename).
    static bool saveSvgTextToFile(const QString &text, const QString &fileName, QString *error = nullptr);
    // Brings the copies of pattern elements in the file up to date with the pattern files
    // ("patterns/" next to the file unless the link is absolute). The file is rewritten
    // through a temporary file: on any failure the old file stays as it was.
    static bool synchronizationWithPatterns(const QString &fileName, QString *error = nullptr);

    // The pattern-choosing window over a folder of pattern drawings (PatternChooser.h):
    // embedded in parent and filling it, or a window of its own without one; notify gets
    // the chosen pattern. A handle is never 0; calls with a closed window's do nothing.
    int createSelectPatterns(const QString &path, std::function<void(const SvgXmlNode &)> notify, QWidget *parent,
                             bool deleteOnClose);
    void showSelectPatterns(int handle);
    // Fits an embedded window to its parent again, after the parent's size changed.
    void changeSizeSelectPatterns(int handle);
    void closeSelectPatterns(int handle);
    bool selectPatternsOpen(int handle) const { return selectPatternsWindow(handle) != nullptr; }
    PatternChooser *selectPatternsWindow(int handle) const;
    // An element handed over as records, as SVG text.
    static QString getSvgTextOverXmlSvgStructure(const SvgXmlNode &node);

    // Host code run as the engine runs its callbacks: bracketed and guarded.
    void runHostCode(const std::function<void()> &fn);

private:
    SvgEngine();
    friend class SvgView;
    void registerView(SvgView *view);
    void unregisterView(SvgView *view);

    QList<QPointer<SvgView>> m_views;
    SelectCallback m_select;
    EventCallback m_click, m_move;
    HostCallbacks m_host;
    PosterBook *m_posters = nullptr; // made on first use, lives as long as the engine
    QHash<int, bool> m_globalOptions;
    qint64 m_lastStepMs = -1;
    QHash<int, QPointer<PatternChooser>> m_patternWindows;
    int m_nextPatternHandle = 1;
};

} // namespace svgengine
