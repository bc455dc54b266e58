#pragma once
// The editor's commands on windows and components: making them (from the palette, its
// dialog or a drop), unique names, placing, deleting, renaming, copy, cut and paste as
// text form, bringing to the front, the main window and the window type. Each command that
// changes the project ends as one step of the session (SessionView::commit).

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

class QWidget;
class TFormConfig;
class TFormSvg;
class TzovOpcVclWidget;

class ComponentCommands : public QObject {
    Q_OBJECT
public:
    explicit ComponentCommands(TFormConfig *config);

    // ---- naming ----
    int MaxTagOfClass(QObject *component) const;
    // The first free "<short class name>_<k>" from k = first on, and its tag.
    void AssignUniqueName(QObject *component, int first);
    bool IsNameUnique(QObject *component, const QString &name) const;

    // ---- creation and placing ----
    QObject *CreateComponentByClassName(const QString &className);
    // The palette's selected class, named; nullptr (and a message) when it cannot be made.
    QObject *CreatePaletteComponent();
    void PlaceComponent(QObject *target, QObject *component);
    void InsertComponentTree(QObject *owner, QObject *component);
    void AttachWindowToPage(TFormSvg *window);
    void BindDragHandlers(TFormSvg *window);
    TFormSvg *NewWindow();
    void NewComponentFromDialog();
    // A palette item dropped on `sender` at (x, y) in the sender's coordinates.
    QObject *ComponentDragDrop(QWidget *sender, int x, int y);

    // ---- the selected node ----
    bool DeleteSelected();
    void RenameSelected(const QString &newName);
    // "Переименовать объект...": asks the new name.
    void rename();
    void CopySelected();
    // "Вырезать": copy, then delete without the question, as one step ("вырезание <name>").
    // Pasted from that cut, the component keeps its name and bindings (a move).
    bool CutSelected();
    bool PasteFromClipboard(QObject *rememberedParent);
    void ShowObject(QObject *object);
    void SelectWindowByName(const QString &name);
    void MakeMain(TFormSvg *target);
    void ChangeTypePnl(int type);
    void ReplaceEditBox(QObject *control, int editType);

    // What the palette or the tree is dragging.
    QPointer<QObject> CreatedComponent;

private:
    // What a cut took away: pasted back, the component gets its name and links again.
    struct CutLinks {
        QString text;
        QString name;
        // The component's name and those of what it held, whose links the cut removed.
        QStringList names;
        QPointer<QObject> application;
        QString bindingClass;
        QByteArray before, after;
    };
    // The selected node and what it holds gone as the step named step.
    void removeObject(QObject *object, const QString &step);
    TzovOpcVclWidget *classBinding(QObject *window) const;
    bool takeCutName(QObject *component, const QString &text);
    void restoreCutLinks(TFormSvg *window);

    // The binding core's window-class links of component and what it holds go (kept in the
    // step for undo).
    void removeComponentLinks(TFormSvg *window, QObject *component);

    TFormConfig *m_config;
    std::optional<CutLinks> m_cut;
};
