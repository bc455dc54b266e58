/*
 * Reads and edits the window list through pugixml nodes held by a classlib::XmlFile.
 * TXMLListOfForms walks the root's children named Forms, and each TXMLFormSvg wraps one such node
 * and reads or writes its FormName attribute. LoadFormList and NewFormList are the only ways to
 * fill m_xml, and both return a shared pointer; saveToFile writes that same document back. The
 * wrappers hold node handles into the document, so they only mean something while the list that
 * made them is alive.
 */
#include "FormList.h"

#include "platform/classlib/Exception.h"

using namespace classlib;

namespace {
const char *const kItemTag = "Forms";
const char *const kFormName = "FormName";
const char *const kCapacity = "Capacity";
} // namespace

QString TXMLFormSvg::FormName() const
{
    return xmlText(m_node.attribute(kFormName));
}

void TXMLFormSvg::setFormName(const QString &name)
{
    // Reuses the attribute when it is present, so a second write replaces the value instead of
    // adding a second FormName.
    pugi::xml_attribute a = m_node.attribute(kFormName);
    if (!a)
        a = m_node.append_attribute(kFormName);
    a.set_value(xmlUtf8(name).constData());
}

int TXMLListOfForms::Count() const
{
    int n = 0;
    // Counts by walking the children on each call; only elements named Forms are counted, and
    // other children are skipped.
    for (pugi::xml_node c : root().children(kItemTag)) {
        Q_UNUSED(c);
        ++n;
    }
    return n;
}

TXMLFormSvg TXMLListOfForms::Item(int index) const
{
    int i = 0;
    // Walks in document order: with three items, index 2 returns the third Forms element, while 3
    // or a negative index reaches the throw.
    for (pugi::xml_node c : root().children(kItemTag))
        if (i++ == index)
            return TXMLFormSvg(c);
    throw Exception(QStringLiteral("List index out of bounds (%1)").arg(index));
}

TXMLFormSvg TXMLListOfForms::Add()
{
    return TXMLFormSvg(m_xml.root().append_child(kItemTag));
}

TXMLFormSvg TXMLListOfForms::Insert(int index)
{
    // An index at or past the end appends; on a non-empty list a negative index inserts before the
    // first item, so Insert(-5) puts the new element at position 0.
    if (index >= Count())
        return Add();
    const TXMLFormSvg before = Item(index < 0 ? 0 : index);
    return TXMLFormSvg(m_xml.root().insert_child_before(kItemTag, before.node()));
}

std::optional<int> TXMLListOfForms::Capacity() const
{
    const pugi::xml_attribute a = root().attribute(kCapacity);
    if (!a)
        return std::nullopt;
    bool ok = false;
    // Surrounding spaces are dropped before parsing, so " 12 " gives 12; any other text throws
    // instead of returning an empty optional.
    const int v = xmlText(a).trimmed().toInt(&ok);
    if (!ok)
        throw Exception(QStringLiteral("'%1' is not a valid integer value").arg(xmlText(a)));
    return v;
}

void TXMLListOfForms::setCapacity(int capacity)
{
    pugi::xml_node r = m_xml.root();
    pugi::xml_attribute a = r.attribute(kCapacity);
    if (!a)
        a = r.append_attribute(kCapacity);
    a.set_value(capacity);
}

bool TXMLListOfForms::saveToFile(const QString &fileName, QString *error)
{
    return m_xml.saveAs(fileName, error);
}

IXMLListOfForms LoadFormList(const QString &fileName)
{
    auto list = std::shared_ptr<TXMLListOfForms>(new TXMLListOfForms);
    QString error;
    if (!list->m_xml.load(fileName, &error))
        throw Exception(error);
    // A well-formed file whose root has another name is still refused.
    if (qstrcmp(list->root().name(), "FormList") != 0)
        throw Exception(QStringLiteral("Ошибка чтения файла %1: корневой элемент не FormList").arg(fileName));
    return list;
}

IXMLListOfForms NewFormList()
{
    auto list = std::shared_ptr<TXMLListOfForms>(new TXMLListOfForms);
    pugi::xml_document &doc = list->m_xml.document();
    // The declaration is appended before the root, so it comes first in the document.
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    doc.append_child("FormList");
    return list;
}
