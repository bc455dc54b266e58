#pragma once
// TFormInspector: the object's published properties, shown read-only. (The property
// editors come later; until then the inspector shows what the selection is.)

#include <QPointer>
#include <QWidget>

class QTreeWidget;

class TFormInspector : public QWidget {
    Q_OBJECT
public:
    explicit TFormInspector(QWidget *parent = nullptr);
    void setInspected(QObject *object);
    QObject *inspected() const { return m_object; }
    void refresh();
    QTreeWidget *grid() const { return m_grid; }

private:
    QPointer<QObject> m_object;
    QTreeWidget *m_grid;
};
