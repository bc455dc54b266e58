#pragma once
// XML binding of a parameter list document: a "params" root holding "param" elements (id,
// type, range, number of points) with optional "enum" values and their texts. Nothing in the
// workstation reads such documents; the binding is offered to programs built on the core.
//
// The bindings are light handles onto one shared document, which stays alive while any handle
// does. Scalar values are attributes; numbers use the process's number format
// (classlib::formatSettings()). Integer and number attributes are required: reading one that
// is missing or not convertible throws classlib::Exception.

#include "opcmodel_export.h"
#include "platform/classlib/XmlFile.h"

#include <QString>
#include <QtGlobal>

#include <memory>

class OPCMODEL_EXPORT TXMLDEnum {
public:
    qint32 I() const;
    void SetI(qint32 value);
    QString Text() const;
    void SetText(const QString &value);

private:
    friend class TXMLDParam;
    TXMLDEnum(std::shared_ptr<classlib::XmlFile> document, pugi::xml_node node)
        : m_document(std::move(document)), m_node(node)
    {
    }
    std::shared_ptr<classlib::XmlFile> m_document;
    pugi::xml_node m_node;
};

class OPCMODEL_EXPORT TXMLDParam {
public:
    QString Id() const;
    void SetId(const QString &value);
    qint8 Type() const;
    void SetType(qint8 value);
    double Min() const;
    void SetMin(double value);
    double Max() const;
    void SetMax(double value);
    qint8 Npoints() const;
    void SetNpoints(qint8 value);

    // The "enum" children, in document order.
    int Count() const;
    TXMLDEnum Enum(int index) const;
    TXMLDEnum Add();
    // A new "enum" before the one at index; index Count() appends.
    TXMLDEnum Insert(int index);

private:
    friend class TXMLDParams;
    TXMLDParam(std::shared_ptr<classlib::XmlFile> document, pugi::xml_node node)
        : m_document(std::move(document)), m_node(node)
    {
    }
    std::shared_ptr<classlib::XmlFile> m_document;
    pugi::xml_node m_node;
};

class OPCMODEL_EXPORT TXMLDParams {
public:
    // The "param" children, in document order.
    int Count() const;
    TXMLDParam Param(int index) const;
    TXMLDParam Add();
    // A new "param" before the one at index; index Count() appends.
    TXMLDParam Insert(int index);

    // The document the binding lives in (its file name, encoding, bytes).
    classlib::XmlFile &OwnerDocument() const { return *m_document; }
    // Writes the document atomically, keeping the encoding it was read in; throws on failure.
    void SaveToFile(const QString &fileName) const;

private:
    friend TXMLDParams Getparams(std::shared_ptr<classlib::XmlFile> document);
    TXMLDParams(std::shared_ptr<classlib::XmlFile> document, pugi::xml_node node)
        : m_document(std::move(document)), m_node(node)
    {
    }
    std::shared_ptr<classlib::XmlFile> m_document;
    pugi::xml_node m_node;
};

using IXMLDParams = TXMLDParams;

// Parses the file and returns its root binding; throws classlib::Exception when the file
// cannot be read or parsed or its root is not "params".
OPCMODEL_EXPORT IXMLDParams Loadparams(const QString &aFileName);
// A new document: version "1.0" declaration, no encoding named, an empty "params" root.
OPCMODEL_EXPORT IXMLDParams Newparams();
// The root binding of a document already parsed; an empty document gets the root.
OPCMODEL_EXPORT IXMLDParams Getparams(std::shared_ptr<classlib::XmlFile> aDocument);
