#pragma once
// Helpers shared by the readers and writers of binding files ("OpcWidget" documents): list
// elements rewritten in their place, OPC names with braces, and the stored names of the
// enumerations. Private to the core; the file format itself is described with the classes
// that read and write it.

#include "opccore/model/zovOpcTypes.h"
#include "opccore/model/zovOpcXmlValues.h"
#include "opcmodel_export.h"

#include <QString>

#include <pugixml.hpp>

namespace classlib {
class XmlFile;
}
class TzovOpcWidgetHost;
struct TzovOpcBindingProblem;

#include <vector>

namespace zovOpcXml {

// Rewrites the list of child elements named `name` of `parent`: the new elements take the
// place of the first old one (the end of the parent when there was none), and the old ones
// are removed on finish(), so children of other names keep their order around the list.
class OPCMODEL_EXPORT ListElements {
public:
    ListElements(pugi::xml_node parent, const char *name);
    ~ListElements() { finish(); }
    ListElements(const ListElements &) = delete;
    ListElements &operator=(const ListElements &) = delete;

    pugi::xml_node append();
    void finish();

private:
    pugi::xml_node m_parent;
    const char *m_name;
    std::vector<pugi::xml_node> m_old;
};

// The elements named `name` below `parent`, in document order.
OPCMODEL_EXPORT std::vector<pugi::xml_node> childElements(const pugi::xml_node &parent, const char *name);

// An OPC name attribute: "{ name }" read without the braces and the blanks inside them.
OPCMODEL_EXPORT QString readOpcName(const pugi::xml_node &node, const char *name);

// Names of the enumerations as files store them; a name that is not in the list gives false.
OPCMODEL_EXPORT QString speedName(TzovOpcTypeSpeed aSpeed);
OPCMODEL_EXPORT bool speedFromName(const QString &aName, PzovOpcSpeed &aRow);
OPCMODEL_EXPORT QString stateQualityName(int aNumber); // empty outside 0..4
OPCMODEL_EXPORT bool stateQualityFromName(const QString &aName, int &aNumber);
OPCMODEL_EXPORT QString typeSourceUserFuncName(TzovOpcTypeSourceUserFunc aType);
OPCMODEL_EXPORT bool typeSourceUserFuncFromName(const QString &aName, TzovOpcTypeSourceUserFunc &aType);

// Binding documents ("OpcWidget" root).
// Reads the file into aFile; false, with why in *aError, when it cannot be read or parsed, or
// its root is not "OpcWidget" (aFile is then empty).
OPCMODEL_EXPORT bool loadOpcWidgetDocument(classlib::XmlFile &aFile, const QString &aFileName,
                                           QString *aError = nullptr);
// Whether anything stands at a binding file's name. A folder, FIFO, device or a symbolic link
// that leads nowhere there is not taken for a missing file (a window without bindings):
// reading it fails and names it.
OPCMODEL_EXPORT bool bindingFileThere(const QString &aFileName);
// A new document: version declaration without encoding, an empty "OpcWidget" root.
OPCMODEL_EXPORT void newOpcWidgetDocument(classlib::XmlFile &aFile);
// Creates the folder when missing and replaces the file atomically; raises
// classlib::Exception ("Ошибка записи файла ...") when it cannot.
OPCMODEL_EXPORT void saveOpcWidgetDocument(classlib::XmlFile &aFile, const QString &aFileName);
// Tells the host (or, without one, the default of TzovOpcWidgetHost) of the problem.
OPCMODEL_EXPORT void reportBindingProblem(TzovOpcWidgetHost *aHost, const TzovOpcBindingProblem &aProblem);
// Reports "Ошибка чтения файла <name>" with the reason on the next line as fatal and does not
// return: when the host does not end the program, the text is raised as classlib::Exception.
[[noreturn]] OPCMODEL_EXPORT void failBindingFileRead(TzovOpcWidgetHost *aHost, const QString &aFileName,
                                                      const QString &aReason);

} // namespace zovOpcXml
