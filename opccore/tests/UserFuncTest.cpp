/*
 * Checks how a rule finds and calls a user function by name. The search starts at the frame that
 * holds the rule's start component and moves outward to the window. Names match without regard to
 * case, but only Q_INVOKABLE methods whose parameter list fits the rule type qualify: the set list
 * for trSetProperty and the write list for trWrite. FakeRule stands in for the live rule:
 * PrepareCallUserFunc fills the parameters, and setUserFuncResult takes back the value and
 * quality. The form and frame classes log each call. The tests also check that the global caller
 * tag is restored and that the caption and lookup helpers work.
 */
#include "BindingTestUtil.h"

#include "opccore/model/zovOpcUserFunc.h"
#include "platform/classlib/Controls.h"

#include <QPointer>

#include <memory>

using bindingtest::raisedMessage;
using classlib::Variant;

// Windows and frames that publish user functions, as project windows do.
class TFormUserFuncs : public TForm {
    Q_OBJECT
public:
    using TForm::TForm;

    // Each entry is one formatted line per call, and the tests compare the whole list to exact
    // strings.
    QStringList calls;
    // Runs at the end of set_bits when set, so a test can make a second, nested call while the
    // first is still inside the function.
    std::function<void()> during;

    Q_INVOKABLE void set_bits(const QString &aFullRelativeOpcName, TzovOpcListParUserFunc *aListParUserFunc,
                              int aIndexParChange, bool aAllConnected, bool aAllChanged, classlib::Variant &aValue,
                              quint16 &aQuality, bool &aSetProperties)
    {
        // The booleans print as 1 and 0, so a call with two parameters from FakeRule logs
        // "form.set_bits Ячейка_1 2 1 1 0".
        calls.append(QStringLiteral("form.set_bits %1 %2 %3 %4 %5")
                         .arg(aFullRelativeOpcName)
                         .arg(aListParUserFunc->Count())
                         .arg(aIndexParChange)
                         .arg(aAllConnected)
                         .arg(aAllChanged));
        // Sets the low four bits of the incoming value: FakeRule's 0x30 becomes 0x30 | 0x0F =
        // 0x3F.
        aValue = Variant::fromInt(aValue.toInt64() | 0x0F);
        aQuality = 0xC0;
        // The flag is true only when an "apply" parameter exists, and CallFunc's result follows
        // it.
        aSetProperties = aListParUserFunc->GetParOverName(QStringLiteral("apply")) != nullptr;
        if (during)
            during();
    }
    Q_INVOKABLE void confirm_write(const QString &aFullRelativeOpcName, TzovOpcListParUserFunc *aListParUserFunc,
                                   int aIndexParChange, bool aAllConnected, bool aAllChanged,
                                   classlib::Variant &aWriteValue, bool &aQualitySpecified, quint16 &aWriteQuality,
                                   bool &aWriting)
    {
        // Logs the quality-specified flag as it arrives, which shows 0 in the tests because the
        // caller passes it in false.
        calls.append(QStringLiteral("form.confirm_write %1").arg(aQualitySpecified));
        aWriteValue = Variant::fromString(QStringLiteral("0"));
        aQualitySpecified = true;
        // The returned quality reaches the rule through setUserFuncResult, and the true
        // quality-specified flag comes back as the caller's isWriteQuality.
        aWriteQuality = 0xD8;
        aWriting = true;
    }
    // The right name with a parameter list of its own: not a user function.
    Q_INVOKABLE void showPosters(const QString &aFullRelativeOpcName, int aIndex)
    {
        // The right name, but its own parameter list keeps it from ever being chosen, so this line
        // is never logged.
        calls.append(QStringLiteral("showPosters"));
    }
    // Spelled with other type names for the same types.
    Q_INVOKABLE void other_spelling(const QString &aFullRelativeOpcName, TzovOpcListParUserFunc *aListParUserFunc,
                                    int aIndexParChange, bool aAllConnected, bool aAllChanged,
                                    classlib::Variant &aValue, unsigned short &aQuality, bool &aSetProperties)
    {
        // unsigned short is the same type as quint16, so this method is accepted like set_bits.
        calls.append(QStringLiteral("form.other_spelling"));
    }
    Q_INVOKABLE void raises(const QString &, TzovOpcListParUserFunc *, int, bool, bool, classlib::Variant &, quint16 &,
                            bool &)
    {
        // Raises through CallFunc so the tag test can check the state after an error.
        throw classlib::Exception(QStringLiteral("сбой"));
    }
};

