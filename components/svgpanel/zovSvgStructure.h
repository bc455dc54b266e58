#pragma once
// The data the SVG engine hands to a panel and the engine-wide helpers: the node tree of a
// loaded document with its index by id, the table of settable element properties, node
// kind captions, and the colour and cursor conversions between the class library and the
// engine. Nothing here needs a widget.

#include "components/basic/zovListTemplate.h"
#include "lunset_export.h"
#include "platform/classlib/Color.h"
#include "platform/svgengine/SvgTypes.h"
#include "platform/svgengine/SvgView.h"
#include "platform/svgengine/SvgXmlNode.h"

#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <vector>

namespace svgengine {
class SvgView;
}
class QWidget;

// The chosen pattern of the engine's pattern-choosing window.
using TzovSvgSelectPattersNotifyG = std::function<void(const svgengine::SvgXmlNode &aNode)>;

// Element kinds, numbered as the engine reports them.
enum TzovTypeSvgNode : quint8 {
    tsnDOC = 0,
    tsnG,
    tsnDEFS,
    tsnSWITCH,
    tsnANIMATION,
    tsnARC,
    tsnCIRCLE,
    tsnELLIPSE,
    tsnIMAGE,
    tsnLINE,
    tsnPATH,
    tsnPOLYGON,
    tsnPOLYLINE,
    tsnRECT,
    tsnTEXT,
    tsnTEXTAREA,
    tsnTSPAN,
    tsnUSE,
    tsnVIDEO,
    tsnFLOW_ROOT,
    tsnFLOW_REGION,
    tsnFLOW_PARA,
    tsnFLOW_SPAN
};

// Settable element properties, numbered as the engine's table.
enum TzovSvgTypeProperty : quint8 {
    tpVisible = 0,
    tpOffsetLeft,
    tpOffsetTop,
    tpWidth,
    tpHeight,
    tpHint,
    tpCursor,
    tpRotateAngle,
    tpPenColor,
    tpPenStyle,
    tpPenWidth,
    tpBrushColor,
    tpBrushStyle,
    tpTextCaption,
    tpTextFontName,
    tpTextFontSize,
    tpTextFontColor,
    tpBrushGradientColor,
    tpHightLight,
    tpAnimatePressLeft,
    tpAnimatePressRight,
    tpRx,
    tpRy
};

// "tpPenWidth" and so on; empty outside the enumeration.
LUNSET_EXPORT QString svgTypePropertyName(int aTypeProperty);

// One element of the document tree. A window holds one per element of its drawing, so the
// links, which few elements have, are kept apart.
struct LUNSET_EXPORT TzovSvgNode {
    struct Links {
        QString useLink; // use element: id of the element it refers to
        QString extFile; // pattern copy: the pattern file
        QString extLink; // pattern copy: the element inside that file
    };

    TzovSvgNode *parent = nullptr;
    TzovSvgNode *nextNode = nullptr;      // next sibling
    TzovSvgNode *nextChildNode = nullptr; // first child
    QString id;
    TzovTypeSvgNode type_ = tsnG;
    bool isVisible = true;
    const Links *links = nullptr; // none: every link empty

    const QString &nodeIdUseLink() const { return links ? links->useLink : noLink(); }
    const QString &linkExtFile() const { return links ? links->extFile : noLink(); }
    const QString &nodeIdExtLink() const { return links ? links->extLink : noLink(); }

private:
    static const QString &noLink();
};
using PzovSvgNode = TzovSvgNode *;

// One row of the engine's property table.
struct LUNSET_EXPORT TzovSvgPropertyBase {
    quint32 typeKind; // the class library's type-kind number
    TzovSvgTypeProperty typeProperty;
    QString name;
};
using PzovSvgPropertyBase = const TzovSvgPropertyBase *;

// Called for every node of a tree: a node, then its children, then its next sibling.
using TzovSvgNodeEnumerator = std::function<void(TzovSvgNode *aNode)>;

// The id index of a tree: not owning, sorted by id once filled.
class LUNSET_EXPORT TzovSvgListNodes : public TzovListTemplate<TzovSvgNode, TzovNoRelease<TzovSvgNode>> {
public:
    TzovSvgListNodes();
    // Ordinal on the ids (UTF-16 code units, case-sensitive); a missing node counts as the
    // empty id.
    static int CompareNodeIds(TzovSvgNode *aNode1, TzovSvgNode *aNode2);
    // Halving search; among nodes sharing the id one of them; nullptr when none has it.
    TzovSvgNode *GetNodeOverNodeId(const QString &aNodeId) const;
};

// The node tree of the document a view shows, replaced on every load.
class LUNSET_EXPORT TzovSvgStructure {
public:
    explicit TzovSvgStructure(svgengine::SvgView *aHandleSvgWidget);
    ~TzovSvgStructure();
    TzovSvgStructure(const TzovSvgStructure &) = delete;
    TzovSvgStructure &operator=(const TzovSvgStructure &) = delete;

    // Takes the view's current tree and indexes it, when first asked for: a project opened in
    // the editor loads every window's drawing, and most trees are never looked at.
    void Reload();
    // The same from a tree given directly, at once.
    void Load(const svgengine::NodeTree &aTree);

