#pragma once
// The binding entries of the objects of one designed window, without any widget of the
// designer: the names under which components, SVG elements and schematic objects are bound,
// finding (and on request creating) their entries in the host's binding model, and whether
// an object inherits rules from a frame, from the elements a clone refers to or from pattern
// files. The binding editor and the object tree's pruning share it.
//
// Classes are tested by class name along the ancestors, so objects made on the other side
// of the library boundary still test true.

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QObject;
class TzovOpcApplication;
class TzovOpcObj;
class TzovOpcSvgWidget;
class TzovOpcVclWidget;
class TzovSvgObj;

class TzovOpcDesignLookup {
public:
    TzovOpcApplication *OpcApplication() const { return fOpcApplication; }
    void setOpcApplication(TzovOpcApplication *aOpcApplication) { fOpcApplication = aOpcApplication; }
    // The designed window; also looks its form-class binding up by class name.
    QWidget *RulesForm() const { return fRulesForm.data(); }
    void setRulesForm(QWidget *aForm);
    // The form-class binding of the designed window; null without one (or without a window).
    TzovOpcVclWidget *OpcVclWidget() const;

    static bool IsFormOrFrame(const QObject *aObj);
    static bool IsComponent(const QObject *aObj);

    // A component's name with the enclosing frames and forms below the designed window in
    // front ("SwitchFrame.OkButton"); the designed window's own name plain.
    QString GetVclCompName(const QObject *aComp) const;
    // Component: its tree name; SVG element: its node id (unique: panel, ":" and id);
    // schematic object: its binding id (unique: panel, ":" and run-time id; with
    // aGetIsTypeName its type name). Anything else: empty.
    QString GetObjName(const QObject *aObj, bool aIsUniqueName, bool &aIsSvgObj, bool &aIsOrsanObj,
                       bool aGetIsTypeName) const;
    // The object's entry in the host's binding model; with aCreateNew a missing entry (and a
    // missing SVG or schematic file binding) is made and belongs to the host's lists.
    TzovOpcObj *GetOpcObjOverObj(const QObject *aObj, bool aGetIsTypeName, bool aCreateNew) const;

    // The frame whose class binding gives the object its rules; aParent gets the frame.
    TzovOpcObj *CheckInheritedVclOpcObj(const QObject *aObj, QWidget *&aParent) const;
    // Whether a clone inherits rules from the elements it refers to (no nodes are added).
    bool CheckInheritedSvgOpcObj(TzovOpcSvgWidget *aSvgWidget, const TzovSvgObj *aSvgObj, bool aFromCheckExtern) const;
    // Whether the element inherits rules from pattern files (their bindings are made in the
    // designed SVG binding's list of linked bindings when missing).
    bool CheckExternSvgOpcObj(TzovOpcSvgWidget *aSvgWidget, const TzovSvgObj *aSvgObj) const;
    // The entries of the elements a clone refers to, nearest first, following the use chain
    // once (a chain that loops back stops); by the nodes' ids, or their pattern ids when
    // aFromCheckExtern. Entries may be null.
    QList<TzovOpcObj *> CloneSourceEntries(TzovOpcSvgWidget *aSvgWidget, const TzovSvgObj *aSvgObj,
                                           bool aFromCheckExtern) const;
    // The bindings of the pattern files the element, its ancestors and the elements its
    // clones refer to link to, nearest first; missing ones are made in the designed SVG
    // binding's list of linked bindings.
    QList<TzovOpcSvgWidget *> PatternBindings(TzovOpcSvgWidget *aSvgWidget, const TzovSvgObj *aSvgObj) const;
    // The entry of a non-clone element in a pattern binding (by its pattern id), or null.
    static TzovOpcObj *PatternEntry(TzovOpcSvgWidget *aPattern, const TzovSvgObj *aSvgObj);
    // The SVG binding of the panel's file, or null.
    TzovOpcSvgWidget *SvgWidgetOfPanel(const QObject *aSvgPanel) const;

    // Whether the object is bound (own entry with an OPC name or rules) or inherits rules:
    // what keeps a node in the simplified tree.
    bool IsLinkedOrInherits(const QObject *aTestObj) const;

    // The relative OPC name the object's rules work under, as the binding model now stands:
    // its own OPC name continued from those of the objects around it (a control's parents up
    // to the designed window, a non-visual component's owner; an SVG element's ancestors, then
    // its panel). Empty for a schematic object and for anything unbound.
    QString ResultingOpcName(const QObject *aObj) const;

private:
    TzovOpcApplication *fOpcApplication = nullptr;
    QPointer<QWidget> fRulesForm;
};
