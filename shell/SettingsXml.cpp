/*
 * Implements the typed binding declared in SettingsXml.h. Element accessors look up a child of the
 * root, or of Synchronization, by name, and create it only when the document's autoCreate flag is
 * set. The node wrappers then read and write attributes on whatever node they got, which may be
 * null. LoadSettings and NewSettings, as friends, fill the private document and flag. The flag
 * chosen there is passed through Synchronization on to SyncDirs.
 */
#include "SettingsXml.h"

#include "platform/classlib/Exception.h"
#include "platform/classlib/VariantText.h"

#include <QDir>

namespace {

// Appends the child only when autoCreate is set and the parent exists. Otherwise a missing child
// stays a null node, and every attribute read on it then counts as missing.
pugi::xml_node childOf(pugi::xml_node parent, const char *name, bool autoCreate)
{
    pugi::xml_node child = parent.child(name);
    if (!child && autoCreate && parent)
        child = parent.append_child(name);
    return child;
}

} // namespace

bool TXMLSettingsNode::readBool(const char *name) const
{
    const pugi::xml_attribute a = m_node.attribute(name);
    // An absent element also lands here, because attribute lookup on a null node yields an empty
    // attribute.
    if (!a)
        throw classlib::Exception(QStringLiteral("Атрибут \"%1\" отсутствует").arg(QLatin1String(name)));
    const QString text = classlib::xmlText(a);
    classlib::Variant converted;
    QString error;
    // Conversion follows the variant layer's VT_BOOL rules under the shared format settings, so
    // the accepted spellings are decided there and not in this file.
    if (!classlib::changeType(classlib::Variant::fromString(text), classlib::VT_BOOL, converted,
                              classlib::formatSettings(), &error))
        throw classlib::Exception(QStringLiteral("Атрибут \"%1\": %2").arg(QLatin1String(name), error));
    return converted.toBool();
}

QString TXMLSettingsNode::readText(const char *name) const
{
    return classlib::xmlText(m_node.attribute(name));
}

void TXMLSettingsNode::writeBool(const char *name, bool value)
{
    writeText(name, value ? QStringLiteral("true") : QStringLiteral("false"));
}

void TXMLSettingsNode::writeText(const char *name, const QString &value)
{
    // Writing needs an existing element. On a loaded document an absent element is never created,
    // so its setters throw here instead.
    if (!m_node)
        throw classlib::Exception(QStringLiteral("Элемент для атрибута \"%1\" отсутствует").arg(QLatin1String(name)));
    pugi::xml_attribute a = m_node.attribute(name);
    // Reuses an existing attribute, so writing twice replaces the value rather than adding a
    // duplicate attribute.
    if (!a)
        a = m_node.append_attribute(name);
    a.set_value(classlib::xmlUtf8(value).constData());
}

TXMLSettings_Synchronization_SyncDirs TXMLSettings_Synchronization::SyncDirs() const
{
    return TXMLSettings_Synchronization_SyncDirs(childOf(m_node, "SyncDirs", m_autoCreate));
}

TXMLSettings_CommonSettings TXMLSettings::CommonSettings() const
{
    return TXMLSettings_CommonSettings(childOf(m_xml.root(), "CommonSettings", m_autoCreate));
}

TXMLSettings_SvgConfig TXMLSettings::SvgConfig() const
{
    return TXMLSettings_SvgConfig(childOf(m_xml.root(), "SvgConfig", m_autoCreate));
}

TXMLSettings_Synchronization TXMLSettings::Synchronization() const
{
    // Passes autoCreate on, so SyncDirs() under this element follows the same creation rule as the
    // root's children.
    return TXMLSettings_Synchronization(childOf(m_xml.root(), "Synchronization", m_autoCreate), m_autoCreate);
}

bool TXMLSettings::saveToFile(const QString &fileName, QString *error)
{
    return m_xml.saveAs(fileName, error);
}

IXMLSettings LoadSettings(const QString &fileName)
{
    auto settings = std::shared_ptr<TXMLSettings>(new TXMLSettings);
    QString error;
    if (!settings->m_xml.load(fileName, &error))
        throw classlib::Exception(error);
    // The root name is checked after a successful parse. For example, a file whose root is
    // "Config" loads but then throws, with the file path and "Config" in the message.
    if (qstrcmp(settings->m_xml.root().name(), "Settings") != 0)
        throw classlib::Exception(
            QStringLiteral("Ошибка чтения файла %1\nКорневой элемент \"%2\" вместо \"Settings\"")
                .arg(QDir::toNativeSeparators(fileName), QString::fromUtf8(settings->m_xml.root().name())));
    return settings;
}

IXMLSettings NewSettings()
{
    auto settings = std::shared_ptr<TXMLSettings>(new TXMLSettings);
    pugi::xml_document &doc = settings->m_xml.document();
    // Appended before the root, so the declaration is the first node of the saved file.
    doc.append_child(pugi::node_declaration).append_attribute("version").set_value("1.0");
    doc.append_child("Settings");
    // Only this path sets the flag, so a loaded document never grows elements when it is read.
    settings->m_autoCreate = true;
    return settings;
}
