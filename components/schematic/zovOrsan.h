#pragma once
// The schematic panel: one schematic document shown by the schematic control, whose
// document events become the panel's observer lists (change, select, click). Every live
// panel is in the panel list of the services object (orsanPanelList()), through which the
// OPC core hears of panels as they come and go. Schematic objects are known across the
// system by their binding id. GUI thread only.

#include "components/basic/zovCommon.h"
#include "components/basic/zovListPanels.h"
#include "components/basic/zovListTemplate.h"
#include "components/basic/zovNotifyLists.h"
#include "platform/schematic/DocumentView.h"
#include "pravik_export.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class TzovOrsanListPanels;
class TzovOrsanPanel;

// Parameter names of schematic objects that the system gives a meaning to.
namespace zovOrsanParams {
inline const QString key = QStringLiteral("ключ_привязки");
inline const QString purpose = QStringLiteral("назначение_привязки");
// The document index that finds an object by its binding id.
inline const QString bindingIndex = QStringLiteral("ключ_привязки+назначение_привязки");
inline const QString typeName = QStringLiteral("CIM_ZOV");
inline const QString typeNameFallback = QStringLiteral("имя_CIM");
} // namespace zovOrsanParams

// Observer method types of the panel's lists.
using TzovOrsanChangeObjsNotify = std::function<void(TzovOrsanPanel *aPanel)>;
using TzovOrsanSelectObjNotify = std::function<void(TzovOrsanPanel *aPanel, const QString &aIdObj)>;
using TzovOrsanEventObjNotify =
    std::function<void(TzovOrsanPanel *aPanel, const QString &aIdObjs, TzovTypeEvent aTypeEvent)>;

class PRAVIK_EXPORT TzovOrsanListChangeObjsNotify : public TzovListNotify1<TzovOrsanChangeObjsNotify> {
    using Base = TzovListNotify1<TzovOrsanChangeObjsNotify>;

public:
    void RunNotify(TzovOrsanPanel *aPanel) { Base::RunNotify(aPanel); }
};

class PRAVIK_EXPORT TzovOrsanListSelectObjsNotify : public TzovListNotify2<TzovOrsanSelectObjNotify> {
    using Base = TzovListNotify2<TzovOrsanSelectObjNotify>;

public:
    // The flag is part of the run's signature only: it is neither passed on nor changed.
    void RunNotify(TzovOrsanPanel *aPanel, const QString &aListIdObjs, bool &goNextNode)
    {
        Q_UNUSED(goNextNode);
        RunNotify(aPanel, aListIdObjs);
    }
    void RunNotify(TzovOrsanPanel *aPanel, const QString &aListIdObjs) { Base::RunNotify(aPanel, aListIdObjs); }
};

class PRAVIK_EXPORT TzovOrsanListEventsObjNotify : public TzovListNotify3<TzovOrsanEventObjNotify> {
    using Base = TzovListNotify3<TzovOrsanEventObjNotify>;

public:
    void RunNotify(TzovOrsanPanel *aPanel, const QString &aListIdObj, TzovTypeEvent aTypeEvent)
    {
        Base::RunNotify(aPanel, aListIdObj, aTypeEvent);
    }
};

// The full name of a panel's file: empty for an empty name; a name with a root of its own (a
// drive letter, a network share, or a local absolute path) unchanged; otherwise the name
// joined to aFilePath and made absolute with "." and ".." folded. Either separator is read.
PRAVIK_EXPORT QString orsanFullFileName(const QString &aFileName, const QString &aFilePath);

// The panel's open-file dialog filter in the form the file dialogs take.
PRAVIK_EXPORT QString orsanFileDialogFilter();

class PRAVIK_EXPORT TzovOrsanPanel : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString FileName READ FileName WRITE setFileName)

