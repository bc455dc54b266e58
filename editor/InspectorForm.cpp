/*
 * Shows the inspected object's properties as name/value rows, rebuilt from scratch on each
 * refresh; setInspected stores the object and rebuilds at once.
 */
#include "InspectorForm.h"

#include "platform/classlib/Component.h"

#include <QHeaderView>
#include <QMetaProperty>
#include <QTreeWidget>
#include <QVBoxLayout>

TFormInspector::TFormInspector(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("Свойства"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_grid = new QTreeWidget(this);
    m_grid->setColumnCount(2);
    m_grid->setHeaderLabels({QStringLiteral("Свойство"), QStringLiteral("Значение")});
    m_grid->setRootIsDecorated(false);
    m_grid->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    layout->addWidget(m_grid);
}

void TFormInspector::setInspected(QObject *object)
{
    m_object = object;
    refresh();
}

void TFormInspector::refresh()
{
    m_grid->clear();
    // m_object is a QPointer, so an object deleted since setInspected reads as null and leaves the
    // grid empty.
    if (!m_object)
        return;
    const QMetaObject *mo = m_object->metaObject();
    // Listing starts at publishedPropertyOffset, not at 0, so the properties before that offset
    // are skipped.
    for (int i = classlib::publishedPropertyOffset(mo); i < mo->propertyCount(); ++i) {
        const QMetaProperty p = mo->property(i);
        const QVariant v = p.read(m_object);
        QString text;
        // Enums show their key, flags the keys valueToKeys joins; a value with no string
        // conversion shows an empty text.
        if (p.isEnumType())
            text = p.isFlagType() ? QString::fromLatin1(p.enumerator().valueToKeys(v.toInt()))
                                  : QString::fromLatin1(p.enumerator().valueToKey(v.toInt()));
        else if (v.canConvert<QString>())
            text = v.toString();
        m_grid->addTopLevelItem(new QTreeWidgetItem({QString::fromLatin1(p.name()), text}));
    }
}