// Publishes Set_Bits, which a search for "SET_BITS" reaches before the window's set_bits.
class TFrameUserFuncs : public TFrame {
    Q_OBJECT
public:
    using TFrame::TFrame;
    QStringList calls;
    Q_INVOKABLE void Set_Bits(const QString &, TzovOpcListParUserFunc *, int, bool, bool, classlib::Variant &,
                              quint16 &, bool &)
    {
        calls.append(QStringLiteral("frame.Set_Bits"));
    }
};

namespace {

// The live rule's side of a call.
class FakeRule : public TzovOpcUserFuncCaller {
public:
    // The start component may be null or a non-visual component, and the search is expected to
    // cope with both.
    FakeRule(TzovOpcTypeRule type, QObject *start, qintptr tag) : m_type(type), m_start(start), m_tag(tag) {}

    TzovOpcTypeRule userFuncRuleType() const override { return m_type; }
    qintptr userFuncObjTag() const override { return m_tag; }
    QObject *userFuncStartComponent() const override { return m_start; }
    QString userFuncFullRelativeOpcName() const override { return QStringLiteral("Ячейка_1"); }
    void PrepareCallUserFunc(const TzovOpcUserFunc &aUserFunc, TzovOpcListParUserFunc &aListPar, int &aIndexParChange,
                             bool &aAllConnected, bool &aAllChanged, Variant &aValue, quint16 &aQuality) override
    {
        // Copies each argument into a parameter with an empty value, so the function sees one
        // parameter per argument in the same order.
        for (const TzovOpcArgUserFunc *arg : aUserFunc)
            aListPar.Add(new TzovOpcParUserFunc(arg->Name(), arg->Value(), arg->TypeSource(), arg->IsAsString(),
                                                Variant(), 0, false, false));
        aIndexParChange = 1;
        aAllConnected = true;
        aAllChanged = false;
        aValue = value;
        aQuality = quality;
        // Records the global caller tag at preparation time, which shows the tag is set before the
        // parameters are built.
        tagDuringPrepare = zovOpcUserFuncObjTag();
    }
    void setUserFuncResult(const Variant &aValue, quint16 aQuality) override
    {
        // Stores the result so the next call starts from it, and counts the results so a test can
        // check that nothing was delivered when no function was found.
        value = aValue;
        quality = aQuality;
        ++results;
    }

    // The defaults the function receives on its first call: value 0x30 and quality 0x40.
    Variant value = Variant::fromInt(0x30);
    quint16 quality = 0x40;
    int results = 0;
    qintptr tagDuringPrepare = -1;

private:
    TzovOpcTypeRule m_type;
    QObject *m_start;
    qintptr m_tag;
};

struct Call {
    bool result = false;
    bool accepted = false;
    bool isWriteQuality = false;
};

// isWriteQuality goes in and comes back through the reference, and accepted reports whether any
// function was found and called.
Call call(const TzovOpcUserFunc &func, FakeRule &rule, bool isWriteQuality = false)
{
    Call c;
    c.isWriteQuality = isWriteQuality;
    c.result = func.CallFunc(rule, c.isWriteQuality, c.accepted);
    return c;
}

std::unique_ptr<TzovOpcUserFunc> userFunc(const QString &name, const QStringList &args = {})
{
    auto func = std::make_unique<TzovOpcUserFunc>();
    func->setName(name);
    for (const QString &arg : args)
        func->Add(new TzovOpcArgUserFunc(arg, QString(), tsConst, false));
    return func;
}

// A window with a frame on a panel, and a control inside the frame.
struct Window {
    TFormUserFuncs form;
    // The form is the frame's parent, so the form deletes the frame.
    TFrameUserFuncs *frame = new TFrameUserFuncs(&form);
    Window() { frame->setParent(&form); }
};

} // namespace

