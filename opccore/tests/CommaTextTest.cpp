// The comma text that carries the users' commands.

#include "opccore/model/zovOpcCommaText.h"

#include <gtest/gtest.h>

namespace {

TEST(CommaTextTest, QuotesFieldsWithBlanksCommasAndQuotes)
{
    struct Case {
        QStringList fields;
        const char *text;
    } cases[] = {
        {{"logon", "admin", "admin", ""}, "logon,admin,admin,"}, // empty last field: trailing comma
        {{"logon", "oper", "pa ss", "WS1"}, "logon,oper,\"pa ss\",WS1"},
        {{"isPwd", "a,b"}, "isPwd,\"a,b\""},
        {{"isPwd", "say \"hi\""}, "isPwd,\"say \"\"hi\"\"\""},
        {{"isPwd", "tab\there"}, "isPwd,\"tab\there\""},                           // control characters count as blanks
        {{"chUser", "Иван", "пароль", "0", "1", "0"}, "chUser,Иван,пароль,0,1,0"}, // letters beyond ASCII stay bare
        {{"", "x"}, ",x"},
        {{"logoff"}, "logoff"},
        {{}, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zovCommaText(c.fields), QString::fromUtf8(c.text)) << c.text;
}

} // namespace
