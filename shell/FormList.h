#pragma once
// The window list "ListOfForms.xml": root "FormList" with one "Forms" element per project
// window (attribute FormName), in the order Work mode creates the windows.

#include "platform/classlib/XmlFile.h"

#include <QString>

#include <memory>
#include <optional>

// One "Forms" element.
class TXMLFormSvg {
public:
    explicit TXMLFormSvg(pugi::xml_node node) : m_node(node) {}
    QString FormName() const;
    void setFormName(const QString &name);
    pugi::xml_node node() const { return m_node; }

private:
    pugi::xml_node m_node;
};

// The bound document.
class TXMLListOfForms {
public:
    int Count() const;
    // Item i (0-based); throws classlib::Exception for an index out of range.
    TXMLFormSvg Item(int index) const;
    TXMLFormSvg Add();
    TXMLFormSvg Insert(int index);
    // The optional Capacity attribute; nothing else reads it.
    std::optional<int> Capacity() const;
    void setCapacity(int capacity);

    // Writes the document back (atomically), in the encoding it was read in.
    bool saveToFile(const QString &fileName, QString *error = nullptr);
    classlib::XmlFile &xml() { return m_xml; }

private:
    friend std::shared_ptr<TXMLListOfForms> LoadFormList(const QString &);
    friend std::shared_ptr<TXMLListOfForms> NewFormList();
    pugi::xml_node root() const { return m_xml.root(); }
    classlib::XmlFile m_xml;
};

using IXMLListOfForms = std::shared_ptr<TXMLListOfForms>;

// Opens and binds a window list; a missing or malformed file, or a root other than
// "FormList", raises classlib::Exception.
IXMLListOfForms LoadFormList(const QString &fileName);
// A new document: declaration version "1.0" and an empty root "FormList".
IXMLListOfForms NewFormList();