TEST(UserFunc, TheFrameIsSearchedBeforeTheWindow)
{
    Window w;
    // Starting at the frame with tag 7.
    FakeRule rule(trSetProperty, w.frame, 7);
    Call c = call(*userFunc(QStringLiteral("SET_BITS")), rule);
    EXPECT_TRUE(c.accepted);
    EXPECT_EQ(w.frame->calls, QStringList{QStringLiteral("frame.Set_Bits")});
    EXPECT_TRUE(w.form.calls.isEmpty());

    // A function only the window publishes is found from the frame outwards.
    c = call(*userFunc(QStringLiteral("confirm_write")), *std::make_unique<FakeRule>(trWrite, w.frame, 7));
    EXPECT_TRUE(c.accepted);
    EXPECT_EQ(w.form.calls, QStringList{QStringLiteral("form.confirm_write 0")});
}

TEST(UserFunc, SetFunctionChangesValueAndQualityAndMayStopTheRule)
{
    Window w;
    FakeRule rule(trSetProperty, &w.form, 7);
    Call c = call(*userFunc(QStringLiteral("set_bits"), {QStringLiteral("a"), QStringLiteral("b")}), rule);
    EXPECT_TRUE(c.accepted);
    // set_bits returns false in its aSetProperties flag because there is no "apply" parameter.
    EXPECT_FALSE(c.result) << "no \"apply\" parameter: the properties stay as they were";
    EXPECT_EQ(w.form.calls, QStringList{QStringLiteral("form.set_bits Ячейка_1 2 1 1 0")});
    EXPECT_EQ(rule.value.toInt64(), 0x3F);
    EXPECT_EQ(rule.quality, 0xC0);
    // The tag was already 7 while the parameters were prepared.
    EXPECT_EQ(rule.tagDuringPrepare, 7);

    c = call(*userFunc(QStringLiteral("set_bits"), {QStringLiteral("apply")}), rule);
    EXPECT_TRUE(c.result);
}

TEST(UserFunc, WriteFunctionMayWriteTheQualityItReturns)
{
    Window w;
    FakeRule rule(trWrite, &w.form, 3);
    // Mixed case still finds confirm_write.
    const Call c = call(*userFunc(QStringLiteral("Confirm_Write")), rule);
    EXPECT_TRUE(c.accepted);
    EXPECT_TRUE(c.result);
    EXPECT_TRUE(c.isWriteQuality);
    EXPECT_EQ(rule.quality, 0xD8);
    EXPECT_EQ(rule.value.string(), QStringLiteral("0"));
}

TEST(UserFunc, AMethodWithAnotherParameterListIsNeverCalled)
{
    struct Row {
        const char *name;
        TzovOpcTypeRule type;
        bool found;
    };
    const Row rows[] = {
        {"showPosters", trSetProperty, false},   // own parameter list
        {"confirm_write", trSetProperty, false}, // the write list on a set rule
        {"set_bits", trWrite, false},            // the set list on a write rule
        {"nothing_of_that_name", trWrite, false},
        {"deleteLater", trSetProperty, false},   // Qt's own slot
        {"other_spelling", trSetProperty, true}, // same types, spelled otherwise
    };
    // A fresh window and rule for each row, so calls and results never carry over from one row to
    // the next.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Window w;
        FakeRule rule(row.type, &w.form, 1);
        const Call c = call(*userFunc(QString::fromLatin1(row.name)), rule);
        EXPECT_EQ(c.accepted, row.found);
        // other_spelling leaves the flag alone and still yields a true result.
        EXPECT_EQ(c.result, row.found);
        EXPECT_EQ(rule.results, row.found ? 1 : 0);
        // The value is unchanged, because other_spelling does not touch it and the other rows
        // never reach a function.
        EXPECT_EQ(rule.value.toInt64(), 0x30);
        if (!row.found) {
            EXPECT_TRUE(w.form.calls.isEmpty());
        }
    }
}