    TzovSvgNode *FirstNode() const
    {
        ensureLoaded();
        return fFirstNode;
    }
    svgengine::SvgView *HandleSvgWidget() const { return fHandleSvgWidget; }
    TzovSvgNode *GetNodeOverNodeId(const QString &aNodeId) const
    {
        ensureLoaded();
        return fListNodes.GetNodeOverNodeId(aNodeId);
    }
    int Count() const
    {
        ensureLoaded();
        return fListNodes.Count();
    }
    // Depth first from the root (see TzovSvgNodeEnumerator); nothing for an unset function.
    void Enumerate(const TzovSvgNodeEnumerator &aFuncEnum) const;

private:
    void release();
    void ensureLoaded() const
    {
        if (m_reloadPending)
            const_cast<TzovSvgStructure *>(this)->loadFromView();
    }
    void loadFromView();

    TzovSvgNode *fFirstNode = nullptr;
    QPointer<svgengine::SvgView> fHandleSvgWidget;
    TzovSvgListNodes fListNodes;
    std::vector<TzovSvgNode> m_nodes;        // sized once per load: stable addresses for the tree's links
    std::vector<TzovSvgNode::Links> m_links; // of the nodes that have any, sized once per load
    bool m_reloadPending = false;            // the view's tree is read on the next question
};

// The engine-wide class functions.
class LUNSET_EXPORT TzovSvg {
public:
    // "svg:" and the kind's name; empty for tsnTSPAN and numbers outside the table.
    static QString GetNameTypeSvgNode(int aTypeSvgNode);

    // The engine's property table, in kind order.
    static const std::vector<TzovSvgPropertyBase> &ListSvgProps();
    static int CountSvgProps() { return int(ListSvgProps().size()); }
    // The row with exactly this name; raises classlib::Exception
    // "SVG свойство с именем "<name>" не найдено" when there is none.
    static const TzovSvgPropertyBase &GetSvgPropertyBaseOverFullName(const QString &aPropFullName);
    // nullptr when no row has exactly this name.
    static const TzovSvgPropertyBase *FindSvgPropertyBase(const QString &aPropFullName);

    // The bracket around engine calls that run its drawing code: floating-point exceptions
    // stay masked while the engine computes.
    static void BeginCallQt();
    static void EndCallQt() {}

    // One animation step of every view.
    static void TimeoutAnimation();

    // The host callbacks the OPC core gives the engine.
    static void SetFuncObtainFullOpcName(std::function<QString(svgengine::SvgView *, const QString &)> f);
    static void SetFuncGetAssignedSvgNodes(std::function<QString(svgengine::SvgView *, const QString &)> f);
    static void SetFuncReadFromTagInt(std::function<int(const QString &, quint16 &, double &, qint32 &)> f);
    static void SetFuncReadFromTagStr(std::function<QString(const QString &, quint16 &, double &, qint32 &)> f);
    static void SetFuncReadFromDeviceStr(std::function<QString(const QString &, quint16 &, double &, qint32 &)> f);
    static void SetFuncWriteToTagInt(std::function<qint32(const QString &, int)> f);
    static void SetFuncWriteToTagStr(std::function<qint32(const QString &, const QString &)> f);
    static void SetFuncWriteToTagIntWClientID(std::function<qint32(const QString &, const QString &, int, int)> f);
    static void SetUserLoginFunc(std::function<int()> f);
    static void SetUserNameFunc(std::function<QString()> f);

    // Brings the file up to date with its patterns; false (file untouched) on any error.
    static bool SynchronizationWithPatterns(const QString &aDestFile, QString *aError = nullptr);

    // The engine's pattern-choosing window over the pattern drawings of aPath: embedded in
    // aParent (filling it) or, without one, a window of its own. The handle is never 0.
    static int CreateSelectPatterns(const QString &aPath, TzovSvgSelectPattersNotifyG aFuncSelectPatterns,
                                    QWidget *aParent, bool aDeleteOnClose);
    static void ShowSelectPatterns(int aHandle);
    // After the parent's size changed: the window fills it again.
    static void ChangeSizeSelectPatterns(int aHandle);
    static void CloseSelectPatterns(int aHandle);
    // An element the engine handed over (the chosen pattern), as SVG text.
    static QString GetSvgTextOverXmlSvgStructure(const svgengine::SvgXmlNode &aNode);

    // Colours: the engine's 0xAARRGGBB and the class library's 0x00BBGGRR.
    static bool IsQtColorTypeProperty(int aTypeProperty);
    static TColor QColorToColor(quint32 aQColor);
    static quint32 ColorToQColor(TColor aColor);
    // Cursors: the class library's cursor numbers and the engine's.
    static int CursorToQtCursor(int aCursor);
    static int QtCursorToCursor(int aQtCursor);
};

// The cursor value that leaves an element's cursor alone, and its name.
constexpr int crNoChange = -64;
LUNSET_EXPORT QString svgCursorToString(int aCursor);
// "crNoChange", a cursor name of the class library or a number; false when it is none.
LUNSET_EXPORT bool svgCursorFromString(const QString &aText, int &aCursor);
