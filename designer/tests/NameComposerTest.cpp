// The names under which the editor binds and selects objects, for every kind of object.

#include "DesignerFixture.h"

#include "designer/zovOpcDesignLookup.h"
#include "designer/zovOpcObjTree.h"

using namespace designertest;

using NameComposerTest = WindowFixture;

TEST_F(NameComposerTest, TreeNamesOfComponentsElementsAndSchematicObjects)
{
    // The lookup composes names relative to the designed window, so both the application and the
    // window are set before any name is asked for.
    TzovOpcDesignLookup lookup;
    lookup.setOpcApplication(app.get());
    lookup.setRulesForm(form.get());
    // The window's object list is read only to find the first element that carries a schematic
    // object.
    TzovOpcListObjsForm list(nullptr, nullptr);
    list.ReadVclForm(form.get(), false);
    TzovOrsanObj *orsanObj = nullptr;
    for (int i = 0; i < list.Count() && !orsanObj; ++i)
        orsanObj = list.Get(i)->OrsanObj();
    ASSERT_NE(orsanObj, nullptr);
    // Wraps the SVG node with id rect1 of the fixture's SVG panel as an object that can be named.
    TzovSvgObj rect(svg, svg->SvgStructure()->GetNodeOverNodeId(QStringLiteral("rect1")));

    // unique asks for the panel-qualified name, typeName for the schematic type's name; isSvg and
    // isOrsan are the kind flags GetObjName must report.
    struct Case {
        const char *what;
        QObject *obj;
        bool unique, typeName;
        QString name;
        bool isSvg, isOrsan;
    } cases[] = {
        {"the designed window", form.get(), false, false, "MainForm", false, false},
        {"a control", button, false, false, "Button1", false, false},
        {"a non-visual component", timer, false, false, "Timer1", false, false},
        {"a control inside an unnamed panel", hiddenButton, false, false, "InnerButton", false, false},
        {"a frame", frame, false, false, "SwitchFrame", false, false},
        {"a control on a frame", okButton, false, false, "SwitchFrame.OkButton", false, false},
        {"an SVG element", &rect, false, false, "rect1", true, false},
        {"an SVG element, unique", &rect, true, false, "Svg1:rect1", true, false},
        {"a schematic object", orsanObj, false, false, orsanObj->IdLink(), false, true},
        {"a schematic object, unique", orsanObj, true, false, QStringLiteral("Scheme1:%1").arg(orsanObj->RTID()), false,
         true},
        {"a schematic object, its type", orsanObj, false, true, orsanObj->NameType(), false, true},
        {"nothing", nullptr, false, false, QString(), false, false},
    };
    for (const Case &c : cases) {
        // Both flags start true, so the checks prove GetObjName clears them for objects of other
        // kinds.
        bool isSvg = true;
        bool isOrsan = true;
        EXPECT_EQ(lookup.GetObjName(c.obj, c.unique, isSvg, isOrsan, c.typeName), c.name) << c.what;
        EXPECT_EQ(isSvg, c.isSvg) << c.what;
        EXPECT_EQ(isOrsan, c.isOrsan) << c.what;
    }
    // Without a designed window a component is named by itself alone.
    lookup.setRulesForm(nullptr);
    // With no designed window, the frame's button loses its "SwitchFrame." prefix.
    EXPECT_EQ(lookup.GetVclCompName(okButton), QStringLiteral("OkButton"));
}