TEST(UserFunc, NonVisualComponentSearchesItsOwnerWhenThatIsAWindow)
{
    Window w;
    // A non-visual component whose owner is the form.
    TComponent owned(&w.form);
    FakeRule rule(trSetProperty, &owned, 1);
    EXPECT_TRUE(call(*userFunc(QStringLiteral("set_bits")), rule).accepted);

    QObject loose;
    // An owner that is a plain QObject gives nowhere to search.
    TComponent ownedByPlainObject(&loose);
    FakeRule nowhere(trSetProperty, &ownedByPlainObject, 1);
    EXPECT_FALSE(call(*userFunc(QStringLiteral("set_bits")), nowhere).accepted);
    FakeRule noStart(trSetProperty, nullptr, 1);
    EXPECT_FALSE(call(*userFunc(QStringLiteral("set_bits")), noStart).accepted);
}

TEST(UserFunc, TheCallingObjectsTagIsRestoredAfterANestedCallAndAnError)
{
    Window w;
    FakeRule outer(trSetProperty, &w.form, 11);
    FakeRule inner(trWrite, &w.form, 22);
    qintptr afterInner = -1;
    w.form.during = [&] {
        // Inside the outer call the global tag is the outer rule's 11.
        EXPECT_EQ(zovOpcUserFuncObjTag(), 11);
        call(*userFunc(QStringLiteral("confirm_write")), inner);
        EXPECT_EQ(inner.tagDuringPrepare, 22);
        // Read after the inner call returns, which must bring the tag back to 11 rather than 0 or
        // 22.
        afterInner = zovOpcUserFuncObjTag();
    };
    call(*userFunc(QStringLiteral("set_bits")), outer);
    EXPECT_EQ(afterInner, 11);
    // Outside any call the tag reads 0.
    EXPECT_EQ(zovOpcUserFuncObjTag(), 0);

    FakeRule failing(trSetProperty, &w.form, 33);
    // The exception passes out of CallFunc with its message, and the tag is still reset.
    const QString message = raisedMessage([&] { call(*userFunc(QStringLiteral("raises")), failing); });
    EXPECT_EQ(message, QStringLiteral("сбой"));
    EXPECT_EQ(zovOpcUserFuncObjTag(), 0);
}

TEST(UserFunc, CaptionAndLookups)
{
    // The caption is the name followed by the quoted argument names, joined by ", " in
    // parentheses.
    EXPECT_EQ(userFunc(QStringLiteral("F"), {QStringLiteral("a"), QStringLiteral("b")})->GetCaption(),
              QStringLiteral("F ( \"a\", \"b\" )"));
    EXPECT_EQ(userFunc(QString())->GetCaption(), QStringLiteral("<имя не задано> ( <нет параметров> )"));

    auto func = userFunc(QStringLiteral("F"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("a")});
    // When names repeat, the last match wins: "a" occurs at 0 and 2 and gives Get(2), and the
    // lookup is case-sensitive.
    EXPECT_EQ(func->GetArgOverName(QStringLiteral("a")), func->Get(2));
    EXPECT_EQ(func->GetArgOverName(QStringLiteral("A")), nullptr);

    TzovOpcListParUserFunc pars;
    for (const char *name : {"x", "y", "x"})
        pars.Add(
            new TzovOpcParUserFunc(QString::fromLatin1(name), QString(), tsConst, false, Variant(), 0, false, false));
    int index = 0;
    // The parameter lookup also returns the last match and reports its index, which is 2 here.
    EXPECT_EQ(pars.GetParOverName(QStringLiteral("x"), index), pars.Get(2));
    EXPECT_EQ(index, 2);
    EXPECT_EQ(pars.GetParOverName(QStringLiteral("z"), index), nullptr);
    // A name that is not present gives null and an index of -1.
    EXPECT_EQ(index, -1);
}

#include "UserFuncTest.moc"