public:
    // The hosted control, the lists, joining orsanPanelList() (its observer hears lnAdded
    // here, with the lists ready and before FilePath and the event handlers are set), the
    // program folder as FilePath, the control's event handlers and its electrical mode.
    Q_INVOKABLE explicit TzovOrsanPanel(QWidget *aOwner = nullptr);
    // Frees the lists with their subscriptions, then leaves the list it joined: its observer
    // hears lnDeleted when subscribing to the panel no longer does anything.
    ~TzovOrsanPanel() override;

    // The file name as last set or as reported by the control with its last document.
    QString FileName() const { return fFileName; }
    // Hands the name to the control unchanged (a relative one is not resolved against
    // FilePath) and keeps it. The control opens the file and announces the new document,
    // which runs the change observers. A file that cannot be opened raises
    // classlib::Exception; the document and FileName then stay as they were.
    void setFileName(const QString &value);

    // Base folder for a relative FileName; the program folder with a trailing separator
    // after creation.
    QString FilePath() const { return fFilePath; }
    void setFilePath(const QString &aFilePath) { fFilePath = aFilePath; }

    // FileName resolved against FilePath (see orsanFullFileName).
    QString getFullFileName() const;

    // Asks for a schematic file, starting in the folder part of FileName; a confirmed
    // choice is set as FileName (also the same file again) and gives true.
    Q_INVOKABLE bool ChangeFileNameDialog();

    // The binding id of an object: the value of "ключ_привязки", "+", the value of
    // "назначение_привязки" (a missing parameter counts as empty); a lone "+" is the empty
    // id. A null object has the empty id.
    static QString GetOrsanId(const schematic::Object *obj);
    // The object of the current document with that binding id, or null.
    schematic::Object *getOrsanObjOverId(const QString &id) const;

    // The control's current document; never null while the panel lives.
    schematic::Document *Document() const;
    // The hosted schematic control.
    schematic::DocumentView *Control() const { return m_control.data(); }

    // Subscriptions (see zovNotifyLists.h). While the panel has no lists (being destroyed)
    // these do nothing and the forms with a result give 0.
    int AddChangeObjNotify(TzovOrsanChangeObjsNotify aChangeObjsNotify);
    void AddChangeObjNotify(TzovOrsanChangeObjsNotify aChangeObjsNotify, int aIdNotify);
    void RemoveChangeObjNotify(int aIdNotify);
    int AddSelectObjNotify(TzovOrsanSelectObjNotify aSelectObjsNotify);
    void AddSelectObjNotify(TzovOrsanSelectObjNotify aSelectObjsNotify, int aIdNotify);
    void RemoveSelectObjNotify(int aIdNotify);
    // Whether an observer is subscribed under the id (subscribers check their own cleanup).
    bool HasSelectObjNotify(int aIdNotify) const;
    bool HasChangeObjNotify(int aIdNotify) const;
    int AddClickObjNotify(TzovOrsanEventObjNotify aEventObjNotify);
    void RemoveClickObjNotify(int aIdNotify);

    // The panel's handlers of the control's document events. They sit in the control's
    // ordinary event properties, so a handler set there from outside replaces them.
    // A new document runs the change observers with the panel.
    void DoDocCreate(schematic::DocumentView *Sender, schematic::Document *Doc);
    // A left click on an object runs the select observers with its run-time id (decimal
    // text), then the click observers with its binding id (also an empty one) and
    // teLeftClick. A click on no object runs nothing.
    void DoDocClick(schematic::DocumentView *Sender, schematic::Document *Doc,
                    const schematic::UiEventInfo &DocEventInfo);
    // Only the click observers, with teRightClick.
    void DoDocRightClick(schematic::DocumentView *Sender, schematic::Document *Doc,
                         const schematic::UiEventInfo &DocEventInfo);
    // Only the click observers, with teLeftDblClick.
    void DoDocDblClick(schematic::DocumentView *Sender, schematic::Document *Doc,
                       const schematic::UiEventInfo &DocEventInfo);

private:
    void runClick(const schematic::UiEventInfo &DocEventInfo, TzovTypeEvent aTypeEvent);

    std::unique_ptr<TzovOrsanListChangeObjsNotify> fListChangeObjsNotify;
    std::unique_ptr<TzovOrsanListSelectObjsNotify> fListSelectObjsNotify;
    std::unique_ptr<TzovOrsanListEventsObjNotify> fListClickObjsNotify;
    QString fFilePath;
    QString fFileName;
    QPointer<schematic::DocumentView> m_control;
    QPointer<TzovOrsanListPanels> m_panelList; // the list it joined, if any
};

// A panel paired with one object of its document. Made and freed by its users. Both are
// held weakly: an object goes with its document (a file opened anew makes new objects) and
// then reads as absent: the empty id, run-time id 0 (never a live object's), the empty type.
class PRAVIK_EXPORT TzovOrsanObj : public QObject {
    Q_OBJECT

public:
    TzovOrsanObj(TzovOrsanPanel *aOrsanPanel, schematic::Object *aIntf, QObject *parent = nullptr);

    schematic::Object *Intf() const { return fIntf.data(); }
    TzovOrsanPanel *OrsanPanel() const { return fOrsanPanel.data(); }

    QString IdLink() const;
    int RTID() const;
    // The value of "CIM_ZOV" when the object has that parameter (even empty), else that of
    // "имя_CIM", else empty.
    QString NameType() const;

private:
    QPointer<schematic::Object> fIntf;
    QPointer<TzovOrsanPanel> fOrsanPanel;
};

using TzovOrsanPanelNotify = TzovListPanelsNotify<TzovOrsanPanel>;

// The live panels, in the order they were made. Does not own them: each panel leaves the
// list when it is destroyed. initOrsanPanels registers one with the services object;
// orsanPanelList() finds it.
class PRAVIK_EXPORT TzovOrsanListPanels : public TzovListPanels<TzovOrsanPanel> {};

// The panel list of the current services object; null before initOrsanPanels and after
// finalizeOrsanPanels.
PRAVIK_EXPORT TzovOrsanListPanels *orsanPanelList();

// Makes the current services object's panel list unless it has one. Called by the program
// after its QApplication exists and before the first panel is made: a panel made without a
// list is in no list, so nobody hears of it.
PRAVIK_EXPORT void initOrsanPanels();
// Frees the current services object's list. Panels should all be gone by then; one that is
// still alive is dropped from the list (its observer hears lnDeleted) and later destroyed
// without touching it.
PRAVIK_EXPORT void finalizeOrsanPanels();
